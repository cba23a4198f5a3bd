// The charset table and its byte rules: which names are supported, and how
// text of each double-byte code page is cut, checked against the C
// library's own decoders where it has them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "mapinfo/charsets.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace pointwright::mapinfo {
namespace {

struct LookupCase {
    const char *name;
    const char *found;  // the table's spelling; nullptr: not supported
    ByteRule rule;
    int codePage;
};

const LookupCase kLookups[] = {
    {"WindowsSimpChinese", "WindowsSimpChinese", ByteRule::kCp936, 936},
    {"windowssimpchinese", "WindowsSimpChinese", ByteRule::kCp936, 936},
    {"WINDOWSJAPANESE", "WindowsJapanese", ByteRule::kCp932, 932},
    {"WindowsKorean", "WindowsKorean", ByteRule::kCp949, 949},
    {"WindowsTradChinese", "WindowsTradChinese", ByteRule::kCp950, 950},
    {"WindowsLatin1", "WindowsLatin1", ByteRule::kSingle, 1252},
    {"WindowsHebrew", "WindowsHebrew", ByteRule::kSingle, 1255},
    {"ISO8859_9", "ISO8859_9", ByteRule::kSingle, 28599},
    {"CodePage869", "CodePage869", ByteRule::kSingle, 869},
    {"Neutral", "Neutral", ByteRule::kSingle, 0},
    // Known to readers, but with byte rules of their own or no encoding.
    {"PackedEUCJapaese", nullptr, ByteRule::kSingle, 0},
    {"LICS", nullptr, ByteRule::kSingle, 0},
    {"LMBCS", nullptr, ByteRule::kSingle, 0},
    // Unknown to readers.
    {"UTF-8", nullptr, ByteRule::kSingle, 0},
    {"WindowsVietnamese", nullptr, ByteRule::kSingle, 0},
    {"CodePage866", nullptr, ByteRule::kSingle, 0},
    {"PackedEUCJapanese", nullptr, ByteRule::kSingle, 0},
    {"", nullptr, ByteRule::kSingle, 0},
    {" WindowsLatin1", nullptr, ByteRule::kSingle, 0},
};

TEST(MapinfoCharsets, Lookup) {
    for (const LookupCase &c : kLookups) {
        SCOPED_TRACE(c.name);
        const Charset *charset = FindCharset(c.name);
        if (!c.found) {
            EXPECT_EQ(charset, nullptr);
            continue;
        }
        ASSERT_NE(charset, nullptr);
        EXPECT_EQ(charset->name, c.found);
        EXPECT_EQ(charset->rule, c.rule);
        EXPECT_EQ(charset->codePage, c.codePage);
    }
    EXPECT_EQ(DefaultCharset().name, "WindowsSimpChinese");
    EXPECT_EQ(Charsets().size(), 33u);
    // Every row is found under its own name, and names are unique.
    for (const Charset &charset : Charsets()) EXPECT_EQ(FindCharset(charset.name), &charset);
}

struct CutCase {
    ByteRule rule;
    std::string_view text;
    std::size_t maxBytes;
    std::size_t cut;
};

using namespace std::string_view_literals;

const CutCase kCuts[] = {
    // Fits whole.
    {ByteRule::kCp936, "\xC4\xE3\xBA\xC3"sv, 4, 4},
    {ByteRule::kCp936, ""sv, 0, 0},
    // A character across the limit stays out whole.
    {ByteRule::kCp936, "a\xC4\xE3\xBA\xC3"sv, 4, 3},
    {ByteRule::kCp936, "\xC4\xE3\xBA\xC3"sv, 1, 0},
    // Single bytes are cut anywhere, high bytes included.
    {ByteRule::kSingle, "\xC4\xE3\xBA\xC3"sv, 3, 3},
    // 936: trail bytes from 0x40, "\" and "|" among them; 0x80 stands alone.
    {ByteRule::kCp936, "\x81\x40\x81\x5C\x81\x7C"sv, 5, 4},
    {ByteRule::kCp936, "\x80\x81\x40"sv, 2, 1},
    // A lead byte without its trail byte is a character of one byte.
    {ByteRule::kCp936, "\x81\x20\x81\x40"sv, 3, 2},
    {ByteRule::kCp936, "\x81\x7F\x81\x40"sv, 3, 2},
    {ByteRule::kCp936, "ab\x81"sv, 2, 2},
    // 932: half-width katakana (A1-DF) are single bytes; E0-FC lead.
    {ByteRule::kCp932, "\xB1\xB2\xB3"sv, 1, 1},
    {ByteRule::kCp932, "\x83\x5C\x83\x41"sv, 3, 2},
    {ByteRule::kCp932, "\xE0\x40\xE0\x40"sv, 3, 2},
    {ByteRule::kCp932, "\xFD\x40\x40"sv, 1, 1},
    // 949: trail bytes skip 5B-60 and 7B-80.
    {ByteRule::kCp949, "\x81\x41\x81\x5B"sv, 3, 3},
    {ByteRule::kCp949, "\x81\x61\x81\x7A"sv, 3, 2},
    {ByteRule::kCp949, "\x81\x40\x40"sv, 1, 1},
    // 950: trail bytes 40-7E and A1-FE, not 80-A0.
    {ByteRule::kCp950, "\xA4\x40\xA4\xA1"sv, 3, 2},
    {ByteRule::kCp950, "\xA4\x80\xA4\xA1"sv, 3, 2},
    {ByteRule::kCp950, "\xA4\x80"sv, 1, 1},
    {ByteRule::kCp936, "\xA4\x80"sv, 1, 0},
};

TEST(MapinfoCharsets, CutNeverSplitsACharacter) {
    for (const CutCase &c : kCuts) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)) + " at " +
                     std::to_string(c.maxBytes));
        EXPECT_EQ(CutLength(c.rule, c.text, c.maxBytes), c.cut);
    }
}

