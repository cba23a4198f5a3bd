// ExportToMapInfoOpenEx as a host drives it: every bad option refused
// before anything is created, with the field and the reason; the defaults
// giving ExportToMapInfoOpen's files; the charset's characters deciding how
// names are cleaned and values cut, in each double-byte code page and a
// single-byte one; the symbol and the clause the pair declares; points
// outside the clause's Bounds or not finite refused, the export going on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include <gdal.h>
#include <iconv.h>
#include <ogr_api.h>

#include <cerrno>
#include <random>
#include <string_view>

#include "mapinfo/charsets.h"
#endif

namespace pointwright::testing {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TExportOptions Options(const char *charset = nullptr, const char *coordsys = nullptr,
                       std::int32_t shape = 0, std::int32_t size = 0) {
    TExportOptions options{};
    options.Size = sizeof options;
    options.Charset = charset;
    options.CoordSys = coordsys;
    options.SymbolShape = shape;
    options.SymbolSize = size;
    return options;
}

using OpenEx = ExportTest;

TEST_F(OpenEx, EveryBadOptionIsRefusedWithItsReasonAndTouchesNothing) {
    const std::string size = std::to_string(sizeof(TExportOptions));
    const struct {
        TExportOptions options;
        std::string message;  // after "Invalid parameter: "
    } cases[] = {
        {[] {
             TExportOptions o = Options();
             o.Size = 0;
             return o;
         }(),
         "Size: 0 is not the size of TExportOptions (" + size + ")"},
        {[] {
             TExportOptions o = Options();
             o.Size = sizeof o - 4;
             return o;
         }(),
         "Size: " + std::to_string(sizeof(TExportOptions) - 4) +
             " is not the size of TExportOptions (" + size + ")"},
        {[] {
             TExportOptions o = Options();
             o.Size = sizeof o + 8;
             return o;
         }(),
         "Size: " + std::to_string(sizeof(TExportOptions) + 8) +
             " is not the size of TExportOptions (" + size + ")"},
        {Options("UTF-8"), "Charset: \"UTF-8\" is not a charset a table can hold"},
        {Options(""), "Charset: \"\" is not a charset a table can hold"},
        {Options("WindowsSimpChinese "),
         "Charset: \"WindowsSimpChinese \" is not a charset a table can hold"},
        // A charset GDAL knows whose bytes follow none of the rules here.
        {Options("PackedEUCJapaese"),
         "Charset: \"PackedEUCJapaese\" is not a charset a table can hold"},
        {Options(nullptr, "NonEarth Units \"m\""), "CoordSys: NonEarth needs Bounds"},
        {Options(nullptr, " Earth Projection 35, 104, \"m\", 0, 0, 1, 0, 0"),
         "CoordSys: projection type 35 is not supported"},
        {Options(nullptr, " Earth Projection 1, 1234"), "CoordSys: unknown datum 1234"},
        {Options(nullptr, "NonEarth Units \"m\" Bounds (10, 0) (10, 100)"),
         "CoordSys: Bounds minimum not below maximum"},
        {Options(nullptr, "NonEarth Units \"m\" Bounds (-1e308, 0) (1e308, 100)"),
         "CoordSys: Bounds beyond what a table's grid can span"},
        {Options(nullptr,
                 "NonEarth Affine Units \"m\", 1, 0, 0, 0, 1, 0 Units \"m\" Bounds (0, "
                 "0) (1, 1)"),
         "CoordSys: Affine is not supported"},
        // The clause is written on one header line as it stands.
        {Options(nullptr, "Earth Projection 1, 104\n"),
         "CoordSys: a line break, tab or other control byte cannot stand in the header's "
         "CoordSys line"},
        {Options(nullptr, "Earth\tProjection 1, 104"),
         "CoordSys: a line break, tab or other control byte cannot stand in the header's "
         "CoordSys line"},
        {Options(nullptr, nullptr, 30), "SymbolShape: 30 is not from 31 to 67"},
        {Options(nullptr, nullptr, 68), "SymbolShape: 68 is not from 31 to 67"},
        {Options(nullptr, nullptr, -39), "SymbolShape: -39 is not from 31 to 67"},
        {Options(nullptr, nullptr, 0, 49), "SymbolSize: 49 is not from 1 to 48"},
        {Options(nullptr, nullptr, 0, -1), "SymbolSize: -1 is not from 1 to 48"},
    };
    const TColumn column{"N", PW_COLUMN_CHAR, 4};
    const std::string target = Path("bad");
    for (const auto &c : cases) {
        TExport *handle = reinterpret_cast<TExport *>(&handle);
        EXPECT_EQ(ExportToMapInfoOpenEx(target.c_str(), &column, 1, &c.options, &handle), 87)
            << c.message;
        EXPECT_EQ(handle, nullptr) << c.message;
        EXPECT_EQ(ThreadErrorMessage(), "Invalid parameter: " + c.message);
    }
    // A clause the grammar refuses names the clause as well.
    const TExportOptions garbage = Options(nullptr, "Earth Projection");
    TExport *handle = nullptr;
    EXPECT_EQ(ExportToMapInfoOpenEx(target.c_str(), &column, 1, &garbage, &handle), 87);
    EXPECT_EQ(ThreadErrorMessage().rfind("Invalid parameter: CoordSys: ", 0), 0u)
        << ThreadErrorMessage();
    // Good options do not save bad columns, nor a missing handle pointer.
    const TExportOptions good = Options("WindowsLatin1");
    const TColumn wide{"W", PW_COLUMN_CHAR, 255};
    EXPECT_EQ(ExportToMapInfoOpenEx(target.c_str(), &wide, 1, &good, &handle), 87);
    EXPECT_EQ(ThreadErrorMessage(), "Invalid parameter");
    EXPECT_EQ(ExportToMapInfoOpenEx(target.c_str(), &column, 1, &good, nullptr), 87);
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{});
}

