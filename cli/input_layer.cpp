/*
 * Turns one layer of a vector dataset into a stream of features ready for export: points in the
 * output system, one number or encoded text per column, and a colour. Open picks the layer, the
 * columns, the colour source and the coordinate system, and marks the columns whose width or kind
 * only the values can tell. Measure then settles those marks and the colour limit in a pass of its
 * own, by the cheapest reading that fits the input, and has to come before the first Next. Next
 * reads the features and adds to counters kept in the columns, which ValueWarnings and
 * ExtentWarning turn into messages once the reading is done.
 */
#include "cli/input_layer.h"

#include <cpl_csv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <cpl_vsi_virtual.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <limits>
#include <string_view>
#include <thread>

#include "cli/csv_lines.h"
#include "cli/failure.h"
#include "cli/gdal_messages.h"
#include "cli/report.h"
#include "cli/typing.h"

namespace pointwright::cli {
namespace {

// How people name the coordinate columns of a table of points.
constexpr std::array<const char *, 4> kXNames = {"x", "lon", "longitude", "easting"};
// The two lists are searched apart from each other, so a header with x and lat is taken as a pair
// just as x and y is.
constexpr std::array<const char *, 4> kYNames = {"y", "lat", "latitude", "northing"};

// GDALClose takes an untyped handle, so this wrapper gives the dataset pointer a deleter of the
// exact function type its unique_ptr names.
void CloseDataset(GDALDataset *dataset) { GDALClose(dataset); }

// For messages alone: a quote inside the text stays as it is. SQL identifiers go through the
// quoted lambda in ReadPassInParts, which doubles them.
std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// An empty list reads "none", so that a message still makes sense, as in "(columns: none)".
std::string Join(const std::vector<std::string> &items) {
    std::string joined;
    for (const std::string &item : items) {
        if (!joined.empty()) joined += ", ";
        joined += item;
    }
    return joined.empty() ? "none" : joined;
}

// Flattening drops the Z and M variants first, so a point with a height is named like a plain one.
std::string GeometryName(OGRwkbGeometryType type) { return OGRToOGCGeomType(wkbFlatten(type)); }

// Returns an open dataset or throws, so callers use the result without testing it for null.
std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> OpenDataset(const std::string &path,
                                                                  const CPLStringList &options) {
    // Clears what an earlier call in this thread left behind; otherwise the message below could
    // quote a failure that has nothing to do with this opening.
    TakeGdalFailure();
    GDALDataset *dataset =
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options.List());
    if (dataset) return {dataset, &CloseDataset};
    // The path is looked up only after GDAL has refused it, because GDAL also opens names that are
    // no files on disk, such as connection strings. Testing first would turn those away.
    VSIStatBufL stat;
    if (VSIStatExL(path.c_str(), &stat, VSI_STAT_EXISTS_FLAG) != 0) {
        throw BadInput(path + ": no such file or folder");
    }
    const std::string why = TakeGdalFailure();
    throw BadInput(path + ": GDAL cannot read it as a vector dataset" +
                   (why.empty() ? std::string() : " (" + why + ")"));
}

// The position in the result is the field's index in the layer. FieldIndex and ReadCsvPassByLines
// rely on that to get from a name back to a field.
std::vector<std::string> FieldNames(OGRLayer &layer) {
    std::vector<std::string> names;
    OGRFeatureDefn *defn = layer.GetLayerDefn();
    for (int i = 0; i < defn->GetFieldCount(); ++i)
        names.push_back(defn->GetFieldDefn(i)->GetNameRef());
    return names;
}

// The one column of the header whose name is among names, in any case;
// "" when none is. Two such columns make the choice the user's.
std::string FindColumn(const std::vector<std::string> &columns,
                       const std::array<const char *, 4> &names, const std::string &path) {
    std::string found;
    for (const std::string &column : columns) {
        for (const char *name : names) {
            if (!EQUAL(column.c_str(), name)) continue;
            // The names of one list differ by more than case, so a column matches at most one of
            // them and a second match means a second column. A header with both x and lon ends
            // here, since picking one could put the points in the wrong place.
            if (!found.empty()) {
                throw BadInput(path + " has more than one coordinate column (" + found + ", " +
                               column + "); name them with --x and --y");
            }
            found = column;
        }
    }
    return found;
}

// A CSV is read twice: its header alone to find the coordinate columns,
// then whole with those columns as the geometry and every other column as
// text, which the first pass types (cli/typing.h). --classic, whose columns
// are chosen before that pass, has GDAL type them by their content over
// every row (by default GDAL types them from the first megabyte only), and
// then leaves out what the host's typing keeps as text
// (InputLayer::NumbersKeptAsText). The user's open options come last and
// win.
CPLStringList CsvOpenOptions(const ExportOptions &options, OGRLayer &header,
                             const std::string &path) {
    // The header layer was opened with the user's open options, so its fields and any geometry it
    // shows already reflect them.
    const std::vector<std::string> columns = FieldNames(header);
    std::string x = options.xColumn;
    std::string y = options.yColumn;
    if (!x.empty()) {
        // In any case, as GDAL matches them; GDAL is then given the
        // header's own spelling.
        for (std::string *named : {&x, &y}) {
            // When two columns differ only in case, the first in header order is taken.
            const auto column = std::find_if(
                columns.begin(), columns.end(),
                [&](const std::string &c) { return EQUAL(c.c_str(), named->c_str()); });
            if (column == columns.end()) {
                throw BadInput(path + " has no column " + Quoted(*named) +
                               " (columns: " + Join(columns) + ")");
            }
            *named = *column;
        }
    } else {
        x = FindColumn(columns, kXNames, path);
        y = FindColumn(columns, kYNames, path);
        // The header reading may already have a geometry without a coordinate pair, for example
        // from a WKT column. Missing coordinate names are then no error.
        const bool hasGeometry = header.GetLayerDefn()->GetGeomFieldCount() > 0;
        if ((x.empty() || y.empty()) && !hasGeometry) {
            throw BadInput(path +
                           " has no coordinate columns named x/y, lon/lat, longitude/latitude "
                           "or easting/northing (columns: " +
                           Join(columns) + "); name them with --x and --y");
        }
        // A pair is used whole or not at all. If only lat was found, it is dropped too, and the
        // geometry GDAL already sees stands; the empty names also keep the two POSSIBLE_NAMES
        // options from being set below.
        if (x.empty() || y.empty()) x = y = std::string();
    }
    CPLStringList open;
    if (options.classic) {
        open.SetNameValue("AUTODETECT_TYPE", "YES");
        // 0 takes the size limit off, so a value in the last row still has a say in its column's
        // type.
        open.SetNameValue("AUTODETECT_SIZE_LIMIT", "0");
    } else {
        open.SetNameValue("AUTODETECT_TYPE", "NO");
    }
    // The coordinates are the points; they are not repeated as values.
    open.SetNameValue("KEEP_GEOM_COLUMNS", "NO");
    if (!x.empty()) {
        open.SetNameValue("X_POSSIBLE_NAMES", x.c_str());
        open.SetNameValue("Y_POSSIBLE_NAMES", y.c_str());
    }
    // Splits at the first "=", so the value may itself contain one. SetNameValue replaces an entry
    // of the same name, which is how the user's choice overrides the ones set above; it has to
    // stay the last step.
    for (const std::string &option : options.openOptions) {
        const std::size_t equals = option.find('=');
        open.SetNameValue(option.substr(0, equals).c_str(), option.c_str() + equals + 1);
    }
    return open;
}

// Whether the host types a CSV's columns itself: not when the user handed
// typing to GDAL (-oo AUTODETECT_TYPE=...) or a .csvt beside the file
// declares the kinds.
bool HostTypesCsv(const ExportOptions &options, const std::string &path) {
    // Any value counts, even AUTODETECT_TYPE=NO: naming the option at all hands typing over. 16 is
    // the length of the name with its "=".
    for (const std::string &option : options.openOptions) {
        if (EQUALN(option.c_str(), "AUTODETECT_TYPE=", 16)) return false;
    }
    VSIStatBufL stat;
    // For points.csv this looks for points.csvt. A stat that fails means there is no such file,
    // and the host does the typing.
    const std::string sidecar = CPLResetExtension(path.c_str(), "csvt");
    return VSIStatExL(sidecar.c_str(), &stat, VSI_STAT_EXISTS_FLAG) != 0;
}

// The layer returned belongs to the dataset and lives as long as it does. Without a name the
// dataset must hold exactly one layer; with several, the user has to choose, and the message lists
// them.
OGRLayer &ChooseLayer(GDALDataset &dataset, const std::string &name, const std::string &path) {
    std::vector<std::string> names;
    for (int i = 0; i < dataset.GetLayerCount(); ++i) {
        names.push_back(dataset.GetLayer(i)->GetName());
    }
    if (!name.empty()) {
        if (OGRLayer *layer = dataset.GetLayerByName(name.c_str())) return *layer;
        throw BadInput(path + " has no layer " + Quoted(name) + " (layers: " + Join(names) + ")");
    }
    if (names.empty()) throw BadInput(path + " holds no vector layer");
    if (names.size() > 1) {
        throw BadInput(path + " has " + std::to_string(names.size()) +
                       " layers; choose one with --layer: " + Join(names));
    }
    return *dataset.GetLayer(0);
}

bool IsNumeric(const OGRFieldDefn &field) {
    switch (field.GetType()) {
        case OFTInteger:
            // GDAL stores booleans as integers with a subtype. They are flags rather than
            // quantities, and TypedColumn makes them logical columns, so they do not count as
            // numbers here.
            return field.GetSubType() != OFSTBoolean;
        case OFTInteger64:
        case OFTReal:
            return true;
        default:
            return false;
    }
}

std::string TypeName(const OGRFieldDefn &field) {
    // The subtype says more when there is one: a flag is reported as Boolean, not as Integer,
    // which would read oddly in a message saying that the field is not numeric.
    if (field.GetSubType() != OFSTNone) {
        return OGRFieldDefn::GetFieldSubTypeName(field.GetSubType());
    }
    return OGRFieldDefn::GetFieldTypeName(field.GetType());
}

// The widest char column a MapInfo table holds.
constexpr std::int32_t kMaxWidth = 254;

// Whether a field has a column kind: not binary, not a list.
bool Exportable(const OGRFieldDefn &field) {
    // Keep this list in step with TypedColumn: its default branch takes whatever it does not name
    // as a real number, which holds only because other types are turned away here.
    switch (field.GetType()) {
        case OFTString:
        case OFTInteger:
        case OFTInteger64:
        case OFTReal:
        case OFTDate:
        case OFTDateTime:
        case OFTTime:
            return true;
        default:
            return false;
    }
}

// The field itself is not looked at, since numeric fields of all types are treated alike. The
// source kNumber sends the column to Number in Next, whose default branch reads the value as a
// double.
OutputColumn ClassicColumn(const OGRFieldDefn &) {
    OutputColumn column;
    column.source = Source::kNumber;
    return column;
}

// Whether a feature of layer can have a style, and with it a colour of its
// own. These drivers give a feature a style only from a field named
// OGR_STYLE, as GDAL reads one in any layer; every other driver may set
// styles itself (MapInfo, KML, DXF, ...).
bool CarriesStyles(GDALDataset &dataset, OGRLayer &layer) {
    static constexpr std::string_view kWithoutStyles[] = {
        "CSV", "ESRI Shapefile", "GeoJSON", "GeoJSONSeq", "GPKG", "FlatGeobuf", "Parquet", "Arrow",
    };
    // A dataset without a driver gives "", which is not in the list, so it counts as carrying
    // styles. A wrong yes costs a colour pass; a wrong no would leave the colours uncounted in
    // Measure and the limit unchecked.
    const char *driver = dataset.GetDriver() ? dataset.GetDriver()->GetDescription() : "";
    if (std::find(std::begin(kWithoutStyles), std::end(kWithoutStyles), driver) ==
        std::end(kWithoutStyles)) {
        return true;
    }
    return layer.GetLayerDefn()->GetFieldIndex("OGR_STYLE") >= 0;
}

// Each field with the kind it has; what a column cannot hold as it is
// (dates with times, times) becomes text.
OutputColumn TypedColumn(const OGRFieldDefn &field) {
    OutputColumn column;
    switch (field.GetType()) {
        case OFTString:
            column.source = Source::kText;
            column.kind = PW_COLUMN_CHAR;
            // A declared width of 20 is used as it is and one of 300 becomes 254. Width 0 means
            // that GDAL knows no limit, so the column is marked for Measure to find its longest
            // value.
            column.width = std::min(field.GetWidth(), kMaxWidth);
            column.measured = field.GetWidth() <= 0;
            break;
        case OFTInteger:
            column.source = field.GetSubType() == OFSTBoolean ? Source::kBoolean : Source::kInteger;
            column.kind = field.GetSubType() == OFSTBoolean ? PW_COLUMN_LOGICAL : PW_COLUMN_INTEGER;
            break;
        case OFTInteger64:
            // Integer when every value fits in 32 bits, which only the
            // values tell.
            column.source = Source::kInteger64;
            column.kind = PW_COLUMN_INTEGER;
            column.measured = true;
            break;
        case OFTDate:
            column.source = Source::kDate;
            column.kind = PW_COLUMN_DATE;
            break;
        // The text's length depends on the values: 2024-01-31T08:30:00 takes 19 bytes, and with
        // .250 and +08:00 it takes 29. That is why the width is measured.
        case OFTDateTime:
        case OFTTime:
            column.source = field.GetType() == OFTTime ? Source::kTime : Source::kDateTime;
            column.kind = PW_COLUMN_CHAR;
            column.measured = true;
            break;
        default:
            // Only OFTReal gets here, as Exportable has already turned away lists and binary
            // fields.
            column.source = Source::kReal;
            column.kind = PW_COLUMN_FLOAT;
            break;
    }
    return column;
}

// A column of the kind --type chose: char takes the field's text (a date
// and time's in ISO 8601), any other kind reads that text as its values,
// each checked by the first pass.
OutputColumn ChosenColumn(const OGRFieldDefn &field, const FieldType &chosen) {
    OutputColumn column;
    column.kind = chosen.type.kind;
    column.measured = true;
    // Besides being quoted in messages, a non-empty chosenBy tells Open not to let the values
    // choose the kind of this column.
    column.chosenBy = "--type " + chosen.field + "=" + chosen.spelled;
    if (chosen.type.kind != PW_COLUMN_CHAR) {
        column.source = Source::kParsed;
        return column;
    }
    column.source = field.GetType() == OFTDateTime ? Source::kDateTime
                    : field.GetType() == OFTTime   ? Source::kTime
                                                   : Source::kText;
    column.width = chosen.type.width;
    // char(20) is a promise: a longer value stops the run in the first pass. A plain char has
    // width 0 here and gets the width of its longest value from Measure.
    column.fixedWidth = chosen.type.width > 0;
    return column;
}

// ISO 8601: 2024-01-31T08:30:00, with milliseconds when there are any and
// the zone when the value has one (Z, +08:00); a time alone is 08:30:00.
std::string IsoText(OGRFeature &feature, int field, bool timeOnly) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
    float second = 0;
    // Fields a value does not carry keep the zeros set above, so a time alone simply leaves its
    // date parts unused.
    feature.GetFieldAsDateTime(field, &year, &month, &day, &hour, &minute, &second, &zone);
    char text[64];
    int length = 0;
    if (!timeOnly) {
        length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT", year, month, day);
    }
    // To the nearest millisecond, but never up to second 60, which no
    // reader takes: 59.9996 is 59.999.
    const int millis = std::min(static_cast<int>(std::lround(second * 1000.0f)), 59999);
    // 30 seconds give 30000 and are written as "30"; 12.5 seconds give 12500 and are written as
    // "12.500".
    if (millis % 1000 == 0) {
        length += std::snprintf(text + length, sizeof text - length, "%02d:%02d:%02d", hour, minute,
                                millis / 1000);
    } else {
        length += std::snprintf(text + length, sizeof text - length, "%02d:%02d:%02d.%03d", hour,
                                minute, millis / 1000, millis % 1000);
    }
    // 0 is an unknown zone, 1 local time, 100 UTC and 100 +- n a zone n
    // quarter hours off it.
    if (zone == 100) {
        // Zones 0 and 1 match neither branch and add nothing, so a time with no known offset does
        // not claim one.
        std::snprintf(text + length, sizeof text - length, "Z");
    } else if (zone > 1) {
        // Zone 132 is 32 quarter hours, 480 minutes, hence +08:00. Zone 86 gives -210 minutes; the
        // sign is written once and both parts come from the absolute value, hence -03:30.
        const int offset = (zone - 100) * 15;
        std::snprintf(text + length, sizeof text - length, "%c%02d:%02d", offset < 0 ? '-' : '+',
                      std::abs(offset) / 60, std::abs(offset) % 60);
    }
    return text;
}

