// The pointwright program run as a user runs it, on small inputs written
// here; every pair and table it makes is read back with GDAL.
#include <fcntl.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cli/tests/program.h"
#include "mapinfo/coordsys.h"
#include "tests/support/files.h"
#include "tests/support/gdal_reader.h"

namespace pointwright::cli::test {
namespace {

using pointwright::testing::FileExists;
using pointwright::testing::GdalLayer;
using pointwright::testing::GdalText;
using pointwright::testing::ReadFileBytes;
using pointwright::testing::ReadWithGdal;
using pointwright::testing::WriteFileBytes;

// Writes one input into a folder.
using Maker = std::function<void(const std::string &folder)>;

// Binds a file's name and bytes now and writes them later, when a test hands over its folder. Both
// strings are captured by copy, because the case tables keep the Maker long after the arguments
// are gone.
Maker TextFile(std::string name, std::string text) {
    return [=](const std::string &folder) { WriteFileBytes(folder + "/" + name, text); };
}

// One layer of a made dataset, with the geometry type the layer declares. An empty feature list
// still makes the layer and its depth column, which is enough for the cases about layer names and
// numbers of layers.
struct LayerContent {
    std::string name;
    int epsg;
    OGRwkbGeometryType type;
    // One feature per geometry, with the value of field "depth".
    std::vector<std::pair<std::string, double>> features;
};

// Builds a Maker that creates a dataset in the named GDAL format. ASSERT needs a function
// returning void, which the lambda is; a failed one leaves the lambda only, so the calling test
// goes on with whatever was made. The format is kept as a bare pointer, which is why callers pass
// string literals.
Maker Dataset(const char *format, std::string name, std::vector<LayerContent> layers) {
    return [=](const std::string &folder) {
        GDALAllRegister();
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(format);
        ASSERT_NE(driver, nullptr);
        // Leaving the lambda closes the dataset, and closing is what brings the last of it to
        // disk. The program is started right after, so nothing may keep the dataset open beyond
        // this scope.
        GDALDatasetUniquePtr dataset(
            driver->Create((folder + "/" + name).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_NE(dataset, nullptr);
        for (const LayerContent &wanted : layers) {
            OGRSpatialReference srs;
            srs.importFromEPSG(wanted.epsg);
            OGRLayer *layer = dataset->CreateLayer(wanted.name.c_str(), &srs, wanted.type, nullptr);
            ASSERT_NE(layer, nullptr);
            OGRFieldDefn depth("depth", OFTReal);
            ASSERT_EQ(layer->CreateField(&depth), OGRERR_NONE);
            for (const auto &[wkt, value] : wanted.features) {
                OGRFeature feature(layer->GetLayerDefn());
                // createFromWkt allocates the geometry and SetGeometryDirectly hands it over to
                // the feature, so it is not freed here.
                OGRGeometry *geometry = nullptr;
                ASSERT_EQ(OGRGeometryFactory::createFromWkt(wkt.c_str(), &srs, &geometry),
                          OGRERR_NONE);
                feature.SetGeometryDirectly(geometry);
                feature.SetField("depth", value);
                ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
            }
        }
    };
}

Maker GeoPackage(std::string name, std::vector<LayerContent> layers) {
    return Dataset("GPKG", std::move(name), std::move(layers));
}

// A GeoPackage in.gpkg of one layer "points" in the system epsg, a feature
// at each point.
void PointsGeoPackage(const std::string &folder, int epsg,
                      const std::vector<std::pair<double, double>> &points) {
    std::vector<std::pair<std::string, double>> features;
    for (const auto &[x, y] : points) {
        // Seventeen significant digits bring any double back from text unchanged, so the layer
        // holds the very value a test compares with later. Each number takes at most 24
        // characters, and two of them with the words around stay below 60, well inside the buffer.
        char wkt[128];
        std::snprintf(wkt, sizeof wkt, "POINT (%.17g %.17g)", x, y);
        features.push_back({wkt, 1});
    }
    // The Maker is called on the spot rather than kept in a table. The depth of 1 goes into the
    // .mid and .dat of every export made from this layer, and the byte-for-byte test holds digests
    // of those files: another value here needs new digests there.
    GeoPackage("in.gpkg", {{"points", epsg, wkbPoint, features}})(folder);
}

// One expected record. lon and lat stand for x and y in whatever system the files declare, so
// projected cases put eastings and northings here. An rgb of 0 is what a point without a colour
// reads back as. values has one text per expected field, in field order, with a null real as "nan"
// and a null integer as "0".
struct Point {
    double lon;
    double lat;
    std::uint32_t rgb;  // 0xRRGGBB
    std::vector<std::string> values;
};

// The pair at out.mif and the table at out.tab hold fields and points,
// coordinates to within tolerance in the pair and the table's grid in the
// table.
void ExpectExport(const std::string &folder, const std::vector<std::string> &fields,
                  const std::vector<Point> &points, double tolerance, const std::string &what) {
    // Both outputs are held against the same list, so a difference between pair and table shows as
    // a failure of one of them. A failed ASSERT returns from this helper only: if out.mif cannot
    // be read, out.tab is not looked at, and the caller goes on to its next case.
    for (const char *file : {"out.mif", "out.tab"}) {
        SCOPED_TRACE(what + ": " + file);
        const GdalLayer layer = ReadWithGdal(folder + "/" + file);
        ASSERT_TRUE(layer.opened) << layer.error;
        std::vector<std::string> names;
        for (const auto &field : layer.fields) names.push_back(field.name);
        EXPECT_EQ(names, fields);
        ASSERT_EQ(layer.records.size(), points.size());
        // A table stores coordinates on an integer grid and cannot give back every double, so its
        // tolerance never falls below 1e-6. With the default of 0 the pair has to match exactly
        // while the table may be 1e-6 off; with 1e-9 the two limits are 1e-9 and 1e-6.
        const double grid = std::string(file) == "out.tab" ? std::max(tolerance, 1e-6) : tolerance;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto &record = layer.records[i];
            EXPECT_TRUE(record.hasPoint) << "point " << i;
            EXPECT_NEAR(record.x, points[i].lon, grid) << "point " << i;
            EXPECT_NEAR(record.y, points[i].lat, grid) << "point " << i;
            EXPECT_EQ(record.symbolColor, points[i].rgb) << "point " << i;
            EXPECT_EQ(record.values, points[i].values) << "point " << i;
        }
    }
}

// A field as GDAL reads it back: its name (GDAL's UTF-8), its type and,
// for text, its width.
struct Kind {
    // Only text has its width compared: Kinds puts 0 for every other type, so the expected lists
    // need not know what width GDAL reports for a number or a date.
    std::string name;
    OGRFieldType type;
    int width;
    bool operator==(const Kind &other) const {
        return name == other.name && type == other.type && width == other.width;
    }
    // GoogleTest finds this by argument-dependent lookup and prints the elements with it when two
    // lists differ; otherwise a failure would show the struct as raw bytes.
    friend void PrintTo(const Kind &kind, std::ostream *out) {
        *out << kind.name << " " << OGRFieldDefn::GetFieldTypeName(kind.type) << "(" << kind.width
             << ")";
    }
};

std::vector<Kind> Kinds(const std::string &path) {
    GDALAllRegister();
    std::vector<Kind> kinds;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded by hand
    // and the empty list returned. A pair or a table reads as exactly one layer; any other number
    // counts as unreadable.
    if (!dataset || dataset->GetLayerCount() != 1) {
        ADD_FAILURE() << "GDAL cannot read " << path;
        return kinds;
    }
    OGRFeatureDefn *defn = dataset->GetLayer(0)->GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
        const OGRFieldDefn &field = *defn->GetFieldDefn(i);
        kinds.push_back({field.GetNameRef(), field.GetType(),
                         field.GetType() == OFTString ? field.GetWidth() : 0});
    }
    return kinds;
}

// One successful export. args go between "export" and the output name "out", so they begin with
// the input. An empty out matches any summary, since an empty string is found in every text; an
// empty warning is stricter and demands that standard error stay empty. tolerance applies to the
// pair, with 0 for an exact match.
struct ExportCase {
    const char *name;
    Maker input;
    std::vector<std::string> args;
    std::vector<std::string> fields;
    std::vector<Point> points;
    // Text the summary line or a warning must hold; "" for none.
    const char *out = "";
    const char *warning = "";
    double tolerance = 0;
};

// Three features that give four points: the MultiPoint yields two, which share its row and its
// colour. The first takes red from a SYMBOL style, the second blue from a PEN style, and the third
// has no style and ends up as colour 0. The null depth and the 1e-5 show how a missing and a very
// small real come through as text.
const std::string kStyled = R"json({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"depth": 12.5, "grade": 3, "ok": true, "site": "A",
  "OGR_STYLE": "SYMBOL(c:#FF0000,id:\"ogr-sym-4\")"},
  "geometry": {"type": "Point", "coordinates": [116.5, 39.9]}},
 {"type": "Feature", "properties": {"depth": null, "grade": 4, "ok": false, "site": "B",
  "OGR_STYLE": "PEN(c:#0000FF)"},
  "geometry": {"type": "MultiPoint", "coordinates": [[117, 40], [117.25, 40.5]]}},
 {"type": "Feature", "properties": {"depth": 1e-5, "grade": -2, "ok": true, "site": "C"},
  "geometry": {"type": "Point", "coordinates": [-0.125, 51.5]}}]})json";

// Points at ids 1 and 4, a line at 2 and a null geometry at 3. With --skip-non-points both middle
// features are counted as skipped (2 written, 2 skipped); without it the line is the first to be
// refused, after point 1 has been accepted, which makes it an error found in the middle of an
// export.
const std::string kMixed = R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "id": 1, "properties": {"v": 1}, "geometry": {"type": "Point", "coordinates": [1, 2]}},
 {"type": "Feature", "id": 2, "properties": {"v": 2},
  "geometry": {"type": "LineString", "coordinates": [[1, 2], [3, 4]]}},
 {"type": "Feature", "id": 3, "properties": {"v": 3}, "geometry": null},
 {"type": "Feature", "id": 4, "properties": {"v": 4}, "geometry": {"type": "Point", "coordinates": [5, 6]}}]})";

// Columns typed from their first megabyte would make "code" an integer
// column; its last value is text.
std::string LongCsv() {
    // Each repeated row is 111 bytes, so the loop stops after 9,910 rows, just past 1,100,000
    // bytes and therefore beyond the first 1,048,576. Only then comes the row with "A7", the one
    // value that makes the column text.
    std::string csv = "x,y,code,v,label\n";
    const std::string label(100, 'L');
    while (csv.size() < 1100 * 1000) csv += "1,2,7,0.5," + label + "\n";
    return csv + "3,4,A7,1," + label + "\n";
}

