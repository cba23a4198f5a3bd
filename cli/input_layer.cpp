#include "cli/input_layer.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "cli/code_page.h"
#include "cli/failure.h"
#include "cli/gdal_messages.h"

namespace pointwright::cli {
namespace {

// How people name the coordinate columns of a table of points.
constexpr std::array<const char *, 4> kXNames = {"x", "lon", "longitude", "easting"};
constexpr std::array<const char *, 4> kYNames = {"y", "lat", "latitude", "northing"};

void CloseDataset(GDALDataset *dataset) { GDALClose(dataset); }
void DestroyTransform(OGRCoordinateTransformation *transform) {
    OGRCoordinateTransformation::DestroyCT(transform);
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

std::string Join(const std::vector<std::string> &items) {
    std::string joined;
    for (const std::string &item : items) {
        if (!joined.empty()) joined += ", ";
        joined += item;
    }
    return joined.empty() ? "none" : joined;
}

std::string GeometryName(OGRwkbGeometryType type) { return OGRToOGCGeomType(wkbFlatten(type)); }

std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> OpenDataset(const std::string &path,
                                                                  const CPLStringList &options) {
    TakeGdalFailure();
    GDALDataset *dataset =
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options.List());
    if (dataset) return {dataset, &CloseDataset};
    VSIStatBufL stat;
    if (VSIStatExL(path.c_str(), &stat, VSI_STAT_EXISTS_FLAG) != 0) {
        throw BadInput(path + ": no such file or folder");
    }
    const std::string why = TakeGdalFailure();
    throw BadInput(path + ": GDAL cannot read it as a vector dataset" +
                   (why.empty() ? std::string() : " (" + why + ")"));
}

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
// then whole with those columns as the geometry and the other columns typed
// by their content over every row (GDAL reads every column as text unless
// asked, and by default types them from the first megabyte only).
CPLStringList CsvOpenOptions(const ExportOptions &options, OGRLayer &header,
                             const std::string &path) {
    const std::vector<std::string> columns = FieldNames(header);
    std::string x = options.xColumn;
    std::string y = options.yColumn;
    if (!x.empty()) {
        // In any case, as GDAL matches them; GDAL is then given the
        // header's own spelling.
        for (std::string *named : {&x, &y}) {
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
        const bool hasGeometry = header.GetLayerDefn()->GetGeomFieldCount() > 0;
        if ((x.empty() || y.empty()) && !hasGeometry) {
            throw BadInput(path +
                           " has no coordinate columns named x/y, lon/lat, longitude/latitude "
                           "or easting/northing (columns: " +
                           Join(columns) + "); name them with --x and --y");
        }
        if (x.empty() || y.empty()) x = y = std::string();
    }
    CPLStringList open;
    open.SetNameValue("AUTODETECT_TYPE", "YES");
    open.SetNameValue("AUTODETECT_SIZE_LIMIT", "0");
    // The coordinates are the points; they are not repeated as values.
    open.SetNameValue("KEEP_GEOM_COLUMNS", "NO");
    if (!x.empty()) {
        open.SetNameValue("X_POSSIBLE_NAMES", x.c_str());
        open.SetNameValue("Y_POSSIBLE_NAMES", y.c_str());
    }
    return open;
}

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
            return field.GetSubType() != OFSTBoolean;
        case OFTInteger64:
        case OFTReal:
            return true;
        default:
            return false;
    }
}

std::string TypeName(const OGRFieldDefn &field) {
    if (field.GetSubType() != OFSTNone) {
        return OGRFieldDefn::GetFieldSubTypeName(field.GetSubType());
    }
    return OGRFieldDefn::GetFieldTypeName(field.GetType());
}

int FieldIndex(OGRLayer &layer, const std::string &name, const std::string &path) {
    const int index = layer.GetLayerDefn()->GetFieldIndex(name.c_str());
    if (index < 0) {
        throw BadInput("no field " + Quoted(name) + " in layer " + Quoted(layer.GetName()) +
                       " of " + path + " (fields: " + Join(FieldNames(layer)) + ")");
    }
    return index;
}

// Why a feature's geometry is not a point or a run of points; "" when it
// is one.
std::string GeometryProblem(const OGRGeometry *geometry) {
    if (!geometry) return "has no geometry";
    const OGRwkbGeometryType type = wkbFlatten(geometry->getGeometryType());
    if (type != wkbPoint && type != wkbMultiPoint) {
        return "is a " + GeometryName(type) + ", not a point";
    }
    if (geometry->IsEmpty()) return "is an empty " + GeometryName(type);
    if (type == wkbMultiPoint) {
        for (const OGRPoint *point : *geometry->toMultiPoint()) {
            if (point->IsEmpty()) return "is a MULTIPOINT with an empty member";
        }
    }
    return {};
}

}  // namespace