// Works on the encoded bytes. Without the cast, a byte such as 0xE9 would be negative where char
// is signed and would pass for one below 0x20.
bool HasControlByte(const std::string &text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The field spelt name; else the one field of that name without regard to
// case. A layer may hold fields that differ only in case (a GeoJSON's Name
// and name), and then only the exact spelling tells which is meant.
int FieldIndex(OGRLayer &layer, const std::string &name, const std::string &path) {
    // Returns a valid index or throws. The loop runs to the end before a match that differs in
    // case is accepted, since an exact spelling may still follow.
    const std::vector<std::string> names = FieldNames(layer);
    std::vector<int> alike;
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        if (names[i] == name) return i;
        if (EQUAL(names[i].c_str(), name.c_str())) alike.push_back(i);
    }
    if (alike.size() == 1) return alike[0];
    const std::string where = " in layer " + Quoted(layer.GetName()) + " of " + path;
    if (alike.empty())
        throw BadInput("no field " + Quoted(name) + where + " (fields: " + Join(names) + ")");
    std::vector<std::string> candidates;
    for (const int i : alike) candidates.push_back(Quoted(names[i]));
    throw BadInput("no field " + Quoted(name) + where + ", and " +
                   std::to_string(candidates.size()) +
                   " without regard to case: " + Join(candidates) + "; give one as it is spelt");
}

