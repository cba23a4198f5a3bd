// The tables the converter writes, measured where a reader meets them, and
// the memory a commit takes.
//
//   pointwright_table_bench [--points N] [--windows N] [--seed N] [--dir FOLDER]
//   pointwright_table_bench --memory [--points N] [--dir FOLDER]
//   pointwright_table_bench --convert [--points N] [--rounds N] [--dir FOLDER]
//
// Windows: the benchmark's layer is exported and committed (End(1, 0)),
// and GDAL translates the same pair to a table of its own, as
// ogr2ogr -f "MapInfo File" does. Random windows, each 0.1 % of the
// extent's area, are then read from both tables through GDAL's reader with
// a spatial filter; the time of all of them, and whether both tables give
// the same features.
//
// --memory: the layer (10,000,000 points by default) exported in a child
// process with End(0, 0) and again with End(1, 1); the peak resident size
// of each, and the difference per point.
//
// --convert: the converter called on a pair (200,000 points by default)
// against GDAL's translation of the same pair, for the benchmark's layer
// in longitude/latitude and for the same layer in a projected system (UTM
// zone 50N, metres), each round running the four in turn; the median of
// each ratio over the rounds.
#include <dlfcn.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/layer.h"
#include "bench/ways.h"

namespace pointwright::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The settings of one run. No option sets library, which Parse derives from the program's own
// location. shape.values and shape.palette have no option either, so they keep the defaults of
// LayerShape.
struct Options {
    LayerShape shape;
    int windows = 1000;
    // On Linux this is normally a file system held in memory, so the timings reflect the readers
    // and writers more than a disk.
    std::string dir = "/dev/shm";
    std::string library;
    bool memory = false;
    bool convert = false;
    int rounds = 3;
};

// Exits with 2, which tells a bad command line from the 1 that main returns for a failed run.
// Being noreturn, it lets next in Parse end without returning a value after the call.
[[noreturn]] void Usage(const std::string &problem) {
    std::fprintf(stderr,
                 "%s\nusage: pointwright_table_bench [--points N] [--windows N] [--seed N] "
                 "[--dir FOLDER]\n       pointwright_table_bench --memory [--points N] "
                 "[--dir FOLDER]\n       pointwright_table_bench --convert [--points N] "
                 "[--rounds N] [--dir FOLDER]\n",
                 problem.c_str());
    std::exit(2);
}

// The default number of points depends on the mode, so it is settled after the loop and the order
// of the options does not matter. Number text that std::stoull or std::stoi cannot read throws,
// which ends in main with 1 and not in Usage.
Options Parse(int argc, char **argv) {
    Options options;
    bool pointsGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Captures i by reference and moves it onto the value, so the loop's own ++i then steps to
        // the following option. For "--points 500 --memory", i goes from 1 to 2 here and to 3 in
        // the loop.
        const auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage(option + " takes a value");
            return argv[++i];
        };
        if (option == "--points") {
            options.shape.points = std::stoull(next());
            pointsGiven = true;
        } else if (option == "--windows") {
            options.windows = std::stoi(next());
        } else if (option == "--seed") {
            options.shape.seed = std::stoull(next());
        } else if (option == "--dir") {
            options.dir = next();
        } else if (option == "--memory") {
            options.memory = true;
        } else if (option == "--convert") {
            options.convert = true;
        } else if (option == "--rounds") {
            options.rounds = std::stoi(next());
        } else {
            Usage("unknown option " + option);
        }
    }
    // An explicit --points holds in both modes. With both flags and no --points, the second line
    // overrides the first and gives 200,000, which agrees with main testing convert first.
    if (options.memory && !pointsGiven) options.shape.points = 10'000'000;
    if (options.convert && !pointsGiven) options.shape.points = 200'000;
    // The library beside the program, as a host installs it.
    char self[4096];
    // readlink does not end its text with a null, so the string is built from the returned length.
    // If the link cannot be read, folder stays empty and library becomes the bare file name.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : "";
    // Keeps the last slash: "/opt/b/bench" has it at index 6, so the first 7 characters,
    // "/opt/b/", remain. In an empty string rfind gives npos, npos + 1 wraps to 0, and the result
    // is empty again.
    folder = folder.substr(0, folder.rfind('/') + 1);
    options.library = folder + POINTWRIGHT_LIBRARY_FILE;
    // The rest relies on these bounds: RunWindows reads points[0] and windows[0], RunMemory
    // divides by the number of points, and the medians of RunConvert need at least one round.
    if (options.shape.points == 0 || options.windows < 1 || options.rounds < 1)
        Usage("nothing to measure");
    return options;
}