// One export of every kind of column, written the same way each time.
void WriteSample(TExport *handle) {
    const TMapPoint points[] = {{116.5, 39.9}, {-0.125, 51.5}};
    const std::uint32_t colors[] = {0x0000FF, 0x00FF00};
    const double numbers[] = {0, 7, 0.5, 20240229, 1, 0, -3, kNan, kNan, 0};
    // 品位 and a lead byte without its trail byte, in code page 936.
    const char *const texts[] = {"\xC6\xB7\xCE\xBB", 0, 0, 0, 0, "ab\x81(", 0, 0, 0, 0};
    std::int32_t written = 0;
    ASSERT_EQ(ExportToMapInfoWriteMany(handle, 2, points, colors, numbers, texts, &written), 0);
}

const TColumn kSampleColumns[] = {{"Name (x)", PW_COLUMN_CHAR, 3},
                                  {"N", PW_COLUMN_INTEGER, 0},
                                  {"F", PW_COLUMN_FLOAT, 0},
                                  {"D", PW_COLUMN_DATE, 0},
                                  {"L", PW_COLUMN_LOGICAL, 0}};

TEST_F(OpenEx, NullOptionsAndDefaultsWriteWhatOpenWrites) {
    TExport *handle = nullptr;
    ASSERT_EQ(ExportToMapInfoOpen(Path("open").c_str(), kSampleColumns, 5, &handle), 0);
    WriteSample(handle);
    ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);

    const TExportOptions defaults = Options();
    const TExportOptions spelled = Options("WindowsSimpChinese", " Earth Projection 1, 0", 39, 8);
    const struct {
        const char *name;
        const TExportOptions *options;
    } cases[] = {{"null", nullptr}, {"defaults", &defaults}, {"spelled", &spelled}};
    for (const auto &c : cases) {
        ASSERT_EQ(
            ExportToMapInfoOpenEx(Path(c.name).c_str(), kSampleColumns, 5, c.options, &handle), 0)
            << c.name;
        WriteSample(handle);
        ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);
        EXPECT_EQ(ReadFileBytes(Path(std::string(c.name) + ".mif")),
                  ReadFileBytes(Path("open.mif")))
            << c.name;
        EXPECT_EQ(ReadFileBytes(Path(std::string(c.name) + ".mid")),
                  ReadFileBytes(Path("open.mid")))
            << c.name;
    }
    EXPECT_EQ(ReadFileBytes(Path("open.mid")),
              "\"\xC6\xB7\",7,0.5,20240229,T\r\n\"ab\x81\",-3,NAN,,F\r\n");
}