// Why a feature's geometry is not a point or a run of points; "" when it
// is one.
std::string GeometryProblem(const OGRGeometry *geometry) {
    // The result is written to follow "feature 12 " in a message. Next and ReadPass both decide by
    // this function which features are skipped, so the colours counted are those of the features
    // written.
    if (!geometry) return "has no geometry";
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type != wkbPoint && type != wkbMultiPoint) {
        return "is a " + GeometryName(type) + ", not a point";
    }
    if (geometry->IsEmpty()) return "is an empty " + GeometryName(type);
    if (type == wkbMultiPoint) {
        for (const OGRPoint *point : *geometry->toMultiPoint()) {
            // An empty member has no coordinates to write, so the whole feature is refused rather
            // than one of its points being quietly lost.
            if (point->IsEmpty()) return "is a MULTIPOINT with an empty member";
        }
    }
    return {};
}

}  // namespace

// A unique_ptr whose deleter is a function pointer has no default constructor, so the deleter is
// given here even though there is no dataset yet.
InputLayer::InputLayer() : dataset_(nullptr, &CloseDataset) {}
// Moving hands over ownership of the dataset but leaves the dataset itself where it is, so layer_
// still points at a live layer in the new object.
InputLayer::InputLayer(InputLayer &&) noexcept = default;
InputLayer &InputLayer::operator=(InputLayer &&) noexcept = default;
InputLayer::~InputLayer() = default;

// A CSV is opened twice, first for its header and then with its coordinate columns as points;
// other formats are opened once. From then on the steps are shared: layer, geometry check,
// colours, charset, columns, coordinate system. Bad input throws; what the user should merely know
// is added to warnings.
InputLayer InputLayer::Open(const ExportOptions &options, const std::string &path,
                            std::vector<std::string> &warnings) {
    // The initialisation of a local static runs once even when several threads open inputs at the
    // same moment, so the drivers are registered a single time and before any use.
    static const bool registered = (GDALAllRegister(), true);
    (void)registered;

    InputLayer input;
    input.path_ = path;
    input.skipNonPoints_ = options.skipNonPoints;
    // Kept in the object because ReadPassInParts opens the same input again, on further
    // connections, and has to open it the same way.
    for (const std::string &option : options.openOptions)
        input.openOptions_.AddString(option.c_str());
    input.dataset_ = OpenDataset(path, input.openOptions_);
    const bool csv = EQUAL(input.DriverName().c_str(), "CSV");
    const bool hostTypes = csv && HostTypesCsv(options, path);
    const bool typeText = hostTypes && !options.classic;
    // Only with host typing and no open options of the user can the other readings of a CSV, by
    // lines or as plain fields, be expected to see the same values as this dataset.
    input.plainCsv_ = hostTypes && options.openOptions.empty();
    CPLStringList open;
    std::optional<std::vector<KindFinder>> classicKinds;
    if (csv) {
        OGRLayer *header = input.dataset_->GetLayer(0);
        if (!header) throw BadInput(path + " holds no vector layer");
        open = CsvOpenOptions(options, *header, path);
        // Read back from the finished list and not from the column search, so that a user's own
        // X_POSSIBLE_NAMES is what gets recorded. Both are "" when the points come from elsewhere.
        input.csvX_ = CSLFetchNameValueDef(open.List(), "X_POSSIBLE_NAMES", "");
        input.csvY_ = CSLFetchNameValueDef(open.List(), "Y_POSSIBLE_NAMES", "");
        // The fields GDAL gives the CSV read with its coordinates as points.
        std::vector<std::string> fields = FieldNames(*header);
        // The second opening does not repeat the coordinates as fields. A header id,x,y,name thus
        // leaves id and name.
        for (const std::string *coordinate : {&input.csvX_, &input.csvY_}) {
            const auto at = std::find(fields.begin(), fields.end(), *coordinate);
            if (at != fields.end()) fields.erase(at);
        }
        // Closes the header reading; the header pointer is dead from here on.
        input.dataset_.reset();
        // The quiet object is made inside the lambda because it silences the calling thread alone,
        // and the lambda may run on another thread than this one.
        auto openTyped = [&] {
            const QuietGdalWarnings quiet;
            return OpenDataset(path, open);
        };
        if (options.classic && hostTypes && input.plainCsv_) {
            // --classic's reading of the CSV as text (NumbersKeptAsText)
            // goes on while GDAL types the CSV at open, a reading as long.
            auto typing = std::async(std::launch::async, openTyped);
            // Runs on this thread while the opening runs on the other, so it uses only the path
            // and the coordinate names, as neither dataset_ nor layer_ is set yet. Should it
            // throw, the future's destructor waits for the opening, which still refers to locals
            // of this function.
            classicKinds = input.TypeCsvLines(fields);
            // get() also rethrows, on this thread, the failure of an opening that went wrong.
            input.dataset_ = typing.get();
            // The kinds are matched to fields by position. If GDAL's fields are not the ones
            // expected, the kinds are thrown away and NumbersKeptAsText reads the CSV again.
            if (FieldNames(*input.dataset_->GetLayer(0)) != fields) classicKinds.reset();
        } else {
            input.dataset_ = openTyped();
        }
    } else if (!options.xColumn.empty()) {
        throw BadInput("--x and --y name the coordinate columns of a CSV; GDAL reads " + path +
                       " with its " + input.DriverName() +
                       " driver, whose features carry their own geometry");
    }
    OGRLayer &layer = ChooseLayer(*input.dataset_, options.layer, path);
    input.layer_ = &layer;
    const std::string layerName = Quoted(layer.GetName());
    OGRFeatureDefn *defn = layer.GetLayerDefn();

    if (defn->GetGeomFieldCount() == 0) {
        throw BadInput("layer " + layerName + " of " + path + " has no geometry");
    }
    // An early refusal for a layer that declares lines or polygons, say. Unknown types and
    // collections may still hold points, so they go through and Next judges each feature.
    const OGRwkbGeometryType declared = wkbFlatten(layer.GetGeomType());
    if (declared != wkbPoint && declared != wkbMultiPoint && declared != wkbUnknown &&
        declared != wkbGeometryCollection && !options.skipNonPoints) {
        throw BadInput("layer " + layerName + " of " + path + " holds " + GeometryName(declared) +
                       " geometries, not points (--skip-non-points skips what is not a point)");
    }

    if (!options.color.empty()) {
        input.fixedColor_ = ParseColor(options.color);
        if (!input.fixedColor_) {
            throw BadInput("--color " + Quoted(options.color) +
                           " is not a colour: give #RRGGBB, R,G,B or an integer 0xRRGGBB");
        }
    }
    if (!options.colorField.empty()) {
        // The index also keeps this field out of the default columns below; it is exported as a
        // value only when --fields names it.
        input.colorField_ = FieldIndex(layer, options.colorField, path);
        input.colorFieldName_ = defn->GetFieldDefn(input.colorField_)->GetNameRef();
    }
    input.styleColors_ = CarriesStyles(*input.dataset_, layer);

    const mapinfo::Charset *charset = options.charset.empty()
                                          ? &mapinfo::DefaultCharset()
                                          : mapinfo::FindCharset(options.charset);
    if (!charset)
        throw BadInput("--charset " + Quoted(options.charset) +
                       " is not a charset the library takes");
    try {
        // A charset may be known to the library and still have no converter here. The plain error
        // becomes a Failure, so that the run ends with the status for bad input.
        input.encoder_ = std::make_unique<TextEncoder>(*charset);
    } catch (const std::runtime_error &error) {
        throw BadInput(error.what());
    }
    // --classic: the numbers of a CSV that the host's typing keeps as text,
    // with its reason.
    std::vector<std::optional<std::string>> asText(defn->GetFieldCount());
    if (options.classic && hostTypes) {
        std::vector<int> numbers;
        if (options.fieldsGiven) {
            // Only fields that may be exported are looked at, so that the extra reading of the CSV
            // is not made for columns nobody asked for.
            for (const std::string &name : options.fields)
                numbers.push_back(FieldIndex(layer, name, path));
        } else {
            for (int i = 0; i < defn->GetFieldCount(); ++i) {
                if (i != input.colorField_) numbers.push_back(i);
            }
        }
        std::erase_if(numbers, [&](int i) { return !IsNumeric(*defn->GetFieldDefn(i)); });
        // Needs encoder_, which the fallback reading in NumbersKeptAsText uses, so it has to come
        // after the encoder is made.
        asText = input.NumbersKeptAsText(numbers, open, std::move(classicKinds));
    }
    // What counts as a number under --classic: a numeric type in GDAL's eyes that the host's rules
    // did not turn back into text. Outside --classic asText stays unset throughout.
    auto numeric = [&](int index) {
        return IsNumeric(*defn->GetFieldDefn(index)) && !asText[index];
    };
    auto typeName = [&](int index) {
        return asText[index] ? std::string("String") : TypeName(*defn->GetFieldDefn(index));
    };

    // Field indices in the order of the output columns: that of --fields when given, otherwise
    // that of the layer.
    std::vector<int> chosen;
    if (options.fieldsGiven) {
        for (const std::string &name : options.fields) {
            const int index = FieldIndex(layer, name, path);
            const OGRFieldDefn &field = *defn->GetFieldDefn(index);
            if (options.classic && !numeric(index)) {
                // An empty reason means text by nature, which needs no explanation. A non-empty
                // one is the typing rule's own warning and goes in brackets.
                throw BadInput(
                    "field " + Quoted(name) + " of layer " + layerName + " is " + typeName(index) +
                    ", not numeric (integer or real); --classic exports numbers only" +
                    (asText[index] && !asText[index]->empty() ? " (" + *asText[index] + ")"
                                                              : std::string()));
            }
            if (!options.classic && !Exportable(field)) {
                throw BadInput("field " + Quoted(name) + " of layer " + layerName + " is " +
                               TypeName(field) + ", which no MapInfo column can hold");
            }
            chosen.push_back(index);
        }
    } else {
        std::vector<std::string> left;
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            // Its values are already used as colours, so by default they are not repeated as a
            // column.
            if (i == input.colorField_) continue;
            const OGRFieldDefn &field = *defn->GetFieldDefn(i);
            if (asText[i] && !asText[i]->empty()) warnings.push_back(*asText[i]);
            if (options.classic ? numeric(i) : Exportable(field)) {
                chosen.push_back(i);
            } else {
                left.push_back(Quoted(field.GetNameRef()) + " (" + typeName(i) + ")");
            }
        }
        if (!left.empty()) {
            warnings.push_back(std::string(options.classic
                                               ? "--classic exports numeric fields only"
                                               : "lists and binary values have no MapInfo column") +
                               "; not exported: " + Join(left));
        }
    }
    // The kinds chosen with --type, by field.
    std::vector<const FieldType *> chosenTypes(defn->GetFieldCount());
    // The pointers refer to elements of options.types and are used only within this function. When
    // two entries name one field, the later one holds.
    for (const FieldType &type : options.types) {
        const int index = FieldIndex(layer, type.field, path);
        if (std::find(chosen.begin(), chosen.end(), index) == chosen.end()) {
            throw BadInput("--type names field " + Quoted(type.field) + ", which is not exported" +
                           (options.fieldsGiven ? " (--fields leaves it out)" : ""));
        }
        chosenTypes[index] = &type;
    }
    for (const int index : chosen) {
        const OGRFieldDefn &field = *defn->GetFieldDefn(index);
        OutputColumn column = options.classic      ? ClassicColumn(field)
                              : chosenTypes[index] ? ChosenColumn(field, *chosenTypes[index])
                                                   : TypedColumn(field);
        // The first pass chooses the kind of a CSV's text and of 64-bit
        // integers from their values.
        column.typing =
            column.chosenBy.empty() && !options.classic &&
            ((typeText && field.GetType() == OFTString) || field.GetType() == OFTInteger64);
        // A column whose kind is open is also measured, since it may turn out to be text and then
        // needs a width.
        column.measured = column.measured || column.typing;
        column.field = index;
        column.fieldName = field.GetNameRef();
        // Collects the characters of names here and of values in Text, so that ValueWarnings can
        // suggest a charset that has all of them.
        input.characters_.Add(column.fieldName);
        EncodedText recoded = input.encoder_->Convert(column.fieldName);
        if (!recoded.lost.empty()) {
            input.lostCharacters_ = true;
            warnings.push_back("field " + Quoted(column.fieldName) + ": " + Describe(*charset) +
                               " has no " + Quoted(recoded.lost) +
                               "; each such character is written as \"_\"");
        }
        // The bytes are moved out last, after the lost characters have been reported from the same
        // result.
        column.name = std::move(recoded.bytes);
        // In a multi-byte charset a value can take more bytes than its declared width in
        // characters. The declared width becomes a floor and the values are measured: width 10
        // with a longest value of 20 bytes ends up as 20 in Measure.
        if (column.source == Source::kText && !column.measured &&
            charset->rule != mapinfo::ByteRule::kSingle) {
            column.declaredWidth = column.width;
            column.measured = true;
        }
        input.columns_.push_back(std::move(column));
    }

    const OGRSpatialReference *layerSrs = layer.GetSpatialRef();
    // Nothing says what the coordinates are, so they are taken as degrees. ExtentWarning later
    // checks that against the points read.
    input.assumedLonLat_ = !layerSrs && options.srs.empty() && options.coordsys.empty();
    // Passed as a function because TRUE may make GDAL read the whole layer; the cost arises only
    // if ChooseOutputSystem asks. An extent GDAL cannot give comes back as an empty Extent.
    auto extent = [&layer] {
        OGREnvelope envelope;
        if (layer.GetExtent(&envelope, TRUE) != OGRERR_NONE) return Extent{};
        return Extent{envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY};
    };
    if (options.classic) {
        // The four classic entry points declare WGS 84 longitude/latitude.
        ExportOptions lonLat = options;
        // With neither --srs nor a system of the layer there is nothing to transform from, so no
        // target is named.
        lonLat.targetSrs = options.srs.empty() && !layerSrs ? "" : "WGS84";
        input.system_ = ChooseOutputSystem(lonLat, layerSrs, extent, warnings);
        input.system_.clause.clear();
    } else {
        input.system_ = ChooseOutputSystem(options, layerSrs, extent, warnings);
    }
    // Finding the extent may have moved the layer's read position; Next has to start at the first
    // feature.
    layer.ResetReading();
    return input;
}

