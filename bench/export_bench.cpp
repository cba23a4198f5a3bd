// pointwright_bench: writes one generated layer several ways and prints
// their points per second side by side, with the ratios that matter: each
// round runs every way once, in a new order, and the table quotes the
// median of each ratio over the rounds, since on a shared machine the
// absolute figures drift between rounds while the ratios within one hold.
//
//   pointwright_bench [--points N] [--values N] [--palette N] [--rounds N]
//                     [--seed N] [--dir FOLDER] [--library FILE] [--ways 1,2,3,4a,4b]
//   pointwright_bench --scaling [--scaling-sizes N,N,...] [...]
//
// --scaling exports growing layers, each in a child process of its own, and
// prints the time per point and the child's peak resident memory.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/layer.h"
#include "bench/ways.h"

namespace pointwright::bench {

namespace {

// The values index Round::seconds, Options::ways, kWayLabels and kWayNames, so a new way needs an
// entry at the same position in each, and kWays must stay last because it is the count.
enum Way { kPointwright, kGdalMif, kFloor, kCommit, kTranslate, kWays };
constexpr const char *kWayLabels[kWays] = {"1", "2", "3", "4a", "4b"};

struct Options {
    LayerShape shape;
    bool ways[kWays] = {true, true, true, true, true};
    int rounds = 5;
    std::string dir;
    std::string library;
    bool scaling = false;
    // The order counts: the first size is the base of the "vs first" column, and the memory growth
    // is the last size's peak less the first's.
    std::vector<std::size_t> scalingSizes = {10'000, 100'000, 1'000'000, 10'000'000};
};

// Ends the process, which lets ParseCount dereference its optional right after the check. Problems
// go to stderr with status 2; --help passes 0 and gets the same text on stdout.
[[noreturn]] void Usage(const std::string &problem, int status = 2) {
    std::fprintf(status == 0 ? stdout : stderr,
                 "pointwright_bench: %s\n"
                 "usage: pointwright_bench [--points N] [--values N] [--palette N] [--rounds N]\n"
                 "                         [--seed N] [--dir FOLDER] [--library FILE]\n"
                 "                         [--ways 1,2,3,4a,4b]\n"
                 "       pointwright_bench --scaling [--scaling-sizes N,N,...] [--values N]\n"
                 "                         [--palette N] [--rounds N] [--dir FOLDER]\n",
                 problem.c_str());
    std::exit(status);
}

std::uint64_t ParseCount(std::string_view option, std::string_view text) {
    const std::optional<std::uint64_t> value = ParseWholeNumber(text);
    if (!value) {
        Usage(std::string(option) + " takes a whole number, not \"" + std::string(text) + "\"");
    }
    return *value;
}

std::uint64_t ParseBetween(std::string_view option, std::string_view text, std::uint64_t low,
                           std::uint64_t high) {
    const std::uint64_t value = ParseCount(option, text);
    if (value < low || value > high) {
        Usage(std::string(option) + " takes " + std::to_string(low) + " to " +
              std::to_string(high));
    }
    return value;
}

// Clears the defaults first, so "1,4a" leaves just indices 0 and 3 set. A label given twice sets
// the same flag again, a trailing comma is accepted, and an empty label between two commas is
// refused as unknown.
void ParseWays(std::string_view text, bool (&ways)[kWays]) {
    std::fill(ways, ways + kWays, false);
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view label = text.substr(0, comma);
        const auto *found = std::find(kWayLabels, kWayLabels + kWays, label);
        if (found == kWayLabels + kWays) {
            Usage("--ways takes labels among 1, 2, 3, 4a and 4b, not \"" + std::string(label) +
                  "\"");
        }
        ways[found - kWayLabels] = true;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
}

// The comma separates sizes here, so digit groups can only be written with "_": "10_000,1_000_000"
// gives two sizes, while "10,000" is read as 10 and then 000, which is 0 and below the lower bound
// of 1.
std::vector<std::size_t> ParseSizes(std::string_view text) {
    std::vector<std::size_t> sizes;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        sizes.push_back(ParseBetween("--scaling-sizes", text.substr(0, comma), 1, 1'000'000'000));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (sizes.empty()) Usage("--scaling-sizes takes at least one size");
    return sizes;
}

Options ParseOptions(int argc, char **argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        std::string_view value;
        bool hasValue = false;
        if (const std::size_t equals = option.find('='); equals != std::string_view::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            hasValue = true;
        }
        // Gives the value of either spelling, "--rounds=7" or "--rounds 7". In the second the
        // increment of i steps over the value, so the loop does not take it for an option; next
        // must therefore be called once per option.
        const auto next = [&]() -> std::string_view {
            if (hasValue) return value;
            if (i + 1 >= argc) Usage(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (option == "--points") {
            options.shape.points = ParseBetween(option, next(), 1, 1'000'000'000);
        } else if (option == "--values") {
            options.shape.values = static_cast<int>(ParseBetween(option, next(), 1, 1000));
        } else if (option == "--palette") {
            options.shape.palette = static_cast<int>(ParseBetween(option, next(), 1, 65535));
        } else if (option == "--rounds") {
            options.rounds = static_cast<int>(ParseBetween(option, next(), 1, 1000));
        } else if (option == "--seed") {
            options.shape.seed = ParseCount(option, next());
        } else if (option == "--dir") {
            options.dir = std::string(next());
        } else if (option == "--library") {
            options.library = std::string(next());
        } else if (option == "--ways") {
            ParseWays(next(), options.ways);
        } else if (option == "--scaling") {
            options.scaling = true;
        } else if (option == "--scaling-sizes") {
            options.scalingSizes = ParseSizes(next());
            options.scaling = true;
        } else if (option == "--help" || option == "-h") {
            Usage("writes a generated layer with Pointwright, GDAL and the floor", 0);
        } else {
            Usage("unknown option " + std::string(option));
        }
    }
    return options;
}

void PrintSetting(const Options &options, const WorkFolder &folder) {
    std::printf("machine: %ld CPUs (%s)\n", ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str());
    std::printf("folder:  %s (%s)\n", folder.Path().c_str(),
                IsTmpfs(folder.Path()) ? "tmpfs" : "not tmpfs");
    std::printf("library: %s\n", options.library.c_str());
}

std::uint64_t FileSize(const std::string &path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("no file " + path);
    return static_cast<std::uint64_t>(info.st_size);
}

const char *Verdict(bool met) { return met ? "met" : "missed"; }

constexpr const char *kWayNames[kWays] = {
    "1  Pointwright, C ABI, Begin/Append/End(0, 0)", "2  GDAL MIF writer (FORMAT=MIF)",
    "3  floor: std::to_chars + write()", "4a Pointwright committed, End(1, 1)",
    "4b GDAL translation of the pair to .tab"};

// One pass over the chosen ways. seconds is indexed by Way and stays 0 for a way that was not run,
// which is why ratios are formed only after Ratios::Has agrees.
struct Round {
    double seconds[kWays] = {};
    FloorTimes floor;
    double commitEnd = 0;  // of way 4a, the End(1, 1) call alone
    // True by default, so rounds without way 4a do not count as refused.
    bool committed = true;
};

// The ratios of one round, or the medians of all rounds' ratios; a ratio is
// left out when one of its ways was not run.
struct Ratios {
    const bool *run;
    bool committed;

    // A refused commit rules out just the ratios that involve 4a: with committed false,
    // Has(kGdalMif, kPointwright) can still be true, while Has(kCommit, kTranslate) is false even
    // though both were asked for.
    bool Has(Way a, Way b) const {
        return run[a] && run[b] && (committed || (a != kCommit && b != kCommit));
    }
};

// Runs one way and returns its seconds, which the caller stores; the floor's breakdown, the End(1,
// 1) time and a refusal go straight into round. Each way has a file name of its own, so in
// whatever order they run, one way does not overwrite another's output or the reference that 4b
// reads.
double RunWay(Way way, const Pointwright &library, const Layer &layer, const WorkFolder &folder,
              const std::string &reference, std::uint64_t pairBytes, Round &round) {
    switch (way) {
        case kPointwright:
            return ExportWithPointwright(library, layer, folder.File("pointwright.mif"));
        case kGdalMif:
            return ExportWithGdal(layer, folder.File("gdal.mif"));
        case kFloor:
            round.floor = WriteFloor(layer, pairBytes, folder.File("floor.bin"));
            return round.floor.Total();
        case kCommit: {
            const double seconds =
                CommitWithPointwright(library, layer, folder.File("commit.mif"), &round.commitEnd);
            // A negative time is how CommitWithPointwright reports that no commit was made; the
            // table prints this as the converter's refusal instead of a figure.
            round.committed = seconds >= 0;
            return seconds;
        }
        case kTranslate:
            return TranslateWithGdal(reference, folder.File("gdal.tab"));
        case kWays:
            break;
    }
    return 0;
}

int RunComparison(const Options &options) {
    WorkFolder folder(options.dir, "pointwright-bench");
    const LayerShape &shape = options.shape;
    std::printf("Pointwright export benchmark\n");
    PrintSetting(options, folder);
    std::printf("layer:   %zu points, %d values each, %d colours, seed %llu\n", shape.points,
                shape.values, shape.palette, static_cast<unsigned long long>(shape.seed));
    const Layer layer = GenerateLayer(shape);
    const Pointwright library(options.library);
    RegisterMapInfoDriver();

    // The pair GDAL's translation reads, written once by Pointwright and
    // kept; its size is what the floor writes.
    const std::string reference = folder.File("reference.mif");
    library.Begin(reference, layer);
    for (std::size_t i = 0; i < layer.points.size(); ++i) {
        library.Append(layer.points[i], layer.palette[layer.colours[i]], layer.ValuesOf(i),
                       shape.values);
    }
    library.End(true, false, 2);
    RemoveTable(folder.File("reference.tab"));
    const std::uint64_t mifBytes = FileSize(reference);
    const std::uint64_t midBytes = FileSize(folder.File("reference.mid"));
    const std::uint64_t pairBytes = mifBytes + midBytes;
    const double n = static_cast<double>(shape.points);
    std::printf("pair:    %llu bytes (.mif %.1f, .mid %.1f bytes per point)\n",
                static_cast<unsigned long long>(pairBytes), static_cast<double>(mifBytes) / n,
                static_cast<double>(midBytes) / n);
    std::printf("rounds:  %d, each running every way once in a new order\n\n", options.rounds);

    std::vector<Way> ways;
    for (int way = 0; way < kWays; ++way) {
        if (options.ways[way]) ways.push_back(static_cast<Way>(way));
    }
    std::vector<Round> rounds;
    // Seeded from the layer's seed, so repeating a command repeats the orders too. The list is
    // shuffled in place, each round starting from the order before.
    std::mt19937_64 order(shape.seed);
    for (int r = 0; r < options.rounds; ++r) {
        Round round;
        std::shuffle(ways.begin(), ways.end(), order);
        std::string sequence;
        for (const Way way : ways) {
            if (!sequence.empty()) sequence += ' ';
            sequence += kWayLabels[way];
            round.seconds[way] = RunWay(way, library, layer, folder, reference, pairBytes, round);
        }
        const Ratios has{options.ways, round.committed};
        const double *s = round.seconds;
        std::printf("round %d (order %s):", r + 1, sequence.c_str());
        if (has.Has(kGdalMif, kPointwright))
            std::printf(" %.1fx GDAL MIF", s[kGdalMif] / s[kPointwright]);
        if (has.Has(kPointwright, kFloor))
            std::printf(" %.2f of the floor", s[kPointwright] / s[kFloor]);
        // Divides by commitEnd, not by the whole of way 4a, since the translation also starts from
        // a pair already written: 3 s against 0.02 s prints 150.0x.
        if (has.Has(kCommit, kTranslate))
            std::printf(" commit %.1fx faster than translation", s[kTranslate] / round.commitEnd);
        std::printf("\n");
        rounds.push_back(round);
    }

    // One refused round takes 4a out of the whole table, because its negative time would otherwise
    // enter the medians.
    const bool committed = std::all_of(rounds.begin(), rounds.end(),
                                       [](const Round &round) { return round.committed; });
    const Ratios has{options.ways, committed};
    // Applies of to each round and takes the median of the results. For ratios this differs from
    // dividing two medians: rounds of 2/1, 9/3 and 4/4 seconds give ratios 2, 3 and 1 with median
    // 2, whereas the medians 4 and 3 would give 1.33.
    const auto median = [&](auto of) {
        std::vector<double> values;
        for (const Round &round : rounds) values.push_back(of(round));
        return Median(values);
    };
    const auto nsPerPoint = [&](auto seconds) {
        return median([&](const Round &round) { return seconds(round) * 1e9 / n; });
    };
    const auto ratio = [&](Way a, Way b) {
        return median([&](const Round &round) { return round.seconds[a] / round.seconds[b]; });
    };

    std::printf("\n%-48s %12s %10s\n", "way (median over the rounds)", "points/s", "ns/point");
    for (int way = 0; way < kWays; ++way) {
        if (!options.ways[way]) continue;
        if (way == kCommit && !committed) {
            std::printf("%-48s %12s %10s  (converter refuses > 255 colours)\n", kWayNames[way], "-",
                        "-");
            continue;
        }
        const double ns = nsPerPoint([&](const Round &round) { return round.seconds[way]; });
        // The speed is derived from the median time, so the two columns agree: 500 ns per point
        // gives 1e9 / 500 = 2,000,000 points/s.
        std::printf("%-48s %12.0f %10.1f\n", kWayNames[way], 1e9 / ns, ns);
        if (way == kFloor) {
            const double format = nsPerPoint([](const Round &round) { return round.floor.format; });
            const double write = nsPerPoint([](const Round &round) { return round.floor.write; });
            // A point has its values and two coordinates to format: with 8 values, 600 ns per
            // point are shared by 10 doubles, 60 ns each.
            std::printf("%-48s %12s %10.1f  (%.1f ns per double)\n", "     of which to_chars", "",
                        format, format / (shape.values + 2));
            // Multiplying by n turns the per-point figure back into the whole write, which is then
            // spread over the bytes: 50 ns for each of 1,000,000 points and 100,000,000 bytes is
            // 0.50 ns per byte.
            std::printf("%-48s %12s %10.1f  (%.2f ns per byte)\n", "     of which write()", "",
                        write, write * n / static_cast<double>(pairBytes));
        }
    }

    std::printf("\n%-48s %12s %10s\n", "ratio (median of the per-round ratios)", "measured",
                "goal");
    if (has.Has(kGdalMif, kPointwright)) {
        const double versusGdal = ratio(kGdalMif, kPointwright);
        std::printf("%-48s %11.1fx %10s  %s\n", "1 vs 2: Pointwright / GDAL MIF writer, points/s",
                    versusGdal, ">= 20x", Verdict(versusGdal >= 20));
    }
    if (has.Has(kPointwright, kFloor)) {
        const double versusFloor = ratio(kPointwright, kFloor);
        std::printf("%-48s %11.2fx %10s  %s\n", "1 vs 3: Pointwright / floor, time", versusFloor,
                    "<= 1.25x", Verdict(versusFloor <= 1.25));
    }
    if (has.Has(kCommit, kTranslate)) {
        const double versusTranslation = median(
            [](const Round &round) { return round.seconds[kTranslate] / round.commitEnd; });
        std::printf("%-48s %11.1fx %10s  %s\n", "4b vs End(1, 1): translation / commit, time",
                    versusTranslation, ">= 100x", Verdict(versusTranslation >= 100));
        std::printf("%-48s %11.1fx\n", "  4b vs 4a: translation / whole committed export",
                    ratio(kTranslate, kCommit));
    } else if (options.ways[kCommit] && options.ways[kTranslate]) {
        std::printf("%-48s %12s %10s  not measured\n",
                    "4b vs End(1, 1): translation / commit, time", "-", ">= 100x");
    }
    if (has.Has(kPointwright, kCommit)) {
        const double converterAlone = median([](const Round &round) {
            return round.commitEnd / round.seconds[kPointwright];
        });
        std::printf("%-48s %11.2fx %10s  %s\n", "End(1, 1) vs 1: commit / export alone, time",
                    converterAlone, "<= 1x", Verdict(converterAlone <= 1));
    }
    return 0;
}

// Crosses the pipe as raw bytes, so it must stay free of pointers and of members that own memory.
// The child fills seconds and exports; peakKib is the parent's to fill, from wait4.
struct ChildResult {
    double seconds = 0;  // Begin to End, over every repetition
    std::size_t exports = 0;
    long peakKib = 0;
};

// One size of the scaling run, in a child of its own so that its peak
// resident memory is the export's alone. Points are generated in blocks
// between the timed Append calls, so the layer is never held whole; small
// layers are exported repeatedly, until a million points have gone.
ChildResult ExportInChild(const Options &options, std::size_t points, const std::string &mifPath) {
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
    // Flushing first leaves the child no copy of pending stdout text, and puts what was printed so
    // far ahead of an error the child may write to stderr.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // The child must leave through _exit. Returning or throwing out of this function would unwind
    // its copy of the parent's stack, and the WorkFolder there would delete the folder the parent
    // still uses.
    if (child == 0) {
        ::close(channel[0]);
        try {
            using Clock = std::chrono::steady_clock;
            LayerShape shape = options.shape;
            shape.points = points;
            Layer block;
            block.shape = shape;
            block.columns = ColumnNames(shape.values);
            block.palette = Palette(shape);
            constexpr std::size_t kBlock = 4096;
            block.points.resize(kBlock);
            block.colours.resize(kBlock);
            block.values.resize(kBlock * static_cast<std::size_t>(shape.values));
            // Loaded after the fork, so what the library needs counts towards the child's peak,
            // and a size starts with no state left in it by earlier sizes.
            const Pointwright library(options.library);
            ChildResult result;
            // Whole division, with at least one export: 10,000 points run 100 times, 300,000 run 3
            // times and 10,000,000 once. The count travels back so that the parent can divide by
            // the points really written.
            result.exports = std::max<std::size_t>(1, 1'000'000 / points);
            Clock::duration timed{};
            for (std::size_t e = 0; e < result.exports; ++e) {
                PointStream stream(shape);
                auto start = Clock::now();
                library.Begin(mifPath, block);
                timed += Clock::now() - start;
                for (std::size_t done = 0; done < points;) {
                    // The last block may be short: 10,000 points go as 4096, 4096 and 1808.
                    const std::size_t count = std::min(kBlock, points - done);
                    for (std::size_t i = 0; i < count; ++i) {
                        stream.Next(
                            block.points[i], block.colours[i],
                            block.values.data() + i * static_cast<std::size_t>(shape.values));
                    }
                    // The clock is read around the block, not around each Append, which spreads
                    // the cost of two readings over up to 4096 calls and keeps generation out.
                    start = Clock::now();
                    for (std::size_t i = 0; i < count; ++i) {
                        library.Append(block.points[i], block.palette[block.colours[i]],
                                       block.ValuesOf(i), shape.values);
                    }
                    timed += Clock::now() - start;
                    done += count;
                }
                start = Clock::now();
                library.End(false, false);
                timed += Clock::now() - start;
            }
            result.seconds = std::chrono::duration<double>(timed).count();
            // The struct is far smaller than PIPE_BUF, so it goes through the pipe in one piece
            // and the single read below gets it whole.
            if (::write(channel[1], &result, sizeof result) != sizeof result) ::_exit(1);
            ::_exit(0);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "pointwright_bench: %s\n", error.what());
            ::_exit(1);
        }
    }
    ::close(channel[1]);
    ChildResult result;
    // Reading cannot hang on a dead child, because the parent has closed its own write end: a
    // child that ends without writing gives a read of 0 bytes, and received is false.
    const bool received = ::read(channel[0], &result, sizeof result) == sizeof result;
    ::close(channel[0]);
    int status = 0;
    // wait4 reports the usage of this one child, where getrusage with RUSAGE_CHILDREN would give
    // the largest peak of all children so far.
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("the export of " + std::to_string(points) + " points failed");
    }
    // Linux gives ru_maxrss in KiB. It is set after the read, which overwrites the whole struct.
    result.peakKib = usage.ru_maxrss;
    return result;
}

int RunScaling(const Options &options) {
    WorkFolder folder(options.dir, "pointwright-bench");
    const LayerShape &shape = options.shape;
    std::printf("Pointwright scaling: Begin, N x Append, End(0, 0), each size in a forked child\n");
    PrintSetting(options, folder);
    std::printf(
        "layer:   %d values each, %d colours, seed %llu; %d rounds, sizes in a new order\n\n",
        shape.values, shape.palette, static_cast<unsigned long long>(shape.seed), options.rounds);

    const std::vector<std::size_t> &sizes = options.scalingSizes;
    const std::size_t count = sizes.size();
    std::vector<std::vector<double>> ns(count), relative(count);
    std::vector<long> peak(count, 0);
    std::mt19937_64 order(shape.seed);
    for (int r = 0; r < options.rounds; ++r) {
        std::vector<std::size_t> indices(count);
        for (std::size_t i = 0; i < count; ++i) indices[i] = i;
        // Indices are shuffled, not sizes, so each result still lands in the slot of its size, in
        // the order given.
        std::shuffle(indices.begin(), indices.end(), order);
        std::vector<double> round(count);
        for (const std::size_t i : indices) {
            const ChildResult result = ExportInChild(options, sizes[i], folder.File("scaling.mif"));
            // 0.4 s over 100 exports of 10,000 points is 400 ns per point.
            round[i] = result.seconds * 1e9 / static_cast<double>(sizes[i] * result.exports);
            // Memory keeps the worst round, while times are reduced to medians.
            peak[i] = std::max(peak[i], result.peakKib);
        }
        // A second pass, because the first size may run last in the shuffled order and round[0] is
        // certain only when the round is over.
        for (std::size_t i = 0; i < count; ++i) {
            ns[i].push_back(round[i]);
            relative[i].push_back(round[i] / round[0]);
        }
    }

    std::printf("%12s %10s %12s %16s\n", "points", "ns/point", "vs first", "peak RSS (KiB)");
    for (std::size_t i = 0; i < count; ++i) {
        std::printf("%12zu %10.1f %11.2fx %16ld\n", sizes[i], Median(ns[i]), Median(relative[i]),
                    peak[i]);
    }
    // Needs at least one size, which the defaults provide and ParseSizes enforces. With a single
    // size the growth is 0 and the goal is met.
    const long growth = peak[count - 1] - peak[0];
    std::printf("\npeak RSS, %zu points minus %zu points: %ld KiB (goal <= 2048 KiB): %s\n",
                sizes[count - 1], sizes[0], growth, Verdict(growth <= 2048));
    std::printf(
        "time per point, %zu points vs %zu points (median of the per-round ratios): %.2fx\n",
        sizes[count - 1], sizes[0], Median(relative[count - 1]));
    return 0;
}

}  // namespace

}  // namespace pointwright::bench

int main(int argc, char **argv) {
    using namespace pointwright::bench;
    Options options = ParseOptions(argc, argv);
    if (options.library.empty()) options.library = LibraryBesideProgram(POINTWRIGHT_LIBRARY_FILE);
    try {
        // A missed goal still exits with 0; 1 stands for a failed run and 2 for a bad command
        // line.
        return options.scaling ? RunScaling(options) : RunComparison(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pointwright_bench: %s\n", error.what());
        return 1;
    }
}
