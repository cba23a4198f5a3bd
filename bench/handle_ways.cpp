/*
 * Times typed columns written through the library's handle calls, from one thread or several, and
 * through GDAL for comparison. GenerateTypedLayer draws a repeatable layer and ProjectTypedLayer
 * makes a copy of it in metres. Handles loads the library and turns its error codes into
 * exceptions; the timed functions use it to open a handle, write the points and close. The seconds
 * they return run from before the open to after the close. The layer is shared read-only, so the
 * threads take no lock for it, and a Handles object must outlive the handles it opened.
 */
#include "bench/handle_ways.h"

#include <dlfcn.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "bench/ways.h"

namespace pointwright::bench {

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string Stem(const std::string &path) { return path.substr(0, path.rfind('.')); }

void RemovePair(const std::string &mifPath) {
    ::unlink(mifPath.c_str());
    ::unlink((Stem(mifPath) + ".mid").c_str());
}

// Symbol comes from the member that will hold the address, so the signature is stated once, in the
// class. dlsym finds a name and knows nothing of parameters, so that declaration must match the
// library's own.
template <typename Symbol>
Symbol Resolve(void *library, const char *name) {
    void *address = dlsym(library, name);
    if (!address) throw std::runtime_error(std::string("libpointwright lacks ") + name);
    return reinterpret_cast<Symbol>(address);
}

// The layer's content, drawn the same way whatever the standard library.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : random_(seed) {}
    // A plain remainder instead of std::uniform_int_distribution, whose results differ between
    // standard libraries; the output of mt19937_64 itself is fixed by the standard. bound must not
    // be 0.
    std::uint64_t Below(std::uint64_t bound) { return random_() % bound; }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales by 2^-53, so the result
    // is at least 0 and below 1.
    double Unit() { return static_cast<double>(random_() >> 11) * 0x1p-53; }

private:
    std::mt19937_64 random_;
};

