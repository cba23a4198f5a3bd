/*
 * Converts small MIF/MID pairs into MapInfo tables and checks the result, mainly by reading it
 * back through GDAL and partly by looking at the raw .tab and .dat bytes. A test builds a Pair in
 * memory, Convert writes it to a scratch folder and runs ConvertFiles, and ReadTable loads the
 * table for comparison with the pair or with GDAL's own reading of the .mif. Larger tests loop
 * over a local array of cases, with a new scratch folder for each, so no case sees another's
 * files. Failures are tested by calling ConvertFiles directly and comparing folder snapshots taken
 * before and after.
 */
#include <cpl_error.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/gdal_reader.h"
#include "tests/tabtomif/pair_files.h"

namespace pointwright::tabtomif::test {
namespace {

namespace fs = std::filesystem;
using pointwright::testing::GdalLayer;
using pointwright::testing::ReadWithGdal;

// Four bytes, two to a character, so cuts at odd byte counts can be tested with it.
const std::string kPin = "\xC6\xB7\xCE\xBB";  // 品位 in code page 936
// Only the first character: finding it anywhere in a file already shows that kPin was recoded.
const std::string kPinUtf8 = "\xE5\x93\x81";  // 品 in UTF-8

// Writes folder/stem.mif and .mid and converts them into folder/stem.tab.
void Convert(const ScratchFolder &folder, const Pair &pair, const std::string &stem = "layer") {
    WritePair(folder / (stem + ".mif"), pair);
    const Failure failure = ConvertFiles(folder / (stem + ".mif"), folder / (stem + ".tab"));
    // EXPECT rather than ASSERT, so the test goes on after a failed conversion and the caller's
    // own check that the table opened has to stop it.
    EXPECT_EQ(failure.code, 0) << failure.reason;
}

GdalLayer ReadTable(const ScratchFolder &folder, const std::string &stem = "layer") {
    return ReadWithGdal(folder / (stem + ".tab"));
}

std::vector<std::string> FieldNames(const GdalLayer &layer) {
    std::vector<std::string> names;
    for (const auto &field : layer.fields) names.push_back(field.name);
    return names;
}

// The .dat header's copy of the field names (11 NUL-padded bytes each).
std::vector<std::string> DatFieldNames(const std::string &datPath, std::size_t count) {
    const std::string dat = ReadFileBytes(datPath);
    std::vector<std::string> names;
    // Column i's descriptor starts at 32 + 32 * i, so the second name is at byte 64. The size
    // check ends the loop on a short file, which then yields fewer names than asked for and fails
    // the comparison instead of being read past its end.
    for (std::size_t i = 0; i < count && 32 + 32 * i + 11 <= dat.size(); ++i) {
        const char *name = dat.data() + 32 + 32 * i;
        // A name that fills all 11 bytes has no NUL, hence the bounded strnlen.
        names.emplace_back(name, strnlen(name, 11));
    }
    return names;
}

// The smallest ordinary pair, one column and one record. WithPoint and several failure cases start
// from it and spoil one thing.
Pair OnePointPair() {
    Pair pair;
    pair.columns = {{"Depth"}};
    pair.points = {{"116.5", "39.9", 0xFF0000, {"1"}}};
    return pair;
}

TEST(TabToMif, TableHoldsTheRecordsOfThePair) {
    ScratchFolder folder;
    Pair pair;
    // 254 is the widest Char column a table accepts, so this covers the upper limit as well as
    // ordinary widths.
    pair.columns = {{"Depth", 23}, {kPin, 40}, {"Note", 254}};
    // The values are text in Char columns, so 1E-5, NAN and -INF must come back letter for letter
    // and not as reformatted numbers. The three colours are pure red, green and blue, which shows
    // up swapped channels.
    pair.points = {
        {"116.5", "39.9", 0xFF0000, {"12.5", "3", "0.333333333333333"}},
        {"116.123456789012", "39.987654321098", 0x00FF00, {"1E-5", "1.5E20", "NAN"}},
        {"-0.5", "0", 0x0000FF, {"INF", "-INF", "\xC6\xB7"}},
    };
    Convert(folder, pair);

    for (const char *extension : {".tab", ".dat", ".map", ".id"})
        EXPECT_TRUE(fs::is_regular_file(folder.Path() / (std::string("layer") + extension)))
            << extension;
    // The .mif is read with the same reader, which gives a second reference for styles and
    // coordinates that the pair holds only as text or not at all.
    const GdalLayer source = ReadWithGdal(folder / "layer.mif");
    const GdalLayer table = ReadTable(folder);
    ASSERT_TRUE(source.opened) << source.error;
    ASSERT_TRUE(table.opened) << table.error;
    EXPECT_EQ(table.error, "");
    ASSERT_EQ(table.fields.size(), pair.columns.size());
    for (std::size_t i = 0; i < pair.columns.size(); ++i) {
        EXPECT_EQ(table.fields[i].name, pair.columns[i].name);
        EXPECT_EQ(table.fields[i].width, pair.columns[i].width);
    }
    // Has to be an ASSERT, because the loop below indexes the table's records by the pair's count.
    ASSERT_EQ(table.records.size(), pair.points.size());
    for (std::size_t i = 0; i < pair.points.size(); ++i) {
        const auto &record = table.records[i];
        EXPECT_EQ(record.values, pair.points[i].values) << i;
        EXPECT_EQ(record.values, source.records[i].values) << i;
        EXPECT_EQ(record.style, source.records[i].style) << i;
        EXPECT_EQ(record.symbolColor, pair.points[i].color) << i;
        EXPECT_EQ(record.symbolShape, 39) << i;
        EXPECT_EQ(record.symbolSize, 8) << i;
        ASSERT_TRUE(record.hasPoint) << i;
        // The grid over this extent (117 by 40 degrees) steps 6e-8.
        EXPECT_NEAR(record.x, source.records[i].x, 117 / 2e9) << i;
        // Latitudes run from 0 to 39.987654321098, rounded up to 40 here, which allows a move of
        // 2e-8.
        EXPECT_NEAR(record.y, source.records[i].y, 40 / 2e9) << i;
    }
}

// The first column's name and first value as GDAL itself hands them over,
// and whether it says they are UTF-8.
struct GdalText {
    // Becomes true only when a first record was read; a dataset that opens but has no layer or no
    // record leaves it false.
    bool opened = false;
    bool utf8 = false;
    std::string name, value;
};

// Uses GDAL's C interface directly because ReadWithGdal reports the stored bytes for either
// charset, while this test also needs the text as GDAL recodes it.
GdalText ReadFirstText(const std::string &path) {
    GdalText text;
    // The quiet handler covers only the open call. Push and pop must stay paired, or later GDAL
    // errors in this process would be silenced too.
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset =
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset) return text;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    // The caller owns the feature returned here, so it is destroyed below, before the dataset is
    // closed.
    OGRFeatureH feature = layer ? OGR_L_GetNextFeature(layer) : nullptr;
    if (feature) {
        text.opened = true;
        text.utf8 = OGR_L_TestCapability(layer, OLCStringsAsUTF8) != 0;
        // GDAL keeps ownership of the returned name; assigning it to a std::string copies it while
        // the layer still exists.
        text.name = OGR_Fld_GetNameRef(OGR_L_GetLayerDefn(layer)
                                           ? OGR_FD_GetFieldDefn(OGR_L_GetLayerDefn(layer), 0)
                                           : nullptr);
        // This pointer belongs to the feature, so the copy must be made before OGR_F_Destroy.
        text.value = OGR_F_GetFieldAsString(feature, 0);
        OGR_F_Destroy(feature);
    }
    // Closing frees the layer and its definition, so nothing obtained from them may be used after
    // this.
    GDALClose(dataset);
    return text;
}

// Checks the bytes on disk first and GDAL's view of them second. Both charsets must store the same
// 936 bytes; only the declared charset, and so GDAL's recoding, differs.
TEST(TabToMif, TableDeclaresThePairsCharsetAndKeepsItsBytes) {
    const std::string pinUtf8 = kPinUtf8 + "\xE4\xBD\x8D";  // 品位
    for (const std::string charset : {"WindowsSimpChinese", "Neutral"}) {
        ScratchFolder folder;
        Pair pair;
        pair.charset = charset;
        pair.columns = {{kPin}};
        pair.points = {{"116.5", "39.9", 0xFF0000, {kPin}}};
        Convert(folder, pair);

        const std::string tab = ReadFileBytes(folder / "layer.tab");
        // The .tab names its charset twice, on the !charset line and in the table definition, and
        // both must agree with the pair.
        EXPECT_NE(tab.find("!charset " + charset + "\n"), std::string::npos) << tab;
        EXPECT_NE(tab.find("Charset \"" + charset + "\""), std::string::npos) << tab;
        EXPECT_NE(tab.find(" " + kPin + " Char"), std::string::npos) << tab;
        const std::string dat = ReadFileBytes(folder / "layer.dat");
        EXPECT_EQ(DatFieldNames(folder / "layer.dat", 1), std::vector<std::string>{kPin})
            << charset;
        // The search starts at byte 65, past the 32-byte header, the single 32-byte descriptor and
        // its end mark, so the column name in the descriptor cannot be mistaken for the value.
        EXPECT_NE(dat.find(kPin, 32 + 32 + 1), std::string::npos) << charset;  // the value
        EXPECT_EQ(dat.find(kPinUtf8), std::string::npos) << charset;
        EXPECT_EQ(tab.find(kPinUtf8), std::string::npos) << charset;

        const GdalLayer table = ReadTable(folder);
        ASSERT_TRUE(table.opened) << table.error;
        EXPECT_EQ(table.charset, charset);
        EXPECT_EQ(FieldNames(table), std::vector<std::string>{kPin}) << charset;
        ASSERT_EQ(table.records.size(), 1u) << charset;
        EXPECT_EQ(table.records[0].values, std::vector<std::string>{kPin}) << charset;

        // GDAL itself takes a table declaring code page 936 as such: it
        // hands the text over recoded to UTF-8, and Neutral text as it is.
        const GdalText text = ReadFirstText(folder / "layer.tab");
        ASSERT_TRUE(text.opened) << charset;
        const bool recoded = charset == "WindowsSimpChinese";
        EXPECT_EQ(text.utf8, recoded) << charset;
        EXPECT_EQ(text.name, recoded ? pinUtf8 : kPin) << charset;
        EXPECT_EQ(text.value, recoded ? pinUtf8 : kPin) << charset;
    }
}

// One set of column names: as written to the pair, as GDAL should read them from the table, and as
// the .dat header should hold them.
struct NamesCase {
    const char *what;
    std::vector<std::string> pair;
    std::vector<std::string> table;
    std::vector<std::string> dat;  // the .dat header's 10-byte copies
};

// Counts copies, not bytes: Repeat(pin, 15) is 30 bytes long. Zero times gives an empty string.
std::string Repeat(const std::string &text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// A table name holds at most 31 bytes and its .dat copy 10, and neither cut may split a
// double-byte character. Twenty two-byte characters become 15, or 30 bytes, since a sixteenth
// would end at byte 32. A number takes its room from the name: 29 letters plus _1 make 31 bytes.
// The .dat copies are cut separately and may end up equal.
TEST(TabToMif, ColumnNamesAreThePairsCutBetweenCharacters) {
    const std::string pin = "\xC6\xB7";  // 品
    // The .dat copy expected for any name starting with ten or more As.
    const std::string a10 = Repeat("A", 10);
    // In the case with A, A and A_1, the second column becomes A_2 although A_1 only comes after
    // it: all the pair's names must be known before numbers are given out.
    const NamesCase cases[] = {
        {"936 name whose trail bytes GDAL would launder", {kPin}, {kPin}, {kPin}},
        {"names GDAL would launder are kept", {"9num", "x.y"}, {"9num", "x.y"}, {"9num", "x.y"}},
        {"long name cut at 31 bytes", {Repeat("A", 40)}, {Repeat("A", 31)}, {a10}},
        {"character crossing byte 31 is dropped",
         {Repeat("A", 30) + pin},
         {Repeat("A", 30)},
         {a10}},
        {"character ending at byte 31 is kept",
         {Repeat("A", 29) + pin + "X"},
         {Repeat("A", 29) + pin},
         {a10}},
        {"long 936 name keeps whole characters",
         {Repeat(pin, 20)},
         {Repeat(pin, 15)},
         {Repeat(pin, 5)}},
        {".dat copy cut between characters",
         {"A" + Repeat(kPin, 2) + pin},
         {"A" + Repeat(kPin, 2) + pin},
         {"A" + Repeat(kPin, 2)}},
        {"names equal after the cut are numbered",
         {Repeat("A", 40), Repeat("A", 35) + "B"},
         {Repeat("A", 31), Repeat("A", 29) + "_1"},
         {a10, a10}},
        {"numbered 936 name is cut between characters",
         {Repeat(pin, 20), Repeat(pin, 16)},
         {Repeat(pin, 15), Repeat(pin, 14) + "_1"},
         {Repeat(pin, 5), Repeat(pin, 5)}},
        {"case does not tell names apart",
         {"Depth", "DEPTH"},
         {"Depth", "DEPTH_1"},
         {"Depth", "DEPTH_1"}},
        {"a number never takes another column's name",
         {"A", "A", "A_1"},
         {"A", "A_2", "A_1"},
         {"A", "A_2", "A_1"}},
        {"bytes the header cannot hold become _", {"a;b"}, {"a_b"}, {"a_b"}},
    };
    for (const NamesCase &c : cases) {
        ScratchFolder folder;
        Pair pair;
        std::vector<std::string> values;
        for (const std::string &name : c.pair) pair.columns.push_back({name});
        // Each value is its column's index, so columns written in the wrong order would show.
        for (std::size_t i = 0; i < c.pair.size(); ++i) values.push_back(std::to_string(i));
        pair.points = {{"116.5", "39.9", 0xFF0000, values}};
        Convert(folder, pair);

        const GdalLayer table = ReadTable(folder);
        ASSERT_TRUE(table.opened) << c.what << ": " << table.error;
        EXPECT_EQ(FieldNames(table), c.table) << c.what;
        EXPECT_EQ(DatFieldNames(folder / "layer.dat", c.pair.size()), c.dat) << c.what;
        ASSERT_EQ(table.records.size(), 1u) << c.what;
        EXPECT_EQ(table.records[0].values, ReadWithGdal(folder / "layer.mif").records[0].values)
            << c.what;
    }
}

// Coordinates are kept as text so that signs, exponents and the exact digits reach the .mif as
// typed.
struct CoordinatesCase {
    const char *what;
    std::vector<std::pair<std::string, std::string>> points;
    std::string headerLines{};
};

// How far a coordinate may move on one axis: one grid step over the
// extent (2e9 steps from min to max), plus the few units in the last place
// that the scaling's double arithmetic adds far from zero. On an axis
// without extent the table's small box must still hold the point far more
// closely than GDAL's own box (1 on each side, 1e-9 steps) would.
double Tolerance(const std::vector<double> &values) {
    // Needs at least one value, since both iterators are dereferenced at once.
    const auto [min, max] = std::minmax_element(values.begin(), values.end());
    const double magnitude = std::max(std::fabs(*min), std::fabs(*max));
    // For a lone longitude of 116.123456789012 this allows about 1.2e-10.
    if (*max == *min) return 1e-12 * std::max(1.0, magnitude);
    // Epsilon times the magnitude is at least one unit in the last place. For the projected
    // eastings near 12345679 it is about 2.7e-9, so four of them outweigh the grid step of 1.864 /
    // 2e9, about 9e-10.
    const double ulp = magnitude * std::numeric_limits<double>::epsilon();
    return (*max - *min) / 2e9 + 4 * ulp;
}

// Tolerances come from the source's extent on each axis separately. With values from 1E-5 to
// 1.5E20 one grid step is about 7.5e10, so the small point may move that far and still pass, while
// points sharing a longitude are held to the tight limit on x and the grid step on y.
TEST(TabToMif, PointsMoveByNoMoreThanTheGridOverTheirExtent) {
    const CoordinatesCase cases[] = {
        {"points across a city",
         {{"116.301234567891", "39.8123456789012"},
          {"116.7", "40.1"},
          {"116.45678901234", "39.95"},
          {"116.5", "39.9"}}},
        {"points sharing a longitude",
         {{"116.123456789012", "39.1"},
          {"116.123456789012", "39.2"},
          {"116.123456789012", "39.35"}}},
        {"a single point", {{"116.123456789012", "39.987654321098"}}},
        {"projected coordinates far from zero",
         {{"12345678.123", "4567890.456"},
          {"12345679.987", "4567891.234"},
          {"12345678.5", "4567890.9"}}},
        {"both hemispheres", {{"-179.999999", "-89.5"}, {"0", "0"}, {"179.5", "89.999999"}}},
        {"magnitudes far apart", {{"1E-5", "1E-5"}, {"1.5E20", "-1.5E20"}}},
        {"an explicit plus sign",
         {{"+116.301234567891", "39.8123456789012"}, {"116.7", "+40.1"}, {"116.5", "39.9"}}},
    };
    for (const CoordinatesCase &c : cases) {
        ScratchFolder folder;
        Pair pair;
        pair.columns = {{"N"}};
        pair.headerLines = c.headerLines;
        for (const auto &[x, y] : c.points) pair.points.push_back({x, y, 0xFF0000, {"0"}});
        Convert(folder, pair);

        const GdalLayer source = ReadWithGdal(folder / "layer.mif");
        const GdalLayer table = ReadTable(folder);
        ASSERT_TRUE(table.opened) << c.what << ": " << table.error;
        ASSERT_EQ(table.records.size(), source.records.size()) << c.what;
        std::vector<double> xs, ys;
        // Both axes are gathered in full before comparing, because the tolerance depends on the
        // extent of all the points.
        for (const auto &record : source.records) xs.push_back(record.x), ys.push_back(record.y);
        for (std::size_t i = 0; i < xs.size(); ++i) {
            EXPECT_NEAR(table.records[i].x, xs[i], Tolerance(xs)) << c.what << " #" << i;
            EXPECT_NEAR(table.records[i].y, ys[i], Tolerance(ys)) << c.what << " #" << i;
        }
    }
}

// No points means no extent to fit a grid to; the conversion must still succeed and keep the
// columns, and GDAL must open the result without an error.
TEST(TabToMif, PairWithoutPointsBecomesAnEmptyTable) {
    ScratchFolder folder;
    Pair pair;
    pair.columns = {{kPin}, {"Depth"}};
    Convert(folder, pair);

    const GdalLayer table = ReadTable(folder);
    ASSERT_TRUE(table.opened) << table.error;
    EXPECT_EQ(table.error, "");
    EXPECT_EQ(FieldNames(table), (std::vector<std::string>{kPin, "Depth"}));
    EXPECT_TRUE(table.records.empty());
}

// A point refers to its symbol by a one-byte index, so a table holds at
// most 255 distinct symbols, however many points use them.
TEST(TabToMif, PairWithoutColumnsGetsTheDummyColumnATableNeeds) {
    ScratchFolder folder;
    Pair pair;
    // The colour has three different bytes, so a mix-up of red, green and blue would change it.
    // The record has no values, matching the missing columns.
    pair.points = {{"116.5", "39.9", 0x123456, {}}};
    Convert(folder, pair);

    const GdalLayer table = ReadTable(folder);
    ASSERT_TRUE(table.opened) << table.error;
    // The added column is called FID; it is the converter's own, not one from the pair.
    EXPECT_EQ(FieldNames(table), std::vector<std::string>{"FID"});
    ASSERT_EQ(table.records.size(), 1u);
    EXPECT_EQ(table.records[0].symbolColor, 0x123456u);
}

TEST(TabToMif, AsManyDistinctSymbolsAsAPointCanReferToAreKept) {
    ScratchFolder folder;
    // Far more points than colours, which shows that the limit counts distinct symbols and not
    // points.
    const Pair pair = PairWithColors(9000, 255);
    Convert(folder, pair);

    const GdalLayer table = ReadTable(folder);
    // Colours are compared record by record, so points must keep the pair's order even though the
    // .map stores them in another.
    ASSERT_TRUE(table.opened) << table.error;
    ASSERT_EQ(table.records.size(), pair.points.size());
    for (std::size_t i = 0; i < pair.points.size(); ++i)
        ASSERT_EQ(table.records[i].symbolColor, pair.points[i].color) << i;
}

// A way to spoil a conversion, with the exact code and reason it must give.
struct FailureCase {
    const char *what;
    // Called after any older table is in place, so it may also change that table's files.
    std::function<void(const ScratchFolder &)> write;  // writes layer.mif/.mid
    int code;
    const char *reason;
};

// Puts the point under test after a good one, so the reason has to name record 2 and not simply
// the first.
Pair WithPoint(const char *x, const char *y) {
    Pair pair = OnePointPair();
    pair.points.push_back({x, y, 0x00FF00, {"2"}});
    return pair;
}

// Each case runs in an empty folder and again over an older table. In both, the folder must hold
// the same files with the same bytes after the conversion as before it, so partial output and
// temporary files count as failures too.
TEST(TabToMif, FailedConversionLeavesNoTableAndTheOlderOneUntouched) {
    const FailureCase cases[] = {
        {"NAN longitude", [](auto &f) { WritePair(f / "layer.mif", WithPoint("NAN", "39.9")); },
         13, "line 12 of the .mif: record 2 is a point at NAN, which a table cannot hold"},
        {"INF latitude", [](auto &f) { WritePair(f / "layer.mif", WithPoint("116.5", "INF")); },
         13, "line 12 of the .mif: record 2 is a point at INF, which a table cannot hold"},
        {"-INF longitude", [](auto &f) { WritePair(f / "layer.mif", WithPoint("-INF", "39.9")); },
         13, "line 12 of the .mif: record 2 is a point at -INF, which a table cannot hold"},
        {"extent wider than a double holds",
         [](auto &f) {
             // Both longitudes are finite doubles, but their distance of 3.4E308 is beyond the
             // largest double, about 1.8E308, so the extent itself overflows.
             Pair pair = WithPoint("-1.7E308", "39.9");
             pair.points.push_back({"1.7E308", "39.9", 0, {"3"}});
             WritePair(f / "layer.mif", pair);
         },
         13, "the points spread wider than a table's grid can span"},
        {"missing .mid",
         [](auto &f) {
             // The whole pair is written first and the .mid then removed, so the .mif is good and
             // only its companion is missing.
             WritePair(f / "layer.mif", OnePointPair());
             fs::remove(f / "layer.mid");
         },
         2, "the .mid cannot be opened (system error 2)"},
        {".mid with fewer records than the .mif",
         [](auto &f) {
             WritePair(f / "layer.mif", WithPoint("116.6", "39.8"));
             // Replaces the two rows just written with one, leaving the second point without a
             // record.
             WriteFileBytes(f / "layer.mid", "1\r\n");
         },
         13, "the .mid has 1 rows, the .mif 2 points"},
        {".mid with more records than the .mif",
         [](auto &f) {
             WritePair(f / "layer.mif", OnePointPair());
             // The reason gives only the number of points here, not the number of rows.
             WriteFileBytes(f / "layer.mid", "1\r\n2\r\n");
         },
         13, "the .mid has more rows than the .mif's 1 points"},
        {"unreadable .mif",
         [](auto &f) {
             WriteFileBytes(f / "layer.mif", "not an interchange file\r\n");
             WriteFileBytes(f / "layer.mid", "1\r\n");
         },
         13, "line 1 of the .mif: \"not an interchange file\" is not a header line this "
             "converter reads"},
        {"missing .mif", [](auto &f) { WriteFileBytes(f / "layer.mid", "1\r\n"); }, 2,
         "the .mif cannot be opened (system error 2)"},
        {"charset with no known encoding",
         [](auto &f) {
             Pair pair = OnePointPair();
             pair.charset = "WindowsVietnamese";
             WritePair(f / "layer.mif", pair);
         },
         13, "line 2 of the .mif: charset \"WindowsVietnamese\" is not one this converter "
             "writes"},
        {"a transform, which would move the points",
         [](auto &f) {
             Pair pair = OnePointPair();
             // Header lines are inserted as they stand, so the text brings its own line end.
             pair.headerLines = "Transform 1, 1, 0.25, -0.5\r\n";
             WritePair(f / "layer.mif", pair);
         },
         13, "line 5 of the .mif: \"Transform 1, 1, 0.25, -0.5\" is not a header line this "
             "converter reads"},
        {"a folder where the table's .dat goes",
         [](auto &f) {
             WritePair(f / "layer.mif", OnePointPair());
             // On the second run an older .dat file has this name and would block the folder.
             // Removing a file that is not there is no error, so the first run passes as well.
             fs::remove(f / "layer.dat");
             fs::create_directory(f / "layer.dat");
             // A file inside keeps the folder from being empty, and the snapshot shows whether the
             // conversion touched it.
             WriteFileBytes(f / "layer.dat" + "/notes.txt", "a file of the folder");
         },
         5, "a folder stands where the table's .dat goes"},
        {"more distinct symbols than a point can refer to",
         [](auto &f) { WritePair(f / "layer.mif", PairWithColors(312, 312)); }, 13,
         "312 distinct symbols, a table holds at most 255"},
    };
    for (const FailureCase &c : cases) {
        for (const bool olderTable : {false, true}) {
            ScratchFolder folder;
            if (olderTable) {
                Convert(folder, OnePointPair());
                ASSERT_TRUE(fs::exists(folder / "layer.tab"));
                // A companion file the converter does not write itself; a failed conversion must
                // leave it in place.
                WriteFileBytes(folder / "layer.ind", "index of the older table");
                // The older pair goes so that the case alone decides what the converter reads;
                // otherwise the missing .mif case would find the old one.
                fs::remove(folder / "layer.mif");
                fs::remove(folder / "layer.mid");
            }
            c.write(folder);
            // Taken after the case has written its files, so the comparison sees only what the
            // conversion changed.
            const auto before = Snapshot(folder.Path());

            const Failure failure = ConvertFiles(folder / "layer.mif", folder / "layer.tab");

            EXPECT_EQ(failure.code, c.code) << c.what;
            EXPECT_EQ(failure.reason, c.reason) << c.what;
            EXPECT_EQ(Snapshot(folder.Path()), before)
                << c.what << (olderTable ? ", over an older table" : "");
        }
    }
}

// The two tables differ in columns, record count and colours, so anything left of the older one
// would show in the newer.
TEST(TabToMif, GoodPairReplacesAnOlderTableAndItsStaleCompanions) {
    ScratchFolder folder;
    Pair older = OnePointPair();
    older.points.push_back({"116.6", "39.8", 0x00FF00, {"2"}});
    Convert(folder, older);
    // This index describes the older records, so a successful conversion must remove it, unlike a
    // failed one.
    WriteFileBytes(folder / "layer.ind", "index of the older table");
    Pair newer;
    newer.columns = {{kPin}, {"Grade", 30}};
    newer.points = {{"100.25", "20.5", 0x123456, {"7", "8"}}};

    Convert(folder, newer);

    const GdalLayer table = ReadTable(folder);
    ASSERT_TRUE(table.opened) << table.error;
    EXPECT_EQ(FieldNames(table), (std::vector<std::string>{kPin, "Grade"}));
    ASSERT_EQ(table.records.size(), 1u);
    EXPECT_EQ(table.records[0].symbolColor, 0x123456u);
    std::set<std::string> files;
    for (const auto &[name, bytes] : Snapshot(folder.Path())) files.insert(name);
    // An exact set: it proves that the .ind is gone and that no temporary file stays behind.
    EXPECT_EQ(files, (std::set<std::string>{"layer.mif", "layer.mid", "layer.tab", "layer.dat",
                                            "layer.map", "layer.id"}));
}

// Folder and file names as raw bytes, in whatever encoding the case uses.
struct PathCase {
    const char *what;
    std::string folder, mif, tab;
};

// Names must pass through without being recoded or checked for an encoding: the 936 names are not
// valid UTF-8, and the table must still appear under the very bytes given.
TEST(TabToMif, PathsAreBytes) {
    const PathCase cases[] = {
        {"spaces", "two words", "my wells.mif", "my wells.tab"},
        {"UTF-8", "\xE6\x95\xB0\xE6\x8D\xAE UTF-8", "\xE4\xBA\x95.mif", "\xE4\xBA\x95.tab"},
        {"code page 936", "\xCA\xFD\xBE\xDD", "\xBE\xAE.mif", "\xBE\xAE.tab"},
        {"upper-case extensions", "upper", "WELLS.MIF", "WELLS.TAB"},
    };
    for (const PathCase &c : cases) {
        ScratchFolder scratch;
        const fs::path folder = scratch.Path() / c.folder;
        fs::create_directory(folder);
        // On POSIX systems string() returns the path's bytes unchanged, so the converter gets
        // exactly those of the case.
        WritePair((folder / c.mif).string(), OnePointPair());

        ConvertFiles((folder / c.mif).string(), (folder / c.tab).string());

        // GDAL needs the .dat and .map beside the .tab, so a companion written under a damaged
        // name would fail here too.
        const GdalLayer table = ReadWithGdal((folder / c.tab).string());
        ASSERT_TRUE(table.opened) << c.what << ": " << table.error;
        EXPECT_EQ(table.records.size(), 1u) << c.what;
    }
}

}  // namespace
}  // namespace pointwright::tabtomif::test