// The process id keeps runs that share a folder apart. mkdir -p also makes missing parents and
// accepts a folder that already exists. The caller ends its run with RemoveFolder.
std::string Folder(const Options &options) {
    std::string folder = options.dir + "/pointwright-table-bench-" + std::to_string(::getpid());
    if (std::system(("mkdir -p '" + folder + "'").c_str()) != 0)
        throw std::runtime_error("cannot create " + folder);
    return folder;
}

// A failure is a warning and not an exception, so it does not change the exit code of a
// measurement that is already done.
void RemoveFolder(const std::string &folder) {
    if (std::system(("rm -rf '" + folder + "'").c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
}

// Keeps a table open for one scope. When opening fails the constructor throws and the destructor
// does not run, so handle is not null in a finished object. The driver must be registered
// beforehand, as RunWindows does first.
struct Dataset {
    explicit Dataset(const std::string &path) {
        // A list ended by a null pointer that limits GDAL to this one driver, so no other driver
        // is tried on the file.
        const char *const drivers[] = {"MapInfo File", nullptr};
        handle = GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers);
        if (!handle) throw std::runtime_error("GDAL cannot open " + path);
    }
    ~Dataset() { GDALClose(handle); }
    GDALDataset *handle;
};

// A rectangle in the layer's coordinates with the low corner first, the order in which
// SetSpatialFilterRect takes them.
struct Window {
    double x0, y0, x1, y1;
};

// The features of each window, and the seconds all of them took.
double Query(const std::string &tab, const std::vector<Window> &windows,
             std::vector<std::vector<GIntBig>> &found) {
    // The table is opened before the clock starts, so the result covers filtering and reading but
    // not the opening.
    Dataset table(tab);
    OGRLayer *layer = table.handle->GetLayer(0);
    // Drops what an earlier call left and gives one empty list per window, so a window without
    // features still has an entry to compare.
    found.assign(windows.size(), {});
    const auto start = Clock::now();
    for (std::size_t w = 0; w < windows.size(); ++w) {
        layer->SetSpatialFilterRect(windows[w].x0, windows[w].y0, windows[w].x1, windows[w].y1);
        // Starts reading from the beginning again, since the window before has read the layer to
        // its end.
        layer->ResetReading();
        while (OGRFeature *feature = layer->GetNextFeature()) {
            found[w].push_back(feature->GetFID());
            // GetNextFeature hands over ownership, so the feature is freed once its id is noted.
            // This cost falls inside the time of both tables alike.
            OGRFeature::DestroyFeature(feature);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The two tables may return the same features in different orders. Sorting makes the lists
    // comparable with == and is a precondition of set_symmetric_difference in RunWindows; it comes
    // after the clock has stopped.
    for (auto &fids : found) std::sort(fids.begin(), fids.end());
    return seconds;
}

// Builds both tables from one pair, asks both the same windows and prints the comparison. A missed
// goal or differing features are reported in the text, while the return value stays 0.
int RunWindows(const Options &options) {
    RegisterMapInfoDriver();
    const Layer layer = GenerateLayer(options.shape);
    const std::string folder = Folder(options);
    const Pointwright library(options.library);
    const std::string mif = folder + "/ours.mif";
    library.Begin(mif, layer);
    for (std::size_t i = 0; i < layer.points.size(); ++i)
        library.Append(layer.points[i], layer.palette[layer.colours[i]], layer.ValuesOf(i),
                       layer.shape.values);
    // Commits but keeps the pair, because GDAL's translation on the next line reads the same file.
    library.End(true, false);
    TranslateWithGdalKeeping(mif, folder + "/gdal.tab");

    // The extent is taken from the generated points and not from the nominal ranges, so the
    // windows fit the data even when there are few points.
    double x0 = layer.points[0].X, x1 = x0, y0 = layer.points[0].Y, y1 = y0;
    for (const TMapPoint &p : layer.points) {
        x0 = std::min(x0, p.X), x1 = std::max(x1, p.X);
        y0 = std::min(y0, p.Y), y1 = std::max(y1, p.Y);
    }
    // Windows of the extent's shape with 0.1 % of its area.
    const double side = std::sqrt(0.001);
    // Both sides shrink by about 0.0316, so the area shrinks by 0.001. Over a full spread of 61.3
    // by 35.4 degrees, a window is about 1.94 by 1.12 degrees, and of 1,000,000 evenly spread
    // points it holds about 1000.
    const double w = (x1 - x0) * side, h = (y1 - y0) * side;
    std::mt19937_64 random(options.shape.seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Window> windows;
    for (int i = 0; i < options.windows; ++i) {
        // The random range is shortened by the window's own width, so a draw of 0 puts the left
        // edge on x0 and a draw near 1 puts the right edge near x1. The window therefore stays
        // within the extent.
        const double wx = x0 + unit(random) * (x1 - x0 - w);
        const double wy = y0 + unit(random) * (y1 - y0 - h);
        windows.push_back({wx, wy, wx + w, wy + h});
    }

    std::vector<std::vector<GIntBig>> ours, gdals;
    // Each table read once before the timed queries, so that both start
    // with their files in the page cache.
    std::vector<std::vector<GIntBig>> warm;
    // Dropping four characters removes ".mif", so "ours.mif" leads to "ours.tab", the table that
    // End committed.
    Query(mif.substr(0, mif.size() - 4) + ".tab", {windows[0]}, warm);
    Query(folder + "/gdal.tab", {windows[0]}, warm);
    const double ourSeconds = Query(mif.substr(0, mif.size() - 4) + ".tab", windows, ours);
    const double gdalSeconds = Query(folder + "/gdal.tab", windows, gdals);

    std::size_t same = 0, features = 0, differing = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Counts the features of our table alone; those found in just one of the two tables are
        // added up in differing.
        features += ours[i].size();
        if (ours[i] == gdals[i]) {
            ++same;
            continue;
        }
        // Holds the ids present in exactly one list: {1, 2, 5} against {1, 5, 7} gives {2, 7} and
        // adds 2 to differing. This supposes that both tables number their rows alike.
        std::vector<GIntBig> difference;
        std::set_symmetric_difference(ours[i].begin(), ours[i].end(), gdals[i].begin(),
                                      gdals[i].end(), std::back_inserter(difference));
        differing += difference.size();
    }
    std::printf("%zu points, %d windows of 0.1 %% of the extent's area (%.4f by %.4f degrees)\n",
                layer.points.size(), options.windows, w, h);
    std::printf("%-44s %10.3f s %10.1f us/window\n", "our table (GDAL's reader, spatial filter)",
                ourSeconds, ourSeconds * 1e6 / options.windows);
    std::printf("%-44s %10.3f s %10.1f us/window\n", "GDAL's translation (same reader)",
                gdalSeconds, gdalSeconds * 1e6 / options.windows);
    // Above 1 our table is the faster one: 2 s for GDAL's against 0.4 s for ours gives 5, which
    // just meets the goal.
    const double speedup = gdalSeconds / ourSeconds;
    std::printf("%-44s %9.1fx   goal >= 5x  %s\n", "GDAL's table / ours, time", speedup,
                speedup >= 5 ? "met" : "missed");
    std::printf("same features in %zu of %d windows (%zu features in all); %zu differ\n", same,
                options.windows, features, differing);
    RemoveFolder(folder);
    return 0;
}

// Peak resident KiB of a child that exports the layer, streamed, and ends
// with end(commit, remove).
long ExportInChild(const Options &options, const std::string &mif, bool commit) {
    // Empties the buffer before the fork, so the child gets no copy of pending output that could
    // be printed twice.
    std::fflush(stdout);
    // A peak resident size does not fall again within a process, so each export gets a process of
    // its own. The parent generates no layer in this mode, which keeps the child's starting size
    // small.
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // No exception may leave this block, or the child would carry on as a second copy of the
        // parent in RunMemory. Both ways out use _exit, which skips the exit handlers and buffers
        // inherited from the parent.
        try {
            const LayerShape &shape = options.shape;
            // A layer with room for a single point, overwritten for each one, so the peak does not
            // include the points. In full, the values of 10,000,000 points with 4 values would
            // take 320,000,000 bytes.
            Layer block;
            block.shape = shape;
            block.columns = ColumnNames(shape.values);
            block.palette = Palette(shape);
            block.points.resize(1);
            block.colours.resize(1);
            block.values.resize(static_cast<std::size_t>(shape.values));
            const Pointwright library(options.library);
            PointStream stream(shape);
            library.Begin(mif, block);
            for (std::size_t i = 0; i < shape.points; ++i) {
                // Next must come before Append, which takes the coordinates, the palette index and
                // the values from the same block. The same shape gives the same points in both
                // children.
                stream.Next(block.points[0], block.colours[0], block.values.data());
                library.Append(block.points[0], block.palette[block.colours[0]],
                               block.values.data(), shape.values);
            }
            library.End(commit, commit);
            ::_exit(0);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "pointwright_table_bench: %s\n", error.what());
            ::_exit(1);
        }
    }
    int status = 0;
    // wait4 reports the usage of this one child, whereas getrusage with RUSAGE_CHILDREN gives the
    // largest of all children waited for.
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    // A child killed by a signal, for example when memory runs out, fails the first test, so its
    // peak is not taken for a result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("export failed");
    return usage.ru_maxrss;
}

// Exports the same points twice and differs only in the arguments of End, so the difference of the
// peaks is put down to the commit.
int RunMemory(const Options &options) {
    const std::string folder = Folder(options);
    const std::string mif = folder + "/memory.mif";
    const long exportKib = ExportInChild(options, mif, false);
    const long commitKib = ExportInChild(options, mif, true);
    RemoveTable(folder + "/memory.tab");
    RemoveFolder(folder);
    // ru_maxrss counts KiB on Linux, hence the 1024. A difference of 312,500 KiB over 10,000,000
    // points is exactly 32 bytes per point, which still meets the goal. The subtraction is signed,
    // so a smaller peak for the commit shows as a negative number.
    const double perPoint = static_cast<double>(commitKib - exportKib) * 1024 /
                            static_cast<double>(options.shape.points);
    std::printf(
        "%zu points: peak resident %ld KiB exported (End(0, 0)), %ld KiB committed "
        "(End(1, 1))\n",
        options.shape.points, exportKib, commitKib);
    std::printf("commit minus export: %.1f bytes per point   goal <= 32  %s\n", perPoint,
                perPoint <= 32 ? "met" : "missed");
    return 0;
}

// The converter loaded by file name from beside the program, as the
// library loads it, and called on a pair.
class Converter {
public:
    // RTLD_NOW resolves the functions the converter needs at load time, so a missing one fails
    // here and the first timed call does not pay for the lookup.
    explicit Converter(const std::string &path) : handle_(::dlopen(path.c_str(), RTLD_NOW)) {
        if (!handle_) throw std::runtime_error("cannot load " + path);
        // dlsym returns an untyped address, so nothing checks that Convert and LastError match the
        // exported functions; a change to their signatures must be repeated in the aliases below.
        convert_ = reinterpret_cast<Convert>(::dlsym(handle_, "Tab_To_Mif"));
        lastError_ = reinterpret_cast<LastError>(::dlsym(handle_, "TabToMifLastError"));
        if (!convert_ || !lastError_) throw std::runtime_error(path + " lacks its entries");
    }
    ~Converter() { ::dlclose(handle_); }
    // An object stands for one reference from dlopen and gives it back once; a copy would give it
    // back a second time.
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // Returns the time of the conversion alone: asking for the error and removing the table come
    // after the clock has stopped. With the table removed, the next round does not find it in
    // place.
    double Seconds(const std::string &mif, const std::string &tab) const {
        const auto start = Clock::now();
        convert_(mif.c_str(), tab.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        char reason[256] = "";
        // The conversion returns nothing, so this is how a failure is noticed; without it a
        // refused pair would count as a very fast one.
        if (lastError_(reason, sizeof reason) != 0)
            throw std::runtime_error("the converter refused " + mif + ": " + reason);
        RemoveTable(tab);
        return seconds;
    }

private:
    using Convert = void (*)(const char *, const char *);
    using LastError = std::int32_t (*)(char *, std::int32_t);
    void *handle_;
    Convert convert_ = nullptr;
    LastError lastError_ = nullptr;
};

// Binary mode keeps the "\r\n" line ends as they are. The loop ends when fread returns 0, and a
// short last block is appended with its true length.
std::string ReadAll(const std::string &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path);
    std::string bytes;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

// Replaces an existing file. An empty string is valid: 0 bytes written equals its size, and an
// empty file results.
void WriteAll(const std::string &path, const std::string &bytes) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw std::runtime_error("cannot write " + path);
    std::fclose(file);
}

// The pair in UTM zone 50N: each longitude and latitude mapped linearly
// onto metres around the zone's false easting (the text a projected
// layer's pair holds, with millimetres), the rows unchanged.
void WriteProjectedPair(const std::string &lonLatMif, const std::string &projectedMif) {
    const std::string source = ReadAll(lonLatMif);
    std::string out;
    // A quarter more than the source, because projected coordinates can be longer than the degrees
    // they replace; this spares most regrowing of the string.
    out.reserve(source.size() * 5 / 4);
    std::size_t at = 0;
    while (at < source.size()) {
        std::size_t end = source.find('\n', at);
        // A line includes its "\n", so copied lines keep their ends, and a last line without one
        // runs to the end of the text.
        end = end == std::string::npos ? source.size() : end + 1;
        // A view into source without a null at its end, which is why sscanf below gets a copy.
        // rfind with position 0 tests the start of the line without searching further.
        const std::string_view line(source.data() + at, end - at);
        double lon = 0, lat = 0;
        if (line.rfind("CoordSys", 0) == 0) {
            out += "CoordSys Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0\r\n";
        } else if (line.rfind("Point ", 0) == 0 &&
                   std::sscanf(std::string(line).c_str(), "Point %lf %lf", &lon, &lat) == 2) {
            char text[96];
            // "Point 116.123456 39.123456" becomes "Point 412345.600 4303580.160": -0.876544 times
            // 1e5 plus 500000, and 39.123456 times 1.1e5. The 117 and 500000 are those of the
            // CoordSys line above.
            std::snprintf(text, sizeof text, "Point %.3f %.3f\r\n", 500000 + (lon - 117) * 1e5,
                          lat * 1.1e5);
            out += text;
        } else {
            // Header and symbol lines pass unchanged, and so does a Point line whose two numbers
            // cannot be read.
            out += line;
        }
        at = end;
    }
    WriteAll(projectedMif, out);
    const auto stem = [](const std::string &mif) { return mif.substr(0, mif.size() - 4); };
    WriteAll(stem(projectedMif) + ".mid", ReadAll(stem(lonLatMif) + ".mid"));
}

int RunConvert(const Options &options) {
    RegisterMapInfoDriver();
    const Layer layer = GenerateLayer(options.shape);
    const std::string folder = Folder(options);
    const std::string lonLat = folder + "/lonlat.mif", projected = folder + "/utm.mif";
    {
        // The inner scope ends the exporting library's object before the converter is loaded and
        // timed.
        const Pointwright library(options.library);
        library.Begin(lonLat, layer);
        for (std::size_t i = 0; i < layer.points.size(); ++i)
            library.Append(layer.points[i], layer.palette[layer.colours[i]], layer.ValuesOf(i),
                           layer.shape.values);
        library.End(true, false);
    }
    // Only the pair is needed from here on; the timed calls write tables of their own.
    RemoveTable(folder + "/lonlat.tab");
    WriteProjectedPair(lonLat, projected);
    const std::string library = options.library;
    // The converter is looked for in the folder of the library. If that is a bare file name, npos
    // + 1 wraps to 0 and the converter's name stays bare too.
    const Converter converter(library.substr(0, library.rfind('/') + 1) + "libtabtomif.so");

    // Index 0 is longitude/latitude and 1 the projected system, in these arrays as in pairs and
    // names.
    std::vector<double> ours[2], gdals[2], ratios[2];
    const std::string pairs[2] = {lonLat, projected};
    for (int round = 0; round < options.rounds; ++round) {
        for (int p = 0; p < 2; ++p) {
            ours[p].push_back(converter.Seconds(pairs[p], folder + "/ours.tab"));
            gdals[p].push_back(TranslateWithGdal(pairs[p], folder + "/gdal.tab"));
            // Divides two times taken right after each other, so a slow spell of the machine tends
            // to affect both. The median of these ratios can differ from the ratio of the medians:
            // 1, 2, 3 s against 300, 200, 900 s gives 300 and not 150.
            ratios[p].push_back(gdals[p].back() / ours[p].back());
        }
    }
    // The fixed "4 values" holds because no option changes shape.values.
    std::printf("%zu points, 4 values, %d rounds (medians), %s\n", layer.points.size(),
                options.rounds, CpuModel().c_str());
    const char *names[2] = {"longitude/latitude", "UTM 50N (m)"};
    for (int p = 0; p < 2; ++p) {
        const double n = static_cast<double>(layer.points.size());
        std::printf(
            "%-22s converter %8.3f s %7.0f ns/point   GDAL's translation %8.3f s "
            "%7.0f ns/point\n",
            names[p], Median(ours[p]), Median(ours[p]) * 1e9 / n, Median(gdals[p]),
            Median(gdals[p]) * 1e9 / n);
    }
    // The goal applies to the projected pair; the other ratio is printed without a verdict.
    const double projectedRatio = Median(ratios[1]);
    std::printf("%-44s %9.0fx\n", "translation / converter, longitude/latitude", Median(ratios[0]));
    std::printf("%-44s %9.0fx   goal >= 100x  %s\n", "translation / converter, projected",
                projectedRatio, projectedRatio >= 100 ? "met" : "missed");
    RemoveFolder(folder);
    return 0;
}

}  // namespace
}  // namespace pointwright::bench

// Returns 0 for a finished measurement, whether its goals are met or missed, and 1 for an
// exception; Usage exits with 2. --convert takes precedence over --memory.
int main(int argc, char **argv) {
    try {
        const auto options = pointwright::bench::Parse(argc, argv);
        if (options.convert) return pointwright::bench::RunConvert(options);
        return options.memory ? pointwright::bench::RunMemory(options)
                              : pointwright::bench::RunWindows(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pointwright_table_bench: %s\n", error.what());
        return 1;
    }
}
