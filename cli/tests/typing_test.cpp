// The kinds the program gives a layer's columns, and the kinds a user
// chooses with --type: every value read back with GDAL from the pair and
// the table as the same text or number.
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tests/program.h"
#include "tests/support/files.h"
#include "tests/support/gdal_reader.h"

namespace pointwright::cli::test {
namespace {

using pointwright::testing::GdalLayer;
using pointwright::testing::ReadFileBytes;
using pointwright::testing::ReadWithGdal;
using pointwright::testing::WriteFileBytes;

// One column of a layer: its two values as the CSV holds them, the column
// the pair declares, the values GDAL reads back and the warning the run
// gives ("" for none).
struct ColumnCase {
    // Goes into the header line unquoted and also starts the expected declaration, so it has to be
    // a name that needs no CSV quoting.
    const char *name;
    // Needs one entry for each of the two rows ExpectColumns writes. An entry is pasted into the
    // CSV unchanged, so a quoted value brings its own quotes, as "\"00544\"" does.
    std::vector<std::string> values;
    // The kind alone, such as "Char(5)"; ExpectColumns puts the name and a space before it.
    const char *declared;
    // In the form the GDAL reader gives, which can differ from the CSV: "1e5" is expected as
    // "100000", "2024/1/5" as "2024/01/05" and "true" as "T".
    std::vector<std::string> readBack;
    // The complete message after "pointwright: warning: ". It must not be null, since its first
    // character is tested to tell whether a warning is expected.
    const char *warning;
};

// The declarations of the pair's Columns section: "zip Char(5)".
std::vector<std::string> DeclaredColumns(const std::string &mif) {
    // The text comes from the file's bytes, so the "\r" of a CRLF line end is still there after
    // getline and is taken off below; otherwise no declaration would compare equal.
    std::istringstream lines(ReadFileBytes(mif));
    std::vector<std::string> declared;
    std::string line;
    // Stays at -1 until the "Columns N" line sets it to N, then counts down the declarations still
    // to be taken. At 0 the lines that follow are passed over again.
    int left = -1;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (left > 0) {
            // Drops the indentation. A line with nothing but spaces among the declarations would
            // make substr throw std::out_of_range, which fails the test instead of yielding an
            // empty column.
            declared.push_back(line.substr(line.find_first_not_of(' ')));
            --left;
        } else if (line.rfind("Columns ", 0) == 0) {
            // "Columns " is 8 characters long, so "Columns 3" leaves "3" for stoi.
            left = std::stoi(line.substr(8));
        }
    }
    return declared;
}

// Counts the warnings of any wording. ExpectColumns needs this beside its search for the expected
// texts, which alone would not notice a warning nobody expected.
int WarningCount(const std::string &err) {
    int count = 0;
    for (std::size_t at = err.find("pointwright: warning: "); at != std::string::npos;
         at = err.find("pointwright: warning: ", at + 1)) {
        ++count;
    }
    return count;
}

// Writes a CSV of two points with one column per case, exports it with
// args and holds the pair and the table to the cases.
void ExpectColumns(const std::string &folder, const std::vector<ColumnCase> &cases,
                   const std::vector<std::string> &args = {}) {
    // x and y come first and serve as the point's coordinates, so they appear neither in the
    // expected declarations nor among the values read back.
    std::string csv = "x,y";
    for (const ColumnCase &c : cases) csv += std::string(",") + c.name;
    for (std::size_t row = 0; row < 2; ++row) {
        // Each row opens with the line break that ends the line before it, giving "\n1,2" and
        // "\n2,2" before the values; the break after the last row is added when the file is
        // written.
        csv += "\n" + std::to_string(row + 1) + ",2";
        for (const ColumnCase &c : cases) csv += "," + c.values[row];
    }
    WriteFileBytes(folder + "/in.csv", csv + "\n");
    // The names are relative to folder, where the program runs. "out" has no extension because one
    // export writes both out.mif and out.tab, which are read below.
    std::vector<std::string> run = {"export", "in.csv", "out"};
    run.insert(run.end(), args.begin(), args.end());
    const Outcome outcome = RunProgram(folder, run);
    // A fatal assertion returns from this helper but not from the test that called it, so the
    // tests make this call their last step.
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    std::vector<std::string> declared;
    int warnings = 0;
    for (const ColumnCase &c : cases) {
        declared.push_back(std::string(c.name) + " " + c.declared);
        // A column without a warning adds nothing to the expected count, and so a warning it does
        // cause is caught by the comparison of counts after the loop.
        if (!*c.warning) continue;
        ++warnings;
        // The line break at the end ties the match to the end of the message: a message that goes
        // on after the expected text does not pass.
        EXPECT_NE(outcome.err.find(std::string("pointwright: warning: ") + c.warning + "\n"),
                  std::string::npos)
            << c.warning << "\n"
            << outcome.err;
    }
    EXPECT_EQ(WarningCount(outcome.err), warnings) << outcome.err;
    // Compares whole vectors, so a missing, additional or reordered column fails as well as a
    // wrong kind or width.
    EXPECT_EQ(DeclaredColumns(folder + "/out.mif"), declared);
    // The same expectations hold for both formats, and the trace tells which of the two files a
    // failure belongs to.
    for (const char *file : {"out.mif", "out.tab"}) {
        SCOPED_TRACE(file);
        const GdalLayer layer = ReadWithGdal(folder + "/" + file);
        ASSERT_TRUE(layer.opened) << layer.error;
        // The sizes here and in the loop are asserted, not merely expected, because the indexing
        // after them would otherwise run past the end.
        ASSERT_EQ(layer.records.size(), 2u);
        for (std::size_t row = 0; row < 2; ++row) {
            ASSERT_EQ(layer.records[row].values.size(), cases.size());
            for (std::size_t i = 0; i < cases.size(); ++i) {
                EXPECT_EQ(layer.records[row].values[i], cases[i].readBack[row])
                    << cases[i].name << ", row " << row;
            }
        }
    }
}

TEST(Typing, KeepsEveryValueOfACsv) {
    // All columns share one CSV, so a value that spoils its own column must leave the others
    // alone. The reason given is the first that applies: "huge" has 24 digits too, but is reported
    // as beyond 64 bits, while "id" fits 64 bits and is reported for its 19 digits. In "n" the
    // blank before "-42" does not make the column text.
    const std::vector<ColumnCase> cases = {
        // Text a number column would alter.
        {"zip",
         {"00501", "\"00544\""},
         "Char(5)",
         {"00501", "00544"},
         "field \"zip\": kept as text, \"00501\" has a leading zero"},
        {"code",
         {"7", "-007"},
         "Char(4)",
         {"7", "-007"},
         "field \"code\": kept as text, \"-007\" has a leading zero"},
        {"id",
         {"1234567890123456789", "1"},
         "Char(19)",
         {"1234567890123456789", "1"},
         "field \"id\": kept as text, \"1234567890123456789\" has 19 significant digits, more "
         "than the 15 a float column keeps"},
        {"huge",
         {"-5", "123456789012345678901234"},
         "Char(24)",
         {"-5", "123456789012345678901234"},
         "field \"huge\": kept as text, \"123456789012345678901234\" is a whole number beyond 64 "
         "bits"},
        {"fine",
         {"0.12345678901234567", "2.5"},
         "Char(19)",
         {"0.12345678901234567", "2.5"},
         "field \"fine\": kept as text, \"0.12345678901234567\" has 17 significant digits, more "
         "than the 15 a float column keeps"},
        // 15 digits, but 123456789012345 * 625 needs more than a double's 53 bits.
        {"inexact",
         {"1234567890123450000", "1"},
         "Char(19)",
         {"1234567890123450000", "1"},
         "field \"inexact\": kept as text, \"1234567890123450000\" is a whole number a float "
         "column does not hold exactly"},
        {"far",
         {"1e400", "1"},
         "Char(5)",
         {"1e400", "1"},
         "field \"far\": kept as text, \"1e400\" is beyond the range of a float column"},
        {"day",
         {"2024-01-01", "2024-02-30"},
         "Char(10)",
         {"2024-01-01", "2024-02-30"},
         "field \"day\": kept as text, \"2024-02-30\" is not a date from 0001-01-01 to "
         "9999-12-31"},
        // Text by nature, and dates with times as written: nothing to say.
        {"mixed", {"12", "A7"}, "Char(2)", {"12", "A7"}, ""},
        {"when",
         {"2024-01-31 08:30", "2024-01-31T09:00:00Z"},
         "Char(20)",
         {"2024-01-31 08:30", "2024-01-31T09:00:00Z"},
         ""},
        // Numbers, dates and logicals.
        {"n", {"0", " -42"}, "Integer", {"0", "-42"}, ""},
        {"plus", {"+5", "2147483647"}, "Integer", {"5", "2147483647"}, ""},
        {"r", {"0.5", "-.25"}, "Float", {"0.5", "-0.25"}, ""},
        {"sci", {"1e5", "1.5E-3"}, "Float", {"100000", "0.0015"}, ""},
        {"digits15",
         {"123456789.012345", "900719925474099"},
         "Float",
         {"123456789.012345", "900719925474099"},
         ""},
        {"wide",
         {"5000000000", "-7"},
         "Float",
         {"5000000000", "-7"},
         "field \"wide\" holds 5000000000, beyond the 32 bits of an integer column; it is "
         "exported as a float column (15 significant digits)"},
        {"d", {"2024-01-31", "2024/1/5"}, "Date", {"2024/01/31", "2024/01/05"}, ""},
        {"ok", {"true", "F"}, "Logical", {"T", "F"}, ""},
    };
    ExpectColumns(Folder("typing-csv"), cases);
}

// A CSV of another separator, with a quoted separator, a value over two
// lines and a blank line, is typed and measured as GDAL reads it.
TEST(Typing, TypesACsvAsGdalSplitsIt) {
    const std::string folder = Folder("typing-split");
    // The line break inside the quotes belongs to the value, and the empty line between the
    // records makes no feature, so two records are expected below.
    WriteFileBytes(folder + "/in.csv",
                   "id;lon;lat;txt;zip\n1;1.5;2.5;\"a\nb\";\"00501\"\n\n2;3;4;\"x;yz\";7\n");
    const Outcome run = RunProgram(folder, {"export", "in.csv", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("field \"zip\": kept as text, \"00501\" has a leading zero"),
              std::string::npos)
        << run.err;
    // lon and lat are taken as the coordinates and leave the columns. txt is 4 wide for "x;yz",
    // its longest value; "a\nb" takes 3.
    EXPECT_EQ(DeclaredColumns(folder + "/out.mif"),
              (std::vector<std::string>{"id Integer", "txt Char(4)", "zip Char(5)"}));
    const GdalLayer layer = ReadWithGdal(folder + "/out.tab");
    ASSERT_EQ(layer.records.size(), 2u);
    // The line break inside the value is expected back as a space, which keeps the measured width.
    EXPECT_EQ(layer.records[0].values, (std::vector<std::string>{"1", "a b", "00501"}));
    EXPECT_EQ(layer.records[1].values, (std::vector<std::string>{"2", "x;yz", "7"}));
    // The second record has lon 3, so this also shows that lon was read as x.
    EXPECT_NEAR(layer.records[1].x, 3, 1e-6);
}

// A 64-bit integer field of a typed layer keeps its values as well: as a
// float column where a float holds them exactly, else as text.
TEST(Typing, KeepsEverySixtyFourBitInteger) {
    const std::string folder = Folder("typing-int64");
    // The first id fits 64 bits but has 19 significant digits. 5000000000 is beyond 32 bits, yet
    // has one significant digit and is far below 2^53, so a double holds it exactly.
    WriteFileBytes(folder + "/in.geojson", R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"id": 1234567890123456789, "big": 5000000000},
  "geometry": {"type": "Point", "coordinates": [1, 2]}},
 {"type": "Feature", "properties": {"id": 5, "big": 1},
  "geometry": {"type": "Point", "coordinates": [3, 4]}}]})");
    const Outcome run = RunProgram(folder, {"export", "in.geojson", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Matches the start of the message; its full wording is held by the CSV test above.
    EXPECT_NE(run.err.find("pointwright: warning: field \"id\": kept as text, "
                           "\"1234567890123456789\" has 19 significant digits"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(DeclaredColumns(folder + "/out.mif"),
              (std::vector<std::string>{"id Char(19)", "big Float"}));
    const GdalLayer layer = ReadWithGdal(folder + "/out.tab");
    ASSERT_EQ(layer.records.size(), 2u);
    // id is expected back digit for digit, which a double could not give.
    EXPECT_EQ(layer.records[0].values,
              (std::vector<std::string>{"1234567890123456789", "5000000000"}));
    EXPECT_EQ(layer.records[1].values, (std::vector<std::string>{"5", "1"}));
}

TEST(Typing, TakesTheKindsChosen) {
    // The kind chosen overrides what the values suggest: "00501" becomes 501 without a warning,
    // and 1 and 0 become logicals where they would otherwise make an integer column. "12.0" counts
    // as whole, and an empty date stays empty. The one warning is for id, whose 19 digits are
    // rounded to 15.
    const std::vector<ColumnCase> cases = {
        {"zip", {"00501", "07030"}, "Integer", {"501", "7030"}, ""},
        {"n", {"12", "7"}, "Char(2)", {"12", "7"}, ""},
        {"m", {"12", "7"}, "Char(10)", {"12", "7"}, ""},
        {"id",
         {"1234567890123456789", "0.5"},
         "Float",
         {"1.23456789012346e+18", "0.5"},
         "field \"id\": 1 value with more significant digits than a float column keeps, rounded "
         "to 15 as --type id=float asks (first: \"1234567890123456789\")"},
        {"d", {"2024-01-31", ""}, "Date", {"2024/01/31", ""}, ""},
        {"ok", {"1", "0"}, "Logical", {"T", "F"}, ""},
        {"whole", {"12.0", "-3"}, "Integer", {"12", "-3"}, ""},
    };
    // Plain "char" is measured, giving Char(2) for n, while "Char(10)" keeps its width for values
    // just as short. The mixed spellings show that the case of a kind does not matter.
    ExpectColumns(
        Folder("typing-chosen"), cases,
        {"--type", "zip=integer", "--type", "n=char", "--type", "m=Char(10)", "--type", "id=float",
         "--type", "d=date", "--type", "ok=logical", "--type", "whole=INTEGER"});
}

// A value the kind chosen cannot hold stops the run before anything is
// written: the table of an earlier run stays as it was.
TEST(Typing, RefusesAValueTheKindChosenCannotHold) {
    const std::string folder = Folder("typing-refused");
    // Feature 1 suits an integer code, a date and a logical, and feature 2 breaks each of them:
    // "A7", the 30th of February and "maybe". The name "Anna" is 4 bytes long, one more than
    // char(3) takes.
    WriteFileBytes(
        folder + "/in.csv",
        "x,y,code,name,day,flag\n1,2,7,Anna,2024-01-31,yes\n3,4,A7,Bo,2024-02-30,maybe\n");
    // Without --type this data exports, with the doubtful columns as text, and leaves the four
    // files that the refused runs must not touch.
    ASSERT_EQ(RunProgram(folder, {"export", "in.csv", "out"}).status, 0);
    const char *files[] = {"out.tab", "out.dat", "out.mif", "out.mid"};
    std::vector<std::string> before;
    // Taken once, before the first refused run. Every case is then compared with the same bytes,
    // so damage done by one case cannot become the reference for the next.
    for (const char *file : files) before.push_back(ReadFileBytes(folder + "/" + file));
    // error is the start of the message after "pointwright: error: ". A case may cut it short, as
    // the one for char(255) does.
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--type", "code=integer"},
         "feature 2: \"A7\" in field \"code\" is not a whole number from -2147483648 to "
         "2147483647 (--type code=integer)"},
        {{"--type", "name=char(3)"},
         "feature 1: \"Anna\" in field \"name\" takes 4 bytes in code page 936 "
         "(WindowsSimpChinese), more than char(3) holds (--type name=char(3))"},
        {{"--type", "day=date"},
         "feature 2: \"2024-02-30\" in field \"day\" is not a date from 0001-01-01 to 9999-12-31 "
         "(YYYY-MM-DD or YYYY/MM/DD) (--type day=date)"},
        {{"--type", "flag=logical"},
         "feature 2: \"maybe\" in field \"flag\" is not a logical (true/false, T/F, yes/no, Y/N, "
         "on/off or 1/0) (--type flag=logical)"},
        // The first value refused in the layer's order, whichever column.
        {{"--type", "day=date", "--type", "name=float"},
         "feature 1: \"Anna\" in field \"name\" is not a number (--type name=float)"},
        {{"--type", "code=number"},
         "--type \"code=number\" is not FIELD=KIND, KIND one of char, char(N) with N from 1 to "
         "254, integer, float, date, logical"},
        {{"--type", "code=char(255)"}, "--type \"code=char(255)\" is not FIELD=KIND"},
        {{"--type", "code=char", "--type", "code=integer"}, "--type names field \"code\" twice"},
        {{"--type", "nothing=char"}, "no field \"nothing\" in layer \"in\" of in.csv"},
        {{"--fields", "name", "--type", "code=char"},
         "--type names field \"code\", which is not exported (--fields leaves it out)"},
        {{"--classic", "--type", "code=char"}, "--type is not for --classic"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        std::vector<std::string> args = {"export", "in.csv", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = RunProgram(folder, args);
        // Errors in the arguments and values refused in the data both end with status 2.
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(std::string("pointwright: error: ") + c.error), std::string::npos)
            << run.err;
        // Compares bytes and not mere existence, since a run that rewrote or truncated an output
        // would leave the file in place.
        for (std::size_t i = 0; i < std::size(files); ++i)
            EXPECT_EQ(ReadFileBytes(folder + "/" + files[i]), before[i]) << files[i];
    }
}

// A GeoPackage large enough to be read in parts at once: the value refused
// is still the first in the layer's order, whichever part met it.
TEST(Typing, RefusesTheFirstValueOfALayerReadInParts) {
    const std::string folder = Folder("typing-parts");
    constexpr int kFeatures = 60000;
    {
        // The braces close the dataset before the program is run, so that the finished file is on
        // disk when the other process opens it.
        GDALAllRegister();
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        GDALDatasetUniquePtr dataset(
            driver->Create((folder + "/in.gpkg").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_NE(dataset, nullptr);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        OGRLayer *layer = dataset->CreateLayer("wells", &wgs84, wkbPoint, nullptr);
        // A text field, so the values go through the reading that --type code=integer asks for
        // instead of arriving as integers.
        OGRFieldDefn code("code", OFTString);
        ASSERT_EQ(layer->CreateField(&code), OGRERR_NONE);
        // One transaction around all the inserts; SQLite would otherwise commit each of the 60000
        // features by itself, which is slow.
        ASSERT_EQ(layer->StartTransaction(), OGRERR_NONE);
        for (int i = 0; i < kFeatures; ++i) {
            OGRFeature feature(layer->GetLayerDefn());
            // FIDs from 1: the third part holds feature 35001, the second
            // feature 25001.
            feature.SetField("code", i == 35000 ? "x" : i == 25000 ? "y" : "7");
            // The feature takes ownership of the point, so it is not deleted here.
            feature.SetGeometryDirectly(new OGRPoint(i * 1e-3, 1));
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
        ASSERT_EQ(layer->CommitTransaction(), OGRERR_NONE);
    }
    const Outcome run = RunProgram(folder, {"export", "in.gpkg", "out", "--type", "code=integer"});
    EXPECT_EQ(run.status, 2);
    // Feature 35001 is unfit too and its part may meet it sooner, so stopping at whichever refusal
    // comes first in time would name the wrong one.
    EXPECT_NE(run.err.find("pointwright: error: feature 25001: \"y\" in field \"code\" is not a "
                           "whole number"),
              std::string::npos)
        << run.err;
    // The refusal has to come before any output is created, also when the values are read in
    // parts.
    EXPECT_FALSE(pointwright::testing::FileExists(folder + "/out.mif"));
}

// --open-option and -oo reach GDAL, and win over the host's own.
TEST(Typing, HandsOpenOptionsToGdal) {
    const std::string folder = Folder("typing-open-options");
    // The single row has a leading zero in zip, which tells apart who typed the column: the
    // program keeps it as text, GDAL makes it 501.
    WriteFileBytes(folder + "/in.csv", "E,N,zip\n500000,4000000,00501\n");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> declared;
        std::vector<std::string> values;
    } cases[] = {
        // Columns of any name as the coordinates.
        {{"--open-option", "X_POSSIBLE_NAMES=E", "-oo", "Y_POSSIBLE_NAMES=N"},
         {"zip Char(5)"},
         {"00501"}},
        // GDAL types the columns, as asked, and the coordinates are kept as
        // values too.
        {{"-oo", "X_POSSIBLE_NAMES=E", "-oo", "Y_POSSIBLE_NAMES=N", "-oo", "AUTODETECT_TYPE=YES",
          "-oo", "KEEP_GEOM_COLUMNS=YES"},
         {"E Float", "N Float", "zip Integer"},
         {"500000", "4000000", "501"}},
    };
    for (const auto &c : cases) {
        // A CSV names no coordinate system, so --srs supplies one. EPSG:32650 is a UTM zone in
        // metres, which suits an easting of 500000 and a northing of 4000000.
        std::vector<std::string> args = {"export", "in.csv", "out", "--srs", "EPSG:32650"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = RunProgram(folder, args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The first case has E and N consumed as coordinates, and the second keeps them as columns
        // before zip.
        EXPECT_EQ(DeclaredColumns(folder + "/out.mif"), c.declared);
        const GdalLayer layer = ReadWithGdal(folder + "/out.tab");
        ASSERT_EQ(layer.records.size(), 1u);
        EXPECT_EQ(layer.records[0].values, c.values);
        // Holds in both cases, since KEEP_GEOM_COLUMNS adds the values without taking the geometry
        // away. The units are metres, so the tolerance is a millimetre.
        EXPECT_NEAR(layer.records[0].x, 500000, 1e-3);
        EXPECT_NEAR(layer.records[0].y, 4000000, 1e-3);
    }
    // An option without "=" is refused with status 2 although the same folder exports well above.
    const Outcome bad = RunProgram(folder, {"export", "in.csv", "out", "-oo", "NOTHING"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("pointwright: error: --open-option \"NOTHING\" is not NAME=VALUE"),
              std::string::npos)
        << bad.err;
}

}  // namespace
}  // namespace pointwright::cli::test
