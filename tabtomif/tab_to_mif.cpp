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
#include <string>
#include <unordered_set>
#include <vector>

#include "tabtomif/ascii.h"
#include "tabtomif/column_names.h"
#include "tabtomif/grid_bounds.h"
#include "tabtomif/interchange_header.h"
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
// than a point can refer to is refused before anything is written.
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

// The encoding the table is written in, for the pair's charset. Only the
// charsets of the pairs the core writes are known; a table in any other
// would have to declare a charset this converter cannot name.
bool TableEncoding(const std::string &charset, std::string &encoding) {
    if (charset == "WindowsSimpChinese") {
        encoding = "CP936";
        return true;
    }
    if (charset.empty() || charset == "Neutral") {
        encoding.clear();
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

// What the first pass over the pair finds out before anything is written.
struct Survey {
    Extent extent;
    std::size_t features = 0;
    bool storable = true;
};

// A point with a coordinate of NAN or INF has no place on the table's
// integer grid: GDAL would write some arbitrary grid position, and the
// table would silently hold a different point. Such a pair is not
// converted (the core then keeps the pair and reports that no table was
// made). GDAL reads "Point NAN y" as an empty point, so an empty geometry
// counts as one of these. Records without a geometry are stored without.
Survey SurveyLayer(OGRLayer &layer) {
    Survey survey;
    std::unordered_set<std::string> symbols;
    layer.ResetReading();
    while (OGRFeatureUniquePtr feature{layer.GetNextFeature()}) {
        ++survey.features;
        if (const OGRGeometry *geometry = feature->GetGeometryRef()) {
            OGREnvelope envelope;
            geometry->getEnvelope(&envelope);
            if (geometry->IsEmpty() || !std::isfinite(envelope.MinX) ||
                !std::isfinite(envelope.MinY) || !std::isfinite(envelope.MaxX) ||
                !std::isfinite(envelope.MaxY)) {
                survey.storable = false;
                return survey;
            }
            survey.extent.Add(envelope.MinX, envelope.MinY, envelope.MaxX, envelope.MaxY);
        }
        // GDAL turns each distinct symbol into one tool definition; it gives
        // equal symbols equal style strings.
        const char *style = feature->GetStyleString();
        symbols.emplace(style ? style : "");
        if (symbols.size() > kMaxSymbols) {
            survey.storable = false;
            return survey;
        }
    }
    return survey;
}

// The core separates values by ", "; GDAL keeps the blank as the first
// byte of every value after the first, though it belongs to the separator.
void DropSeparatorBlanks(OGRFeature &feature) {
    for (int i = 1; i < feature.GetFieldCount(); ++i) {
        if (feature.GetFieldDefnRef(i)->GetType() != OFTString || !feature.IsFieldSetAndNotNull(i))
            continue;
        const std::string value = feature.GetFieldAsString(i);
        if (!value.empty() && value.front() == ' ') feature.SetField(i, value.c_str() + 1);
    }
}

// Writes the table into staging as stem.tab with lower-case companions, the
// names GDAL 3.6 gives them whatever the case of the target's extension.
bool WriteTable(OGRLayer &source, const InterchangeHeader &header, const Survey &survey,
                const std::string &encoding, const StagingFolder &staging,
                const TablePath &target) {
    OGRFeatureDefn *sourceDefn = source.GetLayerDefn();
    const int fieldCount = sourceDefn->GetFieldCount();
    if (static_cast<std::size_t>(fieldCount) != header.columnNames.size()) return false;

    CPLStringList options;
    if (!encoding.empty()) options.SetNameValue("ENCODING", encoding.c_str());
    if (!survey.extent.empty) {
        const auto bounds = FitGridBounds(survey.extent);
        if (!bounds) return false;
        options.SetNameValue("BOUNDS", BoundsOption(*bounds).c_str());
    }

    const std::string stagedStem = staging.Path() + "/" + target.stem;
    const std::string stagedTab = stagedStem + ".tab";
    std::vector<std::string> placeholders;
    std::size_t written = 0;
    {
        Dataset table(MapInfoDriver()->Create(stagedTab.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!table) return false;
        OGRLayer *layer = table->CreateLayer(target.stem.c_str(), source.GetSpatialRef(),
                                             source.GetGeomType(), options.List());
        if (!layer) return false;
        for (int i = 0; i < fieldCount; ++i) {
            OGRFieldDefn field(sourceDefn->GetFieldDefn(i));
            placeholders.emplace_back(1, 'F');
            placeholders.back() += std::to_string(i + 1);
            field.SetName(placeholders.back().c_str());
            if (layer->CreateField(&field, FALSE) != OGRERR_NONE) return false;
        }

        std::vector<int> fieldMap(static_cast<std::size_t>(fieldCount));
        for (int i = 0; i < fieldCount; ++i) fieldMap[static_cast<std::size_t>(i)] = i;
        source.ResetReading();
        while (OGRFeatureUniquePtr feature{source.GetNextFeature()}) {
            OGRFeature copy(layer->GetLayerDefn());
            if (copy.SetFrom(feature.get(), fieldMap.data(), FALSE) != OGRERR_NONE) return false;
            copy.SetFID(OGRNullFID);
            copy.SetStyleString(feature->GetStyleString());
            DropSeparatorBlanks(copy);
            if (layer->CreateFeature(&copy) != OGRERR_NONE) return false;
            ++written;
        }
    }  // closing writes the .map's tool blocks and the .tab
    if (written != survey.features) return false;

    if (fieldCount > 0) {
        const std::vector<std::string> names = TableColumnNames(header.columnNames);
        if (!RenameTabColumns(stagedTab, placeholders, names)) return false;
        if (!RenameDatColumns(stagedStem + ".dat", placeholders, names)) return false;
    }

    // The finished table must read back whole. A table needs a column, so
    // GDAL gives a pair without columns a dummy FID column.
    Dataset check = OpenMapInfo(stagedTab);
    if (!check || check->GetLayerCount() != 1) return false;
    OGRLayer *layer = check->GetLayer(0);
    return layer->GetLayerDefn()->GetFieldCount() == std::max(fieldCount, 1) &&
           layer->GetFeatureCount(TRUE) == static_cast<GIntBig>(written);
}

void Convert(const std::string &mifPath, const std::string &tabPath) {
    TablePath target;
    if (!EndsWithAsciiNoCase(mifPath, ".mif") || !TablePath::Parse(tabPath, target)) return;
    if (!MidReadable(mifPath)) return;
    InterchangeHeader header;
    if (!ReadInterchangeHeader(mifPath, header)) return;
    std::string encoding;
    if (!TableEncoding(header.charset, encoding)) return;

    GdalErrors errors;
    if (!MapInfoDriver()) return;
    Dataset pair = OpenMapInfo(mifPath);
    if (!pair || pair->GetLayerCount() != 1) return;
    OGRLayer &source = *pair->GetLayer(0);
    const Survey survey = SurveyLayer(source);
    if (!survey.storable || errors.Failed()) return;

    StagingFolder staging(target.folder);
    if (!staging.Created()) return;
    if (!WriteTable(source, header, survey, encoding, staging, target) || errors.Failed()) return;
    pair.reset();
    MoveTableIntoPlace(staging, target);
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
