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

using Options_ = ExportTest;

TEST_F(Options_, EveryBadOptionIsRefusedWithItsReasonAndTouchesNothing) {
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
        {Options(nullptr,
                 "NonEarth Affine Units \"m\", 1, 0, 0, 0, 1, 0 Units \"m\" Bounds (0, "
                 "0) (1, 1)"),
         "CoordSys: Affine is not supported"},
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

TEST_F(Options_, NullOptionsAndDefaultsWriteWhatOpenWrites) {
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
    {"WindowsTradChinese", "\xB3\x5C(a)",
     "\xB3\x5C"
     "a",
     "\xA4\x80", 1, "\xA4"},
    {"WindowsTradChinese", "\xA4\x80", "_\x80", "\xA4\x40\xA4\x40", 3, "\xA4\x40"},
    // A single-byte charset: no byte takes another with it.
    {"WindowsLatin1",
     "Gr\xF6\xDF"
     "e (m)",
     "Gr\xF6\xDF"
     "e_m",
     "\xE9\xE8", 1, "\xE9"},
    {"windowslatin1", "\xC4\x5C", "\xC4", "\xC4\"\xB1", 2, "\xC4\"\""},
    {"WindowsLatin1", "\x81(", "\x81", "\xFE\xFE\xFE", 2, "\xFE\xFE"},
};

TEST_F(Options_, TheCharsetDecidesNamesAndCuts) {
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

TEST_F(Options_, ThePairDeclaresCharsetClauseAndSymbol) {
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

TEST_F(Options_, PointsOutsideTheBoundsOrNotFiniteAreRefused) {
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

}  // namespace
}  // namespace pointwright::testing
