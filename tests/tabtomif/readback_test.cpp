// Tables read back with GDAL: random pairs of every column kind over every
// kind of extent, each record, value, symbol and coordinate as the pair
// holds it; window queries through GDAL's spatial filter finding exactly
// the points a scan finds; and the records of the .dat the same bytes as
// GDAL's own translation of the pair writes.
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tabtomif/grid_bounds.h"
#include "tests/tabtomif/pair_files.h"

namespace pointwright::tabtomif::test {
namespace {

// Owns a table or interchange file opened read-only and closes it on destruction. A failed open
// leaves handle null and Layer() then returns null, so tests check one of them before reading.
struct Dataset {
    explicit Dataset(const std::string &path) {
        // The static initialiser runs once, at the first Dataset, and must come before Open, which
        // finds no driver until they are registered.
        static const bool registered = (GDALAllRegister(), true);
        (void)registered;
        // Only this driver may try the file, so a success cannot come from another format's
        // driver. The list must end in a null pointer.
        const char *const drivers[] = {"MapInfo File", nullptr};
        handle.reset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
    }
    OGRLayer *Layer() const { return handle ? handle->GetLayer(0) : nullptr; }
    std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> handle{nullptr,
                                                                 [](GDALDataset *d) { GDALClose(d); }};
};

// to_chars without a precision gives the shortest text that parses back to the same double. That
// is what lets the tests compare Float values with == after a trip through text. It writes no
// terminating zero, so the length comes from ptr.
std::string Shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The lower corner comes first. Corners may coincide in one or both axes, which gives a line or a
// single point. Inside this namespace the name hides the converter's own Extent, which therefore
// needs its full qualification further down.
struct Extent {
    const char *what;
    double x0, y0, x1, y1;
};

// A random pair: every column kind, the values as the pair writes them,
// and what GDAL must read back.
struct RandomPair {
    // The contents of the two files. The vectors below hold one entry per record, all in the order
    // of the records, so one index serves them all.
    std::string mif, mid;
    std::vector<double> xs, ys;
    std::vector<std::uint32_t> colors;
    std::vector<std::vector<std::string>> texts;  // Char, Logical (as T/F), Decimal text
    // A field left empty in the .mid is kept as 0 here, which is what the tests expect GDAL's
    // number getters to return for it.
    std::vector<std::vector<double>> numbers;     // Integer, SmallInt, Float
    std::vector<int> dates;                       // YYYYMMDD, 0 for none
};

// Writes the file texts and the expected values in one pass from the same variables, so the two
// cannot drift apart. All randomness comes from the one engine: adding or removing a draw changes
// every value after it for a given seed.
RandomPair MakePair(const Extent &extent, std::size_t points, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    // Keeps the top 53 bits, as many as a double's significand holds, and scales them by 2^-53.
    // The result is exact and lies in [0, 1).
    const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    const auto below = [&](std::uint64_t n) { return random() % n; };
    RandomPair pair;
    pair.mif =
        "Version 300\r\nCharset \"Neutral\"\r\nDelimiter \",\"\r\nCoordSys Earth Projection 1, "
        "104\r\nColumns 7\r\n  Name Char(12)\r\n  N Integer\r\n  S SmallInt\r\n  F Float\r\n"
        "  D Decimal(12,3)\r\n  Dt Date\r\n  L Logical\r\nData\r\n";
    for (std::size_t i = 0; i < points; ++i) {
        // Coordinates with six decimals, as a host's data usually has.
        const double x = std::round((extent.x0 + unit() * (extent.x1 - extent.x0)) * 1e6) / 1e6;
        const double y = std::round((extent.y0 + unit() * (extent.y1 - extent.y0)) * 1e6) / 1e6;
        // At most 200 colours, so large pairs share symbols among many points. A draw of 5 gives
        // 0x050A0F, with three different channels; the largest, 199, gives 0xC89055 and still fits
        // in 24 bits.
        const std::uint32_t color = static_cast<std::uint32_t>(below(200)) * 0x010203u;
        pair.xs.push_back(x), pair.ys.push_back(y), pair.colors.push_back(color);
        pair.mif += "Point " + Shortest(x) + " " + Shortest(y) + "\r\n    Symbol (35," +
                    std::to_string(color) + ",12)\r\n";
        std::string name;
        // Zero to fifteen letters for a Char(12) column, so that empty and overlong names both
        // occur. The bound is drawn once, when the loop starts.
        for (std::size_t c = below(16); c > 0; --c) name.push_back(static_cast<char>('a' + below(26)));
        if (below(10) == 0) name += "\"q\"";
        // One decision for the whole record: about one in ten leaves N, S, F, Dt and L empty
        // together. Name and D are written regardless.
        const bool empty = below(10) == 0;
        // The casts keep the low 32 or 16 bits, so values cover the full range of the column,
        // negative ones included. A double holds each of them exactly.
        const double n = empty ? 0 : static_cast<double>(static_cast<std::int32_t>(random()));
        const double s = empty ? 0 : static_cast<double>(static_cast<std::int16_t>(random()));
        // The power of ten varies from 0 to 11, so magnitudes range from fractions up to half of
        // 10^11.
        const double f = empty ? 0 : (unit() - 0.5) * std::pow(10.0, static_cast<double>(below(12)));
        // Lies between -1000 and 1000 with three decimals, well within Decimal(12,3).
        const double d = std::round((unit() - 0.5) * 2e6) / 1e3;
        // Adds a year offset, a month offset and a day offset to 1900-01-01. Offsets of 50, 6 and
        // 20 give 19500721. Days stop at 28, so every month has them and no date is invalid.
        const int date = empty ? 0 : 19000101 + static_cast<int>(below(120)) * 10000 +
                                         static_cast<int>(below(12)) * 100 +
                                         static_cast<int>(below(28));
        const bool logical = below(2) == 0;
        // Quotes inside a quoted field are doubled: the name ab"q" goes out as "ab""q""". Without
        // that the field would end early and shift the columns after it.
        std::string quoted = "\"";
        for (const char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        quoted += "\"";
        char decimal[32];
        const std::string decimalText(decimal, std::to_chars(decimal, decimal + sizeof decimal, d,
                                                             std::chars_format::fixed, 3)
                                                   .ptr);
        pair.mid += quoted + "," + (empty ? "" : Shortest(n)) + "," + (empty ? "" : Shortest(s)) +
                    "," + (empty ? "" : Shortest(f)) + "," + Shortest(d) + "," +
                    (date ? std::to_string(date) : "") + "," + (empty ? "" : logical ? "T" : "F") +
                    "\r\n";
        // What the table should hold, not what was written: the name is cut to the column's 12
        // bytes, and an empty Logical is expected back as F.
        pair.texts.push_back({name.substr(0, 12), empty || !logical ? "F" : "T", decimalText});
        pair.numbers.push_back({n, s, f});
        pair.dates.push_back(date);
    }
    return pair;
}

// What a coordinate may be off when GDAL reads it: half a step of the grid
// over the extent, and half the unit GDAL rounds to (a power of ten near
// the step).
double Tolerance(const std::vector<double> &values) {
    // Starts from the first value, so values must not be empty.
    double min = values[0], max = values[0];
    for (double v : values) min = std::min(min, v), max = std::max(max, v);
    // The range is widened by two millionths. When all values are equal it would be zero, so it is
    // taken from the value's size instead, with 1 as the least size; otherwise the division below
    // would be by zero.
    const double range = max > min ? (max - min) * (1 + 2e-6)
                                   : 2e-6 * std::max(1.0, std::fabs(min));
    const double scale = 2e9 / range;
    // For longitudes from -180 to 180 the half step is 9e-8 and the half unit 5e-8, 1.4e-7 in all.
    // For the single value 116.5 both together are only about 1e-13, and the fixed 1e-12 for
    // floating-point rounding decides.
    return range / 2e9 / 2 + std::pow(10.0, -std::round(std::log10(scale))) / 2 + 1e-12;
}

// The expected text stops inside the id, without a closing quote, so anything GDAL puts after the
// shape number is accepted. Shape 35 and size 12 are the ones MakePair writes. A null style counts
// as empty and fails the check.
void ExpectSymbol(const char *style, std::uint32_t color, const std::string &where) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "c:#%06x,s:12pt,id:\"mapinfo-sym-35", color);
    EXPECT_NE(std::string(style ? style : "").find(expected), std::string::npos)
        << where << ": " << (style ? style : "");
}

TEST(ReadBack, RandomPairsOfEveryExtent) {
    const Extent extents[] = {
        {"a town", 116.30, 39.85, 116.45, 39.98},
        {"a country", 73.5, 18.2, 134.8, 53.6},
        {"the globe", -180, -90, 180, 90},
        {"one point", 116.5, 39.9, 116.5, 39.9},
        {"points on a line", 100, 30.25, 120, 30.25},
    };
    const std::size_t sizes[] = {1, 35, 36, 1000, 300000};
    std::uint64_t seed = 1;
    for (const Extent &extent : extents) {
        for (const std::size_t size : sizes) {
            // The largest size runs for one extent only, which makes 21 pairs in all. Skipped
            // combinations do not advance the seed.
            if (size == 300000 && std::string(extent.what) != "a country") continue;
            const std::string where = std::string(extent.what) + ", " + std::to_string(size);
            ScratchFolder folder;
            const RandomPair pair = MakePair(extent, size, seed++);
            WriteFileBytes(folder / "r.mif", pair.mif);
            WriteFileBytes(folder / "r.mid", pair.mid);
            const Failure failure = ConvertFiles(folder / "r.mif", folder / "r.tab");
            ASSERT_EQ(failure.code, 0) << where << ": " << failure.reason;

            // Declared after folder and so destroyed before it: the table is closed by the time
            // its files are removed, which Windows requires.
            Dataset table(folder / "r.tab");
            OGRLayer *layer = table.Layer();
            ASSERT_NE(layer, nullptr) << where;
            ASSERT_EQ(layer->GetFeatureCount(), static_cast<GIntBig>(size)) << where;
            const double xTolerance = Tolerance(pair.xs), yTolerance = Tolerance(pair.ys);
            // bad counts mismatches of the current record. The first bad record ends the loop, so
            // one systematic error does not report 300000 times.
            std::size_t i = 0, bad = 0;
            for (auto &feature : *layer) {
                ASSERT_LT(i, size);
                // Record ids start at 1 and follow the order of the pair, which is why index i can
                // be used for the expected values.
                ASSERT_EQ(feature->GetFID(), static_cast<GIntBig>(i + 1)) << where;
                const auto *point = feature->GetGeometryRef()->toPoint();
                bad += std::fabs(point->getX() - pair.xs[i]) > xTolerance ||
                       std::fabs(point->getY() - pair.ys[i]) > yTolerance;
                const auto &texts = pair.texts[i];
                const auto &numbers = pair.numbers[i];
                bad += texts[0] != feature->GetFieldAsString(0);
                bad += numbers[0] != feature->GetFieldAsInteger(1);
                bad += numbers[1] != feature->GetFieldAsInteger(2);
                bad += numbers[2] != feature->GetFieldAsDouble(3);
                bad += std::stod(texts[2]) != feature->GetFieldAsDouble(4);
                int y = 0, m = 0, d = 0, h, mi, tz;
                float s;
                if (pair.dates[i]) {
                    feature->GetFieldAsDateTime(5, &y, &m, &d, &h, &mi, &s, &tz);
                    bad += y * 10000 + m * 100 + d != pair.dates[i];
                } else {
                    // An empty date has to come back as unset or null, not as a date made of
                    // zeros.
                    bad += feature->IsFieldSetAndNotNull(5);
                }
                bad += texts[1] != feature->GetFieldAsString(6);
                if (bad) {
                    ADD_FAILURE() << where << ": record " << i + 1 << " reads back otherwise";
                    break;
                }
                ExpectSymbol(feature->GetStyleString(), pair.colors[i], where);
                ++i;
            }
            // Also fails when GDAL stops early, although the feature count above was right.
            EXPECT_EQ(i, size) << where;
        }
    }
}

TEST(ReadBack, WindowQueriesFindExactlyThePointsInside) {
    ScratchFolder folder;
    const Extent country{"a country", 73.5, 18.2, 134.8, 53.6};
    const RandomPair pair = MakePair(country, 20000, 99);
    WriteFileBytes(folder / "w.mif", pair.mif);
    WriteFileBytes(folder / "w.mid", pair.mid);
    ASSERT_EQ(ConvertFiles(folder / "w.mif", folder / "w.tab").code, 0);

    Dataset table(folder / "w.tab");
    OGRLayer *layer = table.Layer();
    ASSERT_NE(layer, nullptr);
    // The points as the table gives them back.
    std::vector<std::pair<double, double>> points;
    for (auto &feature : *layer) {
        const auto *point = feature->GetGeometryRef()->toPoint();
        // The scan must use these and not the pair's numbers: storing on the grid moves a point
        // slightly, which could put it on the other side of a window's edge.
        points.emplace_back(point->getX(), point->getY());
    }
    ASSERT_EQ(points.size(), 20000u);
    std::mt19937_64 random(7);
    const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    for (int query = 0; query < 200; ++query) {
        // Windows from a thousandth to a tenth of the extent's side.
        const double side = std::pow(10.0, -3 + 2 * unit());
        const double w = (country.x1 - country.x0) * side, h = (country.y1 - country.y0) * side;
        // Taking w off the range keeps the whole window inside the extent.
        double x0 = country.x0 + unit() * (country.x1 - country.x0 - w);
        double y0 = country.y0 + unit() * (country.y1 - country.y0 - h);
        // Most windows have an edge on a point, where a box in the index
        // that is short of its points by a grid step loses it.
        const auto &[px, py] = points[random() % points.size()];
        // The remainder picks the edge that passes through the point: 1 the right one, 2 the left
        // one, 3 the top one. Remainder 0 keeps the random window.
        if (query % 4 == 1) x0 = px - w, y0 = py - h / 2;
        if (query % 4 == 2) x0 = px, y0 = py - h / 2;
        if (query % 4 == 3) x0 = px - w / 2, y0 = py - h;
        std::set<GIntBig> scanned, found;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i].first >= x0 && points[i].first <= x0 + w && points[i].second >= y0 &&
                points[i].second <= y0 + h)
                scanned.insert(static_cast<GIntBig>(i + 1));
        // The corners are the same expressions the scan compares with, so both round alike. Points
        // on an edge count as inside in both.
        layer->SetSpatialFilterRect(x0, y0, x0 + w, y0 + h);
        for (auto &feature : *layer) found.insert(feature->GetFID());
        EXPECT_EQ(found, scanned) << "window " << query;
    }
    layer->SetSpatialFilter(nullptr);
}