std::string InputLayer::DriverName() const {
    return dataset_->GetDriver() ? dataset_->GetDriver()->GetDescription() : "unknown";
}

std::string InputLayer::LayerName() const { return layer_->GetName(); }

// Features that Next marks as skipped are included, as ReadPass counts a feature before it looks
// at its geometry.
std::int64_t InputLayer::CountFeatures() {
    // The first pass, when there was one, has counted them.
    if (measuredCount_ >= 0) return measuredCount_;
    // TRUE lets GDAL count by reading when the format has no count at hand. That moves the read
    // position, hence the reset; without it Next could start at the end.
    const std::int64_t count = layer_->GetFeatureCount(TRUE);
    layer_->ResetReading();
    return count;
}

// The order of precedence is the --color value, the colour field, the feature's style, then black.
// ReadPass counts through this same function, also on several threads at once, so it must go on
// changing nothing in the object.
Rgb InputLayer::FeatureColor(OGRFeature &feature) const {
    if (fixedColor_) return *fixedColor_;
    if (colorField_ >= 0 && feature.IsFieldSetAndNotNull(colorField_)) {
        const OGRFieldType type = feature.GetFieldDefnRef(colorField_)->GetType();
        std::optional<Rgb> color;
        std::string text;
        if (type == OFTInteger || type == OFTInteger64) {
            const GIntBig value = feature.GetFieldAsInteger64(colorField_);
            text = std::to_string(value);
            // 16711680 is 0xFF0000, pure red. A number out of range leaves color unset while text
            // holds its digits, so it ends in the error below instead of falling back to the
            // style.
            if (value >= 0 && value <= 0xFFFFFF) color = static_cast<Rgb>(value);
        } else {
            text = feature.GetFieldAsString(colorField_);
            // A field of blanks counts as no colour given, like a null, and falls through to the
            // style.
            if (text.find_first_not_of(" \t") == std::string::npos) text.clear();
            color = ParseColor(text);
        }
        if (color) return *color;
        if (!text.empty()) {
            throw BadInput("feature " + std::to_string(feature.GetFID()) + ": colour " +
                           Quoted(text) + " in field " + Quoted(colorFieldName_) +
                           " is not #RRGGBB, R,G,B or an integer 0xRRGGBB");
        }
    }
    return StyleColor(feature, layer_->GetStyleTable()).value_or(0x000000);
}

