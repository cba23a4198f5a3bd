// The layer a run exports, opened with GDAL and checked before anything is
// written: which features become points, their values and their colours.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/colors.h"
#include "cli/options.h"

class GDALDataset;
class OGRLayer;
class OGRFeature;
class OGRCoordinateTransformation;

namespace pointwright::cli {

struct LonLat {
    double lon = 0;
    double lat = 0;
};

struct InputFeature {
    std::int64_t fid = 0;
    // Not a point, or an empty one, and --skip-non-points was given; the
    // rest is then unset.
    bool skipped = false;
    // One for a point, one per member for a multipoint.
    std::vector<LonLat> points;
    std::vector<double> values;
    Rgb color = 0;
};

class InputLayer {
public:
    // Opens options.input and checks all that GDAL can tell without reading
    // the features: the layer, the named fields, the colour, the declared
    // geometry type and the reference system. Throws Failure (kBadInput).
    // Warnings (names 936 cannot hold) go to warnings.
    static InputLayer Open(const ExportOptions &options, std::vector<std::string> &warnings);

    InputLayer(InputLayer &&) noexcept;
    InputLayer &operator=(InputLayer &&) noexcept;
    ~InputLayer();

    // The GDAL driver that read the input, e.g. "CSV".
    std::string DriverName() const;
    std::string LayerName() const;
    // The path GDAL opened.
    const std::string &Path() const { return path_; }
    // Column names in code page 936, in the order of the values.
    const std::vector<std::string> &ColumnNames() const { return columnNames_; }
    // Counts the features, reading the whole layer when the format keeps
    // no count.
    std::int64_t CountFeatures();

    // The next feature, false after the last. Throws Failure (kBadInput)
    // for a feature that cannot be exported: a geometry that is not a
    // point (unless skipped), a bad colour, a point out of reach of the
    // transformation, or a read error.
    bool Next(InputFeature &feature);

    // After the last feature: a warning when the layer declares no
    // reference system and its coordinates cannot be longitude/latitude.
    std::optional<std::string> ExtentWarning() const;

private:
    InputLayer();
    Rgb FeatureColor(OGRFeature &feature) const;

    std::string path_;
    std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> dataset_;
    OGRLayer *layer_ = nullptr;
    std::vector<int> valueFields_;
    std::vector<std::string> columnNames_;
    int colorField_ = -1;
    std::string colorFieldName_;
    std::optional<Rgb> fixedColor_;
    bool skipNonPoints_ = false;
    std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation *)>
        transform_;
    std::string sourceSrsName_;
    // Range of the coordinates of a layer without a reference system.
    double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
    bool sawPoint_ = false;
};

}  // namespace pointwright::cli