// A name of 2 to 6 characters of code page 936's first level of hanzi
// (lead 0xB0-0xD7, trail 0xA1-0xFE), at most 12 bytes; or an ASCII name.
std::string StationName(Draw &draw) {
    std::string name;
    if (draw.Below(5) == 0) {
        const int characters = 2 + static_cast<int>(draw.Below(5));
        for (int i = 0; i < characters; ++i) {
            name.push_back(static_cast<char>(0xB0 + draw.Below(0xD8 - 0xB0)));
            name.push_back(static_cast<char>(0xA1 + draw.Below(0xFF - 0xA1)));
        }
        return name;
    }
    static const char *const kWords[] = {"Lake", "Hill", "Ridge", "Port", "Bay",
                                         "Gate", "Well", "Ford",  "Mill"};
    name = kWords[draw.Below(std::size(kWords))];
    name += ' ';
    name += std::to_string(draw.Below(100'000));
    return name;
}

struct DatasetCloser {
    void operator()(GDALDataset *dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

}  // namespace

TypedLayer GenerateTypedLayer(std::size_t points, std::uint64_t seed) {
    constexpr int kColumns = TypedLayer::kColumns;
    TypedLayer layer;
    layer.names = {"Station", "Name", "Elevation", "Count", "Temperature", "Reading"};
    const std::int32_t kinds[kColumns] = {PW_COLUMN_CHAR,    PW_COLUMN_CHAR,  PW_COLUMN_INTEGER,
                                          PW_COLUMN_INTEGER, PW_COLUMN_FLOAT, PW_COLUMN_FLOAT};
    for (int c = 0; c < kColumns; ++c) {
        layer.columns.push_back({layer.names[c].c_str(), kinds[c], TypedLayer::kCharWidth});
    }

    Draw draw(seed);
    std::vector<std::uint32_t> palette;
    std::unordered_set<std::uint32_t> seen;
    // Counts distinct colours: a repeated draw is refused by seen and drawn again, so the palette
    // ends with exactly 200 entries, in the order drawn.
    while (palette.size() < 200) {
        const auto colour = static_cast<std::uint32_t>(draw.Below(0x1000000));
        if (seen.insert(colour).second) palette.push_back(colour);
    }

    layer.points.resize(points);
    layer.colours.resize(points);
    layer.numbers.assign(points * kColumns, 0);
    // Where each text starts in layer.text, two per point. Positions are kept rather than pointers
    // because the buffer moves as it grows; the pointers are made when it is complete.
    std::vector<std::size_t> offsets;
    offsets.reserve(points * 2);
    for (std::size_t i = 0; i < points; ++i) {
        // Six decimals over China, as the classic benchmark's layer.
        layer.points[i].X = static_cast<double>(73'500'000 + draw.Below(61'300'000)) / 1e6;
        layer.points[i].Y = static_cast<double>(18'200'000 + draw.Below(35'400'000)) / 1e6;
        layer.colours[i] = palette[draw.Below(palette.size())];
        double *numbers = layer.numbers.data() + i * kColumns;
        // Below gives 0 to 6150, so this is -150 to 6000. The cast to signed comes before the
        // subtraction, which would otherwise wrap below zero.
        numbers[2] = static_cast<double>(static_cast<std::int64_t>(draw.Below(6'151)) - 150);
        numbers[3] = static_cast<double>(draw.Below(2'000'001));
        numbers[4] = static_cast<double>(static_cast<std::int64_t>(draw.Below(851)) - 400) / 10;
        numbers[5] = draw.Unit() * 1000;
        char code[16];
        std::snprintf(code, sizeof code, "CN%06u", static_cast<unsigned>(draw.Below(1'000'000)));
        // The braces fix the order, code first and name second, which is what the offsets 2 * i
        // and 2 * i + 1 rely on further down.
        for (const std::string &value : {std::string(code), StationName(draw)}) {
            offsets.push_back(layer.text.size());
            layer.text.insert(layer.text.end(), value.begin(), value.end());
            layer.text.push_back('\0');
        }
    }
    // Columns without text keep a null pointer, as the text columns keep 0 in numbers, so both
    // arrays are indexed by the same point and column.
    layer.texts.assign(points * kColumns, nullptr);
    for (std::size_t i = 0; i < points; ++i) {
        layer.texts[i * kColumns] = layer.text.data() + offsets[2 * i];
        layer.texts[i * kColumns + 1] = layer.text.data() + offsets[2 * i + 1];
    }
    return layer;
}

TypedLayer ProjectTypedLayer(const TypedLayer &lonLat) {
    TypedLayer layer = lonLat;
    // The texts point into the layer's own buffer.
    for (const char *&text : layer.texts) {
        // Takes the distance from the start of the old buffer and applies it to the new one; the
        // copied pointers would otherwise depend on lonLat staying alive. Both buffers have the
        // same content, so the distance holds.
        if (text) text = layer.text.data() + (text - lonLat.text.data());
    }
    OGRSpatialReference from, to;
    from.SetWellKnownGeogCS("WGS84");
    // Keeps X as longitude and Y as latitude; GDAL may otherwise follow the authority's axis order
    // for WGS84, which puts latitude first.
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to.importFromProj4("+proj=aea +lat_0=0 +lon_0=105 +lat_1=25 +lat_2=47 +datum=WGS84 +units=m");
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const std::unique_ptr<OGRCoordinateTransformation> transform(
        OGRCreateCoordinateTransformation(&from, &to));
    if (!transform) throw std::runtime_error("GDAL cannot project to Albers");
    for (TMapPoint &point : layer.points) {
        if (!transform->Transform(1, &point.X, &point.Y))
            throw std::runtime_error("GDAL could not project a point");
        // The units are metres, so this rounds to whole millimetres: 1234.56789 becomes 1234.568.
        point.X = std::round(point.X * 1000) / 1000;
        point.Y = std::round(point.Y * 1000) / 1000;
    }
    return layer;
}

Handles::Handles(const std::string &path) {
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) throw std::runtime_error(std::string("cannot load ") + dlerror());
    open_ = Resolve<decltype(open_)>(library_, "ExportToMapInfoOpen");
    openEx_ = Resolve<decltype(openEx_)>(library_, "ExportToMapInfoOpenEx");
    write_ = Resolve<decltype(write_)>(library_, "ExportToMapInfoWrite");
    writeMany_ = Resolve<decltype(writeMany_)>(library_, "ExportToMapInfoWriteMany");
    close_ = Resolve<decltype(close_)>(library_, "ExportToMapInfoClose");
    threadError_ = Resolve<decltype(threadError_)>(library_, "ExportToMapInfoThreadError");
}

Handles::~Handles() { dlclose(library_); }

// Always throws. The message is read before close_ runs, so nothing the close does can replace it.
// A handle passed in is closed here and must not be used again; Open and Close pass null, having
// none left to close.
void Handles::Fail(TExport *handle, const char *call, std::int32_t code) const {
    char message[256];
    threadError_(message, sizeof message);
    if (handle) close_(handle, 0, 0);
    throw std::runtime_error(std::string(call) + " failed with " + std::to_string(code) + ": " +
                             message);
}

TExport *Handles::Open(const std::string &fileName, const TypedLayer &layer,
                       const TExportOptions *options) const {
    TExport *handle = nullptr;
    const auto count = static_cast<std::int32_t>(layer.columns.size());
    const std::int32_t code =
        options ? openEx_(fileName.c_str(), layer.columns.data(), count, options, &handle)
                : open_(fileName.c_str(), layer.columns.data(), count, &handle);
    if (code != 0) Fail(nullptr, options ? "ExportToMapInfoOpenEx" : "ExportToMapInfoOpen", code);
    return handle;
}

void Handles::Write(TExport *handle, const TypedLayer &layer, std::size_t point) const {
    const std::int32_t code = write_(handle, &layer.points[point], layer.colours[point],
                                     layer.NumbersOf(point), layer.TextsOf(point));
    if (code != 0) Fail(handle, "ExportToMapInfoWrite", code);
}

void Handles::WriteMany(TExport *handle, const TypedLayer &layer) const {
    std::int32_t written = 0;
    const std::int32_t code =
        writeMany_(handle, static_cast<std::int32_t>(layer.Size()), layer.points.data(),
                   layer.colours.data(), layer.numbers.data(), layer.texts.data(), &written);
    if (code != 0) Fail(handle, "ExportToMapInfoWriteMany", code);
    // A zero code is not enough: the count has to match too, and on a mismatch the number written
    // takes the code's place in the message.
    if (static_cast<std::size_t>(written) != layer.Size()) {
        Fail(handle, "ExportToMapInfoWriteMany (records written)", written);
    }
}

void Handles::Close(TExport *handle, bool commit, bool removeInterchange) const {
    const std::int32_t code = close_(handle, commit, removeInterchange);
    if (code != 0) Fail(nullptr, "ExportToMapInfoClose", code);
}

double WriteEachPoint(const Handles &library, const TypedLayer &layer, const std::string &mifPath,
                      const TExportOptions *options) {
    const auto start = Clock::now();
    TExport *handle = library.Open(mifPath, layer, options);
    for (std::size_t i = 0; i < layer.Size(); ++i) library.Write(handle, layer, i);
    library.Close(handle, false, false);
    return SecondsSince(start);
}

double WriteWholeLayer(const Handles &library, const TypedLayer &layer,
                       const std::string &mifPath) {
    const auto start = Clock::now();
    TExport *handle = library.Open(mifPath, layer);
    library.WriteMany(handle, layer);
    library.Close(handle, false, false);
    return SecondsSince(start);
}

// Each thread writes the whole layer to a file of its own, stem-1.mif, stem-2.mif and so on. They
// wait at a gate until all have arrived, so the time leaves out thread creation.
double WriteOnThreads(const Handles &library, const TypedLayer &layer, const std::string &stem,
                      int threads, ThreadUse &use) {
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;
    bool go = false;
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(threads));
    std::vector<ThreadUse> uses(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    Clock::time_point start;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Clock::time_point began;
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++waiting;
                changed.notify_all();
                // go and start are set under the same lock, so a thread that sees go also sees the
                // start time. The predicate covers spurious wake-ups and the notices that other
                // arriving threads send on the same condition variable.
                changed.wait(lock, [&] { return go; });
                began = start;
            }
            try {
                const std::string mifPath = stem + "-" + std::to_string(t + 1) + ".mif";
                TExport *handle = library.Open(mifPath, layer);
                for (std::size_t i = 0; i < layer.Size(); ++i) library.Write(handle, layer, i);
                library.Close(handle, false, false);
            } catch (...) {
                // An exception leaving a thread would end the process, so it is kept in the
                // thread's own slot; the slots exist before the first thread starts and need no
                // lock.
                errors[static_cast<std::size_t>(t)] = std::current_exception();
            }
            const double wall = SecondsSince(began);
            struct rusage usage {};
            ::getrusage(RUSAGE_THREAD, &usage);
            timespec cpu{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            ThreadUse &mine = uses[static_cast<std::size_t>(t)];
            // These counters cover the thread's whole life so far, the wait at the gate included,
            // while wall counts from the common start.
            mine.cpuSeconds =
                static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
            mine.wallSeconds = wall;
            mine.waits = usage.ru_nvcsw;
            mine.preemptions = usage.ru_nivcsw;
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting == threads; });
        go = true;
        start = Clock::now();
    }
    changed.notify_all();
    for (std::thread &worker : workers) worker.join();
    const double seconds = SecondsSince(start);
    use = ThreadUse();
    // Summed over the threads, so four threads of 2 s each give 8 s of wall time. This comes
    // before an error is rethrown, so the caller's use is filled in even then.
    for (const ThreadUse &one : uses) {
        use.cpuSeconds += one.cpuSeconds;
        use.wallSeconds += one.wallSeconds;
        use.waits += one.waits;
        use.preemptions += one.preemptions;
    }
    for (const std::exception_ptr &error : errors) {
        if (error) std::rethrow_exception(error);
    }
    return seconds;
}

double WriteTypedWithGdal(const TypedLayer &layer, const std::string &mifPath) {
    RegisterMapInfoDriver();
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // The symbol of each colour, as GDAL's MapInfo driver reads it; made
    // before the clock starts, as a host would keep its styles.
    std::vector<std::string> styles;
    std::vector<std::uint32_t> styleOf(layer.Size());
    {
        std::unordered_map<std::uint32_t, std::uint32_t> index;
        for (std::size_t i = 0; i < layer.Size(); ++i) {
            const std::uint32_t host = layer.colours[i];
            // emplace leaves an existing entry alone: the first colour gets index 0, and a repeat
            // finds its old index and adds no style.
            const auto [found, added] =
                index.emplace(host, static_cast<std::uint32_t>(styles.size()));
            if (added) {
                char style[64];
                // Red is in the low byte of host, so 0x123456 becomes #563412.
                std::snprintf(style, sizeof style,
                              "SYMBOL(id:\"mapinfo-sym-39\",c:#%02x%02x%02x,s:8pt)", host & 0xFF,
                              (host >> 8) & 0xFF, (host >> 16) & 0xFF);
                styles.emplace_back(style);
            }
            styleOf[i] = found->second;
        }
    }

    const auto start = Clock::now();
    {
        GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("MapInfo File");
        CPLStringList options;
        options.SetNameValue("FORMAT", "MIF");
        Dataset pair(driver->Create(mifPath.c_str(), 0, 0, 0, GDT_Unknown, options.List()));
        if (!pair) throw std::runtime_error("GDAL cannot create " + mifPath);
        OGRLayer *out = pair->CreateLayer("layer", &wgs84, wkbPoint, nullptr);
        if (!out) throw std::runtime_error("GDAL cannot create the layer");
        for (const TColumn &column : layer.columns) {
            const OGRFieldType type = column.Kind == PW_COLUMN_CHAR      ? OFTString
                                      : column.Kind == PW_COLUMN_INTEGER ? OFTInteger
                                                                         : OFTReal;
            OGRFieldDefn field(column.Name, type);
            if (type == OFTString) field.SetWidth(column.Width);
            if (out->CreateField(&field) != OGRERR_NONE) {
                throw std::runtime_error(std::string("GDAL cannot create the column ") +
                                         column.Name);
            }
        }
        // One feature serves all the points. It takes ownership of point, which is then moved by
        // setX and setY and must not be deleted here. The columns must be created first, since the
        // feature is built from the layer's definition.
        OGRFeature feature(out->GetLayerDefn());
        auto *point = new OGRPoint;
        feature.SetGeometryDirectly(point);
        for (std::size_t i = 0; i < layer.Size(); ++i) {
            point->setX(layer.points[i].X);
            point->setY(layer.points[i].Y);
            const double *numbers = layer.NumbersOf(i);
            const char *const *texts = layer.TextsOf(i);
            for (int c = 0; c < TypedLayer::kColumns; ++c) {
                switch (layer.columns[static_cast<std::size_t>(c)].Kind) {
                    case PW_COLUMN_CHAR:
                        feature.SetField(c, texts[c]);
                        break;
                    case PW_COLUMN_INTEGER:
                        feature.SetField(c, static_cast<int>(numbers[c]));
                        break;
                    default:
                        feature.SetField(c, numbers[c]);
                        break;
                }
            }
            feature.SetStyleString(styles[styleOf[i]].c_str());
            // CreateFeature stores the new record's number in the feature; clearing it makes the
            // next call add a record rather than ask for the same number.
            feature.SetFID(OGRNullFID);
            if (out->CreateFeature(&feature) != OGRERR_NONE) {
                throw std::runtime_error("GDAL cannot write a feature");
            }
        }
    }
    // pair went out of scope just above, so GDAL has finished and closed the files; the time
    // therefore includes that close and also this removal.
    RemovePair(mifPath);
    return SecondsSince(start);
}

}  // namespace pointwright::bench