// Returns false at the end of the layer. A skipped feature still returns true, with its fid set
// and no points; its numbers, texts and colour are then left over from an earlier call, so the
// caller has to test skipped first.
bool InputLayer::Next(InputFeature &out) {
    TakeGdalFailure();
    const OGRFeatureUniquePtr feature(layer_->GetNextFeature());
    // GetNextFeature returns null both at the end and after a read error. Only the failure text,
    // cleared just before, tells a complete reading from a broken one.
    if (!feature) {
        const std::string why = TakeGdalFailure();
        if (!why.empty()) throw BadInput("reading " + path_ + " failed: " + why);
        return false;
    }
    out.fid = feature->GetFID();
    out.points.clear();
    const OGRGeometry *geometry = feature->GetGeometryRef();
    const std::string problem = GeometryProblem(geometry);
    out.skipped = !problem.empty();
    if (out.skipped) {
        if (skipNonPoints_) return true;
        throw BadInput("feature " + std::to_string(out.fid) + " " + problem +
                       " (--skip-non-points skips what is not a point)");
    }

    // Runs for each point of the feature. The checks go from transformation to finiteness to
    // bounds, and a point that fails any of them stops the run.
    auto add = [&](const OGRPoint &point) {
        double x = point.getX();
        double y = point.getY();
        if (system_.transform) {
            TakeGdalFailure();
            if (!system_.transform->Transform(1, &x, &y)) {
                const std::string why = TakeGdalFailure();
                throw BadInput("feature " + std::to_string(out.fid) + ": (" +
                               std::to_string(point.getX()) + ", " + std::to_string(point.getY()) +
                               ") of " + system_.sourceName + " has no place in " +
                               system_.targetName +
                               (why.empty() ? std::string() : " (" + why + ")"));
            }
        }
        // Has to come before the bounds: every comparison with NaN is false, so a NaN would pass
        // as lying inside them.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            throw BadInput("feature " + std::to_string(out.fid) +
                           " has a coordinate that is not a finite number");
        }
        if (const auto &bounds = system_.bounds; bounds && (x < bounds->xmin || x > bounds->xmax ||
                                                            y < bounds->ymin || y > bounds->ymax)) {
            char text[256];
            std::snprintf(text, sizeof text,
                          ": (%.15g, %.15g) lies outside the bounds the table declares, (%.15g, "
                          "%.15g) (%.15g, %.15g)",
                          x, y, bounds->xmin, bounds->ymin, bounds->xmax, bounds->ymax);
            throw BadInput("feature " + std::to_string(out.fid) + text);
        }
        // Kept in the input's own units for ExtentWarning, which concerns only inputs that declare
        // no system and are written unchanged. The first point sets all four limits, as their
        // starting values mean nothing.
        if (!system_.transform) {
            minX_ = sawPoint_ ? std::min(minX_, x) : x;
            maxX_ = sawPoint_ ? std::max(maxX_, x) : x;
            minY_ = sawPoint_ ? std::min(minY_, y) : y;
            maxY_ = sawPoint_ ? std::max(maxY_, y) : y;
            sawPoint_ = true;
        }
        out.points.push_back({x, y});
    };
    if (wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
        add(*geometry->toPoint());
    } else {
        for (const OGRPoint *point : *geometry->toMultiPoint()) add(*point);
    }

    // Both lists run parallel to columns_. A column fills the one slot its kind uses and the other
    // is not written, so the caller has to go by the kind.
    out.numbers.resize(columns_.size());
    out.texts.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        OutputColumn &column = columns_[i];
        // The test for kNumber sends the columns of --classic to Number whatever their kind says.
        if (column.kind == PW_COLUMN_CHAR && column.source != Source::kNumber) {
            Text(*feature, column, out.texts[i]);
            const auto length = static_cast<std::int32_t>(out.texts[i].size());
            // The text is passed on whole. Only the number of values longer than the column is
            // kept, for ValueWarnings; the comparison adds 0 or 1.
            column.cut += length > column.width;
            column.controls += HasControlByte(out.texts[i]);
        } else {
            out.numbers[i] = Number(*feature, column);
        }
    }
    out.color = FeatureColor(*feature);
    // at() depends on Measure having counted each colour that can turn up here, which is why both
    // sides use FeatureColor and the same rule for skipped features.
    if (!replacement_.empty()) out.color = replacement_.at(out.color);
    return true;
}

void InputLayer::Text(OGRFeature &feature, OutputColumn &column, std::string &out) {
    out.clear();
    // A null and an empty text come out alike, as "".
    if (!feature.IsFieldSetAndNotNull(column.field)) return;
    if (column.source == Source::kDateTime || column.source == Source::kTime) {
        // ISO text is plain ASCII, so it needs neither the encoder nor the record of characters.
        out = IsoText(feature, column.field, column.source == Source::kTime);
        return;
    }
    const char *text = feature.GetFieldAsString(column.field);
    characters_.Add(text);
    encoder_->Convert(text, recoded_);
    // Swapping instead of copying hands the old buffer back to recoded_, so the two buffers are
    // reused from value to value.
    out.swap(recoded_.bytes);
    if (!recoded_.lost.empty()) {
        lostCharacters_ = true;
        if (column.unrepresentable++ == 0) column.unrepresentableExample = recoded_.lost;
    }
}

// Leaves the layer object alone but counts nulls and bad dates in the column it is given.
double InputLayer::Number(OGRFeature &feature, OutputColumn &column) const {
    const int field = column.field;
    // NaN stands for null in each numeric kind. Only integers and logicals are counted, because
    // those are the nulls that ValueWarnings reports as changed in the output.
    auto null = [&column] {
        column.nullIntegers += column.kind == PW_COLUMN_INTEGER;
        column.nullLogicals += column.kind == PW_COLUMN_LOGICAL;
        return std::numeric_limits<double>::quiet_NaN();
    };
    if (!feature.IsFieldSetAndNotNull(field)) return null();
    switch (column.source) {
        case Source::kParsed: {
            const char *text = feature.GetFieldAsString(field);
            // A short cut for texts of simple form; whatever it does not take goes through the
            // full reading below.
            if (double plain = 0; PlainValue(column.kind, text, plain)) return plain;
            const Reading value = Read(text);
            // Text that reads as empty is a null, as in the first pass, where it must not count
            // against the column's kind.
            if (value.form == Reading::Form::kEmpty) return null();
            // The first pass saw every value hold; a file changed since
            // may not.
            if (const auto why = CannotHold(column.kind, value)) {
                throw BadInput("feature " + std::to_string(feature.GetFID()) + ": " + Quoted(text) +
                               " in field " + Quoted(column.fieldName) + " " + *why);
            }
            return ValueOf(column.kind, value);
        }
        case Source::kInteger:
            return feature.GetFieldAsInteger(field);
        case Source::kInteger64:
            // Exact for integers up to 2^53 in size. A column that Measure made text does not get
            // here, as its source is then kText.
            return static_cast<double>(feature.GetFieldAsInteger64(field));
        case Source::kBoolean:
            return feature.GetFieldAsInteger(field) != 0;
        case Source::kDate: {
            int year = 0, month = 0, day = 0;
            // GetFieldAsDateTime has one form with int seconds and one with float seconds; the
            // cast picks one, where a bare nullptr would be ambiguous.
            feature.GetFieldAsDateTime(field, &year, &month, &day, nullptr, nullptr,
                                       static_cast<float *>(nullptr), nullptr);
            if (!IsCalendarDate(year, month, day)) {
                ++column.badDates;
                return std::numeric_limits<double>::quiet_NaN();
            }
            // A date travels as the number YYYYMMDD: 2024-01-31 becomes 20240131.
            return year * 10000.0 + month * 100 + day;
        }
        default:
            return feature.GetFieldAsDouble(field);
    }
}

// A value the kind chosen with --type cannot hold.
struct BadValue {
    // Lets Measure find the earliest bad value across all columns, each of which keeps only its
    // own first one.
    std::int64_t fid = 0;
    std::string text;
    std::string why;
};

// What a reading of the layer, or of a part of it, found.
struct InputLayer::PassFindings {
    // Per measured column: the longest text in bytes, the kind its values
    // allow, the first value its chosen kind cannot hold, and the numbers a
    // chosen float column rounds.
    std::vector<std::int32_t> longest;
    std::vector<KindFinder> kinds;
    std::vector<std::optional<BadValue>> bad;
    std::vector<std::int64_t> rounded;
    std::vector<std::string> roundedExample;
    // Points per colour, not features: a multipoint adds as many as it has members, provided the
    // pass read its geometry.
    ColorCounts counts;
    std::int64_t count = 0;

    // longest starts at 1, so a column with nothing but nulls or empty texts still gets a width of
    // one byte.
    explicit PassFindings(std::size_t columns)
        : longest(columns, 1),
          kinds(columns),
          bad(columns),
          rounded(columns),
          roundedExample(columns) {}
    // Folds in what the next part of the layer found.
    void Add(const PassFindings &next) {
        for (std::size_t i = 0; i < longest.size(); ++i) {
            longest[i] = std::max(longest[i], next.longest[i]);
            kinds[i].Add(next.kinds[i]);
            // The earlier part wins, so parts must be added in the layer's order for the first
            // value to stay the first.
            if (!bad[i]) bad[i] = next.bad[i];
            // The example is settled before the count is added. The other way round, this part's
            // missing example would no longer be filled from the next one.
            if (rounded[i] == 0) roundedExample[i] = next.roundedExample[i];
            rounded[i] += next.rounded[i];
        }
        for (const auto &[rgb, points] : next.counts) counts[rgb] += points;
        count += next.count;
    }
};

