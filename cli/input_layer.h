// The layer a run exports, opened with GDAL and checked before anything is
// written: which features become points, which fields become columns of
// which kind, their values and their colours.
#pragma once

#include <cpl_string.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/colors.h"
#include "cli/options.h"
#include "cli/output_system.h"
#include "cli/palette.h"
#include "cli/text_encoding.h"
#include "cli/typing.h"
#include "pointwright.h"

class GDALDataset;
class OGRLayer;
class OGRFeature;

namespace pointwright::cli {

// A point as written: in the layer's own coordinates, or reprojected.
struct XY {
    double x = 0;
    double y = 0;
};

// Where a column's values come from.
enum class Source {
    kNumber,  // --classic: any integer or real field, as a double
    kText,
    kInteger,
    kInteger64,
    kReal,
    kDate,
    kBoolean,
    kDateTime,  // written as ISO 8601 text
    kTime,
    // The field's text, read as the column's kind (cli/typing.h): a CSV's
    // numbers, dates and logicals, and every column --type sets to a kind
    // other than char.
    kParsed,
};

struct OutputColumn {
    int field = -1;
    // As GDAL names the field (UTF-8), for messages.
    std::string fieldName;
    // In the export's charset, as handed to the library.
    std::string name;
    Source source = Source::kNumber;
    TColumnKind kind = PW_COLUMN_CHAR;
    // Char columns: the width in bytes, 1 to 254.
    std::int32_t width = 0;
    // The width the layer declares, which a double-byte charset may need
    // more bytes for: a GeoPackage's TEXT(n) counts characters, a
    // Shapefile's width bytes of its own encoding. The first pass widens it.
    std::int32_t declaredWidth = 0;
    // Whether the width (or the kind, or the check of the values) waits for
    // the first pass over the values.
    bool measured = false;
    // The first pass chooses the kind from the values: a CSV's text, an
    // Integer64 field's numbers.
    bool typing = false;
    // "--type FIELD=KIND" where the user chose the kind, for messages: the
    // first pass checks every value against it.
    std::string chosenBy;
    // char(N) with --type: the width is N, and a longer value is an error.
    bool fixedWidth = false;

    // What became of the values, counted as they are read.
    std::int64_t cut = 0;              // longer than the width, cut to it
    std::int64_t unrepresentable = 0;  // a character the charset cannot hold, written as _
    std::string unrepresentableExample;
    std::int64_t controls = 0;      // a line break or other control byte, written as blank
    std::int64_t badDates = 0;      // no calendar date (a year outside 1 to 9999, a day its
                                    // month lacks), written as no date
    std::int64_t nullIntegers = 0;  // an empty integer, which readers take for 0
    std::int64_t nullLogicals = 0;  // an empty logical, which a table holds as F
    // With --type FIELD=float, numbers a float column keeps only rounded,
    // counted by the first pass.
    std::int64_t rounded = 0;
    std::string roundedExample;
};

struct InputFeature {
    std::int64_t fid = 0;
    // Not a point, or an empty one, and --skip-non-points was given; the
    // rest is then unset.
    bool skipped = false;
    // One for a point, one per member for a multipoint.
    std::vector<XY> points;
    // One of each per column, in column order: numbers for the numeric
    // columns (NaN for a null), texts for the char columns (in the export's
    // charset; empty for a null), the other entries unused.
    std::vector<double> numbers;
    std::vector<std::string> texts;
    Rgb color = 0;
};

class InputLayer {
public:
    // Opens path and checks all that GDAL can tell without reading the
    // features: the layer, the named fields, the colour, the declared
    // geometry type, the charset and the coordinate system the export
    // declares. Throws Failure (kBadInput). Warnings (names the charset
    // cannot hold, fields not exported, a system reprojected) go to
    // warnings.
    static InputLayer Open(const ExportOptions &options, const std::string &path,
                           std::vector<std::string> &warnings);

    InputLayer(InputLayer &&) noexcept;
    InputLayer &operator=(InputLayer &&) noexcept;
    ~InputLayer();

    // The GDAL driver that read the input, e.g. "CSV".
    std::string DriverName() const;
    std::string LayerName() const;
    // The path GDAL opened.
    const std::string &Path() const { return path_; }
    const std::vector<OutputColumn> &Columns() const { return columns_; }
    const mapinfo::Charset &Charset() const { return encoder_->Charset(); }
    // What follows "CoordSys " in the pair; "" for the library's default.
    const std::string &Clause() const { return system_.clause; }
    const std::vector<std::string> &SystemNotes() const { return system_.notes; }

