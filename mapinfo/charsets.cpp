/*
 * Looks charsets up by name in a constant table and splits text into characters under a charset's
 * byte rule. IsLeadByte and IsTrailByte hold the ranges, CharacterLength combines them to size one
 * character, and CutLength steps through the text with it. Charset pointers and references handed
 * out point into the table, so they stay valid for the whole run.
 */
#include "mapinfo/charsets.h"

namespace pointwright::mapinfo {
namespace {

constexpr Charset kCharsets[] = {
#include "mapinfo/charsets.inc"
};

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

}  // namespace

const Charset *FindCharset(std::string_view name) {
    for (const Charset &charset : kCharsets)
        if (EqualsAsciiNoCase(charset.name, name)) return &charset;
    return nullptr;
}

std::span<const Charset> Charsets() { return kCharsets; }

const Charset &DefaultCharset() {
    // The search runs once, on the first call. The table has to keep an entry of this name, since
    // the pointer is dereferenced as it comes.
    static const Charset *const charset = FindCharset("WindowsSimpChinese");
    return *charset;
}

// The ranges are each code page's structure: Shift-JIS leaves A1-DF to
// single-byte half-width katakana; UHC's trail bytes skip the ASCII
// punctuation between the letters; Big5's skip 7F-A0.
bool IsLeadByte(ByteRule rule, unsigned char byte) {
    switch (rule) {
        case ByteRule::kSingle:
            return false;
        case ByteRule::kCp932:
            return InRange(byte, 0x81, 0x9F) || InRange(byte, 0xE0, 0xFC);
        case ByteRule::kCp936:
        case ByteRule::kCp949:
        case ByteRule::kCp950:
            return InRange(byte, 0x81, 0xFE);
    }
    return false;
}

bool IsTrailByte(ByteRule rule, unsigned char byte) {
    switch (rule) {
        case ByteRule::kSingle:
            return false;
        case ByteRule::kCp932:
            return InRange(byte, 0x40, 0x7E) || InRange(byte, 0x80, 0xFC);
        case ByteRule::kCp936:
            return InRange(byte, 0x40, 0x7E) || InRange(byte, 0x80, 0xFE);
        case ByteRule::kCp949:
            return InRange(byte, 0x41, 0x5A) || InRange(byte, 0x61, 0x7A) ||
                   InRange(byte, 0x81, 0xFE);
        case ByteRule::kCp950:
            return InRange(byte, 0x40, 0x7E) || InRange(byte, 0xA1, 0xFE);
    }
    return false;
}

std::size_t CharacterLength(ByteRule rule, std::string_view text, std::size_t at) {
    // The bound is tested first, so a lead byte that ends the text counts as 1 and nothing past
    // the view is read.
    if (at + 1 < text.size() && IsLeadByte(rule, static_cast<unsigned char>(text[at])) &&
        IsTrailByte(rule, static_cast<unsigned char>(text[at + 1])))
        return 2;
    return 1;
}

std::size_t CutLength(ByteRule rule, std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text.size();
    if (rule == ByteRule::kSingle) return maxBytes;
    // The walk starts at the front because a byte such as 0xB0 can be a lead or a trail, so the
    // bytes near the limit don't show where a character begins. With kCp936, bytes 41 B0 A1 and
    // maxBytes 2, end reaches 1, the pair would make it 3, and the result is 1.
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t length = CharacterLength(rule, text, end);
        if (end + length > maxBytes) break;
        end += length;
    }
    return end;
}

}  // namespace pointwright::mapinfo