TEST(MapinfoCharsets, CharacterLength) {
    EXPECT_EQ(CharacterLength(ByteRule::kCp936, "\xC4\xE3"sv, 0), 2u);
    EXPECT_EQ(CharacterLength(ByteRule::kCp936, "\xC4\xE3"sv, 1), 1u);
    EXPECT_EQ(CharacterLength(ByteRule::kCp936, "\xC4"sv, 0), 1u);
    EXPECT_EQ(CharacterLength(ByteRule::kSingle, "\xC4\xE3"sv, 0), 1u);
    EXPECT_EQ(CharacterLength(ByteRule::kCp932, "\xA1\xE3"sv, 0), 1u);
}

#ifndef _WIN32
// Every two-byte sequence glibc decodes as one character in a double-byte
// code page is a lead byte and a trail byte by the rule (the rule's ranges
// are the structure, so they hold the decodable pairs and may hold more),
// and every single byte it decodes alone is no lead byte.
TEST(MapinfoCharsets, RulesHoldEveryCharacterTheDecoderKnows) {
    for (const Charset &charset : Charsets()) {
        if (charset.rule == ByteRule::kSingle) continue;
        SCOPED_TRACE(std::string(charset.name));
        const iconv_t cd = iconv_open("UTF-32LE", std::string(charset.iconvName).c_str());
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        const auto decodes = [&](std::string bytes) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            char out[16];
            char *in = bytes.data(), *to = out;
            std::size_t inLeft = bytes.size(), outLeft = sizeof out;
            const std::size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
            return result != static_cast<std::size_t>(-1) && inLeft == 0 &&
                   sizeof out - outLeft == 4;
        };
        int pairs = 0;
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            const bool single = decodes(std::string(1, static_cast<char>(lead)));
            if (single) {
                EXPECT_FALSE(IsLeadByte(charset.rule, static_cast<unsigned char>(lead)));
            }
            for (int trail = 0x20; trail <= 0xFF && !single; ++trail) {
                if (!decodes({static_cast<char>(lead), static_cast<char>(trail)})) continue;
                ++pairs;
                EXPECT_TRUE(IsLeadByte(charset.rule, static_cast<unsigned char>(lead))) << lead;
                EXPECT_TRUE(IsTrailByte(charset.rule, static_cast<unsigned char>(trail)))
                    << lead << " " << trail;
            }
        }
        EXPECT_GT(pairs, 5000);
        iconv_close(cd);
    }
}
#endif

}  // namespace
}  // namespace pointwright::mapinfo
