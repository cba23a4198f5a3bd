// Pairs in every supported charset: random text and names of the code
// page (its double-byte characters included) cut at widths and at 31
// bytes, the table holding exactly the cut bytes and declaring the
// pair's charset, and GDAL reading the same Unicode text from the pair and
// from the table.
#include "mapinfo/charsets.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/gdal_reader.h"
#include "tests/tabtomif/pair_files.h"

namespace pointwright::tabtomif::test {
namespace {

using testing::GdalLayer;
using testing::GdalText;
using testing::ReadWithGdal;

// The C library's decoder for a charset, to UTF-8.
class Decoder {
public:
    explicit Decoder(std::string_view encoding)
        : cd_(iconv_open("UTF-8", std::string(encoding).c_str())) {}
    ~Decoder() {
        if (Ok()) iconv_close(cd_);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // The text in UTF-8; false when any byte does not convert.
    bool Decode(std::string bytes, std::string &utf8) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        utf8.assign(bytes.size() * 4 + 8, '\0');
        char *in = bytes.data(), *out = utf8.data();
        std::size_t inLeft = bytes.size(), outLeft = utf8.size();
        if (iconv(cd_, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
        if (iconv(cd_, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
            return false;
        utf8.resize(utf8.size() - outLeft);
        return true;
    }

private:
    iconv_t cd_;
};

// Every character of the code page beyond ASCII, as bytes: single bytes
// and lead-trail pairs the decoder turns into one printable character.
std::vector<std::string> CharactersOf(const mapinfo::Charset &charset, Decoder &decoder) {
    std::vector<std::string> characters;
    std::string utf8;
    const auto printable = [&](const std::string &bytes) {
        if (!decoder.Decode(bytes, utf8) || utf8.empty()) return false;
        // One character, not a C1 control (U+0080 to U+009F) nor a blank.
        const auto lead = static_cast<unsigned char>(utf8[0]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        return utf8.size() == length && utf8 != "\xC2\xA0" &&
               !(lead == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0);
    };
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string single(1, static_cast<char>(byte));
        if (mapinfo::IsLeadByte(charset.rule, static_cast<unsigned char>(byte))) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const std::string pair = single + static_cast<char>(trail);
                if (printable(pair)) characters.push_back(pair);
            }
        } else if (printable(single) && charset.rule != mapinfo::ByteRule::kCp950) {
            // 0x80 decodes alone in code page 950 only by the C library's
            // extension.
            characters.push_back(single);
        }
    }
    return characters;
}

// Random text of about bytes bytes: ASCII letters and the code page's own
// characters, mostly the latter.
std::string RandomText(std::mt19937_64 &random, const std::vector<std::string> &characters,
                       std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) {
        if (random() % 4 == 0)
            text.push_back(static_cast<char>('a' + random() % 26));
        else
            text += characters[random() % characters.size()];
    }
    return text;
}

std::string Cut(const mapinfo::Charset &charset, const std::string &text, std::size_t bytes) {
    return text.substr(0, mapinfo::CutLength(charset.rule, text, bytes));
}

constexpr std::size_t kWide = 40, kNarrow = 7, kRecords = 25;

TEST(Charsets, TextAndNamesOfEveryCodePageReadBackAsTheSameUnicode) {
    std::uint64_t seed = 3;
    for (const mapinfo::Charset &charset : mapinfo::Charsets()) {
        if (charset.iconvName.empty()) continue;  // Neutral: bytes, tested elsewhere
        SCOPED_TRACE(std::string(charset.name));
        Decoder decoder(charset.iconvName);
        ASSERT_TRUE(decoder.Ok());
        const std::vector<std::string> characters = CharactersOf(charset, decoder);
        ASSERT_GT(characters.size(), 40u);
        std::mt19937_64 random(seed++);
        ScratchFolder folder;

        // Names of 31 bytes at most, as the library writes them, and one
        // longer that the table cuts; values within the first column's
        // width, and longer than the second's.
        Pair pair;
        pair.charset = std::string(charset.name);
        pair.columns = {{"A" + Cut(charset, RandomText(random, characters, 30), 30), int(kWide)},
                        {"B" + RandomText(random, characters, 45), int(kNarrow)}};
        std::vector<std::string> wide, narrow;
        for (std::size_t i = 0; i < kRecords; ++i) {
            wide.push_back(Cut(charset, RandomText(random, characters, random() % kWide), kWide));
            narrow.push_back(RandomText(random, characters, kNarrow + random() % 10));
            pair.points.push_back({"116.5",
                                   std::to_string(30 + i),
                                   0xFF0000,
                                   {"\"" + wide.back() + "\"", "\"" + narrow.back() + "\""}});
        }
        WritePair(folder / "c.mif", pair);
        const Failure failure = ConvertFiles(folder / "c.mif", folder / "c.tab");
        ASSERT_EQ(failure.code, 0) << failure.reason;

        // The table's bytes: the charset declared, the names and values cut
        // between characters.
        const std::string tab = ReadFileBytes(folder / "c.tab");
        EXPECT_NE(tab.find("!charset " + pair.charset + "\n"), std::string::npos);
        EXPECT_NE(tab.find("Type NATIVE Charset \"" + pair.charset + "\""), std::string::npos);
        const std::string longName = Cut(charset, pair.columns[1].name, 31);
        EXPECT_NE(tab.find("    " + pair.columns[0].name + " Char (40) ;\n"), std::string::npos);
        EXPECT_NE(tab.find("    " + longName + " Char (7) ;\n"), std::string::npos) << tab;
        const std::string dat = ReadFileBytes(folder / "c.dat");
        const std::size_t first = 32 * 3 + 1, record = 1 + kWide + kNarrow;
        ASSERT_EQ(dat.size(), first + kRecords * record + 1);
        for (std::size_t i = 0; i < kRecords; ++i) {
            const std::string_view at(dat.data() + first + i * record, record);
            const std::string cut = Cut(charset, narrow[i], kNarrow);
            EXPECT_EQ(at.substr(1, wide[i].size()), wide[i]) << i;
            EXPECT_EQ(at.substr(1 + kWide, cut.size()), cut) << i;
            EXPECT_EQ(at.substr(1 + kWide + cut.size()), std::string(kNarrow - cut.size(), '\0'))
                << i;
        }

        // GDAL 3.6 drops a text's last letter when it is Hebrew (its CP1255
        // decoder holds it back), so its reading of those is no measure.
        if (charset.codePage == 1255) continue;
        const GdalLayer source = ReadWithGdal(folder / "c.mif", GdalText::kUtf8);
        const GdalLayer table = ReadWithGdal(folder / "c.tab", GdalText::kUtf8);
        ASSERT_TRUE(source.opened) << source.error;
        ASSERT_TRUE(table.opened) << table.error;
        EXPECT_EQ(table.error, "");
        std::string utf8;
        ASSERT_EQ(table.fields.size(), 2u);
        ASSERT_TRUE(decoder.Decode(pair.columns[0].name, utf8));
        EXPECT_EQ(table.fields[0].name, utf8);
        EXPECT_EQ(source.fields[0].name, utf8);
        ASSERT_TRUE(decoder.Decode(longName, utf8));
        EXPECT_EQ(table.fields[1].name, utf8);
        ASSERT_EQ(table.records.size(), kRecords);
        ASSERT_EQ(source.records.size(), kRecords);
        for (std::size_t i = 0; i < kRecords; ++i) {
            ASSERT_TRUE(decoder.Decode(wide[i], utf8));
            EXPECT_EQ(table.records[i].values[0], utf8) << i;
            EXPECT_EQ(source.records[i].values[0], utf8) << i;
            ASSERT_TRUE(decoder.Decode(Cut(charset, narrow[i], kNarrow), utf8));
            EXPECT_EQ(table.records[i].values[1], utf8) << i;
        }
    }
}

}  // namespace
}  // namespace pointwright::tabtomif::test