// Runs the whole path for each case: write the input, export it, check the exit status, the
// summary and the warnings, then read both outputs back and compare fields, coordinates, colours
// and values.
TEST(Cli, ExportsEachKindOfInput) {
    // Some expected values are worked out by hand. An easting of 500000 in UTM zone 50 lies on the
    // central meridian, hence a longitude of exactly 117. The integer colour 16776960 is 0xFFFF00
    // and 65280 is 0x00FF00, while "0,128,255" gives 0x0080FF; an empty colour gives 0. The fields
    // of the last case are code page 936 bytes, two to a character, with the emoji replaced by a
    // single "_". Columns used as coordinates or as the colour are absent from the expected
    // fields.
    const ExportCase cases[] = {
        {"csv x/y",
         TextFile("in.csv", "name,x,y,depth\nA,116.5,39.9,12.5\nB,-70.25,-33.5,3\n"),
         {"in.csv"},
         {"name", "depth"},
         {{116.5, 39.9, 0, {"A", "12.5"}}, {-70.25, -33.5, 0, {"B", "3"}}},
         "2 points written from 2 features, 0 skipped"},
        {"csv lon/lat in any case, nulls",
         TextFile("in.csv", "LON,Lat,depth,grade\n116.5,39.9,,3\n117,40,7.25,\n"),
         {"in.csv"},
         {"depth", "grade"},
         {{116.5, 39.9, 0, {"nan", "3"}}, {117, 40, 0, {"7.25", "0"}}},
         "",
         "field \"grade\": 1 null, written as an empty integer, which MapInfo and GDAL read as 0"},
        {"csv longitude/latitude",
         TextFile("in.csv", "Station,Longitude,LATITUDE,temp\nS1,100.5,30.25,-4.5\n"),
         {"in.csv"},
         {"Station", "temp"},
         {{100.5, 30.25, 0, {"S1", "-4.5"}}}},
        // --srs declares the system; the table keeps it.
        {"csv easting/northing with --srs",
         TextFile("in.csv", "Easting,Northing,v\n500000,4000000,1\n600000,4500000,2\n"),
         {"in.csv", "--srs", "EPSG:32650"},
         {"v"},
         {{500000, 4000000, 0, {"1"}}, {600000, 4500000, 0, {"2"}}}},
        // On the central meridian of UTM zone 50 and off it.
        {"--t-srs reprojects",
         TextFile("in.csv", "Easting,Northing,v\n500000,4000000,1\n600000,4500000,2\n"),
         {"in.csv", "--srs", "EPSG:32650", "--t-srs", "EPSG:4326"},
         {"v"},
         {{117, 36.1447180988178, 0, {"1"}}, {118.182699622657, 40.6447996495288, 0, {"2"}}},
         "",
         "",
         1e-9},
        {"csv easting/northing without a reference system",
         TextFile("in.csv", "easting,northing,v\n500000,4000000,1\n"),
         {"in.csv"},
         {"v"},
         {{500000, 4000000, 0, {"1"}}},
         "",
         "in.csv declares no reference system and its coordinates (x 500000 to 500000, y 4000000 "
         "to 4000000) cannot be degrees"},
        {"csv --x/--y over the usual names",
         TextFile("in.csv", "x,y,px,py,v\n1,2,10.5,20.5,3\n"),
         {"in.csv", "--x", "px", "--y", "py"},
         {"x", "y", "v"},
         {{10.5, 20.5, 0, {"1", "2", "3"}}}},
        {"csv --fields chooses and orders",
         TextFile("in.csv", "x,y,a,b,c\n1,2,10,20,30\n"),
         {"in.csv", "--fields", "c, a"},
         {"c", "a"},
         {{1, 2, 0, {"30", "10"}}}},
        {"csv --color-field in every form",
         TextFile("in.csv",
                  "x,y,v,colour\n1,1,1,#FF0000\n2,2,2,\"0,128,255\"\n3,3,3,16776960\n"
                  "4,4,4,0x00ff00\n5,5,5,\n"),
         {"in.csv", "--color-field", "colour"},
         {"v"},
         {{1, 1, 0xFF0000, {"1"}},
          {2, 2, 0x0080FF, {"2"}},
          {3, 3, 0xFFFF00, {"3"}},
          {4, 4, 0x00FF00, {"4"}},
          {5, 5, 0, {"5"}}}},
        {"csv integer --color-field",
         TextFile("in.csv", "x,y,rgb,v\n1,1,255,1\n2,2,65280,2\n"),
         {"in.csv", "--color-field", "rgb"},
         {"v"},
         {{1, 1, 0x0000FF, {"1"}}, {2, 2, 0x00FF00, {"2"}}}},
        {"--color for every point",
         TextFile("in.csv", "x,y,v\n1,1,1\n2,2,2\n"),
         {"in.csv", "--color", "#00ff80"},
         {"v"},
         {{1, 1, 0x00FF80, {"1"}}, {2, 2, 0x00FF80, {"2"}}}},
        // The multipoint gives one point per member with the same row; the
        // style is a field too.
        {"geojson with styles",
         TextFile("in.geojson", kStyled),
         {"in.geojson"},
         {"depth", "grade", "ok", "site", "OGR_STYLE"},
         {{116.5, 39.9, 0xFF0000, {"12.5", "3", "T", "A", "SYMBOL(c:#FF0000,id:\"ogr-sym-4\")"}},
          {117, 40, 0x0000FF, {"nan", "4", "F", "B", "PEN(c:#0000FF)"}},
          {117.25, 40.5, 0x0000FF, {"nan", "4", "F", "B", "PEN(c:#0000FF)"}},
          {-0.125, 51.5, 0, {"1e-05", "-2", "T", "C", ""}}},
         "4 points written from 3 features"},
        {"geopackage in UTM",
         GeoPackage("in.gpkg",
                    {{"wells",
                      32650,
                      wkbPoint,
                      {{"POINT (500000 4000000)", 12.5}, {"POINT (443000 4418000)", 30}}}}),
         {"in.gpkg"},
         {"depth"},
         {{500000, 4000000, 0, {"12.5"}}, {443000, 4418000, 0, {"30"}}}},
        {"--layer picks one of several",
         GeoPackage("in.gpkg", {{"a", 4326, wkbPoint, {{"POINT (1 2)", 1}}},
                                {"b", 4326, wkbPoint, {{"POINT (3 4)", 2}}}}),
         {"in.gpkg", "--layer", "b"},
         {"depth"},
         {{3, 4, 0, {"2"}}}},
        {"--skip-non-points",
         TextFile("in.geojson", kMixed),
         {"in.geojson", "--skip-non-points"},
         {"v"},
         {{1, 2, 0, {"1"}}, {5, 6, 0, {"4"}}},
         "2 points written from 2 features, 2 skipped"},
        // 🌧 has no code page 936 form.
        {"utf-8 names to code page 936",
         TextFile("in.csv", "lon,lat,温度,降水量,风🌧\n116.5,39.9,-3.5,0.25,4\n"),
         {"in.csv"},
         {"\xCE\xC2\xB6\xC8", "\xBD\xB5\xCB\xAE\xC1\xBF", "\xB7\xE7_"},
         {{116.5, 39.9, 0, {"-3.5", "0.25", "4"}}},
         "",
         "field \"风🌧\": code page 936 (WindowsSimpChinese) has no \"🌧\""},
    };
    for (const ExportCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder("export");
        c.input(folder);
        // Gives for instance export in.csv --srs EPSG:32650 out: the options stand between the two
        // positional arguments, so the parser has to accept them there.
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("out");
        const Outcome run = RunProgram(folder, args);
        // A failed export ends the whole test here, as there is nothing to read back; the trace
        // names the case. The checks below are EXPECTs, so one run can show several differences.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        // An expected warning only has to occur somewhere, next to any others. A case that names
        // none must be silent, which is how a new, unwanted warning is caught.
        if (*c.warning) {
            EXPECT_NE(run.err.find(std::string("pointwright: warning: ") + c.warning),
                      std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        ExpectExport(folder, c.fields, c.points, c.tolerance, c.name);
    }
}

// Sampling the start of the file would give "code" the type integer and lose its last value. The
// width of 2 comes from "A7" alone, since the thousands of rows before it need one character.
TEST(Cli, TypesCsvColumnsOverTheWholeFile) {
    const std::string folder = Folder("typing");
    const std::string csv = LongCsv();
    WriteFileBytes(folder + "/in.csv", csv);
    const Outcome run = RunProgram(folder, {"export", "in.csv", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        Kinds(folder + "/out.tab"),
        (std::vector<Kind>{{"code", OFTString, 2}, {"v", OFTReal, 0}, {"label", OFTString, 100}}));
    const GdalLayer layer = ReadWithGdal(folder + "/out.mif");
    // Every row ends in a newline, the header's included, so the number of records is one less
    // than the newlines.
    ASSERT_EQ(layer.records.size(), std::count(csv.begin(), csv.end(), '\n') - 1);
    EXPECT_EQ(layer.records.back().values,
              (std::vector<std::string>{"A7", "1", std::string(100, 'L')}));

    // The same late value has to count for --classic too: the column is refused as text before any
    // export, with the status for bad input.
    const Outcome code =
        RunProgram(folder, {"export", "in.csv", "out", "--classic", "--fields", "code"});
    EXPECT_EQ(code.status, 2);
    EXPECT_NE(code.err.find("field \"code\" of layer \"in\" is String, not numeric"),
              std::string::npos)
        << code.err;
}

// The steps share one folder and build on each other: the first makes kept.*, the dry run then has
// something to leave alone, and the refused commit comes last, after the leftovers have been
// counted.
TEST(Cli, EndsTheExportAsAsked) {
    const std::string folder = Folder("end");
    WriteFileBytes(folder + "/in.csv", "x,y,v\n1,2,3\n");
    // The default keeps the pair beside the table.
    ASSERT_EQ(RunProgram(folder, {"export", "in.csv", "out/kept.tab"}).status, 0);
    for (const char *file : {"kept.mif", "kept.mid", "kept.tab", "kept.dat", "kept.map", "kept.id"})
        EXPECT_TRUE(FileExists(folder + "/out/" + file)) << file;

    // With --remove-interchange only the table stays, and the summary must not name a .mif that is
    // gone.
    const Outcome removed =
        RunProgram(folder, {"export", "in.csv", "out/table", "--remove-interchange"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(FileExists(folder + "/out/table.tab"));
    EXPECT_FALSE(FileExists(folder + "/out/table.mif"));
    EXPECT_FALSE(FileExists(folder + "/out/table.mid"));
    EXPECT_EQ(removed.out.find("table.mif"), std::string::npos) << removed.out;

    // A dry run leaves what stands at OUTPUT as it was, and no folder.
    WriteFileBytes(folder + "/out/kept.mif", "old pair");
    // kept.mif has just been overwritten with a text no export would write, so the comparison
    // below shows whether the dry run touched it, even if it had put back a valid pair.
    const Outcome dry = RunProgram(folder, {"export", "in.csv", "out/kept", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("dry run: 1 point exported and rolled back from 1 feature,"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(ReadFileBytes(folder + "/out/kept.mif"), "old pair");
    // Neither new nor new/deeper existed before. Checking the upper folder covers both, as the
    // lower one cannot exist without it.
    const Outcome dryNew = RunProgram(folder, {"export", "in.csv", "new/deeper/x", "--dry-run"});
    ASSERT_EQ(dryNew.status, 0) << dryNew.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/new"));
    // Counts hidden entries that begin with ".pointwright", each true adding 1. After the dry run
    // beside the kept files there must be none, so whatever it worked with under such a name has
    // been cleared away.
    std::size_t left = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder + "/out")) {
        left += entry.path().filename().string().starts_with(".pointwright");
    }
    EXPECT_EQ(left, 0u);

    // A commit the converter refuses keeps the pair and says where it is.
    std::filesystem::create_directories(folder + "/out/blocked.dat/inside");
    // A folder with something in it occupies the name of the table's .dat, so the pair can be
    // written but no table made from it. The status is 1, for an error from the library, not the 2
    // of bad input, and the message has to say where the pair is.
    const Outcome refused = RunProgram(folder, {"export", "in.csv", "out/blocked"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("failed with 2: File not found: a folder stands where the "
                               "table's .dat goes; no table was made, the interchange pair is "
                               "kept: out/blocked.mif, out/blocked.mid"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(FileExists(folder + "/out/blocked.tab"));
    // The kept pair must be a complete one that GDAL opens, not merely two files with the right
    // names.
    const GdalLayer pair = ReadWithGdal(folder + "/out/blocked.mif");
    ASSERT_TRUE(pair.opened) << pair.error;
    EXPECT_EQ(pair.records.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/out/blocked.dat/inside"));
}

// One failing run. Unlike in ExportCase, args is the whole command line, so that a case can leave
// out the output or even the command. message may stand anywhere in standard error; standard
// output has to be empty in every case.
struct ErrorCase {
    const char *name;
    Maker input;
    std::vector<std::string> args;
    int status;
    const char *message;
    // What becomes of the old pair at out.mif/.mid: untouched by an error
    // found before the export began, replaced and rolled back by one found
    // later.
    enum { kUntouched, kRolledBack } pair = kUntouched;
};

// 256 distinct colours: more than a table's symbols can index.
std::string ManyColours() {
    // The integers 0 to 255 are the colours 0x000000 to 0x0000FF, all different in the blue
    // channel only. That is one more than the 255 a table takes, the smallest input to go over the
    // limit.
    std::string csv = "x,y,rgb\n";
    for (int i = 0; i < 256; ++i) csv += "1,2," + std::to_string(i) + "\n";
    return csv;
}

// The same colours in the features' styles, which GDAL reads from a field
// named OGR_STYLE in any layer.
std::string ManyStyleColours() {
    std::string csv = "x,y,OGR_STYLE\n";
    // A line comes to 24 characters, so the buffer has ample room. %02X pads to two digits,
    // without which the first sixteen colours would not have the six digits of #RRGGBB.
    char line[64];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(line, sizeof line, "1,2,\"SYMBOL(c:#0000%02X)\"\n", i);
        csv += line;
    }
    return csv;
}

// Each case starts with an old pair and an old table at the output's name and ends by checking
// what became of them. The table must survive every failure; the pair survives those found before
// the export began.
TEST(Cli, ReportsErrorsAndLosesNothing) {
    // Shared by most cases. Its second row carries the colour "blue" and the point (3, 4), so the
    // same file serves for a bad colour value in feature 2 and for a point outside bounds that end
    // at x = 2.
    const Maker csv = TextFile("in.csv", "x,y,depth,site,colour\n1,2,3,A,#FF0000\n3,4,5,B,blue\n");
    // Status 2 stands for arguments or input the program refuses and 1 for an error the library
    // reports, which only the last case has. Two cases, the line and the point outside --bounds,
    // are found while points are being written and so are marked as rolled back. The colour cases
    // are not: 256 colours or the value "blue" must be noticed before the export begins. Messages
    // are given up to the part that matters, so the wording after it may change freely.
    const ErrorCase cases[] = {
        {"missing input",
         [](auto &) {},
         {"export", "none.csv", "out"},
         2,
         "error: none.csv: no such file or folder"},
        {"not a dataset",
         TextFile("in.geojson", "{ not json"),
         {"export", "in.geojson", "out"},
         2,
         "in.geojson: GDAL cannot read it as a vector dataset"},
        {"unknown field",
         csv,
         {"export", "in.csv", "out", "--fields", "depth,dpth"},
         2,
         "no field \"dpth\" in layer \"in\" of in.csv (fields: depth, site, colour)"},
        {"text field with --classic",
         csv,
         {"export", "in.csv", "out", "--classic", "--fields", "site"},
         2,
         "field \"site\" of layer \"in\" is String, not numeric (integer or real); --classic "
         "exports numbers only"},
        {"a list field",
         TextFile("in.geojson", R"({"type": "FeatureCollection", "features": [{"type": "Feature",
           "properties": {"tags": ["a", "b"]}, "geometry": {"type": "Point", "coordinates": [1, 2]}}]})"),
         {"export", "in.geojson", "out", "--fields", "tags"},
         2,
         "field \"tags\" of layer \"in\" is StringList, which no MapInfo column can hold"},
        {"no OUTPUT",
         csv,
         {"export", "in.csv"},
         2,
         "give INPUT OUTPUT, or INPUT... --output-dir DIR"},
        {"--output-dir is a file",
         csv,
         {"export", "in.csv", "--output-dir", "in.csv"},
         2,
         "--output-dir in.csv is a file, not a folder"},
        {"unknown colour field",
         csv,
         {"export", "in.csv", "out", "--color-field", "color"},
         2,
         "no field \"color\""},
        {"bad --color",
         csv,
         {"export", "in.csv", "out", "--color", "#FF00"},
         2,
         "--color \"#FF00\" is not a colour"},
        {"bad colour value",
         csv,
         {"export", "in.csv", "out", "--color-field", "colour"},
         2,
         "feature 2: colour \"blue\" in field \"colour\" is not #RRGGBB, R,G,B or an integer "
         "0xRRGGBB"},
        {"a line",
         TextFile("in.geojson", kMixed),
         {"export", "in.geojson", "out"},
         2,
         "feature 2 is a LINESTRING, not a point (--skip-non-points skips what is not a point); "
         "the export was rolled back",
         ErrorCase::kRolledBack},
        {"a layer of lines",
         GeoPackage("in.gpkg", {{"roads", 4326, wkbLineString, {{"LINESTRING (1 2, 3 4)", 1}}}}),
         {"export", "in.gpkg", "out"},
         2,
         "layer \"roads\" of in.gpkg holds LINESTRING geometries"},
        {"several layers",
         GeoPackage("in.gpkg", {{"a", 4326, wkbPoint, {}}, {"b", 4326, wkbPoint, {}}}),
         {"export", "in.gpkg", "out"},
         2,
         "in.gpkg has 2 layers; choose one with --layer: a, b"},
        {"unknown layer",
         GeoPackage("in.gpkg", {{"a", 4326, wkbPoint, {}}}),
         {"export", "in.gpkg", "out", "--layer", "c"},
         2,
         "in.gpkg has no layer \"c\" (layers: a)"},
        {"no coordinate columns",
         TextFile("in.csv", "east,north\n1,2\n"),
         {"export", "in.csv", "out"},
         2,
         "in.csv has no coordinate columns named x/y, lon/lat, longitude/latitude or "
         "easting/northing (columns: east, north); name them with --x and --y"},
        {"two candidates",
         TextFile("in.csv", "x,lon,y\n1,2,3\n"),
         {"export", "in.csv", "out"},
         2,
         "in.csv has more than one coordinate column (x, lon)"},
        {"unknown --x",
         csv,
         {"export", "in.csv", "out", "--x", "e", "--y", "y"},
         2,
         "in.csv has no column \"e\""},
        {"--x on a geopackage",
         GeoPackage("in.gpkg", {{"a", 4326, wkbPoint, {}}}),
         {"export", "in.gpkg", "out", "--x", "a", "--y", "b"},
         2,
         "--x and --y name the coordinate columns of a CSV"},
        {"bad --srs",
         csv,
         {"export", "in.csv", "out", "--srs", "EPSG:999999"},
         2,
         "--srs \"EPSG:999999\" is not a reference system GDAL knows"},
        {"output is the input",
         Dataset("MapInfo File", "in.tab", {{"in", 4326, wkbPoint, {{"POINT (1 2)", 1}}}}),
         {"export", "in.tab", "in"},
         2,
         "OUTPUT in would replace the input in.tab"},
        {"output is a folder", csv, {"export", "in.csv", "."}, 2, "is a folder"},
        {"conflicting flags",
         csv,
         {"export", "in.csv", "out", "--dry-run", "--remove-interchange"},
         2,
         "--dry-run and --remove-interchange exclude each other"},
        {"unknown option", csv, {"export", "in.csv", "out", "--colour", "#FF0000"}, 2, "--colour"},
        {"no command", csv, {}, 2, "pointwright: error: A subcommand is required"},
        {"too many colours",
         TextFile("in.csv", ManyColours()),
         {"export", "in.csv", "out", "--color-field", "rgb"},
         2,
         "in.csv has 256 distinct colours; a table holds at most 255 (--reduce-colors maps them "
         "onto 255)"},
        {"too many colours, --classic",
         TextFile("in.csv", ManyColours()),
         {"export", "in.csv", "out", "--color-field", "rgb", "--classic"},
         2,
         "in.csv has 256 distinct colours"},
        {"too many colours, in the features' styles",
         TextFile("in.csv", ManyStyleColours()),
         {"export", "in.csv", "out", "--classic"},
         2,
         "in.csv has 256 distinct colours"},
        {"unknown --charset",
         csv,
         {"export", "in.csv", "out", "--charset", "Latin1"},
         2,
         "--charset \"Latin1\" is not a MapInfo charset; one of: Neutral, ISO8859_1"},
        {"--charset with --classic",
         csv,
         {"export", "in.csv", "out", "--charset", "WindowsLatin1", "--classic"},
         2,
         "--charset is not for --classic"},
        {"bad --coordsys",
         csv,
         {"export", "in.csv", "out", "--coordsys", "Earth Projection 35, 104, \"m\", 0, 0"},
         2,
         "--coordsys \"Earth Projection 35, 104, \"m\", 0, 0\" is not a clause a table can "
         "declare: projection type 35 is not supported"},
        {"--coordsys with Affine",
         csv,
         {"export", "in.csv", "out", "--coordsys",
          "NonEarth Affine Units \"m\", 1, 0, 0, 0, 1, 0 Units \"m\" Bounds (0, 0) (1, 1)"},
         2,
         "Affine is not supported"},
        {"Bounds twice",
         csv,
         {"export", "in.csv", "out", "--coordsys", "NonEarth Units \"m\" Bounds (0, 0) (9, 9)",
          "--bounds", "0,0,10,10"},
         2,
         "--coordsys already declares Bounds; give them there or with --bounds, not both"},
        {"bad --bounds",
         csv,
         {"export", "in.csv", "out", "--bounds", "0,0,-1,10"},
         2,
         "--bounds \"0,0,-1,10\" is not XMIN,YMIN,XMAX,YMAX: four numbers, each minimum below "
         "its maximum"},
        {"a point outside --bounds",
         csv,
         {"export", "in.csv", "out", "--bounds", "0,0,2,10"},
         2,
         "feature 2: (3, 4) lies outside the bounds the table declares, (0, 0) (2, 10); the "
         "export was rolled back",
         ErrorCase::kRolledBack},
        {"bad --symbol",
         csv,
         {"export", "in.csv", "out", "--symbol", "30,8"},
         2,
         "--symbol \"30,8\" is not SHAPE[,SIZE]: a shape from 31 to 67 and a size from 1 to 48"},
        {"--t-srs without a source system",
         TextFile("in.csv", "x,y\n1,2\n"),
         {"export", "in.csv", "out", "--t-srs", "EPSG:3857"},
         2,
         "--t-srs needs the layer's reference system, and the layer declares none: name it with "
         "--srs"},
        {"--t-srs MapInfo cannot declare",
         csv,
         {"export", "in.csv", "out", "--srs", "EPSG:4326", "--t-srs", "EPSG:8857"},
         2,
         "--t-srs \"EPSG:8857\": MapInfo has no coordinate system for WGS 84 / Equal Earth "
         "Greenwich (EPSG:8857)"},
        {"--coordsys with --t-srs",
         csv,
         {"export", "in.csv", "out", "--coordsys", "Earth Projection 1, 104", "--t-srs",
          "EPSG:4326"},
         2,
         "--coordsys and --t-srs exclude each other"},
        {"library error at Begin",
         [](auto &folder) {
             // The input is good, but "blocker" is a plain file where the output path needs a
             // folder. The failure therefore comes from the library as the export opens, not from
             // the checks on the input.
             WriteFileBytes(folder + "/in.csv", "x,y\n1,2\n");
             WriteFileBytes(folder + "/blocker", "");
         },
         {"export", "in.csv", "blocker/out"},
         1,
         "error: ExportToMapInfoOpenEx failed with 3: Invalid filename"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder("errors");
        c.input(folder);
        // The old files come after the input and hold their own names as text, so a file that was
        // replaced or swapped with another is told apart from one left alone.
        for (const char *old : {"out.mif", "out.mid", "out.tab"}) {
            WriteFileBytes(folder + "/" + old, std::string("old ") + old);
        }
        const Outcome run = RunProgram(folder, c.args);
        // EXPECT rather than ASSERT: every case makes its own input, so the remaining ones are
        // still worth running after a failure.
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFileBytes(folder + "/out.tab"), "old out.tab");
        // An export that had begun has already replaced the old pair, and rolling back removes the
        // new one without bringing the old one back. So both files are absent here, while in the
        // other cases they hold their old text. out.tab, checked above, keeps its text either way.
        if (c.pair == ErrorCase::kRolledBack) {
            EXPECT_FALSE(FileExists(folder + "/out.mif"));
            EXPECT_FALSE(FileExists(folder + "/out.mid"));
        } else {
            EXPECT_EQ(ReadFileBytes(folder + "/out.mif"), "old out.mif");
            EXPECT_EQ(ReadFileBytes(folder + "/out.mid"), "old out.mid");
        }
    }
}

// Checks phrases rather than the full help text, so layout and wording can change, but every
// option, the calls each ending makes and the exit statuses must stay documented.
TEST(Cli, HelpAndVersion) {
    const std::string folder = Folder("help");
    const Outcome help = RunProgram(folder, {"export", "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *text :
         {"Usage: pointwright export [OPTIONS] INPUT OUTPUT", "what stands there is replaced",
          "INPUT... --output-dir DIR", "ExportToMapInfoClose(h, 1, 0)", "ExportToMapInfoEnd(1, 0)",
          "--remove-interchange  commit", "--classic", "--t-srs SRS", "--coordsys CLAUSE",
          "--bounds XMIN,YMIN,XMAX,YMAX", "--charset NAME", "--symbol SHAPE[,SIZE]",
          "--reduce-colors", "median cut", "Exit status:", "1  the library reported an error",
          "2  bad arguments or bad input"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    const Outcome top = RunProgram(folder, {"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("Exit status:"), std::string::npos) << top.out;
    const Outcome version = RunProgram(folder, {"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the very start, so this tests a prefix. The
    // program's version comes from the build, and the GDAL version after the bracket is left open.
    EXPECT_EQ(version.out.rfind("pointwright " POINTWRIGHT_VERSION " (GDAL ", 0), 0u)
        << version.out;
}

// GDAL's tools draw "0...10...20" while they work; only on a terminal and
// only for an input long enough to wait for.
TEST(Cli, DrawsProgressOnATerminalOnly) {
    const std::string folder = Folder("progress");
    // A text column: the first pass that measures it counts the features.
    std::string csv = "x,y,v,name\n";
    // Two thousand rows are enough for the bar to appear, and the numbers in v have no bearing on
    // it. The single-row file below is the opposite case, too short for one.
    for (int i = 0; i < 2000; ++i) csv += "1,2," + std::to_string(i) + ",n\n";
    WriteFileBytes(folder + "/long.csv", csv);
    WriteFileBytes(folder + "/short.csv", "x,y,v\n1,2,3\n");

    // The last argument runs the program with a terminal for its standard error. The bar is
    // compared as one unbroken string, so any other output in the middle of it would fail the
    // test.
    const Outcome terminal = RunProgram(folder, {"export", "long.csv", "out"}, true);
    EXPECT_EQ(terminal.status, 0);
    EXPECT_NE(terminal.err.find("0...10...20...30...40...50...60...70...80...90...100 - done."),
              std::string::npos)
        << terminal.err;
    // The same long input without a terminal: nothing may be drawn, or logs and scripts that read
    // standard error would get the bar as text.
    const Outcome piped = RunProgram(folder, {"export", "long.csv", "out"});
    EXPECT_EQ(piped.err, "");
    const Outcome shortInput = RunProgram(folder, {"export", "short.csv", "out"}, true);
    EXPECT_EQ(shortInput.err, "");
}

// Every field with its kind, in the pair and in the table, and a word for
// whatever could not stay as it was.
TEST(Cli, KeepsEveryFieldWithItsKind) {
    const std::string folder = Folder("kinds");
    // Forty-six bytes more than the 254 a text column can take, so the value has to be cut, and
    // the warning counts it once.
    const std::string longText(300, 'a');
    // The two features complement each other. The first fills every field with a typical or
    // awkward value; the second sets most of them to null. 5000000000 is beyond a 32-bit integer
    // and turns "big" into a float column, while -2147483648, the lowest such integer, must leave
    // "fits" an integer. "dt" mixes an offset, UTC and a fraction of a second, which no single
    // date column would keep, and "tags" is a list that has to be left out.
    WriteFileBytes(folder + "/in.geojson", R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"name": "北京 \"x\"", "n": 1, "big": 5000000000, "fits": 7,
  "r": 1.5, "d": "2024-01-31", "dt": "2024-01-31T08:30:00+08:00", "t": "08:30:05", "ok": true,
  "tags": ["a", "b"], "long": ")" + longText + R"(", "emoji": "rain🌧", "txt": "one\ntwo"},
  "geometry": {"type": "Point", "coordinates": [116.5, 39.9]}},
 {"type": "Feature", "properties": {"name": null, "n": null, "big": 1, "fits": -2147483648,
  "r": null, "d": null, "dt": "2024-02-01T00:00:00.250Z", "t": null, "ok": false, "tags": null,
  "long": "b", "emoji": "x", "txt": "ok"},
  "geometry": {"type": "Point", "coordinates": [117, 40]}}]})");
    const Outcome run = RunProgram(folder, {"export", "in.geojson", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Each warning has to be there, in any order. They cover the different ways a value can
    // change: left out, retyped, filled in for a null, cut, replaced character by character or
    // cleaned of line breaks.
    for (const char *warning :
         {"lists and binary values have no MapInfo column; not exported: \"tags\" (StringList)",
          "field \"big\" holds 5000000000, beyond the 32 bits of an integer column; it is "
          "exported as a float column",
          "field \"n\": 1 null, written as an empty integer, which MapInfo and GDAL read as 0",
          "field \"long\": 1 value longer than 254 bytes in code page 936 (WindowsSimpChinese) "
          "cut to the column's width",
          "field \"emoji\": 1 value with characters code page 936 (WindowsSimpChinese) has no "
          "form for (first: \"🌧\"); each such character is written as \"_\"",
          "no charset a table declares keeps every name and value of the layer",
          "field \"txt\": 1 value with line breaks or other control characters, each written as "
          "a blank"}) {
        EXPECT_NE(run.err.find(std::string("pointwright: warning: ") + warning), std::string::npos)
            << warning << "\n"
            << run.err;
    }
    // GDAL reads a logical column as one-character text.
    const std::vector<Kind> kinds = {
        {"name", OFTString, 8},   {"n", OFTInteger, 0},    {"big", OFTReal, 0},
        {"fits", OFTInteger, 0},  {"r", OFTReal, 0},       {"d", OFTDate, 0},
        {"dt", OFTString, 25},    {"t", OFTString, 8},     {"ok", OFTString, 1},
        {"long", OFTString, 254}, {"emoji", OFTString, 5}, {"txt", OFTString, 7}};
    // The widths above follow from these values, counted in code page 936 bytes. The name takes
    // two bytes for each of its two Chinese characters, a blank and the quoted x: 4 + 1 + 3 = 8.
    // "rain_" takes 5, since the emoji shrinks to one character, and the time stamp with its
    // offset 25. Nulls read back by kind: empty for text, date and time, 0 for the integer and
    // "nan" for the real.
    const std::vector<std::vector<std::string>> values = {
        {"\xB1\xB1\xBE\xA9 \"x\"", "1", "5000000000", "7", "1.5", "2024/01/31",
         "2024-01-31T08:30:00+08:00", "08:30:05", "T", std::string(254, 'a'), "rain_", "one two"},
        {"", "0", "1", "-2147483648", "nan", "", "2024-02-01T00:00:00.250Z", "", "F", "b", "x",
         "ok"}};
    for (const char *file : {"out.mif", "out.tab"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Kinds(folder + "/" + file), kinds);
        const GdalLayer layer = ReadWithGdal(folder + "/" + file);
        ASSERT_EQ(layer.records.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(layer.records[i].values, values[i]) << "record " << i;
    }

    // --fields takes a text field like any other.
    const Outcome chosen =
        RunProgram(folder, {"export", "in.geojson", "out", "--fields", "name,n"});
    // The second run writes over the first one's output, so the comparison below also shows that
    // no column of the earlier table is left.
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(Kinds(folder + "/out.tab"),
              (std::vector<Kind>{{"name", OFTString, 8}, {"n", OFTInteger, 0}}));
    EXPECT_EQ(ReadWithGdal(folder + "/out.tab").records[0].values,
              (std::vector<std::string>{"\xB1\xB1\xBE\xA9 \"x\"", "1"}));
}

// A layer of named points, as a shapefile of cities is: the names arrive
// whole, in the width the layer declares, a 64-bit field whose values fit
// in 32 bits is an integer column, and there is nothing to warn of.
TEST(Cli, KeepsTheNamesOfNamedPoints) {
    const std::string folder = Folder("cities");
    {
        // The inner scope closes the shapefile before the program opens it; until then its header
        // and records may not be complete on disk.
        GDALAllRegister();
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
        GDALDatasetUniquePtr dataset(
            driver->Create((folder + "/cities.shp").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_NE(dataset, nullptr);
        OGRSpatialReference wgs84;
        wgs84.importFromEPSG(4326);
        // Without an encoding named here the driver would store the names in its default
        // single-byte one, which has no form for the Chinese characters.
        const char *options[] = {"ENCODING=UTF-8", nullptr};
        OGRLayer *layer =
            dataset->CreateLayer("cities", &wgs84, wkbPoint, const_cast<char **>(options));
        OGRFieldDefn name("name", OFTString);
        // Wider than any of the names needs. The table has to declare these 20 and not the width
        // of the longest value.
        name.SetWidth(20);
        ASSERT_EQ(layer->CreateField(&name), OGRERR_NONE);
        // The shapefile declares 64 bits, but the largest value is 21893095, far below 2147483647,
        // so the expected column further down is a plain integer.
        OGRFieldDefn population("people", OFTInteger64);
        ASSERT_EQ(layer->CreateField(&population), OGRERR_NONE);
        for (const auto &[city, people, x, y] :
             {std::tuple{"北京", 21893095, 116.4, 39.9}, std::tuple{"Paris", 2102650, 2.35, 48.85},
              std::tuple{"Zürich", 421878, 8.55, 47.37}}) {
            OGRFeature feature(layer->GetLayerDefn());
            feature.SetField("name", city);
            // SetField has overloads for int and for 64-bit integers; the cast picks the one that
            // matches the field's type.
            feature.SetField("people", static_cast<GIntBig>(people));
            feature.SetGeometryDirectly(new OGRPoint(x, y));
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
    }
    const Outcome run = RunProgram(folder, {"export", "cities.shp", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The core of this test: an ordinary layer must cause no message at all, or users would learn
    // to overlook the warnings that matter.
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("3 points written from 3 features"), std::string::npos) << run.out;
    EXPECT_EQ(Kinds(folder + "/out.tab"),
              (std::vector<Kind>{{"name", OFTString, 20}, {"people", OFTInteger, 0}}));
    // The names are given as code page 936 bytes: "ü" is the pair A8 B9, so Zürich takes seven
    // bytes and still fits easily into 20. The 1e-9 applies to the pair; the table gets the wider
    // limit of ExpectExport.
    ExpectExport(folder, {"name", "people"},
                 {{116.4, 39.9, 0, {"\xB1\xB1\xBE\xA9", "21893095"}},
                  {2.35, 48.85, 0, {"Paris", "2102650"}},
                  {8.55, 47.37, 0, {"Z\xA8\xB9rich", "421878"}}},
                 1e-9, "cities");
}

// Runs the sample that is delivered with the program, so a change to that file or to the way
// columns are typed shows up here. The exact text of standard error proves that nothing but the
// three nulls is worth a warning.
TEST(Cli, WeatherSampleKeepsStationsAndNames) {
    const std::string folder = Folder("sample");
    const Outcome run = RunProgram(folder, {"export", POINTWRIGHT_SAMPLES "/weather-stations.csv",
                                            "out", "--color-field", "colour"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "pointwright: warning: field \"precip_mm\": 3 nulls, written as an empty integer, "
              "which MapInfo and GDAL read as 0\n");
    // The colour column is missing from the list because it became the symbols' colour, as the
    // last check of this test confirms. "station" has width 5 for codes such as WS001.
    EXPECT_EQ(Kinds(folder + "/out.tab"), (std::vector<Kind>{{"station", OFTString, 5},
                                                             {"name", OFTString, 12},
                                                             {"elevation_m", OFTInteger, 0},
                                                             {"temp_mean_c", OFTReal, 0},
                                                             {"precip_mm", OFTInteger, 0}}));
    const GdalLayer layer = ReadWithGdal(folder + "/out.tab");
    ASSERT_EQ(layer.records.size(), 300u);
    EXPECT_EQ(layer.records[0].values,
              (std::vector<std::string>{"WS001", "Yangyang", "193", "11.4", "502"}));
    EXPECT_EQ(layer.records[0].symbolColor, 0xFDAE61u);
}

// The reference system GDAL reads from a pair or a table.
std::unique_ptr<OGRSpatialReference> SrsOf(const std::string &path) {
    GDALAllRegister();
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR));
    if (!dataset || dataset->GetLayerCount() != 1) return nullptr;
    const OGRSpatialReference *srs = dataset->GetLayer(0)->GetSpatialRef();
    if (!srs) return nullptr;
    // The system belongs to the layer and goes when the dataset closes at the end of this
    // function, so the caller gets a copy. Its axes are set to x = easting or longitude, the order
    // in which the reader returns coordinates.
    auto copy = std::make_unique<OGRSpatialReference>(*srs);
    copy->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return copy;
}

// EPSG defines 4326 with latitude first. Asking for the traditional order keeps x as longitude or
// easting in every transformation made with the result.
OGRSpatialReference Epsg(int code) {
    OGRSpatialReference srs;
    srs.importFromEPSG(code);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// The mapping of axes to data is left out of the comparison: it tells how coordinates are handed
// over, not which system they are in. Epsg and SrsOf set it, while a system imported straight from
// a clause in these tests does not.
bool SameSystem(const OGRSpatialReference &a, const OGRSpatialReference &b) {
    const char *options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES", nullptr};
    return a.IsSame(&b, options);
}

// Returns what stands between "CoordSys " and the end of that line; the 9 is the length of the
// keyword with its blank. A pair without the line gives an empty string, which then fails the
// comparison with the expected clause.
std::string ClauseOf(const std::string &mif) {
    const std::string text = ReadFileBytes(mif);
    const std::size_t at = text.find("CoordSys ");
    if (at == std::string::npos) return {};
    return text.substr(at + 9, text.find("\r\n", at) - at - 9);
}

// One layer system and what the export makes of it. The clause is compared character by character
// with the one in the .mif. readBack exists because GDAL does not always recognise a clause as the
// EPSG system it came from. An empty warning means that standard error has to be empty.
struct SystemCase {
    const char *name;
    int epsg;  // the layer's
    std::vector<std::string> args;
    std::vector<std::pair<double, double>> points;  // in the layer's system
    std::string clause;                             // what the pair declares
    // What GDAL reads back, pair and table: an EPSG code, or 0 for the
    // system GDAL reads the clause as.
    int readBack;
    const char *warning = "";
};

// The table keeps the layer's system where MapInfo declares it, and every
// point read back, pair and table, lies where the layer has it.
TEST(Cli, KeepsTheLayersCoordinateSystem) {
    // The first four cases keep the layer's own coordinates; Equal Earth and LAEA Europe fall back
    // to longitude/latitude with a warning; the last two follow an option. readBack is 0 for
    // CGCS2000, which is declared on another datum, and for the polar system: there the
    // expectation is whatever GDAL makes of the clause. Coordinates with fractions such as
    // 443000.25 would show any rounding to whole metres.
    const SystemCase cases[] = {
        {"UTM zone 50N",
         32650,
         {},
         {{500000, 4000000}, {443000.25, 4418000.75}},
         R"(Earth Projection 8, 104, "m", 117, 0, 0.9996, 500000, 0)",
         32650},
        {"British National Grid (OSGB36)",
         27700,
         {},
         {{530000, 180000}, {326000.5, 673000.5}},
         R"(Earth Projection 8, 79, "m", -2, 49, 0.9996012717, 400000, -100000)",
         27700},
        {"Gauss-Kruger on CGCS2000, declared on WGS 84",
         4527,
         {},
         {{39500000, 4300000}, {39412166.5, 4207969.5}},
         R"(Earth Projection 8, 104, "m", 117, 0, 1, 39500000, 0)",
         0,
         "note: \"China 2000\" of CGCS2000 / 3-degree Gauss-Kruger zone 39 (EPSG:4527) is "
         "declared as WGS 84 (MapInfo datum 104), which it equals to within a centimetre"},
        {"polar stereographic as type 20",
         3031,
         {},
         {{-1900487.5, -1289201.5}, {1089179.5, 1638783.25}},
         R"(Earth Projection 20, 104, "m", 0, -90, 0.972769012891797, 0, 0)",
         0},
        {"Equal Earth, reprojected",
         8857,
         {},
         {{1000000, 4000000}, {-2000000, 3000000}},
         "Earth Projection 1, 104",
         4326,
         "MapInfo has no coordinate system for WGS 84 / Equal Earth Greenwich (EPSG:8857); the "
         "points are reprojected to WGS 84 longitude/latitude"},
        // GDAL's clause for it, Earth Projection 29, 115, "m", 10, 52, 90,
        // has no false origin, which would move every point 5,400 km.
        {"LAEA Europe, whose clause drops the false origin, reprojected",
         3035,
         {},
         {{3974432.5, 3519463.75}, {4321000, 3210000}},
         "Earth Projection 1, 104",
         4326,
         "MapInfo has no coordinate system for ETRS89-extended / LAEA Europe (EPSG:3035); the "
         "points are reprojected to WGS 84 longitude/latitude"},
        {"--t-srs Web Mercator",
         4326,
         {"--t-srs", "EPSG:3857"},
         {{116.5, 39.9}, {-0.125, 51.5}},
         R"(Earth Projection 10, 157, "m", 0)",
         3857},
        {"--bounds",
         32650,
         {"--bounds", "400000,3000000,600000,5000000"},
         {{500000, 4000000}, {443000.25, 4418000.75}},
         R"(Earth Projection 8, 104, "m", 117, 0, 0.9996, 500000, 0 Bounds (400000, 3000000) )"
         R"((600000, 5000000))",
         32650},
    };
    for (const SystemCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = Folder("systems");
        PointsGeoPackage(folder, c.epsg, c.points);
        std::vector<std::string> args = {"export", "in.gpkg", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome run = RunProgram(folder, args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (*c.warning) {
            // A note names its kind; a warning's text is given without it.
            const std::string kind = std::string(c.warning).rfind("note: ", 0) ? "warning: " : "";
            // kind is empty when the expected text already begins with "note: ", because rfind
            // then returns 0; otherwise it adds "warning: ". The message must open standard error,
            // and the count below allows no second line.
            EXPECT_EQ(run.err.rfind("pointwright: " + kind + c.warning, 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(ClauseOf(folder + "/out.mif"), c.clause);

        OGRSpatialReference declared;
        ASSERT_EQ(declared.importFromMICoordSys(c.clause.c_str()), OGRERR_NONE);
        // With a code the file must read back as that EPSG system. With 0 the clause is parsed by
        // GDAL itself, so the check becomes that pair and table both declare what the clause says,
        // the table in its own binary form.
        const OGRSpatialReference expected = c.readBack ? Epsg(c.readBack) : declared;
        const OGRSpatialReference source = Epsg(c.epsg);
        for (const char *file : {"out.mif", "out.tab"}) {
            SCOPED_TRACE(file);
            const auto srs = SrsOf(folder + "/" + file);
            ASSERT_NE(srs, nullptr);
            EXPECT_TRUE(SameSystem(*srs, expected)) << srs->GetName();
            // Back in the layer's system, each point is where it was: to
            // the digit in the pair, within the grid's step in the table.
            const GdalLayer layer = ReadWithGdal(folder + "/" + file);
            ASSERT_EQ(layer.records.size(), c.points.size());
            // Leads from the system found in the file to the layer's. For a kept system it changes
            // next to nothing; for Equal Earth, LAEA and Web Mercator it undoes the reprojection
            // of the export, so one comparison serves all cases.
            const std::unique_ptr<OGRCoordinateTransformation> back(
                OGRCreateCoordinateTransformation(srs.get(), &source));
            ASSERT_NE(back, nullptr);
            for (std::size_t i = 0; i < c.points.size(); ++i) {
                double x = layer.records[i].x, y = layer.records[i].y;
                ASSERT_TRUE(back->Transform(1, &x, &y));
                // About a centimetre in both units: 1e-7 of a degree is some 11 mm on the ground,
                // and projected layers are measured in metres. It covers the table's grid and the
                // rounding of a transformation there and back.
                const double tolerance = c.epsg == 4326 ? 1e-7 : 1e-2;
                EXPECT_NEAR(x, c.points[i].first, tolerance) << "point " << i;
                EXPECT_NEAR(y, c.points[i].second, tolerance) << "point " << i;
            }
        }
    }
}

// What a table's .map header declares for a datum (0x16A, 0x16E, and the
// values at 0x1C0 and 0x1D8: dx, dy, dz, rx, ry, rz, scale, prime meridian).
struct HeaderDatum {
    // All members start at zero, and that is what a file too short for the header returns. No
    // expected datum is 0, so such a file fails the comparison instead of passing by chance.
    int datum = 0, ellipsoid = 0;
    std::array<double, 8> values{};
};

HeaderDatum HeaderDatumOf(const std::string &map) {
    const std::string bytes = ReadFileBytes(map);
    HeaderDatum header;
    // 0x200 is exactly where the last field ends: eight doubles of 8 bytes from 0x1C0 take 64
    // bytes, which is 0x40. One test of the size therefore covers all the reads below.
    if (bytes.size() < 0x200) return header;
    std::int16_t datum = 0;
    // Copied instead of read through a pointer, since nothing guarantees that an offset into a
    // string is aligned for the type.
    std::memcpy(&datum, bytes.data() + 0x16A, 2);
    header.datum = datum;
    // char may be signed; the cast keeps an ellipsoid number above 127 from turning negative.
    header.ellipsoid = static_cast<unsigned char>(bytes[0x16E]);
    std::memcpy(header.values.data(), bytes.data() + 0x1C0, 8 * sizeof(double));
    return header;
}

// Places in the layer's system on WGS 84 by PROJ's transformation from
// srs (GIS order); empty when it fails.
std::vector<std::pair<double, double>> OnWgs84(const OGRSpatialReference &srs,
                                               std::vector<std::pair<double, double>> places) {
    const OGRSpatialReference wgs84 = Epsg(4326);
    // The argument is const and may have its axes in either order, so a copy is set to the order
    // in which places are given. places itself is a copy too and is transformed in place.
    OGRSpatialReference from(srs);
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRCoordinateTransformation> transform(
        OGRCreateCoordinateTransformation(&from, &wgs84));
    // A missing transformation and a single failed point both give an empty list rather than a
    // partly converted one, so a caller can tell failure by the size.
    if (!transform) return {};
    for (auto &[x, y] : places)
        if (!transform->Transform(1, &x, &y)) return {};
    return places;
}

double FurthestApart(const std::vector<std::pair<double, double>> &a,
                     const std::vector<std::pair<double, double>> &b) {
    // Turns differences in degrees into metres with round figures for one degree: 111320 m of
    // longitude at the equator, shrinking with the cosine of the latitude, and 110574 m of
    // latitude. At 60 degrees north 0.001 degrees of longitude is about 56 m. That is accurate
    // enough for offsets of centimetres to some hundred metres. Points are paired by index up to
    // the shorter list, and without pairs the result is 0.
    double furthest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double lon = (a[i].first - b[i].first) * std::cos(a[i].second * M_PI / 180) * 111320;
        const double lat = (a[i].second - b[i].second) * 110574;
        furthest = std::max(furthest, std::hypot(lon, lat));
    }
    return furthest;
}

// A layer system, the datum expected in the .map header and how far each reader may end up from
// PROJ's own placement. The expected header is written out in numbers, so the test does not depend
// on the tables from which the program chooses a datum.
struct DatumCase {
    int epsg;
    std::vector<std::pair<double, double>> points;  // in the layer's system
    HeaderDatum header;
    // The start of the one line the run prints of it, "note: " or
    // "warning: " first.
    const char *message;
    // Metres within which PROJ's transformation to WGS 84 of the layer and
    // of the header's datum place the points (MapInfo's reading: the
    // header's shifts on its ellipsoid); and within which GDAL 3.6 places
    // them, table and pair, where it reads the datum as MapInfo does (-1
    // where it reads it otherwise, more than 5 m from there).
    struct {
        double format, table, pair;
    } reach;
};

// A layer on a datum that GDAL's clause has as WGS 84 (MapInfo datum 104)
// gets MapInfo's own datum for it, or a custom one with the layer's
// ellipsoid and shifts: every point keeps its coordinates, and lands, read
// with the declared datum, where PROJ puts the layer's on WGS 84.
TEST(Cli, DeclaresEveryDatumByItsIdentity) {
    // Three forms of declaration occur. Numbers such as 109, 76 or 1000 name a datum MapInfo has
    // itself. 999 is a custom one, given by an ellipsoid and three shifts. 9999 is given by an
    // ellipsoid, three shifts, three rotations, a scale and a prime meridian. The header has room
    // for all eight values whatever the form, with zeros for those a form lacks: Amersfoort as 109
    // has 593, 26, 478 and five zeros. The points of each case are spread over the area its system
    // is used in.
    const DatumCase cases[] = {
        {31467,
         {{3456933, 5497868}, {3500423.5, 5671670.5}, {3541795.5, 5758850}},
         {1000, 10, {582, 105, 414, -1.04, -0.35, 3.08, 8.3, 0}},
         "warning: \"Deutsches Hauptdreiecksnetz\" of DHDN / 3-degree Gauss-Kruger zone 3 "
         "(EPSG:31467) is declared as MapInfo datum 1000 (DHDN_Potsdam_Rauenberg), not as WGS "
         "84",
         {1.5, -1, -1}},
        {31287,
         {{285552, 366277}, {401307, 423398}, {515348.5, 453661.5}},
         {9999, 10, {577.326, 90.129, 463.919, -5.137, -1.474, -5.297, 2.4232, 0}},
         "warning: \"Militar-Geographische Institut\" of MGI / Austria Lambert (EPSG:31287) is "
         "declared as a custom datum (9999, 10, 577.326, 90.129, 463.919, -5.137, -1.474, "
         "-5.297, 2.4232, 0) on Bessel 1841",
         {0.01, -1, 0.01}},
        {28992,
         {{87072.5, 405585}, {142892, 470784}, {197542.5, 503776.5}},
         {109, 10, {593, 26, 478, 0, 0, 0, 0, 0}},
         "warning: \"Amersfoort\" of Amersfoort / RD New (EPSG:28992) is declared as MapInfo "
         "datum 109 (Netherlands_Bessel)",
         {1.5, -1, -1}},
        {22992,
         {{572724, 315699.5}, {677352.5, 577944.5}, {779285.5, 710069}},
         {76, 22, {-130, 110, -13, 0, 0, 0, 0, 0}},
         "warning: \"Egypt 1907\" of Egypt 1907 / Red Belt (EPSG:22992) is declared as MapInfo "
         "datum 76 (Egypt_1907)",
         {4, 0.01, 0.01}},
        // Everest (Brunei and East Malaysia), 0.6 m from Everest 1830 (1975
        // definition) in its semi-major axis, where MapInfo's Everest
        // (India 1830) is 23 m from it.
        {24378,
         {{3294810, 680383.5}, {3499106, 860277}, {3704024.5, 961333}},
         {999, 39, {295, 736, 257, 0, 0, 0, 0, 0}},
         "note: \"Kalianpur 1975\" of Kalianpur 1975 / India zone I (EPSG:24378) is declared as "
         "a custom datum (999, 39, 295, 736, 257) on Everest (Brunei and East Malaysia)",
         {0.2, 0.2, 0.2}},
        // PROJ has several transformations for it and no single TOWGS84:
        // the three shifts that fit its transformation over the area.
        {2039,
         {{163982, 501123.5}, {193346, 585940.5}, {222257, 628375.5}},
         {999, 0, {-55.436, 41.795, 35.334, 0, 0, 0, 0, 0}},
         "note: \"Israel 1993\" of Israel 1993 / Israeli TM Grid (EPSG:2039) is declared as a "
         "custom datum (999, 0, -55.436, 41.795, 35.334) on GRS 80 with the shifts that fit",
         {1.5, 1.5, 1.5}},
        // Hayford, of International 1924's axes: GDAL 3.6 reads a table's
        // 9999 on International 1924 (4) as Luxembourg 1930.
        {2326,
         {{816491.5, 814032.5}, {831955, 823987}, {847401.5, 828973.5}},
         {9999, 5, {-162.619, -276.959, -161.764, -0.067753, 2.243648, 1.158828, -1.094246, 0}},
         "note: \"Hong Kong 1980\" of Hong Kong 1980 Grid System (EPSG:2326) is declared as a "
         "custom datum (9999, 5, -162.619, -276.959, -161.764, -0.067753, 2.243648, 1.158828, "
         "-1.094246, 0) on Hayford",
         {0.01, 0.01, 0.01}},
    };
    for (const DatumCase &c : cases) {
        SCOPED_TRACE(c.epsg);
        const std::string folder = Folder("datums");
        PointsGeoPackage(folder, c.epsg, c.points);
        const Outcome run = RunProgram(folder, {"export", "in.gpkg", "out"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.rfind(std::string("pointwright: ") + c.message, 0), 0u) << run.err;
        // Exactly one line: a datum declared differently is told once, not once for the pair and
        // again for the table.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

        const HeaderDatum header = HeaderDatumOf(folder + "/out.map");
        EXPECT_EQ(header.datum, c.header.datum);
        EXPECT_EQ(header.ellipsoid, c.header.ellipsoid);
        for (std::size_t i = 0; i < header.values.size(); ++i)
            EXPECT_NEAR(header.values[i], c.header.values[i], 1e-9) << "value " << i;

        // MapInfo's reading: the header's shifts to WGS 84 on its ellipsoid,
        // the rotations in TOWGS84's signs, the opposite of MapInfo's.
        const OGRSpatialReference source = Epsg(c.epsg);
        // The reference for every distance below: the layer's points on WGS 84 as PROJ places them
        // from the layer's own definition, without anything the export wrote.
        const auto expected = OnWgs84(source, c.points);
        ASSERT_EQ(expected.size(), c.points.size());
        const mapinfo::Ellipsoid *ellipsoid = mapinfo::FindEllipsoid(header.ellipsoid);
        ASSERT_NE(ellipsoid, nullptr);
        // A copy of the layer's system keeps the projection, and SetGeogCS then exchanges the
        // earth model beneath it for the header's ellipsoid. What is left to differ from the
        // source is the datum, so the distance measured is the error of the declared datum alone.
        OGRSpatialReference format(source);
        format.SetGeogCS("MapInfo", "MapInfo", ellipsoid->name.data(), ellipsoid->semiMajor,
                         ellipsoid->inverseFlattening);
        const auto &v = header.values;
        // For MGI / Austria Lambert the header's rotation of -5.137 goes in as +5.137, while its
        // scale of 2.4232 stays as it is. The eighth value, the prime meridian, is 0 in all cases
        // and is not passed on.
        format.SetTOWGS84(v[0], v[1], v[2], -v[3], -v[4], -v[5], v[6]);
        const double formatOff = FurthestApart(OnWgs84(format, c.points), expected);
        EXPECT_LE(formatOff, c.reach.format);
        // Printed, not checked: the distances in the log show how close a case comes to its limit.
        std::printf("EPSG:%d  MapInfo's reading %.2f m from PROJ's", c.epsg, formatOff);

        const struct {
            const char *file, *what;
            double reach;
        } readings[] = {{"out.tab", "table", c.reach.table}, {"out.mif", "pair", c.reach.pair}};
        for (const auto &reading : readings) {
            SCOPED_TRACE(reading.file);
            const std::string path = folder + "/" + reading.file;
            const GdalLayer layer = ReadWithGdal(path);
            ASSERT_EQ(layer.records.size(), c.points.size());
            // In the same datum, every point is where it was.
            std::vector<std::pair<double, double>> read;
            for (std::size_t i = 0; i < c.points.size(); ++i) {
                // The points are compared in the layer's own coordinates first. A datum declared
                // differently must change only what the numbers refer to, never the numbers, so a
                // centimetre for the grid is all that is allowed.
                EXPECT_NEAR(layer.records[i].x, c.points[i].first, 0.01) << "point " << i;
                EXPECT_NEAR(layer.records[i].y, c.points[i].second, 0.01) << "point " << i;
                read.push_back({layer.records[i].x, layer.records[i].y});
            }
            const auto srs = SrsOf(path);
            ASSERT_NE(srs, nullptr);
            // Uses the system GDAL found in the file and the coordinates read from it, so this is
            // where a user of GDAL would see the points.
            const double gdalOff = FurthestApart(OnWgs84(*srs, read), expected);
            // A negative reach records a known difference: GDAL places these points more than 5 m
            // away although the declaration is right for MapInfo. It is asserted too, so a GDAL
            // that reads the datum as MapInfo does fails here and shows that the case needs a real
            // limit.
            if (reading.reach < 0) {
                EXPECT_GT(gdalOff, 5);
            } else {
                EXPECT_LE(gdalOff, reading.reach);
            }
            std::printf(", GDAL 3.6's of the %s %.2f m", reading.what, gdalOff);
        }
        std::printf("\n");
    }
}

// A layer bound to WGS 84 by a TOWGS84 keeps its system, declared with the
// TOWGS84's scale as it is: GDAL 3.6's clause has it with the sign turned.
TEST(Cli, DeclaresATowgs84WithItsOwnScale) {
    const std::string folder = Folder("towgs84");
    WriteFileBytes(folder + "/in.csv", "x,y\n3500423.5,5671670.5\n3456933,5497868\n");
    const Outcome run =
        RunProgram(folder, {"export", "in.csv", "out", "--srs",
                            "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
                            "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("its scale 6.7 ppm, not -6.7 ppm as GDAL's clause has it"),
              std::string::npos)
        << run.err;
    // The three rotations change sign on the way, 0.202 to -0.202 and -2.455 to 2.455, because
    // MapInfo counts them the other way round from TOWGS84. The scale must not change with them.
    // The 10 before the shifts stands for the Bessel ellipsoid, and the 0 after the scale is the
    // prime meridian.
    EXPECT_EQ(ClauseOf(folder + "/out.mif"),
              R"(Earth Projection 8, 9999, 10, 598.1, 73.7, 418.2, -0.202, -0.045, 2.455, 6.7, )"
              R"(0, "m", 9, 0, 1, 3500000, 0)");
    const HeaderDatum header = HeaderDatumOf(folder + "/out.map");
    EXPECT_EQ(header.datum, 9999);
    // Compared exactly, unlike the coordinates: the header stores the scale as a double, so 6.7
    // has no reason to differ in any digit.
    EXPECT_EQ(header.values[6], 6.7);
    const GdalLayer layer = ReadWithGdal(folder + "/out.tab");
    ASSERT_EQ(layer.records.size(), 2u);
    EXPECT_NEAR(layer.records[0].x, 3500423.5, 0.01);
    EXPECT_NEAR(layer.records[0].y, 5671670.5, 0.01);
}

// A FNV-1a digest of a file's bytes.
std::uint64_t Digest(const std::string &path) {
    // Each byte is mixed in by an exclusive or and then a multiplication, in that order; the other
    // order would be FNV-1 with other digests. The product wraps modulo 2^64, which unsigned
    // arithmetic defines. The cast below matters for bytes from 0x80 up: a signed char would be
    // extended with ones and disturb the upper bits.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : ReadFileBytes(path)) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Systems whose clause from GDAL is right keep every byte: pair and table,
// each file's digest as the program made them before it chose datums by
// their identity.
TEST(Cli, KeepsTheSystemsGdalDeclaresRightByteForByte) {
    // The .mid, .tab and .dat digests are the same in all four cases, since every layer has the
    // same rows and column and these files name no system. The .mif and .map differ with the
    // clause and the points. When a digest fails, compare the files with those of a build that
    // passes before replacing the number: the test exists to show that a change of datum handling
    // left these systems alone.
    const struct {
        int epsg;
        std::vector<std::pair<double, double>> points;
        std::array<std::uint64_t, 6> digests;  // .mif, .mid, .tab, .dat, .map, .id
    } cases[] = {
        {27700,
         {{530000, 180000}, {326000.5, 673000.5}},
         {0xd50b93887ae51bc1ull, 0xfd3cc7f7e5e01509ull, 0x1393b3c14a8c29b7ull,
          0x6bae3ca716cf5c40ull, 0x105adf2405a1d4fcull, 0x4f0a3ba04152ff23ull}},
        {2154,
         {{652000.5, 6862000.25}, {355860, 6247424.75}},
         {0xcc23e9525b65b0f6ull, 0xfd3cc7f7e5e01509ull, 0x1393b3c14a8c29b7ull,
          0x6bae3ca716cf5c40ull, 0xd18ad56222da7e85ull, 0x4f0a3ba04152ff23ull}},
        {32650,
         {{500000, 4000000}, {443000.25, 4418000.75}},
         {0xf998195fb834c80aull, 0xfd3cc7f7e5e01509ull, 0x1393b3c14a8c29b7ull,
          0x6bae3ca716cf5c40ull, 0x08f578e1865c37afull, 0x4f0a3ba04152ff23ull}},
        {3857,
         {{11585019.5, 2647747.5}, {13521978.5, 4852872.25}},
         {0xa745558920866271ull, 0xfd3cc7f7e5e01509ull, 0x1393b3c14a8c29b7ull,
          0x6bae3ca716cf5c40ull, 0xfe1ead2cbc1bbe8cull, 0x4fcd25cdc4b4eb13ull}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.epsg);
        const std::string folder = Folder("unchanged-" + std::to_string(c.epsg));
        PointsGeoPackage(folder, c.epsg, c.points);
        const Outcome run = RunProgram(folder, {"export", "in.gpkg", "out"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // The order has to be that of the digests in the table, as the two are matched by index.
        const char *extensions[] = {".mif", ".mid", ".tab", ".dat", ".map", ".id"};
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(Digest(folder + "/out" + extensions[i]), c.digests[i]) << extensions[i];
    }
}

// A site grid with no earth reference: declared NonEarth, its bounds the
// layer's extent, the coordinates as they are; each point with the symbol
// asked for.
TEST(Cli, DeclaresALocalGridAsGiven) {
    const std::string folder = Folder("local");
    WriteFileBytes(folder + "/grid.csv",
                   "x,y,hole\n1000.5,2000.25,A1\n1500,2600,B7\n1200,2300,C3\n");
    // The clause is given without Bounds, so the program has to take them from the points: x runs
    // from 1000.5 to 1500 and y from 2000.25 to 2600. A1 and B7 are the two corners and C3 lies
    // between them.
    const Outcome run = RunProgram(folder, {"export", "grid.csv", "out", "--coordsys",
                                            "NonEarth Units \"m\"", "--symbol", "34,12"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ClauseOf(folder + "/out.mif"),
              "NonEarth Units \"m\" Bounds (1000.5, 2000.25) (1500, 2600)");
    for (const char *file : {"out.mif", "out.tab"}) {
        SCOPED_TRACE(file);
        const auto srs = SrsOf(folder + "/" + file);
        ASSERT_NE(srs, nullptr);
        // A local system has no place on the earth; the unit is all that can be compared, and a
        // factor of 1 means metres.
        EXPECT_TRUE(srs->IsLocal());
        EXPECT_DOUBLE_EQ(srs->GetLinearUnits(), 1.0);
        const GdalLayer layer = ReadWithGdal(folder + "/" + file);
        ASSERT_EQ(layer.records.size(), 3u);
        const double expected[][2] = {{1000.5, 2000.25}, {1500, 2600}, {1200, 2300}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(layer.records[i].x, expected[i][0], 1e-6) << i;
            EXPECT_NEAR(layer.records[i].y, expected[i][1], 1e-6) << i;
            EXPECT_EQ(layer.records[i].symbolShape, 34) << i;
            EXPECT_EQ(layer.records[i].symbolSize, 12) << i;
        }
    }

    // Edges of 17 digits, which the pair writes with 15 (0.3, 10): the
    // bounds reach to them, and every point is written and committed.
    WriteFileBytes(folder + "/edges.csv", "x,y\n0.30000000000000004,1\n2,9.9999999999999982\n");
    // In 15 digits 0.30000000000000004 becomes 0.3 and 9.9999999999999982 becomes 10. Both bounds
    // then lie just outside the points, so neither is refused. The two points are the corners of
    // the extent, where an edge rounded inwards would shut a point out.
    const Outcome edges =
        RunProgram(folder, {"export", "edges.csv", "edges", "--coordsys", "NonEarth Units \"m\""});
    ASSERT_EQ(edges.status, 0) << edges.err;
    EXPECT_EQ(ClauseOf(folder + "/edges.mif"), "NonEarth Units \"m\" Bounds (0.3, 1) (2, 10)");
    EXPECT_EQ(ReadWithGdal(folder + "/edges.tab").records.size(), 2u);
}

// Natural Earth's cities: code page 936 loses the letters of four names
// and the warning names a charset that has them all; with that charset every
// name arrives whole, in the pair and in the table.
TEST(Cli, KeepsEveryNameInTheCharsetAsked) {
    const std::string cities = POINTWRIGHT_NATURAL_EARTH_CITIES;
    // The data set belongs to the system's packages, not to this project. A machine without it
    // skips the test and does not fail.
    if (!FileExists(cities)) GTEST_SKIP() << cities << " is missing (Debian's python3-geopandas)";
    std::vector<std::string> names;
    {
        GDALAllRegister();
        GDALDatasetUniquePtr dataset(GDALDataset::Open(cities.c_str(), GDAL_OF_VECTOR));
        ASSERT_NE(dataset, nullptr);
        for (const auto &feature : *dataset->GetLayer(0))
            names.push_back(feature->GetFieldAsString("name"));
    }
    // The number of cities ties the test to the edition of the data for which the four lost names
    // below were counted; with another edition this line fails first and explains the rest.
    ASSERT_EQ(names.size(), 243u);
    const std::string folder = Folder("natural-earth");

    // Without --charset the names go through code page 936. The export succeeds all the same, and
    // its second warning names the remedy that the next run then follows.
    const Outcome lossy = RunProgram(folder, {"export", cities, "lossy"});
    ASSERT_EQ(lossy.status, 0) << lossy.err;
    EXPECT_NE(lossy.err.find("pointwright: warning: field \"name\": 4 values with characters code "
                             "page 936 (WindowsSimpChinese) has no form for"),
              std::string::npos)
        << lossy.err;
    EXPECT_NE(lossy.err.find("pointwright: warning: --charset WindowsLatin1 keeps every name and "
                             "value of the layer\n"),
              std::string::npos)
        << lossy.err;

    // Follows the advice of the warning above, and the advice must hold: no message, and all names
    // equal to those read from the source. Reading as UTF-8 lets the comparison work whatever
    // charset the file declares.
    const Outcome run = RunProgram(folder, {"export", cities, "out", "--charset", "WindowsLatin1"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const char *file : {"out.mif", "out.tab"}) {
        SCOPED_TRACE(file);
        const GdalLayer layer = ReadWithGdal(folder + "/" + file, GdalText::kUtf8);
        EXPECT_EQ(layer.charset, "WindowsLatin1");
        ASSERT_EQ(layer.records.size(), names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            EXPECT_EQ(layer.records[i].values, std::vector<std::string>{names[i]}) << i;
    }
}

// Fields whose names a table cannot tell apart (by case, after cleaning,
// after the cut to 31 bytes) become columns of the same unique names in the
// pair and the table, each renamed one with a warning; --fields takes a
// field's exact name first, and its name in another case only when no
// other field has it.
TEST(Cli, NamesEachColumnOnceAlikeInPairAndTable) {
    // The fields clash in each way a table can confuse them: three differ only in case, two become
    // equal once cleaned ("Depth (m)" and "Depth m"), and two long ones agree in their first 31
    // characters. "x" clashes with nothing.
    const std::string long40(40, 'L');
    const std::string geojson =
        R"j({"type": "FeatureCollection", "features": [{"type": "Feature", "properties":
          {"Name": "a", "name": "b", "NAME": "c", "Depth (m)": "d", "Depth m": "e", ")j" +
        long40 + R"j(": "f", ")j" + long40 + R"j(x": "g", "x": "h"},
          "geometry": {"type": "Point", "coordinates": [1, 2]}}]})j";
    // The end shared by all the warnings of a renamed field. It starts with the quote that closes
    // the new name, so the expected texts below stop right before that quote.
    const std::string renamed =
        "\" in the pair and the table (column names are cleaned, cut to "
        "31 bytes and unique without regard to case)\n";
    const std::string cut31(31, 'L');
    // A later duplicate gets a number, and the result still has to fit into 31 bytes: the second
    // long name keeps 29 characters and adds "_1". Which field counts as the later one depends on
    // the order of export. With --fields NAME,name it is "name" that becomes "name_1", although it
    // comes first in the layer, and "Name" takes no part because it is not exported. "nAME"
    // matches three fields but none exactly, so it is an error.
    const struct {
        const char *what;
        std::vector<std::string> fields;  // --fields; none when empty
        // The columns both files declare, and one value each; or the error.
        std::vector<std::string> names;
        std::vector<std::string> values;
        std::string err;
    } cases[] = {
        {"every field",
         {},
         {"Name", "name_1", "NAME_2", "Depth_m", "Depth_m_1", cut31, cut31.substr(0, 29) + "_1",
          "x"},
         {"a", "b", "c", "d", "e", "f", "g", "h"},
         "pointwright: warning: field \"name\" is named \"name_1" + renamed +
             "pointwright: warning: field \"NAME\" is named \"NAME_2" + renamed +
             "pointwright: warning: field \"Depth (m)\" is named \"Depth_m" + renamed +
             "pointwright: warning: field \"Depth m\" is named \"Depth_m_1" + renamed +
             "pointwright: warning: field \"" + long40 + "\" is named \"" + cut31 + renamed +
             "pointwright: warning: field \"" + long40 + "x\" is named \"" + cut31.substr(0, 29) +
             "_1" + renamed},
        {"exact names, the first of equal ones keeping its name",
         {"NAME", "name"},
         {"NAME", "name_1"},
         {"c", "b"},
         "pointwright: warning: field \"name\" is named \"name_1" + renamed},
        {"a name in another case that no other field has", {"X"}, {"x"}, {"h"}, ""},
        {"a name in another case that several fields have",
         {"nAME"},
         {},
         {},
         "pointwright: error: no field \"nAME\" in layer \"in\" of in.geojson, and 3 without "
         "regard to case: \"Name\", \"name\", \"NAME\"; give one as it is spelt\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Folder("column-names");
        WriteFileBytes(folder + "/in.geojson", geojson);
        std::vector<std::string> args = {"export", "in.geojson", "out"};
        if (!c.fields.empty()) {
            std::string joined;
            // Puts a comma between the fields, none before the first.
            for (const std::string &field : c.fields) joined += (joined.empty() ? "" : ",") + field;
            args.insert(args.end(), {"--fields", joined});
        }
        const Outcome run = RunProgram(folder, args);
        // The whole of standard error is compared, so the warnings have to come in the order of
        // the columns, and the harmless change from "X" to "x" must cause none.
        EXPECT_EQ(run.err, c.err);
        // An empty list of names marks the case that has to fail. It must do so before the output
        // is created, hence the check for the .mif.
        if (c.names.empty()) {
            EXPECT_EQ(run.status, 2);
            EXPECT_FALSE(FileExists(folder + "/out.mif"));
            continue;
        }
        ASSERT_EQ(run.status, 0);
        for (const char *file : {"out.mif", "out.tab"}) {
            const GdalLayer layer = ReadWithGdal(folder + "/" + file, GdalText::kUtf8);
            ASSERT_TRUE(layer.opened) << file << ": " << layer.error;
            std::vector<std::string> names;
            for (const auto &field : layer.fields) names.push_back(field.name);
            EXPECT_EQ(names, c.names) << file;
            ASSERT_EQ(layer.records.size(), 1u) << file;
            EXPECT_EQ(layer.records[0].values, c.values) << file;
        }
    }
}

// A GeoPackage's TEXT(6) holds six characters, which take twelve bytes in
// code page 936: the column is as wide as its values, never narrower than
// the layer declares; in a single-byte charset six bytes hold them.
TEST(Cli, DeclaredWidthsHoldTheValuesInADoubleByteCharset) {
    const std::string folder = Folder("declared-widths");
    {
        GDALAllRegister();
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        GDALDatasetUniquePtr dataset(
            driver->Create((folder + "/in.gpkg").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_NE(dataset, nullptr);
        OGRSpatialReference lonLat = Epsg(4326);
        OGRLayer *layer = dataset->CreateLayer("places", &lonLat, wkbPoint, nullptr);
        OGRFieldDefn name("name", OFTString), code("code", OFTString);
        // GeoPackage counts such widths in characters, while a table's columns count bytes. The
        // value set below fills its six characters completely; "code" gets two of its eight, to
        // show that a declared width is not reduced to the longest value.
        name.SetWidth(6);
        code.SetWidth(8);
        for (OGRFieldDefn *field : {&name, &code}) ASSERT_EQ(layer->CreateField(field), 0);
        OGRFeature feature(layer->GetLayerDefn());
        feature.SetField("name", "北京市朝阳区");
        feature.SetField("code", "A1");
        feature.SetGeometryDirectly(new OGRPoint(116.4, 39.9));
        ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
    }
    const Outcome run = RunProgram(folder, {"export", "in.gpkg", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Widening the column loses nothing, so there is nothing to report.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Kinds(folder + "/out.tab"),
              (std::vector<Kind>{{"name", OFTString, 12}, {"code", OFTString, 8}}));
    EXPECT_EQ(ReadWithGdal(folder + "/out.tab", GdalText::kUtf8).records.at(0).values,
              (std::vector<std::string>{"北京市朝阳区", "A1"}));

    // WindowsLatin1 has none of the six characters. Each is written as a one-byte "_", so the
    // value takes 6 bytes and the declared width is enough. The width therefore depends on the
    // charset chosen, not on the layer alone.
    const Outcome latin =
        RunProgram(folder, {"export", "in.gpkg", "latin", "--charset", "WindowsLatin1"});
    ASSERT_EQ(latin.status, 0) << latin.err;
    EXPECT_EQ(Kinds(folder + "/latin.tab"),
              (std::vector<Kind>{{"name", OFTString, 6}, {"code", OFTString, 8}}));
}

// A table holds a logical in one byte, true or false: a null arrives as F,
// and the run says so.
TEST(Cli, WarnsOfNullLogicals) {
    const std::string folder = Folder("null-logicals");
    WriteFileBytes(folder + "/in.geojson", R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"ok": true}, "geometry": {"type": "Point", "coordinates": [1, 2]}},
 {"type": "Feature", "properties": {"ok": null}, "geometry": {"type": "Point", "coordinates": [3, 4]}}]})");
    const Outcome run = RunProgram(folder, {"export", "in.geojson", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares the complete text of standard error: one null is counted and nothing else is said.
    // Without the warning the second record could not be told from a real false.
    EXPECT_EQ(run.err,
              "pointwright: warning: field \"ok\": 1 null, written as an empty logical, "
              "which the table holds as F (a logical there is one byte, true or false)\n");
}

// Times GDAL reads as times are written to the millisecond, never up to
// second 60 (a CSV's are text, kept as written).
TEST(Cli, WritesTimesNoReaderRefuses) {
    const std::string folder = Folder("times");
    WriteFileBytes(folder + "/in.geojson", R"({"type": "FeatureCollection", "features": [
 {"type": "Feature", "properties": {"dt": "2024-01-31T08:30:59.9996Z", "t": "23:59:59.9997"},
  "geometry": {"type": "Point", "coordinates": [1, 2]}}]})");
    const Outcome run = RunProgram(folder, {"export", "in.geojson", "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Rounded to three digits, 59.9996 seconds would become 60.000, and 23:59:59.9997 would even
    // become 24:00:00. Cutting off the rest gives .999 in both. The bytes of the .mid are checked,
    // as a reader might repair or drop a bad time without a word.
    EXPECT_EQ(ReadFileBytes(folder + "/out.mid"),
              "\"2024-01-31T08:30:59.999Z\",\"23:59:59.999\"\r\n");
}

// The C library's converter for code page 932 maps some characters it
// lacks onto look-alikes without an error ("¥" onto "\\", "〜" onto "～");
// those are lost characters too, written as "_" with a warning.
TEST(Cli, NeverWritesALookAlikeForACharacterTheCharsetLacks) {
    const std::string folder = Folder("look-alikes");
    WriteFileBytes(folder + "/jp.csv", "x,y,t\n1,2,\"¥100 〜\"\n3,4,東京\n");
    const Outcome run =
        RunProgram(folder, {"export", "jp.csv", "out", "--charset", "WindowsJapanese"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The first value loses two characters, yet the warning says 1: it counts values, not
    // characters. The other row must not be counted at all, since the code page has both of its
    // characters.
    EXPECT_NE(run.err.find("field \"t\": 1 value with characters code page 932 "
                           "(WindowsJapanese) has no form for"),
              std::string::npos)
        << run.err;
    // The yen sign and the wave dash both end as "_". 東京 keeps its two bytes per character, 93 8C
    // and 8B 9E, which shows that the stricter check does not reject what the code page really
    // has.
    EXPECT_EQ(ReadFileBytes(folder + "/out.mid"), "\"_100 _\"\r\n\"\x93\x8c\x8b\x9e\"\r\n");
}

// More colours than a table holds are mapped onto 255 by median cut: every
// point keeps a colour near its own.
TEST(Cli, ReducesColoursWhenAsked) {
    const std::string folder = Folder("reduce");
    WriteFileBytes(folder + "/in.csv", ManyColours());
    // The input has 256 colours for 255 places, so a single pair has to share one. That is the
    // smallest reduction there is and makes the outcome easy to state.
    const Outcome run =
        RunProgram(folder, {"export", "in.csv", "out", "--color-field", "rgb", "--reduce-colors"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("pointwright: warning: 256 distinct colours reduced to 255 by median "
                           "cut; the largest change: #"),
              std::string::npos)
        << run.err;
    const GdalLayer layer = ReadWithGdal(folder + "/out.tab");
    ASSERT_EQ(layer.records.size(), 256u);
    std::vector<std::uint32_t> colours;
    // Row i was written with the colour i, so the position in the table gives the original colour.
    // Two neighbours that share a box become their rounded mean, which lies within one step of
    // both; all others should keep their own.
    for (std::size_t i = 0; i < layer.records.size(); ++i) {
        // The blue channel alone varies; it moves by one step at most.
        EXPECT_LE(std::abs(static_cast<int>(layer.records[i].symbolColor) - static_cast<int>(i)), 1)
            << i;
        colours.push_back(layer.records[i].symbolColor);
    }
    // unique only removes equal neighbours, so the colours are sorted first. The result must be
    // exactly 255: fewer would mean that more colours were merged than needed, and 256 that none
    // were.
    std::sort(colours.begin(), colours.end());
    EXPECT_EQ(std::unique(colours.begin(), colours.end()) - colours.begin(), 255);
}

// A GeoPackage this large is measured in parts at once: the widths, the
// first value beyond 32 bits and the colours are those of the whole layer,
// in the layer's order.
TEST(Cli, MeasuresALargeGeoPackageInParts) {
    const std::string folder = Folder("parts");
    constexpr int kFeatures = 60000;
    {
        GDALAllRegister();
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GPKG");
        GDALDatasetUniquePtr dataset(
            driver->Create((folder + "/in.gpkg").c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        ASSERT_NE(dataset, nullptr);
        OGRSpatialReference utm = Epsg(32650);
        OGRLayer *layer = dataset->CreateLayer("wells", &utm, wkbPoint, nullptr);
        OGRFieldDefn name("name", OFTString), big("big", OFTInteger64), rgb("rgb", OFTInteger);
        for (OGRFieldDefn *field : {&name, &big, &rgb}) ASSERT_EQ(layer->CreateField(field), 0);
        // One transaction around all 60000 inserts, so that the driver does not have to commit
        // them piecemeal.
        ASSERT_EQ(layer->StartTransaction(), OGRERR_NONE);
        for (int i = 0; i < kFeatures; ++i) {
            OGRFeature feature(layer->GetLayerDefn());
            // The longest name comes last; two values beyond 32 bits, the
            // first in the second part.
            feature.SetField("name", i == kFeatures - 1 ? "北京-longest" : "w");
            // Both values are too large for 32 bits, and the warning checked further down has to
            // name the one at 20000. If the parts are measured at the same time, the one with
            // 7000000000 may finish sooner, so the order of the layer must decide, not the order
            // of finishing.
            feature.SetField("big", static_cast<GIntBig>(i == 20000   ? 5000000000LL
                                                         : i == 50000 ? 7000000000LL
                                                                      : i));
            // 7919 is odd and so shares no factor with 256: any 256 features in a row have all 256
            // colours. Every part sees the full set, and adding up the parts must still give 256,
            // not a multiple of it. The largest product, about 475 million, fits into an int.
            feature.SetField("rgb", (i * 7919) % 256);
            feature.SetGeometryDirectly(new OGRPoint(500000 + i, 4000000 + i));
            ASSERT_EQ(layer->CreateFeature(&feature), OGRERR_NONE);
        }
        ASSERT_EQ(layer->CommitTransaction(), OGRERR_NONE);
    }
    // The colours are counted over all parts before anything is written, so the refusal leaves no
    // .mif behind.
    const Outcome refused =
        RunProgram(folder, {"export", "in.gpkg", "out", "--color-field", "rgb"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("in.gpkg has 256 distinct colours"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(FileExists(folder + "/out.mif"));

    const Outcome run =
        RunProgram(folder, {"export", "in.gpkg", "out", "--color-field", "rgb", "--reduce-colors"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("field \"big\" holds 5000000000, beyond the 32 bits"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("256 distinct colours reduced to 255"), std::string::npos) << run.err;
    // The width of 12 is that of the very last name: 4 bytes for 北京 and 8 for "-longest". A
    // measurement that missed the final part would give 1. "rgb" is not a column, as it went into
    // the symbols.
    EXPECT_EQ(Kinds(folder + "/out.tab"),
              (std::vector<Kind>{{"name", OFTString, 12}, {"big", OFTReal, 0}}));
    EXPECT_EQ(ReadWithGdal(folder + "/out.tab").records.size(), std::size_t{kFeatures});
}

// --classic writes what the four entry points have always written: the
// numeric fields as Char(23) columns, ", " between values, NAN for a null.
TEST(Cli, ClassicKeepsTheLayoutOfTheFourEntryPoints) {
    const std::string folder = Folder("classic");
    // One numeric field has a null in its second row and so has the other, and "site" is text.
    // That shows in one file both the NAN and the field --classic leaves out.
    WriteFileBytes(folder + "/in.csv", "x,y,depth,site,grade\n116.5,39.9,12.5,A,3\n117,40,,B,\n");
    const Outcome run = RunProgram(folder, {"export", "in.csv", "out", "--classic"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "pointwright: warning: --classic exports numeric fields only; not exported: "
              "\"site\" (String)\n");
    // Compared byte for byte, as programs may depend on this layout down to its oddities: the two
    // blanks after CoordSys, the blank after each point and the version line. A tidier header
    // would break the promise of --classic.
    EXPECT_EQ(ReadFileBytes(folder + "/out.mif"),
              "Version 300\r\nCharset \"WindowsSimpChinese\"\r\nDelimiter \",\"\r\n"
              "CoordSys  Earth Projection 1, 0\r\n\r\nColumns 2\r\n  depth Char(23)\r\n"
              "  grade Char(23)\r\n\r\nData\r\nPoint 116.5 39.9 \r\n  Symbol (39, 0, 8)\r\n"
              "Point 117 40 \r\n  Symbol (39, 0, 8)\r\n");
    EXPECT_EQ(ReadFileBytes(folder + "/out.mid"), "12.5, 3\r\nNAN, NAN\r\n");
    // The columns are Char(23), so GDAL reads numbers as text here, other than in an export
    // without --classic.
    EXPECT_EQ(Kinds(folder + "/out.tab"),
              (std::vector<Kind>{{"depth", OFTString, 23}, {"grade", OFTString, 23}}));
}

TEST(Cli, ExportsSeveralInputsAtOnce) {
    const std::string folder = Folder("several");
    WriteFileBytes(folder + "/a.csv", "x,y,v,site\n1,2,3,A\n");
    // The name has a dot of its own. Only the last extension may be dropped, so the layer goes to
    // b.v2.* and not to b.*.
    WriteFileBytes(folder + "/b.v2.geojson", kStyled);
    WriteFileBytes(folder + "/mixed.geojson", kMixed);
    std::filesystem::create_directories(folder + "/sub");
    WriteFileBytes(folder + "/sub/a.csv", "x,y,v\n5,6,7\n");

    // One input fails as it is read, one after its export began; the others
    // are committed, each in DIR/<layer name>, dots and all.
    const Outcome run = RunProgram(folder, {"export", "a.csv", "b.v2.geojson", "mixed.geojson",
                                            "none.csv", "--output-dir", "out"});
    // One failed input is enough for a failing status, even though two others were committed. The
    // status is 2, as both failures come from the input.
    EXPECT_EQ(run.status, 2);
    for (const char *error :
         {"pointwright: mixed.geojson: error: feature 2 is a LINESTRING, not a point "
          "(--skip-non-points skips what is not a point); the export was rolled back",
          "pointwright: none.csv: error: none.csv: no such file or folder"}) {
        // Each line starts with the input it belongs to, so the missing file appears twice: once
        // as the label and once in the message itself.
        EXPECT_NE(run.err.find(error), std::string::npos) << error << "\n" << run.err;
    }
    EXPECT_NE(run.out.find("a.csv: 1 point written from 1 feature, 0 skipped"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("b.v2.geojson: 4 points written from 3 features"), std::string::npos)
        << run.out;
    // The failed inputs are listed in the order of the command line, whichever thread finished
    // first.
    EXPECT_NE(run.out.find("2 of 4 inputs exported; failed: mixed.geojson, none.csv\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadWithGdal(folder + "/out/a.tab").records.at(0).values,
              (std::vector<std::string>{"3", "A"}));
    EXPECT_EQ(ReadWithGdal(folder + "/out/b.v2.tab").records.size(), 4u);
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder + "/out"))
        files.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, hence the sorting. The exact list of twelve
    // files also proves that mixed.geojson, whose export had begun, left nothing behind.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.dat", "a.id", "a.map", "a.mid", "a.mif", "a.tab",
                                               "b.v2.dat", "b.v2.id", "b.v2.map", "b.v2.mid",
                                               "b.v2.mif", "b.v2.tab"}));

    // Two layers of one name would replace each other: neither is exported.
    const Outcome same =
        RunProgram(folder, {"export", "a.csv", "sub/a.csv", "--output-dir", "other"});
    // Both files have a layer "a", so both would write other/a.mif. This has to be settled before
    // any export starts: with several at once the result would depend on which came last. The
    // missing folder shows that nothing was begun.
    EXPECT_EQ(same.status, 2);
    EXPECT_NE(
        same.err.find("pointwright: a.csv: error: its layer \"a\" goes to other/a.mif, as the "
                      "layer of sub/a.csv does"),
        std::string::npos)
        << same.err;
    EXPECT_FALSE(std::filesystem::exists(folder + "/other"));

    // A dry run leaves nothing, not even the folder; --classic exports the
    // inputs one after the other through the four entry points.
    const Outcome dry = RunProgram(
        folder, {"export", "a.csv", "b.v2.geojson", "--output-dir", "new/deeper", "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("2 of 2 inputs exported and rolled back"), std::string::npos) << dry.out;
    EXPECT_FALSE(std::filesystem::exists(folder + "/new"));
    const Outcome classic =
        RunProgram(folder, {"export", "a.csv", "b.v2.geojson", "--output-dir", "old", "--classic"});
    // a.csv also has the text column "site", which --classic leaves out, so its .mid holds nothing
    // but the 3 of "v". The second file shows that the next input is exported as well.
    EXPECT_EQ(classic.status, 0) << classic.err;
    EXPECT_EQ(ReadFileBytes(folder + "/old/a.mid"), "3\r\n");
    EXPECT_EQ(ReadWithGdal(folder + "/old/b.v2.tab").records.size(), 4u);
}

// Ctrl-C while the points are written: every export open is rolled back,
// the folders it made go, and the program ends by the signal.
TEST(Cli, RollsBackOnInterruption) {
    const std::string folder = Folder("interrupt");
    std::string csv = "x,y,v,name\n";
    // Many rows keep the program writing for long enough that the signal arrives in the middle of
    // an export. With a small file the run could be over before the signal is sent.
    for (int i = 0; i < 400000; ++i) csv += "1,2," + std::to_string(i) + ",n\n";
    WriteFileBytes(folder + "/a.csv", csv);
    WriteFileBytes(folder + "/b.csv", csv);
    // The two ways of writing are interrupted separately, several typed exports at once and a
    // single one with --classic. watched is the file whose appearance tells that an export has
    // begun.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string watched;
    } cases[] = {
        {"typed, several", {"export", "a.csv", "b.csv", "--output-dir", "out"}, "out/a.mif"},
        {"classic", {"export", "a.csv", "out/a", "--classic"}, "out/a.mif"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The test needs the process id to send the signal, so the child is started here directly
        // and not through RunProgram.
        const pid_t child = fork();
        if (child == 0) {
            // _exit ends the child without running the exit handlers or flushing the buffers it
            // inherited from the test; a plain exit would run them a second time.
            if (chdir(folder.c_str()) != 0) _exit(126);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            // execv takes pointers to non-const char but does not change the strings, hence the
            // casts. The pointers refer into c.args, which stays alive, and the list has to end
            // with a null pointer.
            std::vector<char *> argv = {const_cast<char *>(POINTWRIGHT_PROGRAM)};
            for (const std::string &arg : c.args) argv.push_back(const_cast<char *>(arg.c_str()));
            argv.push_back(nullptr);
            execv(POINTWRIGHT_PROGRAM, argv.data());
            // Reached only if the program could not be started. The child then ends with a status
            // and not by a signal, so the check below fails.
            _exit(127);
        }
        // The export has begun once its pair exists.
        for (int wait = 0; wait < 20000 && !FileExists(folder + "/" + c.watched); ++wait)
            usleep(500);
        // The loop above waits at most 20000 times 500 microseconds, about ten seconds. The signal
        // is sent even if the file never appeared, so the test cannot hang on a child that merely
        // takes long to start.
        kill(child, SIGINT);
        int status = 0;
        waitpid(child, &status, 0);
        // Ending by the signal itself, not with an ordinary exit status, lets a shell or script
        // that started the program see that it was interrupted.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
        // The folder did not exist before the run, so a complete rollback removes it with
        // everything in it; a single file left over would keep it in place.
        EXPECT_FALSE(std::filesystem::exists(folder + "/out"));
    }
}

}  // namespace
}  // namespace pointwright::cli::test
