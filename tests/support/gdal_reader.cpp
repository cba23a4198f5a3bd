/*
 * Copies the single layer of a MapInfo file into plain structs through GDAL, and has GDAL
 * translate such files or compare coordinate systems. A read first scans the header itself for the
 * charset, because that name later decides how GDAL's UTF-8 is turned back into the file's bytes.
 * For a .mif the column names also come from a scan of the text, matched to GDAL's fields by
 * position. While reading or translating, GDAL's errors are collected in a scoped object and end
 * up in the result.
 */
#include "tests/support/gdal_reader.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_featurestyle.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "mapinfo/charsets.h"

namespace pointwright::testing {
namespace {

// Collects GDAL's first error instead of printing it.
class ErrorCapture {
public:
    // GDAL keeps a stack of handlers per thread, so push and pop must pair up on the same thread;
    // the scope of the object sees to that.
    ErrorCapture() { CPLPushErrorHandlerEx(&Record, this); }
    ~ErrorCapture() { CPLPopErrorHandler(); }
    // GDAL holds the address of this object as the handler's user data, so a copy would pop a
    // handler it never pushed.
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;

    const std::string &First() const { return first_; }

private:
    static void CPL_STDCALL Record(CPLErr type, CPLErrorNum, const char *message) {
        auto *self = static_cast<ErrorCapture *>(CPLGetErrorHandlerUserData());
        // Warnings are passed over. An error without text gets a fixed one, so an empty first_
        // still means that no error came.
        if ((type == CE_Failure || type == CE_Fatal) && self->first_.empty())
            self->first_ = message && *message ? message : "GDAL error";
    }
    std::string first_;
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && EQUALN(a.data(), b.data(), static_cast<int>(a.size()));
}

bool HasExtension(const std::string &path, const char *extension) {
    const std::size_t length = std::strlen(extension);
    // The length test must come first: for a path shorter than the extension the subtraction would
    // wrap round. "a.MIF" with ".mif" compares from offset 5 - 4 = 1 and matches.
    return path.size() >= length &&
           EqualsNoCase(std::string_view(path).substr(path.size() - length), extension);
}

// The word after "Charset" in the header: the .mif's own line or the .tab's
// "Type NATIVE Charset ..." line. The .mif's header ends at its Data line.
std::string DeclaredCharset(const std::string &path) {
    const bool mif = HasExtension(path, ".mif");
    if (!mif && !HasExtension(path, ".tab")) return {};
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
    if (!file) return {};
    char line[4096];
    while (std::fgets(line, sizeof line, file.get())) {
        // Honouring strings keeps a quoted word whole and drops its quotes, so the charset comes
        // back bare.
        const CPLStringList words(CSLTokenizeString2(line, " \t\r\n", CSLT_HONOURSTRINGS));
        if (mif && words.size() > 0 && EQUAL(words[0], "Data")) break;
        // Stopping one word early means a "Charset" at the end of a line, with no name after it,
        // is passed over.
        for (int i = 0; i + 1 < words.size(); ++i)
            if (EQUAL(words[i], "Charset")) return words[i + 1];
    }
    return {};
}

// The column names of a .mif's Columns section: the first word of each
// declaration, up to a blank or "(" ("Depth Char(23)").
std::vector<std::string> MifColumnNames(const std::string &path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"),
                                                          &std::fclose);
    std::vector<std::string> names;
    if (!file) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, file.get())) {
        const CPLStringList words(CSLTokenizeString2(line, " \t\r\n", 0));
        if (words.size() == 0) continue;
        if (EQUAL(words[0], "Data")) break;
        if (!EQUAL(words[0], "Columns") || words.size() < 2) continue;
        // "Columns 3" takes the next three lines as declarations. A count that is not a number
        // reads as 0 and gives no names; a file that ends early gives fewer names than declared.
        for (int count = std::atoi(words[1]); count > 0; --count) {
            if (!std::fgets(line, sizeof line, file.get())) break;
            const char *name = line + std::strspn(line, " \t");
            names.emplace_back(name, std::strcspn(name, " \t\r\n("));
        }
        break;
    }
    return names;
}