    // Reads the layer once where a column or the colours need it: the
    // width of a text column whose layer declares none (the longest value
    // in the charset), the kind of a CSV's columns and of an Integer64
    // field (cli/typing.h), the values of a kind chosen with --type, and
    // the colours, of which a table holds at most 255 (with reduceColors,
    // more are mapped onto 255). Throws Failure (kBadInput) for a read
    // error, a bad colour, too many colours or a value the kind chosen
    // cannot hold. Warnings (a column kept as text, an Integer64 field
    // exported as float, colours reduced) go to warnings.
    void Measure(bool reduceColors, std::vector<std::string> &warnings);

    // Counts the features, reading the whole layer when the format keeps
    // no count.
    std::int64_t CountFeatures();

    // The next feature, false after the last. Throws Failure (kBadInput)
    // for a feature that cannot be exported: a geometry that is not a
    // point (unless skipped), a bad colour, a point out of reach of the
    // transformation or outside the declared bounds, or a read error.
    bool Next(InputFeature &feature);

    // After the last feature: what became of values that could not be
    // written as they were (cut, recoded, blanked), one line per column,
    // and, when characters were lost, a charset that keeps them all.
    std::vector<std::string> ValueWarnings() const;

    // After the last feature: a warning when the layer declares no
    // reference system and its coordinates cannot be longitude/latitude.
    std::optional<std::string> ExtentWarning() const;

private:
    struct PassFindings;
    // Layers with at least this many features are read in parts at once
    // where the format allows (a GeoPackage).
    static constexpr std::int64_t kPartsThreshold = 50000;

    InputLayer();
    // Reads the layer for Measure: the measured columns' widths, the
    // colours. Throws Failure (kBadInput) for a read error or a bad
    // colour.
    void ReadPass(OGRLayer &layer, const std::vector<OutputColumn *> &measured, bool colors,
                  TextEncoder &encoder, PassFindings &found) const;
    std::optional<PassFindings> ReadPassInParts(const std::vector<OutputColumn *> &measured,
                                                bool colors) const;
    // fieldNames: the layer's fields, as GDAL names them. The widths are
    // measured once the charset is known.
    std::optional<PassFindings> ReadCsvPassByLines(
        const std::vector<OutputColumn *> &measured,
        const std::vector<std::string> &fieldNames) const;
    std::optional<PassFindings> ReadCsvPassWithoutPoints(
        const std::vector<OutputColumn *> &measured) const;
    // The kinds of a CSV's fields, named as GDAL names them, from its
    // lines as text; nothing when ReadCsvPassByLines cannot read it.
    std::optional<std::vector<KindFinder>> TypeCsvLines(
        const std::vector<std::string> &fieldNames) const;
    // typed: TypeCsvLines's kinds of every field, when it ran.
    std::vector<std::optional<std::string>> NumbersKeptAsText(
        const std::vector<int> &fields, const CPLStringList &open,
        std::optional<std::vector<KindFinder>> typed) const;
    Rgb FeatureColor(OGRFeature &feature) const;
    // The value of a char column, in the export's charset.
    void Text(OGRFeature &feature, OutputColumn &column, std::string &out);
    double Number(OGRFeature &feature, OutputColumn &column) const;

    std::string path_;
    std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> dataset_;
    OGRLayer *layer_ = nullptr;
    std::vector<OutputColumn> columns_;
    int colorField_ = -1;
    std::string colorFieldName_;
    std::optional<Rgb> fixedColor_;
    // Without a colour field or --color the colours are the features'
    // styles; false where no feature can carry one, so that no pass counts
    // them.
    bool styleColors_ = true;
    bool skipNonPoints_ = false;
    // A CSV the host types, opened with no open option of the user's, and
    // its coordinate columns as its header spells them.
    bool plainCsv_ = false;
    std::string csvX_, csvY_;
    // The open options of --open-option, for every connection to the input.
    CPLStringList openOptions_;
    OutputSystem system_;
    std::unique_ptr<TextEncoder> encoder_;
    EncodedText recoded_;
    // Every character beyond ASCII of the names and texts, and whether any
    // was lost.
    CharacterSet characters_;
    bool lostCharacters_ = false;
    // Colours replaced by --reduce-colors; empty when none is.
    std::unordered_map<Rgb, Rgb> replacement_;
    // Range of the coordinates of a layer without a reference system.
    double minX_ = 0, minY_ = 0, maxX_ = 0, maxY_ = 0;
    bool sawPoint_ = false;
    // The layer declares no system and none was given: its coordinates are
    // taken as longitude/latitude.
    bool assumedLonLat_ = false;
    // The features the first pass read; -1 when there was none.
    std::int64_t measuredCount_ = -1;
};

}  // namespace pointwright::cli
