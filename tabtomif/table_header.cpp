/*
 * Patches the headers of a table already on disk: its declared charset and column names in the
 * .tab, and the shorter names in the .dat. The .tab is read whole, rebuilt line by line in memory
 * and written back only once every expected part has been found, so a header that doesn't match is
 * left as it was. The .dat is edited in place, one fixed-size name at a time, each compared with
 * its expected old name before it is overwritten.
 */
#include "tabtomif/table_header.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "tabtomif/ascii.h"
#include "tabtomif/column_names.h"

namespace pointwright::tabtomif {
namespace {

// The '\r' counts as blank so that in a CRLF file the last word of a line, such as the count after
// Fields, comes without it.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Binary mode keeps line endings as they are. A short read ends the loop for an error as well as
// for the end of the file, and ferror tells them apart.
bool ReadAll(const std::string &path, std::string &text) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    text.clear();
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    return !std::ferror(file.get());
}

bool WriteAll(const std::string &path, const std::string &text) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return false;
    // Buffered bytes may reach the disk only on closing, so its result counts too. release hands
    // the file over, or it would be closed twice.
    return std::fclose(file.release()) == 0;
}

// Where the first word of the line starting at begin lies.
struct Word {
    std::size_t begin, end;
};

// A blank line gives an empty word with begin equal to end.
Word FirstWord(const std::string &text, std::size_t begin, std::size_t lineEnd) {
    while (begin < lineEnd && IsBlank(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < lineEnd && !IsBlank(text[end])) ++end;
    return {begin, end};
}

std::uint16_t ReadLe16(const unsigned char *bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

bool RewriteTabHeader(const std::string &path, const std::string &charset,
                      const std::vector<std::string> &from, const std::vector<std::string> &to) {
    if (from.size() != to.size()) return false;
    std::string text;
    if (!ReadAll(path, text)) return false;

    constexpr std::string_view kCharsetKey = "Charset \"";
    std::string result;
    std::size_t lineBegin = 0;
    std::size_t renamed = 0;
    int charsets = 0;
    // Without names to replace, the section counts as already found, and its lines are copied like
    // the rest.
    bool inFields = from.empty();
    while (lineBegin < text.size()) {
        std::size_t lineEnd = text.find('\n', lineBegin);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const Word word = FirstWord(text, lineBegin, lineEnd);
        const std::string_view first(text.data() + word.begin, word.end - word.begin);
        const std::string_view line(text.data() + lineBegin, lineEnd - lineBegin);
        // Field lines are tested before the keywords, so a column named Type is still taken as a
        // column.
        if (inFields && renamed < from.size()) {
            if (first != from[renamed]) return false;
            // Only the name changes; the indentation before it and the type after it are copied.
            result.append(text, lineBegin, word.begin - lineBegin);
            result.append(to[renamed]);
            result.append(text, word.end, lineEnd - word.end);
            ++renamed;
        } else if (EqualsAsciiNoCase(first, "!charset")) {
            result.append(text, lineBegin, word.end - lineBegin);
            result.append(" ").append(charset);
            // The '\r' was part of the tail just replaced and has to be put back.
            if (!line.empty() && line.back() == '\r') result.push_back('\r');
            ++charsets;
        } else if (EqualsAsciiNoCase(first, "Type") && line.find(kCharsetKey) != line.npos) {
            const std::size_t value = lineBegin + line.find(kCharsetKey) + kCharsetKey.size();
            const std::size_t close = text.find('"', value);
            // The search runs over the whole text, so a quote found on a later line means this one
            // is not closed.
            if (close == std::string::npos || close > lineEnd) return false;
            result.append(text, lineBegin, value - lineBegin);
            result.append(charset);
            result.append(text, close, lineEnd - close);
            ++charsets;
        } else {
            if (!inFields && EqualsAsciiNoCase(first, "Fields")) {
                const Word count = FirstWord(text, word.end, lineEnd);
                if (text.compare(count.begin, count.end - count.begin,
                                 std::to_string(from.size())) != 0)
                    return false;
                inFields = true;
            }
            result.append(text, lineBegin, lineEnd - lineBegin);
        }
        // A last line without a newline stays without one.
        if (lineEnd < text.size()) result.push_back('\n');
        lineBegin = lineEnd + 1;
    }
    if (charsets != 2 || !inFields || renamed != from.size()) return false;
    return WriteAll(path, result);
}

bool RenameDatColumns(const std::string &path, const std::vector<std::string> &from,
                      const std::vector<std::string> &to) {
    // The .dat header: 32 bytes (header length at offset 8), then one
    // 32-byte descriptor per field starting with its NUL-padded name, then
    // a 0x0D byte.
    constexpr std::size_t kPrefix = 32, kDescriptor = 32, kNameField = kDatNameLimit + 1;
    if (from.size() != to.size()) return false;
    File file(std::fopen(path.c_str(), "r+b"));
    if (!file) return false;
    std::array<unsigned char, kPrefix> prefix;
    if (std::fread(prefix.data(), 1, prefix.size(), file.get()) != prefix.size()) return false;
    // The stored header length must match the expected field count: three fields need 32 + 96 + 1
    // = 129. This also keeps the offsets below inside the descriptors.
    if (ReadLe16(&prefix[8]) != kPrefix + from.size() * kDescriptor + 1) return false;

    for (std::size_t i = 0; i < from.size(); ++i) {
        const long offset = static_cast<long>(kPrefix + i * kDescriptor);
        std::array<char, kNameField> name{};
        if (std::fseek(file.get(), offset, SEEK_SET) != 0 ||
            std::fread(name.data(), 1, name.size(), file.get()) != name.size())
            return false;
        // strnlen stops at the field's end even if the name has no NUL.
        if (std::string_view(name.data(), strnlen(name.data(), name.size())) != from[i])
            return false;
        // Clears the old name, or a shorter new one would keep its tail.
        name.fill('\0');
        const std::string cut = CutName(to[i], kDatNameLimit);
        std::memcpy(name.data(), cut.data(), cut.size());
        // Reading moved the position past the name, and C requires a seek between reading and
        // writing the same stream.
        if (std::fseek(file.get(), offset, SEEK_SET) != 0 ||
            std::fwrite(name.data(), 1, name.size(), file.get()) != name.size())
            return false;
    }
    return std::fclose(file.release()) == 0;
}

}  // namespace pointwright::tabtomif
