// Tables in every kind of coordinate system: in both builds, the header's
// coordinate system fields and grid; on Linux also read back with GDAL:
// the table's system is the pair's (and the EPSG source's, where GDAL can
// declare it), every point within half a grid step, the header those of
// GDAL's own translation where that translation is sound, and the pair's
// datum kept where GDAL rewrites it.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tabtomif/grid_bounds.h"
#include "tests/tabtomif/pair_files.h"

#ifndef _WIN32
#include <ogrsf_frmts.h>

#include "tests/support/gdal_reader.h"
#endif

namespace pointwright::tabtomif::test {
namespace {

#ifndef _WIN32
using testing::EpsgWkt;
using testing::GdalLayer;
using testing::ReadWithGdal;
using testing::SameSrs;
using testing::TranslateWithGdal;
#endif

struct Source {
    int epsg;           // 0: none
    bool pairIsSource;  // GDAL reads the pair as the EPSG system
    bool gdalIsSound;   // GDAL's own table reads back as the pair's system
};

struct Area {
    double x0, y0, x1, y1;  // where the points lie, in the clause's unit
};

struct HeaderFields {
    int datum, projection, ellipsoid, unit;  // 0x16A, 0x16D, 0x16E, 0x16F
};

struct SystemCase {
    const char *what;
    // The clause, as GDAL's MIF writer declares the EPSG source (where
    // there is one), with Bounds where the case has them.
    const char *clause;
    Source source;
    Area area;
    HeaderFields fields;
    std::array<double, 5> params;  // 0x190's first five
    std::array<double, 3> shift;   // 0x1C0
};

// Polar stereographic as type 20 is EPSG's system only to within a
// micrometre, not by GDAL's IsSame.
const SystemCase kSystems[] = {
    {"WGS 84",
     "Earth Projection 1, 104",
     {4326, true, true},
     {104.07, 23.13, 121.47, 39.91},
     {104, 1, 28, 13},
     {},
     {}},
    {"MapInfo's datum 0",
     "Earth Projection 1, 0",
     {0, false, true},
     {-10, -5, 10, 5},
     {0, 1, 29, 13},
     {},
     {}},
    {"UTM 50N",
     "Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0",
     {32650, true, true},
     {241125.5, 3356367.7, 807779.2, 4417946.2},
     {104, 8, 28, 7},
     {117, 0, 0.9996, 500000, 0},
     {}},
    {"UTM 50N in Bounds",
     "Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0 Bounds (400000, 3000000) (600000, "
     "5000000)",
     {32650, true, true},
     {400000, 3000000, 600000, 5000000},
     {104, 8, 28, 7},
     {117, 0, 0.9996, 500000, 0},
     {}},
    {"Web Mercator",
     "Earth Projection 10, 157, \"m\", 0",
     {3857, true, true},
     {11585019.4, 2647747.5, 13521978.5, 4852872.3},
     {157, 10, 54, 7},
     {0, 0, 1, 0, 0},
     {}},
    {"CGCS2000 GK zone 39, its extent as Bounds",
     "Earth Projection 8, 104, \"m\", 117, 0, 1, 39500000, 0 Bounds (39412166.4487441, "
     "4207969.94591943) (39584768.4462787, 4485529.20315171)",
     {4527, false, true},
     {39412166.4487441, 4207969.94591943, 39584768.4462787, 4485529.20315171},
     {104, 8, 28, 7},
     {117, 0, 1, 39500000, 0},
     {}},
    {"CGCS2000 GK CM 120E",
     "Earth Projection 8, 104, \"m\", 120, 0, 1, 500000, 0",
     {4549, false, true},
     {429964.1, 2885885.8, 640060.3, 3993376.7},
     {104, 8, 28, 7},
     {120, 0, 1, 500000, 0},
     {}},
    {"British National Grid",
     "Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000",
     {27700, true, false},
     {325695.7, 180412.1, 529930.3, 673630.9},
     {79, 8, 9, 7},
     {-2, 49, 0.9996012717, 400000, -100000},
     {375, -111, 431}},
    {"Lambert-93",
     "Earth Projection 3, 33, \"m\", 3, 46.5, 44, 49, 700000, 6600000",
     {2154, true, true},
     {355860.0, 6247424.6, 1050163.9, 6862414.6},
     {33, 3, 0, 7},
     {3, 46.5, 44, 49, 700000},
     {}},
    {"Swiss LV95",
     "Earth Projection 25, 158, \"m\", 7.43958333333333, 46.9524055555556, 2600000, 1200000",
     {2056, false, true},
     {2499701.5, 1095339.9, 2720868.9, 1247004.1},
     {158, 25, 10, 7},
     {7.43958333333333, 46.9524055555556, 2600000, 1200000, 0},
     {674.374, 15.056, 405.346}},
    {"Antarctic polar stereographic as type 20",
     "Earth Projection 20, 104, \"m\", 0, -90, 0.972769012892, 0, 0",
     {3031, false, true},
     {-1900487.8, -1289201.5, 1089179.5, 1638783.2},
     {104, 20, 28, 7},
     {0, -90, 0.972769012892, 0, 0},
     {}},
    {"Conus Albers",
     "Earth Projection 9, 74, \"m\", -96, 23, 29.5, 45.5, 0, 0",
     {5070, true, true},
     {-2019412.3, 742950.6, 1618254.2, 2127843.0},
     {74, 9, 0, 7},
     {-96, 23, 29.5, 45.5, 0},
     {}},
    {"Beijing 1954",
     "Earth Projection 1, 154",
     {4214, true, false},
     {73.5, 18.2, 134.8, 53.6},
     {154, 1, 3, 13},
     {},
     {-31.4, 144.3, 81.2}},
    {"Xian 1980 GK CM 114E",
     "Earth Projection 8, 1017, \"m\", 114, 0, 1, 500000, 0",
     {2383, false, false},
     {300000, 2500000, 700000, 4500000},
     {1017, 8, 53, 7},
     {114, 0, 1, 500000, 0},
     {24, -123, -94}},
    {"a local grid",
     "NonEarth Units \"m\" Bounds (0, 0) (1000, 2000)",
     {0, false, true},
     {0, 0, 1000, 2000},
     {104, 0, 28, 7},
     {},
     {}},
    {"a local grid in feet",
     "NonEarth Units \"ft\" Bounds (-5000, -5000) (5000, 5000)",
     {0, false, true},
     {-4000, -3000, 4500, 4999},
     {104, 0, 28, 3},
     {},
     {}},
    {"a custom datum",
     "Earth Projection 8, 999, 3, 15, -130, -70, \"m\", 117, 0, 1, 500000, 0",
     {0, false, true},
     {300000, 2500000, 700000, 4500000},
     {999, 8, 3, 7},
     {117, 0, 1, 500000, 0},
     {15, -130, -70}},
    // Read by GDAL, in the pair and in its own table, as ED 50 (28).
    {"a custom datum equal to a numbered one",
     "Earth Projection 8, 999, 4, -87, -98, -121, \"m\", 9, 0, 0.9996, 500000, 0",
     {0, false, true},
     {300000, 4500000, 700000, 5500000},
     {28, 8, 4, 7},
     {9, 0, 0.9996, 500000, 0},
     {-87, -98, -121}},
    {"a custom datum with parameters",
     "Earth Projection 1, 9999, 3, 24, -123, -94, -0.02, 0.25, 0.13, 1.2, 0",
     {0, false, true},
     {73.5, 18.2, 134.8, 53.6},
     {9999, 1, 3, 13},
     {},
     {24, -123, -94}},
    // GDAL reads the false easting of systems in its LCC list as metres,
    // in the pair and in the table alike, and its own table stores it so.
    {"New York Long Island, survey feet",
     "Earth Projection 3, 74, \"survey ft\", -74, 40.1666666666667, 40.6666666666667, "
     "41.0333333333333, 984250, 0",
     {0, false, false},
     {900000, 120000, 1100000, 280000},
     {74, 3, 0, 8},
     {-74, 40.1666666666667, 40.6666666666667, 41.0333333333333, 984250},
     {}},
    {"Transverse Mercator in feet",
     "Earth Projection 8, 74, \"ft\", -120, 0, 0.9996, 1640416.67, 0",
     {0, false, true},
     {1000000, 12000000, 2300000, 14000000},
     {74, 8, 0, 3},
     {-120, 0, 0.9996, 1640416.67, 0},
     {}},
};

std::string Shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

double DoubleAt(const std::string &bytes, std::size_t at) {
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<unsigned char>(bytes[at + i]);
    return std::bit_cast<double>(bits);
}

int Int16At(const std::string &bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[at]) |
                                     static_cast<unsigned char>(bytes[at + 1]) << 8);
}