TEST(ReadBack, RecordsAreTheBytesOfGdalsTranslation) {
    // The handle interface's kinds and layout: no blank after the
    // delimiter, text quoted. (Its Logical column GDAL makes Char (1); the
    // table keeps it Logical, so it is left out here.)
    ScratchFolder folder;
    std::string mif =
        "Version 300\r\nCharset \"WindowsSimpChinese\"\r\nDelimiter \",\"\r\n"
        "CoordSys  Earth Projection 1, 0\r\n\r\nColumns 4\r\n  Name Char(10)\r\n"
        "  Depth Integer\r\n  Grade Float\r\n  Seen Date\r\n\r\nData\r\n";
    std::string mid;
    std::mt19937_64 random(5);
    for (int i = 0; i < 500; ++i) {
        // Coordinates end in .25 and .5, which binary fractions hold exactly.
        mif += "Point " + std::to_string(100 + i % 37) + ".25 " + std::to_string(30 + i % 11) +
               ".5\r\n  Symbol (39, " + std::to_string(i % 5 * 1000) + ", 8)\r\n";
        // Every seventh record has no Depth and every fifth no date, so the bytes for empty fields
        // are compared as well. Dividing by 64 gives Grade values that a double holds exactly.
        mid += "\"n" + std::to_string(random() % 100000) + "\"," +
               (i % 7 ? std::to_string(static_cast<std::int32_t>(random())) : "") + "," +
               Shortest(static_cast<double>(random() % 1000000) / 64) + "," +
               (i % 5 ? std::to_string(19700101 + i % 28) : "") + "\r\n";
    }
    WriteFileBytes(folder / "h.mif", mif);
    WriteFileBytes(folder / "h.mid", mid);
    ASSERT_EQ(ConvertFiles(folder / "h.mif", folder / "h.tab").code, 0);

    Dataset source(folder / "h.mif");
    ASSERT_TRUE(source.handle);
    // The array ends in a null pointer, and the casts are there only because the function takes
    // char **. CP936 is the code page that goes with the charset WindowsSimpChinese.
    char *options[] = {const_cast<char *>("-f"), const_cast<char *>("MapInfo File"),
                       const_cast<char *>("-lco"), const_cast<char *>("ENCODING=CP936"), nullptr};
    GDALVectorTranslateOptions *translate = GDALVectorTranslateOptionsNew(options, nullptr);
    GDALDatasetH sources[] = {source.handle.get()};
    GDALDatasetH out = GDALVectorTranslate((folder / "g.tab").c_str(), nullptr, 1, sources,
                                           translate, nullptr);
    GDALVectorTranslateOptionsFree(translate);
    ASSERT_NE(out, nullptr);
    // Closing writes out whatever GDAL still holds in memory, so it has to happen before g.dat is
    // read.
    GDALClose(out);

    const std::string ours = ReadFileBytes(folder / "h.dat");
    const std::string gdals = ReadFileBytes(folder / "g.dat");
    // The dBase layout: 32 bytes for the file, 32 for each of the four columns and one end byte,
    // 161 in all. The records start right after it.
    const std::size_t header = 32 * 5 + 1;
    ASSERT_GT(ours.size(), header);
    // Compared as a bool, so a mismatch does not print the binary contents.
    EXPECT_TRUE(ours.substr(header) == gdals.substr(header));
    EXPECT_EQ(ours.size(), gdals.size());
}

}  // namespace
}  // namespace pointwright::tabtomif::test