std::string FromGdalText(const char *text, const char *encoding) {
    if (!text) return {};
    if (!encoding) return text;
    // GDAL allocates the recoded text, so it is copied into the string and then released with
    // CPLFree.
    char *recoded = CPLRecode(text, CPL_ENC_UTF8, encoding);
    std::string result = recoded;
    CPLFree(recoded);
    return result;
}

void ReadSymbol(GdalRecord &record) {
    OGRStyleMgr manager;
    if (!manager.InitStyleString(record.style.c_str())) return;
    for (int i = 0; i < manager.GetPartCount(); ++i) {
        std::unique_ptr<OGRStyleTool> tool(manager.GetPart(i));
        // Other style parts, such as a label, are skipped. The first symbol part decides, and the
        // return at the end of the loop ignores later ones.
        if (!tool || tool->GetType() != OGRSTCSymbol) continue;
        auto &symbol = static_cast<OGRStyleSymbol &>(*tool);
        // The unit has to be set before Size is called, which converts to it.
        symbol.SetUnit(OGRSTUPoints);
        GBool isNull = FALSE;
        const char *color = symbol.Color(isNull);
        int r = 0, g = 0, b = 0, a = 0;
        if (!isNull && color && symbol.GetRGBFromString(color, r, g, b, a))
            record.symbolColor = static_cast<std::uint32_t>(r) << 16 |
                                 static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
        const double size = symbol.Size(isNull);
        if (!isNull) record.symbolSize = size;
        const char *id = symbol.Id(isNull);
        // The id can list several names. In "mapinfo-sym-39,ogr-sym-4" the number starts after the
        // prefix and atoi stops at the comma, giving 39.
        const char *shape = !isNull && id ? std::strstr(id, "mapinfo-sym-") : nullptr;
        if (shape) record.symbolShape = std::atoi(shape + std::strlen("mapinfo-sym-"));
        return;
    }
}

}  // namespace

void Register() {
    static std::once_flag registered;
    std::call_once(registered, [] { GDALAllRegister(); });
}

GdalLayer ReadWithGdal(const std::string &path, GdalText text) {
    Register();

    GdalLayer result;
    // Declared before the dataset and so destroyed after it: errors raised while GDAL closes the
    // file are still caught here, not printed.
    ErrorCapture errors;
    result.charset = DeclaredCharset(path);

    const char *const drivers[] = {"MapInfo File", nullptr};
    std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> dataset(
        GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers),
        [](GDALDataset *d) { GDALClose(d); });
    // The layer belongs to the dataset and must not be used after it. A file with no layer or
    // several is treated as not opened.
    OGRLayer *layer = dataset && dataset->GetLayerCount() == 1 ? dataset->GetLayer(0) : nullptr;
    if (!layer) {
        result.error = !errors.First().empty()
                           ? errors.First()
                           : "GDAL did not open " + path + " as one MapInfo layer";
        return result;
    }
    result.opened = true;

    const mapinfo::Charset *declared = mapinfo::FindCharset(result.charset);
    const std::string iconvName = declared ? std::string(declared->iconvName) : std::string();
    // Recoding needs three things: the caller wants file bytes, the charset has an iconv name, and
    // the layer says its strings are UTF-8. Otherwise the encoding stays null and FromGdalText
    // returns the text as it came.
    const char *encoding = text == GdalText::kFileBytes && !iconvName.empty() &&
                                   layer->TestCapability(OLCStringsAsUTF8)
                               ? iconvName.c_str()
                               : nullptr;
    if (const OGRSpatialReference *srs = layer->GetSpatialRef()) {
        char *wkt = nullptr;
        srs->exportToWkt(&wkt);
        result.srsWkt = wkt ? wkt : "";
        CPLFree(wkt);
    }
    const bool mif = HasExtension(path, ".mif");
    OGRFeatureDefn *defn = layer->GetLayerDefn();
    const std::vector<std::string> mifNames =
        mif ? MifColumnNames(path) : std::vector<std::string>();
    // GDAL's own names in UTF-8 are what was asked for.
    const bool useMifNames = text == GdalText::kFileBytes &&
                             mifNames.size() == static_cast<std::size_t>(defn->GetFieldCount());
    // The names found in the .mif are used just when there are as many as GDAL has fields, so that
    // index i means the same column in both; otherwise GDAL's names stand.
    for (int i = 0; i < defn->GetFieldCount(); ++i) {
        const OGRFieldDefn *field = defn->GetFieldDefn(i);
        result.fields.push_back({useMifNames ? mifNames[static_cast<std::size_t>(i)]
                                             : FromGdalText(field->GetNameRef(), encoding),
                                 field->GetWidth(),
                                 OGRFieldDefn::GetFieldTypeName(field->GetType())});
    }

    layer->ResetReading();
    // Each feature is freed at the end of its turn, so its style and values are copied into the
    // record before that.
    while (OGRFeatureUniquePtr feature{layer->GetNextFeature()}) {
        GdalRecord record;
        const OGRGeometry *geometry = feature->GetGeometryRef();
        // Flattening removes the Z and M variants of the type, so a point with a height counts as
        // a point too.
        if (geometry && wkbFlatten(geometry->getGeometryType()) == wkbPoint) {
            record.hasPoint = true;
            record.x = geometry->toPoint()->getX();
            record.y = geometry->toPoint()->getY();
        }
        if (const char *style = feature->GetStyleString()) record.style = style;
        ReadSymbol(record);
        for (int i = 0; i < defn->GetFieldCount(); ++i) {
            std::string value = feature->IsFieldSetAndNotNull(i)
                                    ? FromGdalText(feature->GetFieldAsString(i), encoding)
                                    : std::string();
            // The first value has no delimiter before it, so its leading blank is data. For later
            // ones a single blank goes: "  3" becomes " 3".
            if (mif && i > 0 && !value.empty() && value.front() == ' ') value.erase(0, 1);
            record.values.push_back(std::move(value));
        }
        result.records.push_back(std::move(record));
    }
    // Set after the loop, so a layer can be opened and still carry an error from reading.
    result.error = errors.First();
    return result;
}