struct Bounds {
    double x0, y0, x1, y1;
};

// The Bounds of a clause, if it has them.
std::optional<Bounds> ClauseBounds(const std::string &clause) {
    const std::size_t at = clause.find("Bounds");
    if (at == std::string::npos) return std::nullopt;
    double v[4];
    const char *p = clause.c_str() + at;
    for (double &value : v) {
        while (*p && !(*p == '-' || (*p >= '0' && *p <= '9'))) ++p;
        p = std::from_chars(p, clause.c_str() + clause.size(), value).ptr;
    }
    return Bounds{v[0], v[1], v[2], v[3]};
}

TEST(CoordSys, TablesReadBackInThePairsSystem) {
    std::uint64_t seed = 7;
    for (const SystemCase &c : kSystems) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        std::mt19937_64 random(seed++);
        const auto unit = [&] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
        // The corners of the area, then points inside it.
        Pair pair;
        pair.charset = "Neutral";
        pair.coordSys = c.clause;
        pair.columns = {{"N", 8}};
        std::vector<double> xs = {c.area.x0, c.area.x1, c.area.x0, c.area.x1},
                            ys = {c.area.y0, c.area.y1, c.area.y1, c.area.y0};
        for (int i = 0; i < 60; ++i) {
            xs.push_back(c.area.x0 + unit() * (c.area.x1 - c.area.x0));
            ys.push_back(c.area.y0 + unit() * (c.area.y1 - c.area.y0));
        }
        ::pointwright::tabtomif::Extent extent;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            pair.points.push_back(
                {Shortest(xs[i]), Shortest(ys[i]), 0xFF0000, {std::to_string(i)}});
            extent.Add(xs[i], ys[i], xs[i], ys[i]);
        }
        WritePair(folder / "s.mif", pair);
        const Failure failure = ConvertFiles(folder / "s.mif", folder / "s.tab");
        ASSERT_EQ(failure.code, 0) << failure.reason;

        // The header's coordinate system and grid.
        const std::string map = ReadFileBytes(folder / "s.map").substr(0, 1024);
        EXPECT_EQ(Int16At(map, 0x16A), c.fields.datum);
        EXPECT_EQ(static_cast<unsigned char>(map[0x16D]), c.fields.projection);
        EXPECT_EQ(static_cast<unsigned char>(map[0x16E]), c.fields.ellipsoid);
        EXPECT_EQ(static_cast<unsigned char>(map[0x16F]), c.fields.unit);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(DoubleAt(map, 0x190 + 8 * i), c.params[i]);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(DoubleAt(map, 0x1C0 + 8 * i), c.shift[i]);
        const std::optional<Bounds> clauseBounds = ClauseBounds(c.clause);
        const auto fitted = FitGridBounds(extent);
        ASSERT_TRUE(fitted);
        const Bounds grid = clauseBounds
                                ? *clauseBounds
                                : Bounds{fitted->minX, fitted->minY, fitted->maxX, fitted->maxY};
        EXPECT_EQ(DoubleAt(map, 0x170), 2e9 / (grid.x1 - grid.x0));
        EXPECT_EQ(DoubleAt(map, 0x178), 2e9 / (grid.y1 - grid.y0));