// Reads a layer once and adds to found. It is const and gets its layer, encoder and findings from
// the caller, so that several threads can run it at once, each with a set of its own.
void InputLayer::ReadPass(OGRLayer &layer, const std::vector<OutputColumn *> &measured, bool colors,
                          TextEncoder &encoder, PassFindings &found) const {
    // The pass reads only what it needs: the fields it measures, the colour
    // field and the style, and the geometry only where it tells which
    // features are skipped (their colours are not written).
    std::vector<bool> needed(layer.GetLayerDefn()->GetFieldCount());
    for (const OutputColumn *column : measured) needed[column->field] = true;
    if (colorField_ >= 0) needed[colorField_] = true;
    CPLStringList ignored;
    for (std::size_t i = 0; i < needed.size(); ++i) {
        if (!needed[i]) ignored.AddString(layer.GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
    }
    // Without --skip-non-points no decision here depends on the geometry; Next checks it later.
    if (!skipNonPoints_) ignored.AddString("OGR_GEOMETRY");
    layer.SetIgnoredFields(const_cast<const char **>(ignored.List()));
    // Undone by a destructor so that it also happens when a value throws. Next reads the same
    // layer object, and would otherwise find the ignored fields missing and the read position at
    // the end.
    struct Restore {
        OGRLayer &layer;
        ~Restore() {
            layer.SetIgnoredFields(nullptr);
            layer.ResetReading();
        }
    } restore{layer};

    EncodedText text;
    layer.ResetReading();
    TakeGdalFailure();
    for (OGRFeatureUniquePtr feature(layer.GetNextFeature()); feature;
         feature.reset(layer.GetNextFeature())) {
        ++found.count;
        for (std::size_t i = 0; i < measured.size(); ++i) {
            const OutputColumn &column = *measured[i];
            // A null says nothing about width or kind.
            if (!feature->IsFieldSetAndNotNull(column.field)) continue;
            auto bad = [&](const std::string &value, std::string why) {
                if (!found.bad[i])
                    found.bad[i] = BadValue{feature->GetFID(), value, std::move(why)};
            };
            if (column.source == Source::kParsed) {
                const char *value = feature->GetFieldAsString(column.field);
                const Reading reading = Read(value);
                if (const auto why = CannotHold(column.kind, reading)) bad(value, *why);
                // AFloatRounds is tested first, so the counter moves only for a value that is
                // rounded, and comparing its old value with 0 picks the first one as the example.
                if (column.kind == PW_COLUMN_FLOAT && AFloatRounds(reading) &&
                    found.rounded[i]++ == 0) {
                    found.roundedExample[i] = value;
                }
                continue;
            }
            if (column.source == Source::kInteger64) {
                // Its kind, and its width should it be text.
                char digits[24];
                // The longest 64-bit integer, the smallest negative one, has 20 characters with
                // its sign, so 24 bytes are enough.
                const auto end = std::to_chars(digits, digits + sizeof digits,
                                               feature->GetFieldAsInteger64(column.field))
                                     .ptr;
                found.kinds[i].See(std::string_view(digits, end - digits));
                found.longest[i] =
                    std::max(found.longest[i], static_cast<std::int32_t>(end - digits));
                continue;
            }
            const char *value = nullptr;
            if (column.source != Source::kDateTime && column.source != Source::kTime) {
                value = feature->GetFieldAsString(column.field);
                if (column.typing) found.kinds[i].See(value);
            }
            // Converting is spared where it can change nothing. Once a text exceeds 254 bytes the
            // width is settled at the maximum; a column of fixed width goes on until its first
            // value that does not fit.
            if (found.longest[i] <= kMaxWidth || (column.fixedWidth && !found.bad[i])) {
                if (value) {
                    encoder.Convert(value, text);
                } else {
                    text.bytes = IsoText(*feature, column.field, column.source == Source::kTime);
                }
                // Capped at 255, which is enough to say "more than 254" and keeps a huge text from
                // overflowing the 32-bit length.
                found.longest[i] = std::max(
                    found.longest[i],
                    static_cast<std::int32_t>(std::min<std::size_t>(text.bytes.size(), 255)));
                if (column.fixedWidth &&
                    static_cast<std::int32_t>(text.bytes.size()) > column.width) {
                    bad(value ? value : text.bytes, "takes " + std::to_string(text.bytes.size()) +
                                                        " bytes in " + Describe(encoder.Charset()) +
                                                        ", more than char(" +
                                                        std::to_string(column.width) + ") holds");
                }
            }
        }
        // Next returns before it takes a skipped feature's colour, so that colour must not use up
        // the limit here, nor stop the run if it is malformed.
        if (colors && !(skipNonPoints_ && !GeometryProblem(feature->GetGeometryRef()).empty())) {
            const OGRGeometry *geometry = feature->GetGeometryRef();
            // If the geometry was ignored it is null here and the feature counts as one point.
            // That affects the weight of a colour, not the number of distinct colours.
            const bool multi = geometry && wkbFlatten(geometry->getGeometryType()) == wkbMultiPoint;
            found.counts[FeatureColor(*feature)] +=
                multi ? geometry->toMultiPoint()->getNumGeometries() : 1;
        }
    }
    // As in Next, the loop also ends on a read error, and findings from part of a layer must not
    // pass for the whole.
    const std::string why = TakeGdalFailure();
    if (!why.empty()) throw BadInput("reading " + path_ + " failed: " + why);
}

// A GeoPackage of many features is read in parts at once, each by FID
// range on a connection of its own; nothing when the layer is not one, or
// too small to gain.
std::optional<InputLayer::PassFindings> InputLayer::ReadPassInParts(
    const std::vector<OutputColumn *> &measured, bool colors) const {
    // hardware_concurrency may return 0 when it does not know; parts is then 0 and the layer is
    // read whole.
    const unsigned parts = std::min(4u, std::thread::hardware_concurrency());
    const std::string fid = layer_->GetFIDColumn() ? layer_->GetFIDColumn() : "";
    // FALSE asks for a count only if it is cheap. GDAL answers -1 otherwise, which is below the
    // threshold, so no time goes into counting first.
    if (parts < 2 || DriverName() != "GPKG" || fid.empty() ||
        layer_->GetFeatureCount(FALSE) < kPartsThreshold) {
        return std::nullopt;
    }
    // Doubles quotes as SQL identifiers need it: a"b becomes "a""b".
    auto quoted = [](const std::string &name) {
        std::string text = "\"";
        for (const char c : name) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        return text + "\"";
    };
    // The start values describe an empty range, so a table without rows, whose MIN and MAX are
    // null, leaves through the test after the query.
    std::int64_t first = 0, last = -1;
    {
        const std::string sql =
            "SELECT MIN(" + quoted(fid) + "), MAX(" + quoted(fid) + ") FROM " + quoted(LayerName());
        OGRLayer *range = dataset_->ExecuteSQL(sql.c_str(), nullptr, nullptr);
        if (!range) return std::nullopt;
        const OGRFeatureUniquePtr row(range->GetNextFeature());
        if (row && row->IsFieldSetAndNotNull(0) && row->IsFieldSetAndNotNull(1)) {
            first = row->GetFieldAsInteger64(0);
            last = row->GetFieldAsInteger64(1);
        }
        dataset_->ReleaseResultSet(range);
    }
    if (last < first) return std::nullopt;
    // The added 1 makes the parts reach past the last FID in spite of integer division. FIDs 1 to
    // 10 in 4 parts give a span of 3: 1-3, 4-6, 7-9 and 10-12. Gaps in the numbering make the
    // parts uneven but lose nothing.
    const std::int64_t span = (last - first) / parts + 1;

    // Sized before any thread starts and not changed afterwards, so each thread can write its own
    // element without a lock.
    std::vector<PassFindings> found(parts, PassFindings(measured.size()));
    std::vector<std::exception_ptr> failed(parts);
    std::atomic<bool> unavailable{false};
    std::vector<std::thread> threads;
    // What GDAL says on a part's thread names the input, as on this one.
    const std::string label = ReportLabel();
    for (unsigned part = 0; part < parts; ++part) {
        // part is captured by value, since the loop changes it while the thread runs; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, part] {
            SetReportLabel(label);
            try {
                const std::int64_t from = first + span * part;
                TakeGdalFailure();
                // Opening the input again would repeat the warnings of the first opening. The
                // object is gone before the reading starts, so warnings about rows still get
                // through.
                std::optional<QuietGdalWarnings> quiet(std::in_place);
                GDALDatasetUniquePtr dataset(GDALDataset::Open(path_.c_str(),
                                                               GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                               nullptr, openOptions_.List()));
                quiet.reset();
                OGRLayer *layer = dataset ? dataset->GetLayerByName(LayerName().c_str()) : nullptr;
                // Half-open ranges: the end of one part is the start of the next, so no FID is
                // read twice or missed.
                const std::string filter = quoted(fid) + " >= " + std::to_string(from) + " AND " +
                                           quoted(fid) + " < " + std::to_string(from + span);
                if (!layer || layer->SetAttributeFilter(filter.c_str()) != OGRERR_NONE) {
                    // A second connection refused (a file locked by its
                    // writer): the layer is read whole on the first.
                    unavailable = true;
                    return;
                }
                // Like the dataset, the encoder belongs to this thread alone; the encoder of the
                // input is asked only for its charset.
                TextEncoder encoder(encoder_->Charset());
                ReadPass(*layer, measured, colors, encoder, found[part]);
            } catch (...) {
                // An exception that left the thread function would end the program, so it is
                // carried over and rethrown after the join.
                failed[part] = std::current_exception();
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    // Comes before the failures: when one part could not be opened, the caller reads the whole
    // layer again and meets any real problem there.
    if (unavailable) return std::nullopt;
    // The first part's failure is the first in the layer's order.
    for (const std::exception_ptr &failure : failed) {
        if (failure) std::rethrow_exception(failure);
    }
    // Added in rising FID order, as PassFindings::Add needs it.
    for (unsigned part = 1; part < parts; ++part) found[0].Add(found[part]);
    return std::move(found[0]);
}

// A CSV's first pass, when it only types and measures its text columns,
// needs neither the points nor features: it reads the lines split as
// GDAL's own CSV tokenizer splits them (cli/csv_lines.h), as the driver
// does, once the header split by one of the separators the driver takes
// gives the layer's fields and the two coordinate columns. Nothing when
// the input is not such a CSV.
std::optional<InputLayer::PassFindings> InputLayer::ReadCsvPassByLines(
    const std::vector<OutputColumn *> &measured, const std::vector<std::string> &fieldNames) const {
    // An empty csvX_ means that the points do not come from two columns, so the header could not
    // be checked against the layer below.
    if (!plainCsv_ || skipNonPoints_ || csvX_.empty()) return std::nullopt;
    for (const OutputColumn *column : measured) {
        if (!column->typing || column->source != Source::kText) return std::nullopt;
    }
    VSILFILE *file = VSIFOpenL(path_.c_str(), "rb");
    if (!file) return std::nullopt;
    // Read ahead, as the driver reads: the tokenizer reads a line at a time
    // and seeks back.
    file = reinterpret_cast<VSILFILE *>(
        VSICreateBufferedReaderHandle(reinterpret_cast<VSIVirtualHandle *>(file)));
    // Declared after the wrapping, so that every way out closes the buffered handle, which in turn
    // closes the one beneath it.
    struct Close {
        VSILFILE *file;
        ~Close() { VSIFCloseL(file); }
    } close{file};
    // The flags honour quoted fields, remove the surrounding quotes, keep repeated separators
    // apart and skip a byte order mark, which would otherwise stick to the first column's name.
    // The list owns the strings it gets.
    auto line = [file](const char *separator) {
        return CPLStringList(CSVReadParseLine3L(file, 0, separator, true, false, false, true),
                             TRUE);
    };
    const int fieldCount = static_cast<int>(fieldNames.size());
    // Each measured column's place in a line.
    std::vector<int> places;
    const char *separator = nullptr;
    // Each separator is tried on the header from the start of the file, and the first that yields
    // exactly the layer's fields plus the two coordinates is taken. The file then stands just
    // behind the header, where CsvLines goes on.
    for (const char *candidate : {",", ";", "\t", "|", " "}) {
        VSIRewindL(file);
        const CPLStringList header = line(candidate);
        std::vector<std::string> names;
        int x = -1, y = -1;
        for (int i = 0; i < header.size(); ++i) {
            std::string name = header[i];
            // Strips blanks at both ends. A name of blanks alone becomes empty here, and the next
            // line then has nothing left to remove.
            name.erase(0, name.find_first_not_of(' '));
            name.erase(name.find_last_not_of(' ') + 1);
            if (name == csvX_ && x < 0) {
                x = i;
            } else if (name == csvY_ && y < 0) {
                y = i;
            }
            names.push_back(std::move(name));
        }
        if (x < 0 || y < 0 || header.size() != fieldCount + 2) continue;
        // Maps a field's index to its place in a line by leaving out the coordinates: id,x,y,name
        // gives 0 and 3 for the fields id and name.
        std::vector<int> placeOf;
        for (int i = 0; i < header.size(); ++i) {
            if (i != x && i != y) placeOf.push_back(i);
        }
        bool same = true;
        for (int i = 0; i < fieldCount && same; ++i) same = names[placeOf[i]] == fieldNames[i];
        if (!same) continue;
        for (const OutputColumn *column : measured) places.push_back(placeOf[column->field]);
        separator = candidate;
        break;
    }
    // No separator explains the header, so the caller falls back to a reading through GDAL.
    if (!separator) return std::nullopt;

    PassFindings found(measured.size());
    TakeGdalFailure();
    CsvLines lines(file, *separator);
    std::vector<std::string_view> fields;
    while (lines.Next(fields)) {
        // A blank line is no feature.
        const int count = static_cast<int>(fields.size());
        if (count == 0) continue;
        ++found.count;
        for (std::size_t i = 0; i < measured.size(); ++i) {
            // A line that ends early has no value for the later columns, which then count for
            // nothing, like nulls.
            if (places[i] >= count) continue;
            const std::string_view value = fields[places[i]];
            found.kinds[i].See(value);
            // encoder_ is still null when Open calls this through TypeCsvLines. Only the kinds are
            // wanted then, and longest keeps its start value.
            if (found.longest[i] > kMaxWidth || !encoder_) continue;
            found.longest[i] = std::max(
                found.longest[i],
                static_cast<std::int32_t>(std::min<std::size_t>(encoder_->Length(value), 255)));
        }
    }
    const std::string why = TakeGdalFailure();
    if (!why.empty()) throw BadInput("reading " + path_ + " failed: " + why);
    return found;
}

// A CSV's first pass, when it counts no colours, needs no points either:
// it reads the CSV again with its coordinate columns as plain fields,
// ignored, so that GDAL parses no coordinates. Nothing when the input is
// not such a CSV.
std::optional<InputLayer::PassFindings> InputLayer::ReadCsvPassWithoutPoints(
    const std::vector<OutputColumn *> &measured) const {
    // Called when no colours are counted. Open options or --skip-non-points rule it out, as in the
    // reading by lines.
    if (!plainCsv_ || skipNonPoints_) return std::nullopt;
    CPLStringList options;
    options.SetNameValue("AUTODETECT_TYPE", "NO");
    TakeGdalFailure();
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path_.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                   nullptr, options.List()));
    OGRLayer *layer = dataset && dataset->GetLayerCount() == 1 ? dataset->GetLayer(0) : nullptr;
    // A geometry even without named coordinate columns means that GDAL finds the points some other
    // way, and this reading would not save their parsing.
    if (!layer || layer->GetLayerDefn()->GetGeomFieldCount() > 0) return std::nullopt;
    // The same columns, each at its place in this reading, found by its
    // exact name.
    OGRFeatureDefn *defn = layer->GetLayerDefn();
    std::vector<OutputColumn> columns;
    // Works on copies, because the coordinates are fields in this reading and shift the others:
    // name in id,x,y,name is field 3 here and field 1 in the layer. The columns of the input must
    // keep their own index.
    for (const OutputColumn *column : measured) {
        int index = -1;
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            if (column->fieldName == defn->GetFieldDefn(i)->GetNameRef()) index = i;
        }
        if (index < 0 || defn->GetFieldDefn(index)->GetType() != OFTString) return std::nullopt;
        columns.push_back(*column);
        columns.back().field = index;
    }
    // The pointers are taken once the vector is complete, as adding to it could move its elements.
    // Their order is that of measured, so the findings fit the caller's columns.
    std::vector<OutputColumn *> pointers;
    for (OutputColumn &column : columns) pointers.push_back(&column);
    PassFindings found(measured.size());
    ReadPass(*layer, pointers, false, *encoder_, found);
    return found;
}