bool SameSrs(const std::string &a, const std::string &b) {
    OGRSpatialReference first, second;
    // Text that GDAL cannot parse matches nothing, not even an identical string.
    if (first.importFromWkt(a.c_str()) != OGRERR_NONE ||
        second.importFromWkt(b.c_str()) != OGRERR_NONE)
        return false;
    return first.IsSame(&second);
}

std::string EpsgWkt(int code) {
    OGRSpatialReference srs;
    if (srs.importFromEPSG(code) != OGRERR_NONE) return {};
    char *wkt = nullptr;
    srs.exportToWkt(&wkt);
    std::string result = wkt ? wkt : "";
    CPLFree(wkt);
    return result;
}

std::string TranslateWithGdal(const std::string &from, const std::string &to,
                              const std::vector<std::string> &options) {
    Register();
    ErrorCapture errors;
    const char *const drivers[] = {"MapInfo File", nullptr};
    std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> source(
        GDALDataset::Open(from.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers),
        [](GDALDataset *d) { GDALClose(d); });
    if (!source) return errors.First().empty() ? "GDAL did not open " + from : errors.First();
    CPLStringList arguments;
    arguments.AddString("-f");
    // The driver name is one argument despite its blank, since the list is not split again. The
    // caller's options follow it in the same way, one string per argument.
    arguments.AddString("MapInfo File");
    for (const std::string &option : options) arguments.AddString(option.c_str());
    GDALVectorTranslateOptions *translate =
        GDALVectorTranslateOptionsNew(arguments.List(), nullptr);
    GDALDatasetH sources[] = {source.get()};
    int usageError = FALSE;
    GDALDatasetH out = GDALVectorTranslate(to.c_str(), nullptr, 1, sources, translate, &usageError);
    // Freed before the result is tested, so that the failing return releases the options too.
    GDALVectorTranslateOptionsFree(translate);
    if (!out) return errors.First().empty() ? "GDAL did not translate " + from : errors.First();
    // Closing writes out what GDAL still buffers; until then the new file may be incomplete.
    GDALClose(out);
    return {};
}

}  // namespace pointwright::testing