#ifndef _WIN32
        // GDAL reads the table in the pair's system, and the pair in the
        // source's.
        const GdalLayer source = ReadWithGdal(folder / "s.mif");
        const GdalLayer table = ReadWithGdal(folder / "s.tab");
        ASSERT_TRUE(source.opened) << source.error;
        ASSERT_TRUE(table.opened) << table.error;
        EXPECT_EQ(table.error, "");
        ASSERT_FALSE(source.srsWkt.empty());
        EXPECT_TRUE(SameSrs(source.srsWkt, table.srsWkt)) << "pair:\n"
                                                          << source.srsWkt << "\ntable:\n"
                                                          << table.srsWkt;
        if (c.source.pairIsSource) {
            EXPECT_TRUE(SameSrs(EpsgWkt(c.source.epsg), source.srsWkt)) << source.srsWkt;
        }

        // Every point within half a grid step, and half the unit GDAL
        // rounds what it reads to.
        const auto tolerance = [](double x0, double x1) {
            const double scale = 2e9 / (x1 - x0);
            return 0.5 / scale + std::pow(10.0, -std::round(std::log10(scale))) / 2 + 1e-9;
        };
        const double dx = tolerance(grid.x0, grid.x1), dy = tolerance(grid.y0, grid.y1);
        ASSERT_EQ(table.records.size(), xs.size());
        for (std::size_t i = 0; i < xs.size(); ++i) {
            ASSERT_TRUE(table.records[i].hasPoint) << i;
            EXPECT_NEAR(table.records[i].x, source.records[i].x, dx) << i;
            EXPECT_NEAR(table.records[i].y, source.records[i].y, dy) << i;
        }

        // GDAL's own translation on the same grid: the same header but for
        // the layout of the blocks, where GDAL's table is sound; where it
        // is not, its coordinate system fields are GDAL's rewriting.
        const std::string boundsOption = "BOUNDS=" + Shortest(grid.x0) + "," + Shortest(grid.y0) +
                                         "," + Shortest(grid.x1) + "," + Shortest(grid.y1);
        ASSERT_EQ(TranslateWithGdal(folder / "s.mif", folder / "g.tab",
                                    {"-lco", boundsOption, "-lco", "ENCODING=CP936"}),
                  "");
        const std::string gdals = ReadFileBytes(folder / "g.map").substr(0, 1024);
        ASSERT_EQ(gdals.size(), 1024u);
        const GdalLayer gdalTable = ReadWithGdal(folder / "g.tab");
        EXPECT_EQ(SameSrs(source.srsWkt, gdalTable.srsWkt), c.source.gdalIsSound);
        for (std::size_t at = 0; at < 1024; ++at) {
            const bool layout =
                (at >= 0x130 && at < 0x134) || (at >= 0x138 && at < 0x13C) || at == 0x15F;
            const bool system = (at >= 0x16A && at < 0x170) || (at >= 0x190 && at < 0x200);
            if (layout || (system && !c.source.gdalIsSound)) continue;
            EXPECT_EQ(map[at], gdals[at]) << "byte 0x" << std::hex << at;
        }
