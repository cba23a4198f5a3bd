// The conversion: GDAL's MapInfo driver reads the pair and writes the
// table; the converter decides the table's bounds, charset and column
// names, refuses what GDAL would store wrongly or not at all, and moves
// the table into place only when it is complete.
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tabtomif/ascii.h"
#include "tabtomif/column_names.h"
#include "tabtomif/grid_bounds.h"
#include "tabtomif/interchange_header.h"
#include "tabtomif/point_extent.h"
#include "tabtomif/recoder.h"
#include "tabtomif/staging.h"
#include "tabtomif/table_header.h"
#include "tabtomif/tabtomif.h"

namespace pointwright::tabtomif {
namespace {

constexpr const char *kDriverName = "MapInfo File";

// The most distinct symbols a point table can hold. A point object refers
// to its symbol by a one-byte index into the table's symbol definitions
// (0 meaning none), so GDAL 3.6 writes the 256th distinct symbol as index 0
// and later ones wrapped around onto the first: without any error, the
// table then shows those points with other symbols. GDAL's own limit comes
// much later: it keeps the definitions in at most 255 tool blocks of 38
// symbols and fails only when closing a table with 9691 of them ("Maximum
// number of 255 tool blocks reached"). A pair with more distinct symbols
// than a point can refer to makes no table: the copy stops before the
// first point with a symbol too many is written.
constexpr std::size_t kMaxSymbols = 255;

// MITAB's warning number for objects written outside the table's bounds:
// GDAL has then clamped them onto the edge of the grid, moving them.
constexpr CPLErrorNum kBoundsOverflowWarning = 503;

GDALDriver *MapInfoDriver() {
    // Only the MapInfo driver, once: a host that uses GDAL itself keeps the
    // drivers it registered (or chose not to).
    static std::once_flag registered;
    std::call_once(registered, [] {
        if (!GetGDALDriverManager()->GetDriverByName(kDriverName)) RegisterOGRTAB();
    });
    return GetGDALDriverManager()->GetDriverByName(kDriverName);
}

// Keeps GDAL quiet while the converter works and notes whether anything
// went wrong; the host's error handlers and its last error are as they
// were afterwards. The handler stack is per thread, as is the host's call.
class GdalErrors {
public:
    GdalErrors() { CPLPushErrorHandlerEx(&Record, this); }
    ~GdalErrors() { CPLPopErrorHandler(); }
    GdalErrors(const GdalErrors &) = delete;
    GdalErrors &operator=(const GdalErrors &) = delete;

    bool Failed() const { return failed_; }

private:
    static void CPL_STDCALL Record(CPLErr type, CPLErrorNum number, const char *) {
        auto *self = static_cast<GdalErrors *>(CPLGetErrorHandlerUserData());
        if (type == CE_Failure || type == CE_Fatal ||
            (type == CE_Warning && number == kBoundsOverflowWarning))
            self->failed_ = true;
    }