// One char column of a charset: the name as cleaned, and one value cut at
// the width.
struct CharsetCase {
    const char *charset;
    const char *name;
    const char *cleaned;
    const char *text;
    std::int32_t width;
    const char *field;  // inside the quotes
};

const CharsetCase kCharsetCases[] = {
    // Shift-JIS: 表 and ソ end in "\", 0xA1-0xDF are single half-width
    // katakana, 0x81 before "(" is a lead byte alone.
    {"WindowsJapanese", "\x95\x5C(m)", "\x95\x5Cm", "ab\x95\x5C", 3, "ab"},
    {"WindowsJapanese", "\xB1|\xB2", "\xB1\xB2", "\xB1\xB2\xB3", 2, "\xB1\xB2"},
    {"WindowsJapanese", "A\x81(B", "A_B", "\x83\x5C\x83\x7C", 3, "\x83\x5C"},
    {"WindowsJapanese", "\x83\x7C", "\x83\x7C", "\x81(", 1, "\x81"},
    // GBK: 0x80 is a single byte; "|" is a trail byte.
    {"WindowsSimpChinese", "\xB1|\xB2", "\xB1|_", "\x80\x80", 1, "\x80"},
    {"WindowsSimpChinese", "\xD5\x5C-", "\xD5\x5C", "\xD5\x5C\xD5\x7C\xD5", 5,
     "\xD5\x5C\xD5\x7C\xD5"},
    // UHC: trail bytes start at 0x41 and leave out 0x5B-0x60 and 0x7B-0x80,
    // so "\" after a lead byte is a forbidden character of its own.
    {"WindowsKorean", "A\xB0\x5C", "A_", "\xB0\x5C", 1, "\xB0"},
    {"WindowsKorean", "\xB0\xA1(x)", "\xB0\xA1x", "\xB0\xA1\xB0\xA1", 3, "\xB0\xA1"},
    {"WindowsKorean", "\x81\x41", "\x81\x41", "\x81\x40", 1, "\x81"},
    // Big5: trail bytes 0x40-0x7E and 0xA1-0xFE; 許 ends in "\".
    {"WindowsTradChinese", "\xB3\\(a)", "\xB3\\a", "\xA4\x80", 1, "\xA4"},
    {"WindowsTradChinese", "\xA4\x80", "_\x80", "\xA4\x40\xA4\x40", 3, "\xA4\x40"},
    // A single-byte charset: no byte takes another with it. (Größe (m), its
    // "e" written \x65 to end the escape before it.)
    {"WindowsLatin1", "Gr\xF6\xDF\x65 (m)", "Gr\xF6\xDF\x65_m", "\xE9\xE8", 1, "\xE9"},
    {"windowslatin1", "\xC4\x5C", "\xC4", "\xC4\"\xB1", 2, "\xC4\"\""},
    {"WindowsLatin1", "\x81(", "\x81", "\xFE\xFE\xFE", 2, "\xFE\xFE"},
};