// --classic has GDAL type a CSV, since its columns are chosen before any
// pass, and GDAL's typing drops what a number keeps no room for (00501
// becomes 501). So the fields GDAL made numbers are read once more as
// text, as the first pass reads a CSV, and typed by the host's rules: one
// the rules keep as text is text here too. Per field, nothing, or the
// rule's warning ("" for text by nature).
std::optional<std::vector<KindFinder>> InputLayer::TypeCsvLines(
    const std::vector<std::string> &fieldNames) const {
    // All fields are typed, not just the numbers, because GDAL is still deciding on another thread
    // which ones are numbers. The columns are throwaway ones, and of the findings only the kinds
    // are used.
    std::vector<OutputColumn> columns(fieldNames.size());
    std::vector<OutputColumn *> pointers;
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        columns[i].field = static_cast<int>(i);
        columns[i].source = Source::kText;
        columns[i].typing = columns[i].measured = true;
        pointers.push_back(&columns[i]);
    }
    std::optional<PassFindings> found = ReadCsvPassByLines(pointers, fieldNames);
    if (!found) return std::nullopt;
    return std::move(found->kinds);
}

// The result is indexed by the layer's field index, while fields, columns and the findings run by
// position in fields; the two must not be mixed up.
std::vector<std::optional<std::string>> InputLayer::NumbersKeptAsText(
    const std::vector<int> &fields, const CPLStringList &open,
    std::optional<std::vector<KindFinder>> typed) const {
    OGRFeatureDefn *defn = layer_->GetLayerDefn();
    std::vector<std::optional<std::string>> text(defn->GetFieldCount());
    if (fields.empty()) return text;
    std::vector<OutputColumn> columns(fields.size());
    std::vector<OutputColumn *> pointers;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        columns[i].field = fields[i];
        columns[i].fieldName = defn->GetFieldDefn(fields[i])->GetNameRef();
        columns[i].source = Source::kText;
        columns[i].typing = columns[i].measured = true;
        pointers.push_back(&columns[i]);
    }
    std::optional<PassFindings> found;
    // typed holds one entry per field of the layer, so equal sizes are needed before it is indexed
    // by field. The entries wanted are then copied into the order of fields.
    if (typed && typed->size() == text.size()) {
        found.emplace(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) found->kinds[i] = (*typed)[fields[i]];
    } else {
        found = ReadCsvPassByLines(pointers, FieldNames(*layer_));
    }
    if (!found) {
        // The same CSV with GDAL's typing off: each field's text, found by
        // its name.
        CPLStringList untyped(open);
        // Only the typing changes in this copy of the options; the coordinate columns and the
        // user's own options stay, so the rows are the same.
        untyped.SetNameValue("AUTODETECT_TYPE", "NO");
        std::optional<QuietGdalWarnings> quiet(std::in_place);
        const auto dataset = OpenDataset(path_, untyped);
        quiet.reset();
        OGRLayer *layer = dataset->GetLayer(0);
        if (!layer) throw BadInput(path_ + " holds no vector layer");
        OGRFeatureDefn *untypedDefn = layer->GetLayerDefn();
        for (OutputColumn &column : columns) {
            column.field = -1;
            for (int i = 0; i < untypedDefn->GetFieldCount(); ++i) {
                if (column.fieldName == untypedDefn->GetFieldDefn(i)->GetNameRef())
                    column.field = i;
            }
            // The header was read moments ago with the same names, so a name that has disappeared
            // means a different file content, and guessing a column would type the wrong one.
            if (column.field < 0) throw BadInput(path_ + " changed while it was read");
        }
        found.emplace(columns.size());
        ReadPass(*layer, pointers, false, *encoder_, *found);
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // GDAL sees 00501 as 501, but the finder saw the text and chooses char, so the field is
        // kept from being exported as a number that lost its zeros.
        const KindFinder::Choice choice = found->kinds[i].Choose(columns[i].fieldName);
        if (choice.kind == PW_COLUMN_CHAR) text[fields[i]] = choice.warning;
    }
    return text;
}