InputLayer::InputLayer()
    : dataset_(nullptr, &CloseDataset), transform_(nullptr, &DestroyTransform) {}
InputLayer::InputLayer(InputLayer &&) noexcept = default;
InputLayer &InputLayer::operator=(InputLayer &&) noexcept = default;
InputLayer::~InputLayer() = default;

InputLayer InputLayer::Open(const ExportOptions &options, std::vector<std::string> &warnings) {
    static const bool registered = (GDALAllRegister(), true);
    (void)registered;

    InputLayer input;
    input.path_ = options.input;
    input.skipNonPoints_ = options.skipNonPoints;
    input.dataset_ = OpenDataset(options.input, CPLStringList());
    const bool csv = EQUAL(input.DriverName().c_str(), "CSV");
    if (csv) {
        OGRLayer *header = input.dataset_->GetLayer(0);
        if (!header) throw BadInput(options.input + " holds no vector layer");
        const CPLStringList open = CsvOpenOptions(options, *header, options.input);
        input.dataset_.reset();
        input.dataset_ = OpenDataset(options.input, open);
    } else if (!options.xColumn.empty()) {
        throw BadInput("--x and --y name the coordinate columns of a CSV; GDAL reads " +
                       options.input + " with its " + input.DriverName() +
                       " driver, whose features carry their own geometry");
    }
    OGRLayer &layer = ChooseLayer(*input.dataset_, options.layer, options.input);
    input.layer_ = &layer;
    const std::string layerName = Quoted(layer.GetName());
    OGRFeatureDefn *defn = layer.GetLayerDefn();

    if (defn->GetGeomFieldCount() == 0) {
        throw BadInput("layer " + layerName + " of " + options.input + " has no geometry");
    }
    const OGRwkbGeometryType declared = wkbFlatten(layer.GetGeomType());
    if (declared != wkbPoint && declared != wkbMultiPoint && declared != wkbUnknown &&
        declared != wkbGeometryCollection && !options.skipNonPoints) {
        throw BadInput("layer " + layerName + " of " + options.input + " holds " +
                       GeometryName(declared) +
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
        input.colorField_ = FieldIndex(layer, options.colorField, options.input);
        input.colorFieldName_ = defn->GetFieldDefn(input.colorField_)->GetNameRef();
    }

    if (options.fieldsGiven) {
        for (const std::string &name : options.fields) {
            const int index = FieldIndex(layer, name, options.input);
            const OGRFieldDefn &field = *defn->GetFieldDefn(index);
            if (!IsNumeric(field)) {
                throw BadInput("field " + Quoted(name) + " of layer " + layerName + " is " +
                               TypeName(field) + ", not numeric (integer or real)");
            }
            input.valueFields_.push_back(index);
        }
    } else {
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            if (i != input.colorField_ && IsNumeric(*defn->GetFieldDefn(i))) {
                input.valueFields_.push_back(i);
            }
        }
    }
    for (const int index : input.valueFields_) {
        const std::string name = defn->GetFieldDefn(index)->GetNameRef();
        Cp936Text recoded = Utf8ToCp936(name);
        if (!recoded.lost.empty()) {
            warnings.push_back("field " + Quoted(name) + ": code page 936 has no " +
                               Quoted(recoded.lost) + "; each such character is written as \"_\"");
        }
        input.columnNames_.push_back(std::move(recoded.bytes));
    }

    // The pair declares longitude/latitude on WGS 84; anything else is
    // transformed, in the x = longitude order GIS data is stored in.
    OGRSpatialReference given;
    const OGRSpatialReference *source = layer.GetSpatialRef();
    if (!options.srs.empty()) {
        TakeGdalFailure();
        if (given.SetFromUserInput(options.srs.c_str()) != OGRERR_NONE) {
            const std::string why = TakeGdalFailure();
            throw BadInput("--srs " + Quoted(options.srs) +
                           " is not a reference system GDAL knows" +
                           (why.empty() ? std::string() : " (" + why + ")"));
        }
        given.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        source = &given;
    }
    if (source) {
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        TakeGdalFailure();
        input.transform_.reset(OGRCreateCoordinateTransformation(source, &wgs84));
        input.sourceSrsName_ = source->GetName() ? source->GetName() : "its reference system";
        if (!input.transform_) {
            const std::string why = TakeGdalFailure();
            throw BadInput("cannot transform " + input.sourceSrsName_ +
                           " to WGS 84 longitude/latitude" +
                           (why.empty() ? std::string() : " (" + why + ")"));
        }
    }
    layer.ResetReading();
    return input;
}