TEST_F(OpenEx, TheCharsetDecidesNamesAndCuts) {
    int k = 0;
    for (const CharsetCase &c : kCharsetCases) {
        const std::string target = Path("charset" + std::to_string(++k));
        const TExportOptions options = Options(c.charset);
        const TColumn column{c.name, PW_COLUMN_CHAR, c.width};
        TExport *handle = nullptr;
        ASSERT_EQ(ExportToMapInfoOpenEx(target.c_str(), &column, 1, &options, &handle), 0)
            << c.charset << " " << k;
        const TMapPoint point{1, 2};
        ASSERT_EQ(ExportToMapInfoWrite(handle, &point, 0, nullptr, &c.text), 0);
        ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);
        const std::string mif = ReadFileBytes(target + ".mif");
        EXPECT_NE(mif.find("\r\nColumns 1\r\n  " + std::string(c.cleaned) + " Char(" +
                           std::to_string(c.width) + ")\r\n"),
                  std::string::npos)
            << c.charset << " case " << k << ": " << mif;
        EXPECT_EQ(ReadFileBytes(target + ".mid"), "\"" + std::string(c.field) + "\"\r\n")
            << c.charset << " case " << k;
    }
}

TEST_F(OpenEx, ThePairDeclaresCharsetClauseAndSymbol) {
    // Transverse Mercator on WGS 84, UTM zone 50 north.
    const char *clause = "Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0";
    const TExportOptions options = Options("codepage437", clause, 35, 12);
    const TColumn column{"N", PW_COLUMN_INTEGER, 0};
    TExport *handle = nullptr;
    ASSERT_EQ(ExportToMapInfoOpenEx(Path("utm").c_str(), &column, 1, &options, &handle), 0);
    const TMapPoint points[] = {{448251.5, 4417367.25}, {-1e7, 2e7}};
    const std::uint32_t colors[] = {0x0000FF, 0x123456};
    const double numbers[] = {1, 2};
    ASSERT_EQ(ExportToMapInfoWriteMany(handle, 2, points, colors, numbers, nullptr, nullptr), 0);
    ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);
    EXPECT_EQ(ReadFileBytes(Path("utm.mif")),
              "Version 300\r\nCharset \"CodePage437\"\r\nDelimiter \",\"\r\n"
              "CoordSys Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0\r\n"
              "\r\nColumns 1\r\n  N Integer\r\n\r\nData\r\n"
              "Point 448251.5 4417367.25 \r\n  Symbol (35, 16711680, 12)\r\n"
              "Point -10000000 20000000 \r\n  Symbol (35, 5649426, 12)\r\n");
    // The ends of both ranges.
    const struct { std::int32_t shape, size; } ends[] = {{31, 1}, {67, 48}};
    for (const auto &end : ends) {
        const TExportOptions edge = Options(nullptr, nullptr, end.shape, end.size);
        ASSERT_EQ(ExportToMapInfoOpenEx(Path("edge").c_str(), &column, 1, &edge, &handle), 0);
        ASSERT_EQ(ExportToMapInfoWrite(handle, &points[0], 0, numbers, nullptr), 0);
        ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);
        EXPECT_NE(ReadFileBytes(Path("edge.mif"))
                      .find("  Symbol (" + std::to_string(end.shape) + ", 0, " +
                            std::to_string(end.size) + ")\r\n"),
                  std::string::npos);
    }
}