    CPLErrorStateBackuper hostState_;
    bool failed_ = false;
};

struct DatasetCloser {
    void operator()(GDALDataset *dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

Dataset OpenMapInfo(const std::string &path) {
    const char *const drivers[] = {kDriverName, nullptr};
    return Dataset(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
}

// GDAL reads a pair whose .mid is missing as records without values and
// says nothing, so the .mid is checked here. GDAL looks for it under the
// .mif's name with the extension in either case.
bool MidReadable(const std::string &mifPath) {
    const std::string stem = mifPath.substr(0, mifPath.size() - 4);
    for (const char *extension : {".mid", ".MID"}) {
        if (std::FILE *file = std::fopen((stem + extension).c_str(), "rb")) {
            std::fclose(file);
            return true;
        }
    }
    return false;
}

// How the table stores the pair's text: the encoding its values are
// recoded to (empty for none) and the charset its header declares. Only
// the charsets of the pairs the core writes are known; a table in any
// other would have to declare a charset this converter cannot name.
struct TableText {
    std::string encoding;
    std::string charset;
};

bool TableTextFor(const std::string &pairCharset, TableText &text) {
    if (pairCharset == "WindowsSimpChinese") {
        text = {"CP936", pairCharset};
        return true;
    }
    if (pairCharset.empty() || pairCharset == "Neutral") {
        text = {"", "Neutral"};
        return true;
    }
    return false;
}

// Locale-independent, and exact when GDAL parses it back.
std::string BoundsOption(const GridBounds &bounds) {
    std::string text;
    for (double value : {bounds.minX, bounds.minY, bounds.maxX, bounds.maxY}) {
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        if (!text.empty()) text.push_back(',');
        text.append(buffer, result.ptr);
    }
    return text;
}

bool SameExtent(const Extent &a, const Extent &b) {
    return a.empty == b.empty && (a.empty || (a.minX == b.minX && a.minY == b.minY &&
                                              a.maxX == b.maxX && a.maxY == b.maxY));
}

bool Within(const OGREnvelope &envelope, const Extent &extent) {
    return !extent.empty && envelope.MinX >= extent.minX && envelope.MinY >= extent.minY &&
           envelope.MaxX <= extent.maxX && envelope.MaxY <= extent.maxY;
}

// A point with a coordinate of NAN or INF has no place on the table's
// integer grid: GDAL would write some arbitrary grid position, and the
// table would silently hold a different point. Such a pair is not
// converted (the core then keeps the pair and reports that no table was
// made). GDAL reads "Point NAN y" as an empty point, so an empty geometry
// counts as one of these. Records without a geometry are stored without.
bool StorableGeometry(const OGRGeometry &geometry, OGREnvelope &envelope) {
    geometry.getEnvelope(&envelope);
    return !geometry.IsEmpty() && std::isfinite(envelope.MinX) && std::isfinite(envelope.MinY) &&
           std::isfinite(envelope.MaxX) && std::isfinite(envelope.MaxY);
}

// The extent of the layer as GDAL reads it, for a pair whose text the scan
// could not vouch for; nothing for a pair that cannot be stored.
std::optional<Extent> SurveyExtent(OGRLayer &layer) {
    Extent extent;
    layer.ResetReading();
    while (OGRFeatureUniquePtr feature{layer.GetNextFeature()}) {
        if (const OGRGeometry *geometry = feature->GetGeometryRef()) {
            OGREnvelope envelope;
            if (!StorableGeometry(*geometry, envelope)) return std::nullopt;
            extent.Add(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY);
        }
    }
    return extent;
}

// The core separates values by ", "; GDAL keeps the blank as the first
// byte of every value after the first, though it belongs to the separator.
// GDAL hands the values over in UTF-8; the table holds them in the pair's
// encoding.
void PrepareValues(OGRFeature &feature, Recoder &recoder) {
    for (int i = 0; i < feature.GetFieldCount(); ++i) {
        if (feature.GetFieldDefnRef(i)->GetType() != OFTString || !feature.IsFieldSetAndNotNull(i))
            continue;
        std::string_view value = feature.GetFieldAsString(i);
        const bool blank = i > 0 && !value.empty() && value.front() == ' ';
        if (blank) value.remove_prefix(1);
        if (!blank && recoder.Keeps(value)) continue;
        feature.SetField(i, recoder.Recode(value).c_str());
    }
}

enum class Written {
    kTable,        // a complete table in staging
    kNone,         // no table: the pair cannot be stored, or writing failed
    kOtherExtent,  // GDAL read points beyond or short of the extent given
};

// Writes the table into staging as stem.tab with lower-case companions, the
// names GDAL 3.6 gives them whatever the case of the target's extension,
// with bounds fitted to extent, which must be the extent of the points GDAL
// reads.
Written WriteTable(OGRLayer &source, const InterchangeHeader &header, const Extent &extent,
                   const TableText &text, const StagingFolder &staging, const TablePath &target) {
    OGRFeatureDefn *sourceDefn = source.GetLayerDefn();
    const int fieldCount = sourceDefn->GetFieldCount();
    if (static_cast<std::size_t>(fieldCount) != header.columnNames.size()) return Written::kNone;

    // GDAL writes the values as they are handed over ("Neutral"); the header
    // gets the pair's charset afterwards.
    Recoder recoder(text.encoding);
    if (!recoder.Ready()) return Written::kNone;
    CPLStringList options;
    options.SetNameValue("ENCODING", "");
    if (!extent.empty) {
        const auto bounds = FitGridBounds(extent);
        if (!bounds) return Written::kNone;
        options.SetNameValue("BOUNDS", BoundsOption(*bounds).c_str());
    }

    const std::string stagedStem = staging.Path() + "/" + target.stem;
    const std::string stagedTab = stagedStem + ".tab";
    std::vector<std::string> placeholders;
    std::size_t written = 0;
    {
        Dataset table(MapInfoDriver()->Create(stagedTab.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!table) return Written::kNone;
        OGRLayer *layer = table->CreateLayer(target.stem.c_str(), source.GetSpatialRef(),
                                             source.GetGeomType(), options.List());
        if (!layer) return Written::kNone;
        for (int i = 0; i < fieldCount; ++i) {
            OGRFieldDefn field(sourceDefn->GetFieldDefn(i));
            placeholders.emplace_back(1, 'F');
            placeholders.back() += std::to_string(i + 1);
            field.SetName(placeholders.back().c_str());
            if (layer->CreateField(&field, FALSE) != OGRERR_NONE) return Written::kNone;
        }

        std::vector<int> fieldMap(static_cast<std::size_t>(fieldCount));
        for (int i = 0; i < fieldCount; ++i) fieldMap[static_cast<std::size_t>(i)] = i;
        // GDAL turns each distinct symbol into one tool definition; it gives
        // equal symbols equal style strings.
        std::unordered_set<std::string> symbols;
        Extent copied;
        OGRFeature copy(layer->GetLayerDefn());
        source.ResetReading();
        while (OGRFeatureUniquePtr feature{source.GetNextFeature()}) {
            if (const OGRGeometry *geometry = feature->GetGeometryRef()) {
                OGREnvelope envelope;
                if (!StorableGeometry(*geometry, envelope)) return Written::kNone;
                // Written beyond the bounds, a point would be moved onto
                // their edge.
                if (!Within(envelope, extent)) return Written::kOtherExtent;
                copied.Add(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY);
            }
            const char *style = feature->GetStyleString();
            if (symbols.emplace(style ? style : "").second && symbols.size() > kMaxSymbols)
                return Written::kNone;

            copy.Reset();
            if (copy.SetFrom(feature.get(), fieldMap.data(), FALSE) != OGRERR_NONE)
                return Written::kNone;
            copy.SetFID(OGRNullFID);
            copy.SetStyleString(style);
            PrepareValues(copy, recoder);
            if (layer->CreateFeature(&copy) != OGRERR_NONE) return Written::kNone;
            ++written;
        }
        // Bounds wider than the points make a coarser grid than they need.
        if (!SameExtent(copied, extent)) return Written::kOtherExtent;
    }  // closing writes the .map's tool blocks and the .tab

    std::vector<std::string> names;
    if (fieldCount > 0) {
        names = TableColumnNames(header.columnNames);
        if (!RenameDatColumns(stagedStem + ".dat", placeholders, names)) return Written::kNone;
    }
    if (!RewriteTabHeader(stagedTab, text.charset, placeholders, names)) return Written::kNone;

    // The finished table must open with every column and every record: the
    // .dat header counts the records, and the last one must read back
    // through the .id, the .map and the .dat. A table needs a column, so
    // GDAL gives a pair without columns a dummy FID column.
    Dataset check = OpenMapInfo(stagedTab);
    if (!check || check->GetLayerCount() != 1) return Written::kNone;
    OGRLayer *layer = check->GetLayer(0);
    if (layer->GetLayerDefn()->GetFieldCount() != std::max(fieldCount, 1) ||
        layer->GetFeatureCount(FALSE) != static_cast<GIntBig>(written))
        return Written::kNone;
    if (written > 0 && !OGRFeatureUniquePtr(layer->GetFeature(static_cast<GIntBig>(written))))
        return Written::kNone;
    return Written::kTable;
}

void Convert(const std::string &mifPath, const std::string &tabPath) {
    TablePath target;
    if (!EndsWithAsciiNoCase(mifPath, ".mif") || !TablePath::Parse(tabPath, target)) return;
    if (!MidReadable(mifPath)) return;
    InterchangeHeader header;
    if (!ReadInterchangeHeader(mifPath, header)) return;
    TableText text;
    if (!TableTextFor(header.charset, text)) return;

    GdalErrors errors;
    if (!MapInfoDriver()) return;
    Dataset pair = OpenMapInfo(mifPath);
    if (!pair || pair->GetLayerCount() != 1) return;
    OGRLayer &source = *pair->GetLayer(0);

    // The bounds come from the scan of the text when it reads every object,
    // from GDAL's own reading otherwise, or when GDAL reads the points
    // differently (a Transform clause, say).
    std::optional<Extent> extent = ScanPointExtent(mifPath);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!extent) extent = SurveyExtent(source);
        if (!extent || errors.Failed()) return;
        StagingFolder staging(target.folder);
        if (!staging.Created()) return;
        const Written written = WriteTable(source, header, *extent, text, staging, target);
        if (errors.Failed() || written == Written::kNone) return;
        if (written == Written::kTable) {
            pair.reset();
            MoveTableIntoPlace(staging, target);
            return;
        }
        extent.reset();
    }
}

}  // namespace
}  // namespace pointwright::tabtomif

extern "C" TABTOMIF_API void TABTOMIF_CALL Tab_To_Mif(const char *MifPath, const char *TabPath) {
    if (!MifPath || !TabPath) return;
    try {
        pointwright::tabtomif::Convert(MifPath, TabPath);
    } catch (...) {
        // Nothing may cross into the host; no table is the only report.
    }
}
