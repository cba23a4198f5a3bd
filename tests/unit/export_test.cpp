// Whole exports through the entry points, as a host drives them.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/comma_locale.h"
#include "tests/support/export_fixture.h"
#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include "tests/support/gdal_reader.h"
#endif

#ifdef _WIN32
#include <direct.h>
#define chdir _chdir
#define getcwd _getcwd
#else
#include <unistd.h>
#endif

namespace pointwright::testing {
namespace {

const std::string kHeader =
    "Version 300\r\n"
    "Charset \"WindowsSimpChinese\"\r\n"
    "Delimiter \",\"\r\n"
    "CoordSys  Earth Projection 1, 0\r\n";

const std::string kWorkedExampleMif = kHeader +
                                      "\r\n"
                                      "Columns 2\r\n"
                                      "  Depth Char(23)\r\n"
                                      "  Grade Char(23)\r\n"
                                      "\r\n"
                                      "Data\r\n"
                                      "Point 116.5 39.9 \r\n"
                                      "  Symbol (39, 16711680, 8)\r\n";

using Export = ExportTest;

TEST_F(Export, WorkedExampleByteForByte) {
    ASSERT_EQ(Begin(Path("wells.txt"), {"Depth", "Grade"}), 0);
    ASSERT_EQ(AppendPoint(116.5, 39.9, 0x0000FF, {12.5, 3}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_EQ(ReadFileBytes(Path("wells.mif")), kWorkedExampleMif);
    EXPECT_EQ(ReadFileBytes(Path("wells.mid")), "12.5, 3\r\n");
    // One converter call: the .mif first, the table second.
    EXPECT_EQ(ReadFileBytes(Path("wells.tab.calls")),
              Path("wells.mif") + "\n" + Path("wells.tab") + "\n");
    EXPECT_EQ(ExportToMapInfoLastError(nullptr, 0), 0);
    ExpectGdalReads(Path("wells.mif"), {"Depth", "Grade"}, {{"12.5", "3"}});
}

TEST_F(Export, EndingDecidesWhatStays) {
    const struct {
        std::uint8_t commit;
        std::uint8_t remove;
        std::vector<std::string> files;
    } cases[] = {
        {0, 0, {}},
        {0, 1, {}},
        {1, 0, {"w.mid", "w.mif", "w.tab", "w.tab.calls"}},
        {1, 1, {"w.tab", "w.tab.calls"}},
    };
    for (const auto &c : cases) {
        ResetFolder();
        ASSERT_EQ(Begin(Path("w"), {"A"}), 0);
        ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
        EXPECT_EQ(ExportToMapInfoEnd(c.commit, c.remove), 0);
        EXPECT_EQ(ListFolder(folder_), c.files) << int(c.commit) << int(c.remove);
    }
}

TEST_F(Export, HeaderShapes) {
    // No columns: Columns 0 then directly the empty line and Data.
    ASSERT_EQ(Begin(Path("none"), {}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_EQ(ReadFileBytes(Path("none.mif")), kHeader + "\r\nColumns 0\r\n\r\nData\r\n");
    ExpectGdalReads(Path("none.mif"), {}, {});

    // Names are cleaned, numbered when nothing is left, and widened to hold
    // any number; a long name keeps its length.
    const std::string longName(40, 'L');
    ASSERT_EQ(Begin(Path("names"), {"Depth (m)", "()-", "x,y", longName}), 0);
    ASSERT_EQ(AppendPoint(0, 0, 0, {-4.9406564584124654e-324, 1, 2, 3}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    const std::string mif = ReadFileBytes(Path("names.mif"));
    EXPECT_NE(mif.find("\r\nColumns 4\r\n  Depth_m Char(23)\r\n  COL2 Char(23)\r\n"
                       "  x_y Char(23)\r\n  " +
                       longName + " Char(40)\r\n\r\nData\r\n"),
              std::string::npos)
        << mif;
    ExpectGdalReads(Path("names.mif"), {"Depth_m", "COL2", "x_y", longName},
                    {{"-4.94065645841247E-324", "1", "2", "3"}});
}

TEST_F(Export, PointsAndRows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ASSERT_EQ(Begin(Path("rows"), {"A", "B"}), 0);
    ASSERT_EQ(AppendPoint(-0.125, 51.5, 0x00FF0000, {1.0 / 3, 1e20}), 0);
    // A null Values writes neither the point nor the row.
    const TMapPoint point{5, 6};
    ASSERT_EQ(ExportToMapInfoAppend(&point, 0, nullptr, 2), 0);
    // A count of 0 still writes one value.
    const double single[] = {7.25};
    ASSERT_EQ(ExportToMapInfoAppend(&point, 0xFF000005, single, 0), 0);
    ASSERT_EQ(AppendPoint(nan, 1e15, 0, {nan, -1.5}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    const std::string mif = ReadFileBytes(Path("rows.mif"));
    EXPECT_EQ(mif.substr(mif.find("Data\r\n")),
              "Data\r\n"
              "Point -0.125 51.5 \r\n  Symbol (39, 255, 8)\r\n"
              "Point 5 6 \r\n  Symbol (39, 327680, 8)\r\n"
              "Point NAN 1E15 \r\n  Symbol (39, 0, 8)\r\n");
    EXPECT_EQ(ReadFileBytes(Path("rows.mid")), "0.333333333333333, 1E20\r\n7.25\r\nNAN, -1.5\r\n");
}

TEST_F(Export, CommaDecimalHostStillGetsPoints) {
    CommaDecimalLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma";
    ASSERT_EQ(Begin(Path("comma"), {"A", "B"}), 0);
    ASSERT_EQ(AppendPoint(12.5, 48.25, 0, {12.5, 3}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    const std::string mif = ReadFileBytes(Path("comma.mif"));
    EXPECT_NE(mif.find("Point 12.5 48.25 \r\n"), std::string::npos) << mif;
    EXPECT_EQ(ReadFileBytes(Path("comma.mid")), "12.5, 3\r\n");
}

TEST_F(Export, FolderRules) {
    // Every missing folder is created; a dot in a folder is no extension.
    const std::string nested = "new" + std::string(1, kSeparator) + "sub.d" + kSeparator + "wells";
    ASSERT_EQ(Begin(Path(nested), {"A"}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(0, 0), 0);
    EXPECT_TRUE(os_.DirectoryExists(platform::NameCoding::kAnsi, Path("new").c_str()));
    EXPECT_EQ(ListFolder(Path(nested.substr(0, nested.size() - 6))), std::vector<std::string>{});

    // A bare name goes to the current folder and creates none.
    char previous[1024];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder_.c_str()), 0);
    const std::int32_t begun = Begin("bare", {"A"});
    const std::int32_t ended = ExportToMapInfoEnd(1, 0);
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(ListFolder(folder_), (std::vector<std::string>{"bare.mid", "bare.mif", "bare.tab",
                                                             "bare.tab.calls", "new"}));

    // "/" ends a folder in either build, as Windows opens it like "\".
    ASSERT_EQ(Begin(Path("fwd.d/sub.e/wells"), {"A"}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_EQ(ListFolder(Path("fwd.d") + kSeparator + "sub.e"),
              (std::vector<std::string>{"wells.mid", "wells.mif", "wells.tab", "wells.tab.calls"}));
}

TEST_F(Export, DoubleByteNamesAndPaths) {
    // 品位 and 深度 in code page 936; 品's trail byte is not a letter.
    const std::string grade = "\xC6\xB7\xCE\xBB";
    const std::string depth = "\xC9\xEE\xB6\xC8";
#ifdef _WIN32
    // A folder whose name ends in a character with the trail byte "\".
    if (!os_.IsAnsiLeadByte(0xD5)) GTEST_SKIP() << "the ANSI code page is not double-byte";
    const std::string folder = "\xBE\xAE\xD5\x5C";
#else
    // File names on Linux are UTF-8: 井/中.
    const std::string folder = "\xE4\xBA\x95";
#endif
    const std::string target = folder + kSeparator + "\xD6\xD0";
    // A lead byte without its trail byte must not take the "(" into the
    // name: GDAL would not read the declaration.
    ASSERT_EQ(Begin(Path(target), {grade + "(%)", depth, "A\x81(B"}), 0);
    ASSERT_EQ(AppendPoint(116.5, 39.9, 0, {1, 2, 3}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_EQ(ListFolder(folder_).size(), 1u);
    const std::string mif = ReadFileBytes(Path(target + ".mif"));
    EXPECT_NE(
        mif.find("  " + grade + "% Char(23)\r\n  " + depth + " Char(23)\r\n  A_B Char(23)\r\n"),
        std::string::npos);
    ExpectGdalReads(Path(target + ".mif"), {grade + "%", depth, "A_B"}, {{"1", "2", "3"}});
}

TEST_F(Export, MisuseIsRefusedAndChangesNothing) {
    const char *const names[] = {"A", nullptr};
    EXPECT_EQ(ExportToMapInfoBegin(Path("bad").c_str(), names, 2), 87);
    EXPECT_EQ(LastErrorMessage(), "Invalid parameter");
    EXPECT_EQ(ExportToMapInfoBegin(Path("bad").c_str(), nullptr, 1), 87);
    EXPECT_EQ(ExportToMapInfoBegin(Path("bad").c_str(), names, -1), 87);
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{});

    // Nothing is open: appending and ending report 103 and touch nothing.
    EXPECT_EQ(AppendPoint(1, 2, 0, {3}), 103);
    EXPECT_EQ(LastErrorMessage(), "I/O error 103");
    EXPECT_EQ(ExportToMapInfoEnd(1, 1), 103);
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{});

    // A second Begin leaves the open export intact.
    ASSERT_EQ(Begin(Path("first"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    EXPECT_EQ(Begin(Path("second"), {"B"}), 170);
    EXPECT_EQ(LastErrorMessage(), "An export is already open");
    const double value = 4;
    EXPECT_EQ(ExportToMapInfoAppend(nullptr, 0, &value, 1), 87);
    ASSERT_EQ(AppendPoint(5, 6, 0, {7}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_EQ(ReadFileBytes(Path("first.mid")), "3\r\n7\r\n");
    EXPECT_FALSE(FileExists(Path("second.mif")));

    // Ending twice: the pair and the table stay.
    EXPECT_EQ(ExportToMapInfoEnd(0, 1), 103);
    EXPECT_TRUE(FileExists(Path("first.mif")));
    EXPECT_EQ(ReadFileBytes(Path("first.tab.calls")).size(),
              Path("first.mif").size() + Path("first.tab").size() + 2);
}

TEST_F(Export, LastErrorCutsToTheBuffer) {
    EXPECT_EQ(ExportToMapInfoEnd(0, 0), 103);
    char small[6] = "xxxxx";
    EXPECT_EQ(ExportToMapInfoLastError(small, 4), 103);
    EXPECT_STREQ(small, "I/O");
    EXPECT_EQ(ExportToMapInfoLastError(small, 1), 103);
    EXPECT_STREQ(small, "");
    ASSERT_EQ(Begin(Path("ok"), {}), 0);
    EXPECT_EQ(ExportToMapInfoLastError(small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(ExportToMapInfoEnd(0, 0), 0);
}

TEST_F(Export, UnloadClosesAnOpenExport) {
    ASSERT_EQ(Begin(Path("open"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    Reload();
    EXPECT_EQ(ReadFileBytes(Path("open.mid")), "3\r\n");
    EXPECT_FALSE(FileExists(Path("open.tab")));
    ExpectGdalReads(Path("open.mif"), {"A"}, {{"3"}});
    // The files were released: the same export can run again.
    ASSERT_EQ(Begin(Path("open"), {"A"}), 0);
    EXPECT_EQ(ExportToMapInfoEnd(0, 0), 0);
}

#ifdef POINTWRIGHT_HAVE_GDAL_READER
// With the real converter: the committed table holds every record, with its
// point, colour and values, and the pair's column names.
TEST_F(Export, CommittedTableReadsBack) {
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
    Reload();
    const std::string grade = "\xC6\xB7\xCE\xBB";  // 品位
    ASSERT_EQ(Begin(Path("wells"), {"Depth (m)", grade}), 0);
    ASSERT_EQ(AppendPoint(116.5, 39.9, 0x0000FF, {12.5, 1.0 / 3}), 0);
    ASSERT_EQ(AppendPoint(116.123456789, 40.000001, 0x00FF00, {-2.5e-7, 1e20}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 1), 0);
    EXPECT_FALSE(FileExists(Path("wells.mif")));
    const GdalLayer table = ReadWithGdal(Path("wells.tab"));
    ASSERT_TRUE(table.opened) << table.error;
    EXPECT_EQ(table.charset, "WindowsSimpChinese");
    ASSERT_EQ(table.fields.size(), 2u);
    EXPECT_EQ(table.fields[0].name, "Depth_m");
    EXPECT_EQ(table.fields[1].name, grade);
    EXPECT_EQ(table.fields[1].width, 23);
    ASSERT_EQ(table.records.size(), 2u);
    EXPECT_NEAR(table.records[1].x, 116.123456789, 1e-9);
    EXPECT_NEAR(table.records[1].y, 40.000001, 1e-9);
    EXPECT_EQ(table.records[0].symbolColor, 0xFF0000u);
    EXPECT_EQ(table.records[1].symbolColor, 0x00FF00u);
    EXPECT_EQ(table.records[0].values, (std::vector<std::string>{"12.5", "0.333333333333333"}));
    EXPECT_EQ(table.records[1].values, (std::vector<std::string>{"-2.5E-7", "1E20"}));
}
#endif

}  // namespace
}  // namespace pointwright::testing
