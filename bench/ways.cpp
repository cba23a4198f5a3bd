/*
 * Times the export of a point layer to MapInfo files through the dynamically loaded library,
 * through GDAL, and as a bare floor of formatting plus writing. The Pointwright class resolves
 * four C entry points; WriteLayer drives them in the order Begin, then one Append per point, after
 * which the caller must call End to discard or commit. The GDAL functions keep their datasets in
 * scoped owners, because closing a dataset is what completes its files. Failures surface as
 * exceptions, apart from a conversion the library refuses, which gives a negative time.
 */
#include "bench/ways.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace pointwright::bench {

namespace {

constexpr const char *kDriverName = "MapInfo File";

using Clock = std::chrono::steady_clock;

// The steady clock cannot be set back, so a change of the system time during a run does not
// distort the result.
double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Cuts at the last dot: "out/a.mif" gives "out/a". Without any dot rfind returns npos and the
// whole path comes back, so callers should pass a path that has an extension.
std::string Stem(const std::string &path) { return path.substr(0, path.rfind('.')); }

// The cast to Symbol is unchecked: the caller's type has to match the exported function, which the
// constructor gets by taking it from the members declared with the header's signatures.
template <typename Symbol>
Symbol Resolve(void *library, const char *name) {
    void *address = dlsym(library, name);
    if (!address) throw std::runtime_error(std::string("libpointwright lacks ") + name);
    return reinterpret_cast<Symbol>(address);
}

// Pointwright's column width, so GDAL declares the same Char(n) columns.
int CharWidth(const std::string &name) {
    // A name of 5 bytes gives 23, one of 40 gives 40 and one of 300 gives 254. The explicit size_t
    // is needed because the bounds are int literals and deduction would fail.
    return static_cast<int>(std::clamp<std::size_t>(name.size(), 23, 254));
}

// The symbol of each palette colour, as GDAL's MapInfo driver reads it.
std::vector<std::string> SymbolStyles(const Layer &layer) {
    std::vector<std::string> styles;
    for (const std::uint32_t host : layer.palette) {
        char style[64];
        // The low byte is red and the third is blue, so 0x563412 becomes #123456. The text is 43
        // characters long, which fits the 64 bytes.
        std::snprintf(style, sizeof style, "SYMBOL(id:\"mapinfo-sym-39\",c:#%02x%02x%02x,s:8pt)",
                      host & 0xFF, (host >> 8) & 0xFF, (host >> 16) & 0xFF);
        styles.emplace_back(style);
    }
    return styles;
}

// A single write may take fewer bytes than asked, so the loop moves on by what was taken until
// nothing is left.
void WriteAll(int fd, const char *data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// unique_ptr does not call its deleter on null, so a failed Create or Open can be wrapped first
// and tested afterwards.
struct DatasetCloser {
    void operator()(GDALDataset *dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

}  // namespace

Pointwright::Pointwright(const std::string &path) {
    // RTLD_NOW binds the library's symbols here rather than at first use, which keeps that cost
    // out of the timed exports. RTLD_LOCAL keeps its symbols from resolving references in
    // libraries loaded later.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) throw std::runtime_error(std::string("cannot load ") + dlerror());
    begin_ = Resolve<decltype(begin_)>(library_, "ExportToMapInfoBegin");
    append_ = Resolve<decltype(append_)>(library_, "ExportToMapInfoAppend");
    end_ = Resolve<decltype(end_)>(library_, "ExportToMapInfoEnd");
    lastError_ = Resolve<decltype(lastError_)>(library_, "ExportToMapInfoLastError");
}

Pointwright::~Pointwright() { dlclose(library_); }

// The message is fetched before End(0, 0), so nothing End does to the last error can change the
// text thrown. End's own code is ignored, since the first failure is the one to report.
void Pointwright::Fail(const char *call, std::int32_t code) const {
    char message[256];
    lastError_(message, sizeof message);
    end_(0, 0);
    throw std::runtime_error(std::string(call) + " failed with " + std::to_string(code) + ": " +
                             message);
}

void Pointwright::Begin(const std::string &fileName, const Layer &layer) const {
    // These pointers borrow from the strings in layer.columns, so the layer must stay unchanged
    // until begin_ returns.
    std::vector<const char *> names;
    for (const std::string &name : layer.columns) names.push_back(name.c_str());
    const std::int32_t code =
        begin_(fileName.c_str(), names.data(), static_cast<std::int32_t>(names.size()));
    if (code != 0) Fail("ExportToMapInfoBegin", code);
}

void Pointwright::Append(const TMapPoint &point, std::uint32_t colour, const double *values,
                         int count) const {
    const std::int32_t code = append_(&point, colour, values, count);
    if (code != 0) Fail("ExportToMapInfoAppend", code);
}

std::int32_t Pointwright::End(bool commit, bool removeInterchange, std::int32_t accepted) const {
    const std::int32_t code = end_(commit, removeInterchange);
    // With the default accepted of 0 every nonzero code throws; with 2, a result of 2 is handed
    // back for the caller to act on.
    if (code != 0 && code != accepted) Fail("ExportToMapInfoEnd", code);
    return code;
}

namespace {

// Begin, then one Append per point of the layer.
void WriteLayer(const Pointwright &library, const Layer &layer, const std::string &mifPath) {
    const int count = layer.shape.values;
    library.Begin(mifPath, layer);
    for (std::size_t i = 0; i < layer.points.size(); ++i) {
        // Each point stores an index into the palette, not a colour, so the index has to be below
        // the palette's size.
        library.Append(layer.points[i], layer.palette[layer.colours[i]], layer.ValuesOf(i), count);
    }
}

}  // namespace

double ExportWithPointwright(const Pointwright &library, const Layer &layer,
                             const std::string &mifPath) {
    const auto start = Clock::now();
    WriteLayer(library, layer, mifPath);
    library.End(false, false);
    return SecondsSince(start);
}

double CommitWithPointwright(const Pointwright &library, const Layer &layer,
                             const std::string &mifPath, double *endSeconds) {
    const auto start = Clock::now();
    WriteLayer(library, layer, mifPath);
    const auto ending = Clock::now();
    // 2: the converter made no table, as for more than 255 colours.
    const bool refused = library.End(true, true, 2) == 2;
    // Both times are read before the cleanup below, so removing the table is not counted.
    // *endSeconds is set for a refused layer too.
    const double seconds = SecondsSince(start);
    if (endSeconds) *endSeconds = SecondsSince(ending);
    if (refused) {
        ::unlink(mifPath.c_str());
        ::unlink((Stem(mifPath) + ".mid").c_str());
        return -1;
    }
    RemoveTable(Stem(mifPath) + ".tab");
    return seconds;
}

double ExportWithGdal(const Layer &layer, const std::string &mifPath) {
    RegisterMapInfoDriver();
    // Registration, the styles and the coordinate system are prepared before the clock starts, so
    // only the export itself is timed.
    const std::vector<std::string> styles = SymbolStyles(layer);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    // Without this, GDAL 3 may take WGS84 coordinates as latitude first, while the points below
    // are given with X first.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);

    const auto start = Clock::now();
    {
        // The block closes the dataset before the pair is unlinked and the time is read, so
        // whatever GDAL writes on closing is counted.
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName(kDriverName);
        CPLStringList options;
        options.SetNameValue("FORMAT", "MIF");
        Dataset pair(driver->Create(mifPath.c_str(), 0, 0, 0, GDT_Unknown, options.List()));
        if (!pair) throw std::runtime_error("GDAL cannot create " + mifPath);
        OGRLayer *out = pair->CreateLayer("layer", &wgs84, wkbPoint, nullptr);
        if (!out) throw std::runtime_error("GDAL cannot create the layer");
        for (const std::string &name : layer.columns) {
            OGRFieldDefn field(name.c_str(), OFTString);
            field.SetWidth(CharWidth(name));
            if (out->CreateField(&field) != OGRERR_NONE) {
                throw std::runtime_error("GDAL cannot create the column " + name);
            }
        }
        // The feature takes its fields from the layer's definition, so it has to be made after all
        // the columns.
        OGRFeature feature(out->GetLayerDefn());
        auto *point = new OGRPoint;
        // The feature now owns the point and deletes it; the raw pointer is kept only to move the
        // same point for each record.
        feature.SetGeometryDirectly(point);
        const int count = layer.shape.values;
        for (std::size_t i = 0; i < layer.points.size(); ++i) {
            point->setX(layer.points[i].X);
            point->setY(layer.points[i].Y);
            const double *values = layer.ValuesOf(i);
            for (int v = 0; v < count; ++v) {
                // std::to_chars writes no terminator, so one byte is held back for it. The
                // shortest form of a double takes at most 24 characters.
                char text[32];
                *std::to_chars(text, text + sizeof text - 1, values[v]).ptr = '\0';
                feature.SetField(v, text);
            }
            feature.SetStyleString(styles[layer.colours[i]].c_str());
            // CreateFeature may store the new record's id in the feature; clearing it makes the
            // next call add a record instead of reusing that id.
            feature.SetFID(OGRNullFID);
            if (out->CreateFeature(&feature) != OGRERR_NONE) {
                throw std::runtime_error("GDAL cannot write a feature");
            }
        }
    }
    ::unlink(mifPath.c_str());
    ::unlink((Stem(mifPath) + ".mid").c_str());
    return SecondsSince(start);
}

FloorTimes WriteFloor(const Layer &layer, std::uint64_t bytes, const std::string &path) {
    FloorTimes times;
    // The text goes to a buffer the size of Pointwright's own, written over
    // from the start when full as a writer's buffer is after each flush;
    // the bytes go out in calls of 1 MiB.
    constexpr std::size_t kTextBuffer = 64 * 1024;
    constexpr std::size_t kChunk = 1 << 20;
    // One vector serves both halves: its first 64 KiB take the formatted text, and the whole of it
    // is later the block that is written.
    std::vector<char> text(kChunk);
    // One point past the end still fits: the vector holds kChunk bytes.
    char *const last = text.data() + kTextBuffer;
    std::size_t produced = 0;

    auto start = Clock::now();
    char *out = text.data();
    const std::size_t count = static_cast<std::size_t>(layer.shape.values);
    for (std::size_t i = 0; i < layer.points.size(); ++i) {
        out = std::to_chars(out, out + 32, layer.points[i].X).ptr;
        out = std::to_chars(out, out + 32, layer.points[i].Y).ptr;
        const double *values = layer.ValuesOf(i);
        for (std::size_t v = 0; v < count; ++v) out = std::to_chars(out, out + 32, values[v]).ptr;
        // Tested once per point, so a point may run past last. The 983040 bytes beyond it hold
        // 30720 doubles at 32 bytes each, far more than one point needs.
        if (out > last) {
            produced += static_cast<std::size_t>(out - text.data());
            out = text.data();
        }
    }
    // Adds the text still in the buffer since the last wrap.
    produced += static_cast<std::size_t>(out - text.data());
    times.format = SecondsSince(start);
    // The text must be seen to be used, or the compiler may skip making it.
    if (produced == 0 && !layer.points.empty()) throw std::runtime_error("no text was formatted");

    // The fill comes before the clock restarts, so only opening, writing, closing and unlinking
    // are timed. Nothing is synced, so the time does not include waiting for the disk.
    std::fill(text.begin(), text.end(), '7');
    start = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    for (std::uint64_t left = bytes; left > 0;) {
        // The last block may be shorter: 2500000 bytes go out as 1048576, 1048576 and 402848. With
        // bytes at 0 the file is only created and deleted.
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
        WriteAll(fd, text.data(), size);
        left -= size;
    }
    // Some file systems report a failed write only on close, so the result is checked.
    if (::close(fd) != 0) throw std::runtime_error("close: " + std::string(std::strerror(errno)));
    ::unlink(path.c_str());
    times.write = SecondsSince(start);
    return times;
}

double TranslateWithGdal(const std::string &mifPath, const std::string &tabPath) {
    const auto start = Clock::now();
    TranslateWithGdalKeeping(mifPath, tabPath);
    // Read after both datasets are closed, so the finished table is counted and its removal is
    // not.
    const double seconds = SecondsSince(start);
    RemoveTable(tabPath);
    return seconds;
}

void TranslateWithGdalKeeping(const std::string &mifPath, const std::string &tabPath) {
    RegisterMapInfoDriver();
    {
        // Limits Open to this driver, so no other one can claim the file.
        const char *const drivers[] = {kDriverName, nullptr};
        Dataset pair(
            GDALDataset::Open(mifPath.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers));
        if (!pair) throw std::runtime_error("GDAL cannot open " + mifPath);
        const char *const arguments[] = {"-f", kDriverName, nullptr};
        GDALVectorTranslateOptions *options =
            GDALVectorTranslateOptionsNew(const_cast<char **>(arguments), nullptr);
        // The handle is only borrowed; pair still closes the source.
        GDALDatasetH source = GDALDataset::ToHandle(pair.get());
        int usageError = 0;
        Dataset table(GDALDataset::FromHandle(
            GDALVectorTranslate(tabPath.c_str(), nullptr, 1, &source, options, &usageError)));
        // Freed before the null test, so the failing path releases the options as well.
        GDALVectorTranslateOptionsFree(options);
        if (!table) throw std::runtime_error("GDAL cannot translate " + mifPath);
    }
}

void RemoveTable(const std::string &tabPath) {
    const std::string stem = Stem(tabPath);
    // Results of unlink are ignored, so a file that does not exist is no error.
    for (const char *extension : {".tab", ".dat", ".map", ".id"}) {
        ::unlink((stem + extension).c_str());
    }
}

void RegisterMapInfoDriver() {
    // The lookup lets each caller register without knowing whether another already has.
    if (!GetGDALDriverManager()->GetDriverByName(kDriverName)) RegisterOGRTAB();
}

}  // namespace pointwright::bench