namespace pointwright::tabtomif::test {
namespace {

// GDAL's translation of a pair, given the bounds the converter fits to the
// layer and code page 936, declares the same (for names GDAL does not
// launder: it makes the trail bytes of many double-byte names "_"): the .tab is the same text,
// and the .map's header is the same bytes but for the pointers to the
// index and tool blocks and the index's depth, which follow each writer's
// layout of its blocks.
TEST(ReadBack, HeaderIsGdalsTranslationsFieldByField) {
    ScratchFolder folder;
    std::string mif =
        "Version 300\r\nCharset \"WindowsSimpChinese\"\r\nDelimiter \",\"\r\n"
        "CoordSys Earth Projection 1, 104\r\nColumns 4\r\n  Name Char(10)\r\n"
        "  Depth Integer\r\n  Grade Float\r\n  Seen Date\r\nData\r\n";
    std::string mid;
    ::pointwright::tabtomif::Extent extent;
    for (int i = 0; i < 3000; ++i) {
        // The multipliers share no factor with the moduli, so the 3000 points have 3000 different
        // x and 3000 different y values. They stay within 73.5 to 134.799 and 18.25 to 53.549.
        const double x = 73.5 + (i * 7919 % 61300) * 1e-3, y = 18.25 + (i * 104729 % 35300) * 1e-3;
        // Takes the same doubles that the Shortest texts below parse back to, so the bounds fitted
        // here rest on the same coordinates as the .mif.
        extent.Add(x, y, x, y);
        mif += "Point " + Shortest(x) + " " + Shortest(y) + "\r\n    Symbol (35," +
               std::to_string(i % 9 * 65793) + ",12)\r\n";
        mid += "\"v" + std::to_string(i) + "\"," + std::to_string(i * 31) + "," +
               Shortest(i / 8.0) + "," + std::to_string(20000101 + i % 28) + "\r\n";
    }
    WriteFileBytes(folder / "h.mif", mif);
    WriteFileBytes(folder / "h.mid", mid);
    ASSERT_EQ(ConvertFiles(folder / "h.mif", folder / "h.tab").code, 0);

    const auto bounds = FitGridBounds(extent);
    ASSERT_TRUE(bounds);
    // Shortest keeps each bound exact through the option text. A rounded bound would give GDAL
    // another scale and shift, and the headers would differ.
    const std::string boundsOption = "BOUNDS=" + Shortest(bounds->minX) + "," +
                                     Shortest(bounds->minY) + "," + Shortest(bounds->maxX) + "," +
                                     Shortest(bounds->maxY);
    Dataset source(folder / "h.mif");
    ASSERT_TRUE(source.handle);
    // The array points into boundsOption, which must stay alive and unchanged until the options
    // are built.
    char *options[] = {const_cast<char *>("-f"), const_cast<char *>("MapInfo File"),
                       const_cast<char *>("-lco"), const_cast<char *>(boundsOption.c_str()),
                       const_cast<char *>("-lco"), const_cast<char *>("ENCODING=CP936"), nullptr};
    GDALVectorTranslateOptions *translate = GDALVectorTranslateOptionsNew(options, nullptr);
    GDALDatasetH sources[] = {source.handle.get()};
    GDALDatasetH out = GDALVectorTranslate((folder / "g.tab").c_str(), nullptr, 1, sources,
                                           translate, nullptr);
    GDALVectorTranslateOptionsFree(translate);
    ASSERT_NE(out, nullptr);
    GDALClose(out);

    EXPECT_EQ(ReadFileBytes(folder / "h.tab"), ReadFileBytes(folder / "g.tab"));
    const std::string ours = ReadFileBytes(folder / "h.map").substr(0, 1024);
    const std::string gdals = ReadFileBytes(folder / "g.map").substr(0, 1024);
    ASSERT_EQ(gdals.size(), 1024u);
    for (std::size_t at = 0; at < 1024; ++at) {
        // Nine bytes are left out: two four-byte pointers and the single byte for the depth. The
        // other 1015 must agree.
        const bool layout = (at >= 0x130 && at < 0x134) || (at >= 0x138 && at < 0x13C) ||
                            at == 0x15F;
        if (!layout) {
            EXPECT_EQ(ours[at], gdals[at]) << "byte 0x" << std::hex << at;
        }
    }
    // These are the 161 bytes before the records, which the test of the records skips.
    EXPECT_EQ(ReadFileBytes(folder / "h.dat").substr(0, 32 * 5 + 1),
              ReadFileBytes(folder / "g.dat").substr(0, 32 * 5 + 1));
}

}  // namespace
}  // namespace pointwright::tabtomif::test