// Has to run before Next when any column is marked as measured: until then such a column may have
// neither its final kind nor its width. It leaves the layer at its first feature, as ReadPass
// restores it.
void InputLayer::Measure(bool reduceColors, std::vector<std::string> &warnings) {
    std::vector<OutputColumn *> measured;
    for (OutputColumn &column : columns_) {
        if (column.measured) measured.push_back(&column);
    }
    const bool colors = !fixedColor_ && (colorField_ >= 0 || styleColors_);
    // With nothing to learn, no pass is made; measuredCount_ stays unset and CountFeatures asks
    // GDAL.
    if (measured.empty() && !colors) return;
    // The readings are tried from the most specialised to the general one, and each gives nothing
    // if the input does not suit it. The two for a CSV deliver no colours, so they are passed over
    // when colours are to be counted.
    std::optional<PassFindings> found = ReadPassInParts(measured, colors);
    if (!found && !colors) found = ReadCsvPassByLines(measured, FieldNames(*layer_));
    if (!found && !colors) found = ReadCsvPassWithoutPoints(measured);
    if (!found) {
        found.emplace(measured.size());
        ReadPass(*layer_, measured, colors, *encoder_, *found);
    }
    const std::vector<std::int32_t> &longest = found->longest;
    const ColorCounts &counts = found->counts;
    measuredCount_ = found->count;
    // The first value, in the layer's order, that a kind chosen with --type
    // cannot hold stops the run before anything is written.
    const OutputColumn *refused = nullptr;
    const BadValue *first = nullptr;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        // Each column has its own first bad value, and the lowest FID decides between them. On a
        // tie the strict comparison keeps the column that comes first.
        if (found->bad[i] && (!first || found->bad[i]->fid < first->fid)) {
            refused = measured[i];
            first = &*found->bad[i];
        }
    }
    if (first) {
        throw BadInput("feature " + std::to_string(first->fid) + ": " + Quoted(first->text) +
                       " in field " + Quoted(refused->fieldName) + " " + first->why + " (" +
                       refused->chosenBy + ")");
    }
    for (std::size_t i = 0; i < measured.size(); ++i) {
        OutputColumn &column = *measured[i];
        // The column is settled now; clearing the mark keeps a later call from measuring it again.
        column.measured = false;
        column.rounded = found->rounded[i];
        column.roundedExample = found->roundedExample[i];
        // The chosen kind also decides how Next reads the value. Text goes through Text even for
        // 64-bit integers, another kind found in a CSV's text is parsed from that text, and 64-bit
        // integers that stay numbers keep their source.
        if (column.typing) {
            const KindFinder::Choice choice = found->kinds[i].Choose(column.fieldName);
            if (!choice.warning.empty()) warnings.push_back(choice.warning);
            column.kind = choice.kind;
            if (choice.kind == PW_COLUMN_CHAR) {
                column.source = Source::kText;
            } else if (column.source != Source::kInteger64) {
                column.source = Source::kParsed;
            }
        }
        if (column.kind == PW_COLUMN_CHAR && !column.fixedWidth) {
            // A longest value of 20 bytes with a declared width of 10 gives 20. One of 300 bytes
            // was recorded as 255 and gives 254; Next then counts the values that do not fit.
            column.width = std::min(std::max(longest[i], column.declaredWidth), kMaxWidth);
        }
    }

    // Within the limit replacement_ stays empty, and Next writes the colours as they are.
    if (counts.size() <= kMaxColors) return;
    if (!reduceColors) {
        throw BadInput(path_ + " has " + std::to_string(counts.size()) +
                       " distinct colours; a table holds at most " + std::to_string(kMaxColors) +
                       " (--reduce-colors maps them onto " + std::to_string(kMaxColors) + ")");
    }
    const ColorReduction reduction = ReduceColors(counts);
    replacement_ = reduction.replacement;
    char line[200];
    std::snprintf(line, sizeof line,
                  "%zu distinct colours reduced to %zu by median cut; the largest change: "
                  "#%06X became #%06X (%.1f apart in RGB)",
                  counts.size(), reduction.colors, static_cast<unsigned>(reduction.from),
                  static_cast<unsigned>(reduction.to), reduction.largestChange);
    warnings.push_back(line);
}

// To be called after the last Next, which does most of the counting; the rounded numbers come from
// Measure. A column can give several warnings, one per kind of change.
std::vector<std::string> InputLayer::ValueWarnings() const {
    std::vector<std::string> warnings;
    auto values = [](std::int64_t count) {
        return std::to_string(count) + (count == 1 ? " value" : " values");
    };
    for (const OutputColumn &column : columns_) {
        const std::string field = "field " + Quoted(column.fieldName) + ": ";
        if (column.cut > 0) {
            warnings.push_back(field + values(column.cut) + " longer than " +
                               std::to_string(column.width) + " bytes in " + Describe(Charset()) +
                               " cut to the column's width");
        }
        if (column.unrepresentable > 0) {
            warnings.push_back(field + values(column.unrepresentable) + " with characters " +
                               Describe(Charset()) +
                               " has no form for (first: " + Quoted(column.unrepresentableExample) +
                               "); each such character is written as \"_\"");
        }
        if (column.controls > 0) {
            warnings.push_back(field + values(column.controls) +
                               " with line breaks or other control characters, each written as "
                               "a blank");
        }
        if (column.nullIntegers > 0) {
            warnings.push_back(field + std::to_string(column.nullIntegers) +
                               (column.nullIntegers == 1 ? " null, written" : " nulls, written") +
                               " as an empty integer, which MapInfo and GDAL read as 0");
        }
        if (column.nullLogicals > 0) {
            warnings.push_back(field + std::to_string(column.nullLogicals) +
                               (column.nullLogicals == 1 ? " null, written" : " nulls, written") +
                               " as an empty logical, which the table holds as F (a logical "
                               "there is one byte, true or false)");
        }
        if (column.rounded > 0) {
            warnings.push_back(field + values(column.rounded) +
                               " with more significant digits "
                               "than a float column keeps, rounded to " +
                               std::to_string(kFloatDigits) + " as " + column.chosenBy +
                               " asks (first: " + Quoted(column.roundedExample) + ")");
        }
        if (column.badDates > 0) {
            warnings.push_back(field + values(column.badDates) +
                               " outside the calendar from 0001-01-01 to 9999-12-31 (a year "
                               "beyond 1 to 9999, a day its month lacks), written as no date");
        }
    }
    if (lostCharacters_) {
        // characters_ holds the names and the texts that went through Text, so the charset
        // suggested covers what was exported, not fields that were left out.
        if (const mapinfo::Charset *keeping = CharsetKeeping(characters_)) {
            warnings.push_back("--charset " + std::string(keeping->name) +
                               " keeps every name and value of the layer");
        } else {
            warnings.push_back(
                "no charset a table declares keeps every name and value of the "
                "layer");
        }
    }
    return warnings;
}

// Also meant for after the reading, when the limits cover all points. It gives nothing if the
// input had a reference system or no point was read.
std::optional<std::string> InputLayer::ExtentWarning() const {
    if (!assumedLonLat_ || !sawPoint_) return std::nullopt;
    // The limits themselves are valid degrees. An easting of 500000 is not, and one such value is
    // enough for the warning.
    if (minX_ >= -180 && maxX_ <= 180 && minY_ >= -90 && maxY_ <= 90) return std::nullopt;
    char range[160];
    std::snprintf(range, sizeof range, "x %.10g to %.10g, y %.10g to %.10g", minX_, maxX_, minY_,
                  maxY_);
    return path_ + " declares no reference system and its coordinates (" + range +
           ") cannot be degrees; they were written as longitude/latitude unchanged (--srs "
           "names the reference system to transform from, --coordsys declares a local grid)";
}

}  // namespace pointwright::cli