#endif
    }
}

#ifndef _WIN32
// Pairs GDAL's own MIF writer makes from EPSG sources (its header lines,
// its clause with and without Bounds, its charsets): the converter reads
// each, and GDAL reads the table in the pair's system with the pair's text
// and points.
TEST(CoordSys, PairsOfGdalsWriterConvert) {
    const struct {
        int epsg;
        const char *encoding;
        const char *bounds;  // -lco BOUNDS, or nullptr
        double x, y;         // a point of the system
        const char *text;    // UTF-8
    } cases[] = {
        {4326, "CP1252", nullptr, 116.5, 39.9, "S\xC3\xA3o Tom\xC3\xA9"},
        {32650, "CP936", "400000,3000000,600000,5000000", 512345.25, 4012345.5,
         "\xE5\x8C\x97\xE4\xBA\xAC"},
        {27700, "CP1252", nullptr, 530000.5, 180000.25,
         "K\xC3\xB8"
         "benhavn"},
        {2056, "CP1250", "2400000,1000000,2900000,1400000", 2600000, 1200000,
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA"},
        {3857, "CP932", nullptr, 13000000, 4000000, "\xE6\x9D\xB1\xE4\xBA\xAC\xEF\xBD\xB1"},
        {5070, "CP949", nullptr, -100000, 1500000, "\xEC\x84\x9C\xEC\x9A\xB8"},
        {4214, "CP950", nullptr, 116.4, 39.9, "\xE8\x87\xBA\xE5\x8C\x97"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.epsg);
        ScratchFolder folder;
        {
            GDALAllRegister();
            GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("MapInfo File");
            ASSERT_NE(driver, nullptr);
            const std::string mif = folder / "g.mif";
            GDALDataset *dataset = driver->Create(mif.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
            ASSERT_NE(dataset, nullptr);
            OGRSpatialReference srs;
            ASSERT_EQ(srs.importFromEPSG(c.epsg), OGRERR_NONE);
            CPLStringList options;
            options.SetNameValue("ENCODING", c.encoding);
            if (c.bounds) options.SetNameValue("BOUNDS", c.bounds);
            OGRLayer *layer = dataset->CreateLayer("g", &srs, wkbPoint, options.List());
            ASSERT_NE(layer, nullptr);
            OGRFieldDefn name("Name", OFTString);
            name.SetWidth(20);
            ASSERT_EQ(layer->CreateField(&name), OGRERR_NONE);
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField(0, c.text);
            OGRPoint point(c.x, c.y);
            feature.SetGeometry(&point);
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
            GDALClose(dataset);
        }
        const Failure failure = ConvertFiles(folder / "g.mif", folder / "g.tab");
        ASSERT_EQ(failure.code, 0) << failure.reason;
        const GdalLayer source = ReadWithGdal(folder / "g.mif", testing::GdalText::kUtf8);
        const GdalLayer table = ReadWithGdal(folder / "g.tab", testing::GdalText::kUtf8);
        ASSERT_TRUE(table.opened) << table.error;
        EXPECT_TRUE(SameSrs(source.srsWkt, table.srsWkt)) << source.srsWkt << "\n" << table.srsWkt;
        ASSERT_EQ(table.records.size(), 1u);
        EXPECT_EQ(table.records[0].values, std::vector<std::string>{c.text});
        EXPECT_NEAR(table.records[0].x, c.x, 1e-6 * std::max(1.0, std::fabs(c.x)));
        EXPECT_NEAR(table.records[0].y, c.y, 1e-6 * std::max(1.0, std::fabs(c.y)));
    }
}
#endif

}  // namespace
}  // namespace pointwright::tabtomif::test