TEST_F(OpenEx, PointsOutsideTheBoundsOrNotFiniteAreRefused) {
    const TColumn column{"N", PW_COLUMN_INTEGER, 0};
    const struct {
        const char *clause;
        TMapPoint point;
        const char *reason;  // null: written
    } cases[] = {
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {0, -50}, nullptr},
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {100, 50}, nullptr},
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {50.5, 0}, nullptr},
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {-0.001, 0}, "(-0.001, 0)"},
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {100.5, 0}, "(100.5, 0)"},
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {1, -50.25}, "(1, -50.25)"},
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {1, 51}, "(1, 51)"},
        {" Earth Projection 1, 104 Bounds (-180, -90) (180, 90)", {180, 90}, nullptr},
        {" Earth Projection 1, 104 Bounds (-180, -90) (180, 90)", {180.5, 0}, "(180.5, 0)"},
        // A point on an edge of more than 15 digits is written with 15,
        // across the edge, where the table could not hold it.
        {"NonEarth Units \"m\" Bounds (0.30000000000000004, 0) (10, 10)",
         {0.30000000000000004, 1},
         "(0.3, 1)"},
        {"NonEarth Units \"m\" Bounds (0, 0) (10, 9.9999999999999982)",
         {1, 9.9999999999999982},
         "(1, 10)"},
        {"NonEarth Units \"m\" Bounds (0, 0) (10, 9.9999999999999982)",
         {1, 9.99999999999999},
         nullptr},
        // Without Bounds any finite point is taken.
        {" Earth Projection 1, 104", {1e300, -1e300}, nullptr},
        {" Earth Projection 1, 104", {kNan, 0}, ""},
        {" Earth Projection 1, 104", {0, -kInf}, ""},
        {"NonEarth Units \"m\" Bounds (0, -50) (100, 50)", {kInf, 0}, ""},
    };
    for (const bool many : {false, true}) {
        ResetFolder();
        int k = 0;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.clause) + (many ? " WriteMany" : " Write") + " case " +
                         std::to_string(++k));
            const TExportOptions options = Options(nullptr, c.clause);
            TExport *handle = nullptr;
            const std::string target = Path("bounds" + std::to_string(k));
            ASSERT_EQ(ExportToMapInfoOpenEx(target.c_str(), &column, 1, &options, &handle), 0);
            // A good record before and after: the export goes on.
            const TMapPoint good{1, 2};
            const double numbers[] = {1, 2, 3};
            const TMapPoint points[] = {good, c.point, good};
            std::int32_t written = -1;
            if (many) {
                const int code = ExportToMapInfoWriteMany(handle, 3, points, nullptr, numbers,
                                                          nullptr, &written);
                EXPECT_EQ(code, c.reason ? 87 : 0);
                EXPECT_EQ(written, c.reason ? 1 : 3);
            } else {
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(ExportToMapInfoWrite(handle, &points[i], 0, &numbers[i], nullptr),
                              i == 1 && c.reason ? 87 : 0);
                    if (i == 1 && c.reason) {
                        EXPECT_EQ(ThreadErrorMessage(),
                                  *c.reason ? "Invalid parameter: Point: " + std::string(c.reason) +
                                                  " is outside the Bounds"
                                            : "Invalid parameter: Point: a coordinate is not a "
                                              "finite number");
                    }
                }
            }
            if (many && c.reason) {
                EXPECT_EQ(ThreadErrorMessage().rfind("Invalid parameter: Point: ", 0), 0u);
                ASSERT_EQ(ExportToMapInfoWrite(handle, &good, 0, &numbers[2], nullptr), 0);
            }
            ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);
            EXPECT_EQ(ReadFileBytes(target + ".mid"), c.reason ? "1\r\n3\r\n" : "1\r\n2\r\n3\r\n");
            const std::string mif = ReadFileBytes(target + ".mif");
            std::size_t objects = 0;
            for (std::size_t at = mif.find("\r\nPoint "); at != std::string::npos;
                 at = mif.find("\r\nPoint ", at + 1)) {
                ++objects;
            }
            EXPECT_EQ(objects, c.reason ? 2u : 3u);
        }
    }

    // The handles of ExportToMapInfoOpen refuse them too; the classic
    // export keeps writing them as the number format does.
    TExport *handle = nullptr;
    ASSERT_EQ(ExportToMapInfoOpen(Path("open").c_str(), &column, 1, &handle), 0);
    const TMapPoint notFinite{kNan, kInf};
    const double number = 1;
    EXPECT_EQ(ExportToMapInfoWrite(handle, &notFinite, 0, &number, nullptr), 87);
    ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);
    EXPECT_EQ(ReadFileBytes(Path("open.mid")), "");
    ASSERT_EQ(Begin(Path("classic"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(kNan, kInf, 0, {1}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_NE(ReadFileBytes(Path("classic.mif")).find("\r\nPoint NAN INF \r\n"), std::string::npos);
}

#ifdef POINTWRIGHT_HAVE_GDAL_READER
// Text recoded by the C library's iconv; empty when any of it cannot be.
std::string Recode(const std::string &text, const char *from, const char *to) {
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(text.size() * 4 + 8, '\0');
    char *in = const_cast<char *>(text.data());
    std::size_t inLeft = text.size();
    char *at = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(converter, &in, &inLeft, &at, &outLeft);
    // Flush what a stateful decoder holds back.
    const std::size_t flushed = iconv(converter, nullptr, nullptr, &at, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || flushed == static_cast<std::size_t>(-1)) return {};
    out.resize(out.size() - outLeft);
    return out;
}

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

// One character of a charset: its bytes there and in UTF-8.
struct Character {
    std::string bytes;
    std::string utf8;
};

// Letters of many scripts that the charset holds as one character of one
// or two bytes and gives back unchanged, with ASCII letters and digits;
// none of them a control byte or a quote.
std::vector<Character> CharactersOf(const mapinfo::Charset &charset, std::mt19937 &random) {
    const struct {
        char32_t first, last;
    } scripts[] = {{0xC0, 0x24F},    {0x386, 0x3CE},   {0x400, 0x45F},   {0x5D0, 0x5EA},
                   {0x621, 0x64A},   {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0xFF66, 0xFF9D},
                   {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3}, {0xFE80, 0xFEFC}};
    const std::string iconvName(charset.iconvName);
    std::vector<Character> characters;
    for (char32_t c = '0'; c <= 'z'; ++c) {
        if (std::isalnum(static_cast<int>(c))) characters.push_back({Utf8(c), Utf8(c)});
    }
    for (const auto &script : scripts) {
        // At most 300 of each script, spread over it.
        const char32_t count = script.last - script.first + 1;
        for (int i = 0; i < 300 && i < static_cast<int>(count); ++i) {
            const char32_t c = count <= 300 ? script.first + i : script.first + random() % count;
            const std::string utf8 = Utf8(c);
            const std::string bytes = Recode(utf8, "UTF-8", iconvName.c_str());
            if (bytes.empty() || bytes.size() > 2 ||
                Recode(bytes, iconvName.c_str(), "UTF-8") != utf8)
                continue;
            const auto first = static_cast<unsigned char>(bytes[0]);
            if (first < 0x80 || bytes.find('"') != std::string::npos) continue;
            characters.push_back({bytes, utf8});
        }
    }
    return characters;
}

// Field names and values as GDAL hands them over, in UTF-8.
struct GdalText {
    std::string error;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};

GdalText ReadTextWithGdal(const std::string &path) {
    GDALAllRegister();
    GdalText read;
    const char *const drivers[] = {"MapInfo File", nullptr};
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    OGRLayerH layer = dataset ? GDALDatasetGetLayer(dataset, 0) : nullptr;
    if (!layer) {
        read.error = "GDAL does not open " + path;
        if (dataset) GDALClose(dataset);
        return read;
    }
    OGRFeatureDefnH definition = OGR_L_GetLayerDefn(layer);
    for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
        read.names.push_back(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(definition, i)));
    }
    OGR_L_ResetReading(layer);
    while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
        std::vector<std::string> row;
        for (int i = 0; i < OGR_FD_GetFieldCount(definition); ++i) {
            std::string value = OGR_F_GetFieldAsString(feature, i);
            // The pair's reader keeps the blank after each ",".
            if (i > 0 && !value.empty() && value[0] == ' ') value.erase(0, 1);
            row.push_back(value);
        }
        read.rows.push_back(row);
        OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
    return read;
}

// Random names and texts of every charset a host may choose, cut at random
// widths, through the pair and the table GDAL reads: the same Unicode text
// as went in, never a character cut in two. GDAL 3.6 reads WindowsHebrew
// text that ends in a letter without that letter, so there the bytes alone
// are held.
TEST_F(OpenEx, EveryCharsetReadsBackAsTheSameText) {
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
    Reload();
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr int kColumns = 3, kRecords = 12;
    int charsets = 0;
    for (const mapinfo::Charset &charset : mapinfo::Charsets()) {
        if (charset.iconvName.empty()) continue;
        const std::string name(charset.name);
        SCOPED_TRACE(name);
        const std::vector<Character> characters = CharactersOf(charset, random);
        // ASCII alone would test nothing: 62 letters and digits, and at
        // least a script's worth of other characters.
        ASSERT_GT(characters.size(), 62u + 20u);
        const auto pick = [&] { return characters[random() % characters.size()]; };

        std::vector<std::string> names;
        std::vector<TColumn> columns;
        std::vector<std::string> expectedNames;
        for (int c = 0; c < kColumns; ++c) {
            std::string bytes(1, static_cast<char>('A' + c)), utf8 = bytes;
            for (int i = 0, length = 1 + static_cast<int>(random() % 6); i < length; ++i) {
                const Character one = pick();
                bytes += one.bytes;
                utf8 += one.utf8;
            }
            names.push_back(bytes);
            expectedNames.push_back(utf8);
        }
        for (int c = 0; c < kColumns; ++c) {
            columns.push_back({names[c].c_str(), PW_COLUMN_CHAR,
                               static_cast<std::int32_t>(1 + random() % (c == 2 ? 254 : 12))});
        }
        std::vector<std::vector<std::string>> texts(kRecords), expected(kRecords);
        for (int r = 0; r < kRecords; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                std::string bytes, utf8;
                std::size_t room = static_cast<std::size_t>(columns[c].Width);
                bool cut = false;
                for (int i = 0, length = static_cast<int>(random() % 40); i < length; ++i) {
                    const Character one = pick();
                    bytes += one.bytes;
                    if (!cut && one.bytes.size() <= room) {
                        room -= one.bytes.size();
                        utf8 += one.utf8;
                    } else {
                        cut = true;
                    }
                }
                texts[r].push_back(bytes);
                expected[r].push_back(utf8);
            }
        }

        const TExportOptions options = Options(name.c_str());
        const std::string target = Path(name);
        TExport *handle = nullptr;
        ASSERT_EQ(
            ExportToMapInfoOpenEx(target.c_str(), columns.data(), kColumns, &options, &handle), 0);
        for (int r = 0; r < kRecords; ++r) {
            const TMapPoint point{r * 0.5, r * 0.25};
            const char *row[kColumns];
            for (int c = 0; c < kColumns; ++c) row[c] = texts[r][c].c_str();
            ASSERT_EQ(ExportToMapInfoWrite(handle, &point, 0, nullptr, row), 0);
        }
        ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0) << ThreadErrorMessage();
        ++charsets;

        // The .mid holds each cut value's bytes.
        std::string mid;
        for (int r = 0; r < kRecords; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                mid += (c ? ",\"" : "\"") +
                       Recode(expected[r][c], "UTF-8", charset.iconvName.data()) + "\"";
            }
            mid += "\r\n";
        }
        EXPECT_TRUE(ReadFileBytes(target + ".mid") == mid);
        if (name == "WindowsHebrew") continue;
        for (const char *extension : {".mif", ".tab"}) {
            const GdalText read = ReadTextWithGdal(target + extension);
            ASSERT_EQ(read.error, "") << extension;
            EXPECT_EQ(read.names, expectedNames) << extension;
            EXPECT_EQ(read.rows, expected) << extension;
        }
    }
    EXPECT_GT(charsets, 30);
}
#endif

}  // namespace
}  // namespace pointwright::testing