std::string InputLayer::DriverName() const {
    return dataset_->GetDriver() ? dataset_->GetDriver()->GetDescription() : "unknown";
}

std::string InputLayer::LayerName() const { return layer_->GetName(); }

std::int64_t InputLayer::CountFeatures() {
    const std::int64_t count = layer_->GetFeatureCount(TRUE);
    layer_->ResetReading();
    return count;
}

Rgb InputLayer::FeatureColor(OGRFeature &feature) const {
    if (fixedColor_) return *fixedColor_;
    if (colorField_ >= 0 && feature.IsFieldSetAndNotNull(colorField_)) {
        const OGRFieldType type = feature.GetFieldDefnRef(colorField_)->GetType();
        std::optional<Rgb> color;
        std::string text;
        if (type == OFTInteger || type == OFTInteger64) {
            const GIntBig value = feature.GetFieldAsInteger64(colorField_);
            text = std::to_string(value);
            if (value >= 0 && value <= 0xFFFFFF) color = static_cast<Rgb>(value);
        } else {
            text = feature.GetFieldAsString(colorField_);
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

bool InputLayer::Next(InputFeature &out) {
    TakeGdalFailure();
    const OGRFeatureUniquePtr feature(layer_->GetNextFeature());
    if (!feature) {
        const std::string why = TakeGdalFailure();
        if (!why.empty()) throw BadInput("reading " + path_ + " failed: " + why);
        return false;
    }
    out.fid = feature->GetFID();
    out.points.clear();
    out.values.clear();
    const OGRGeometry *geometry = feature->GetGeometryRef();
    const std::string problem = GeometryProblem(geometry);
    out.skipped = !problem.empty();
    if (out.skipped) {
        if (skipNonPoints_) return true;
        throw BadInput("feature " + std::to_string(out.fid) + " " + problem +
                       " (--skip-non-points skips what is not a point)");
    }

    auto add = [&](const OGRPoint &point) {
        double x = point.getX();
        double y = point.getY();
        if (transform_) {
            TakeGdalFailure();
            if (!transform_->Transform(1, &x, &y)) {
                const std::string why = TakeGdalFailure();
                throw BadInput("feature " + std::to_string(out.fid) + ": (" +
                               std::to_string(point.getX()) + ", " + std::to_string(point.getY()) +
                               ") of " + sourceSrsName_ + " has no WGS 84 longitude/latitude" +
                               (why.empty() ? std::string() : " (" + why + ")"));
            }
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            throw BadInput("feature " + std::to_string(out.fid) +
                           " has a coordinate that is not a finite number");
        }
        if (!transform_) {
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

    for (const int index : valueFields_) {
        out.values.push_back(feature->IsFieldSetAndNotNull(index)
                                 ? feature->GetFieldAsDouble(index)
                                 : std::numeric_limits<double>::quiet_NaN());
    }
    out.color = FeatureColor(*feature);
    return true;
}

std::optional<std::string> InputLayer::ExtentWarning() const {
    if (transform_ || !sawPoint_) return std::nullopt;
    if (minX_ >= -180 && maxX_ <= 180 && minY_ >= -90 && maxY_ <= 90) return std::nullopt;
    char range[160];
    std::snprintf(range, sizeof range, "x %.10g to %.10g, y %.10g to %.10g", minX_, maxX_, minY_,
                  maxY_);
    return path_ + " declares no reference system and its coordinates (" + range +
           ") cannot be degrees; they were written as longitude/latitude unchanged (--srs "
           "names the reference system to transform from)";
}

}  // namespace pointwright::cli
