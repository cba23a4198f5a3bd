// pointwright_handles_bench: the handle interface with a typed layer. Each
// round runs every way once, in a new order; the table quotes the median of
// each ratio over the rounds, as pointwright_bench does, since on a shared
// machine the absolute figures drift between rounds while the ratios within
// one round hold.
//
//   pointwright_handles_bench [--points N] [--rounds N] [--seed N] [--dir FOLDER]
//                             [--library FILE] [--threads 1,2,4,8]
//                             [--baseline FILE] [--classic-points N]
//                             [--ways W,M,P,Q,L,G,T,C]
//
// The ways: one export writing the layer with one Write per point (W), the
// same with one WriteMany (M), the same layer projected to an Albers conic
// and written with one Write per point through ExportToMapInfoOpenEx with
// that clause and its Bounds (P) and through ExportToMapInfoOpen (Q, which
// tells the cost of the options from that of the projected layer's longer
// numbers), the longitude/latitude layer through ExportToMapInfoOpenEx
// with a clause and Bounds (L), GDAL's MIF writer with the same typed
// fields (G), and N exports at once on N threads (T1, T2, ...), each writing the
// whole layer; for these it also prints where the threads' time went. With
// --baseline, also the classic Begin/Append/End(0, 0) of
// pointwright_bench's way 1 through this library (C) and through the
// library named (B), in the same rounds: the cost of what the classic
// entry points gained, such as their lock. --ways runs only the ways
// named (T: the thread ways, C: C and B), and the ratios between them; the
// options' own cost is told best by --ways W,P,Q,L, whose rounds are short
// enough to run many.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "bench/handle_ways.h"
#include "bench/layer.h"
#include "bench/ways.h"

namespace pointwright::bench {

namespace {

struct Options {
    std::size_t points = 1'000'000;
    int rounds = 5;
    std::uint64_t seed = 1;
    std::string dir;
    std::string library;
    std::vector<int> threads = {1, 2, 4, 8};
    std::string baseline;
    std::size_t classicPoints = 1'000'000;
    std::string ways;  // the labels of the ways to run; empty: all
};

[[noreturn]] void Usage(const std::string &problem, int status = 2) {
    std::fprintf(status == 0 ? stdout : stderr,
                 "pointwright_handles_bench: %s\n"
                 "usage: pointwright_handles_bench [--points N] [--rounds N] [--seed N]\n"
                 "                                 [--dir FOLDER] [--library FILE]\n"
                 "                                 [--threads 1,2,4,8] [--baseline FILE]\n"
                 "                                 [--classic-points N] [--ways W,M,P,Q,L,G,T,C]\n",
                 problem.c_str());
    std::exit(status);
}

std::uint64_t ParseBetween(std::string_view option, std::string_view text, std::uint64_t low,
                           std::uint64_t high) {
    const std::optional<std::uint64_t> value = ParseWholeNumber(text);
    if (!value || *value < low || *value > high) {
        Usage(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not \"" + std::string(text) + "\"");
    }
    return *value;
}

std::vector<int> ParseThreads(std::string_view text) {
    std::vector<int> counts;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const int count =
            static_cast<int>(ParseBetween("--threads", text.substr(0, comma), 1, 256));
        if (std::find(counts.begin(), counts.end(), count) == counts.end()) counts.push_back(count);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    if (counts.empty()) Usage("--threads takes at least one count");
    std::sort(counts.begin(), counts.end());
    return counts;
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
        const auto next = [&]() -> std::string_view {
            if (hasValue) return value;
            if (i + 1 >= argc) Usage(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (option == "--points") {
            options.points = ParseBetween(option, next(), 1, 100'000'000);
        } else if (option == "--rounds") {
            options.rounds = static_cast<int>(ParseBetween(option, next(), 1, 1000));
        } else if (option == "--seed") {
            options.seed = ParseBetween(option, next(), 0, UINT64_MAX);
        } else if (option == "--dir") {
            options.dir = std::string(next());
        } else if (option == "--library") {
            options.library = std::string(next());
        } else if (option == "--threads") {
            options.threads = ParseThreads(next());
        } else if (option == "--baseline") {
            options.baseline = std::string(next());
        } else if (option == "--classic-points") {
            options.classicPoints = ParseBetween(option, next(), 1, 100'000'000);
        } else if (option == "--ways") {
            const std::string_view list = next();
            for (std::size_t at = 0; at < list.size(); at += 2) {
                if (std::string_view("WMPQLGTC").find(list[at]) == std::string_view::npos ||
                    (at + 1 < list.size() && list[at + 1] != ',')) {
                    Usage(
                        "--ways takes labels from W, M, P, Q, L, G, T and C, separated by "
                        "commas, not \"" +
                        std::string(list) + "\"");
                }
                options.ways.push_back(list[at]);
            }
            if (options.ways.empty()) Usage("--ways takes at least one label");
        } else if (option == "--help" || option == "-h") {
            Usage("writes a typed layer through the handle interface, on threads, and with GDAL",
                  0);
        } else {
            Usage("unknown option " + std::string(option));
        }
    }
    return options;
}

const char *Verdict(bool met) { return met ? "met" : "missed"; }

// The calling thread's CPU time: what a way run on this thread cost it,
// whatever else the machine ran meanwhile.
double ThreadCpuSeconds() {
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

struct Way {
    std::string label;
    std::string name;
    double points = 0;  // points written per run, over all threads
    std::function<double()> run;
    int threads = 0;  // the thread ways: how many
    ThreadUse use;    // the thread ways: what the last run used
};

int Run(const Options &options) {
    WorkFolder folder(options.dir, "pointwright-handles-bench");
    std::printf("Pointwright handle interface benchmark\n");
    std::printf("machine:  %ld CPUs (%s)\n", ::sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str());
    std::printf("folder:   %s (%s)\n", folder.Path().c_str(),
                IsTmpfs(folder.Path()) ? "tmpfs" : "not tmpfs");
    std::printf("library:  %s\n", options.library.c_str());
    if (!options.baseline.empty()) std::printf("baseline: %s\n", options.baseline.c_str());
    std::printf(
        "layer:    %zu points; Char(12) x 2, Integer x 2, Float x 2; 200 colours; seed %llu\n",
        options.points, static_cast<unsigned long long>(options.seed));

    const TypedLayer layer = GenerateTypedLayer(options.points, options.seed);
    const Handles handles(options.library);
    RegisterMapInfoDriver();
    const TypedLayer projected = ProjectTypedLayer(layer);
    TExportOptions albers{};
    albers.Size = sizeof albers;
    albers.CoordSys = kProjectedClause;
    TExportOptions lonLat = albers;
    lonLat.CoordSys = "Earth Projection 1, 104 Bounds (-180, -90) (180, 90)";
    std::printf("projected: CoordSys %s\n", kProjectedClause);
    const double n = static_cast<double>(options.points);

    std::vector<Way> ways;
    // Reserved whole, so that the thread ways can keep a pointer to their
    // own entry.
    ways.reserve(8 + options.threads.size());
    const auto wanted = [&](char label) {
        return options.ways.empty() || options.ways.find(label) != std::string::npos;
    };
    // A way not wanted is kept out of the list; add then hands back a
    // scratch entry.
    Way unwanted;
    const auto add = [&](std::string label, std::string name, double points,
                         std::function<double()> run) -> Way & {
        if (!wanted(label[0] == 'B' ? 'C' : label[0])) return unwanted;
        Way &way = ways.emplace_back();
        way.label = std::move(label);
        way.name = std::move(name);
        way.points = points;
        way.run = std::move(run);
        return way;
    };
    add("W", "handles: Open, Write per point, Close(0, 0)", n,
        [&] { return WriteEachPoint(handles, layer, folder.File("write.mif")); });
    add("M", "handles: Open, one WriteMany, Close(0, 0)", n,
        [&] { return WriteWholeLayer(handles, layer, folder.File("many.mif")); });
    add("P", "handles: OpenEx projected, with Bounds, Write per point", n,
        [&] { return WriteEachPoint(handles, projected, folder.File("projected.mif"), &albers); });
    add("Q", "handles: Open, the projected layer, Write per point", n,
        [&] { return WriteEachPoint(handles, projected, folder.File("unclaused.mif")); });
    add("L", "handles: OpenEx lon/lat, with Bounds, Write per point", n,
        [&] { return WriteEachPoint(handles, layer, folder.File("lonlat.mif"), &lonLat); });
    add("G", "GDAL MIF writer, typed fields", n,
        [&] { return WriteTypedWithGdal(layer, folder.File("gdal.mif")); });
    for (const int threads : options.threads) {
        Way *way = &add("T" + std::to_string(threads),
                        std::to_string(threads) + (threads == 1 ? " thread, " : " threads, ") +
                            "a handle each, Write per point (total)",
                        n * threads, nullptr);
        way->threads = threads;
        way->run = [&, threads, way] {
            return WriteOnThreads(handles, layer, folder.File("threads" + std::to_string(threads)),
                                  threads, way->use);
        };
    }

    // The classic entry points through this library and the baseline, both
    // loaded at once: each has its own module state.
    std::unique_ptr<Layer> classicLayer;
    std::unique_ptr<Pointwright> classic, baseline;
    if (!options.baseline.empty() && wanted('C')) {
        LayerShape shape;
        shape.points = options.classicPoints;
        shape.seed = options.seed;
        classicLayer = std::make_unique<Layer>(GenerateLayer(shape));
        classic = std::make_unique<Pointwright>(options.library);
        baseline = std::make_unique<Pointwright>(options.baseline);
        const double c = static_cast<double>(options.classicPoints);
        add("C", "classic Begin/Append/End(0, 0), this library", c, [&] {
            return ExportWithPointwright(*classic, *classicLayer, folder.File("classic.mif"));
        });
        add("B", "classic Begin/Append/End(0, 0), baseline", c, [&] {
            return ExportWithPointwright(*baseline, *classicLayer, folder.File("baseline.mif"));
        });
    }
    std::printf("rounds:   %d, each running every way once in a new order\n\n", options.rounds);

    const auto find = [&](const std::string &label) -> int {
        for (std::size_t w = 0; w < ways.size(); ++w) {
            if (ways[w].label == label) return static_cast<int>(w);
        }
        return -1;
    };
    const int write = find("W"), many = find("M"), gdal = find("G"), albersWay = find("P"),
              unclaused = find("Q"), lonLatWay = find("L");
    const int one = find("T" + std::to_string(options.threads.front()));
    const int classicWay = find("C"), baselineWay = find("B");
    const auto rate = [&](const std::vector<double> &seconds, int w) {
        return ways[static_cast<std::size_t>(w)].points / seconds[static_cast<std::size_t>(w)];
    };

    std::vector<std::vector<double>> rounds;
    // Per round and way: this thread's CPU time during the way's run.
    std::vector<std::vector<double>> roundsCpu;
    // Per thread way and round: CPU time / (threads x wall time), the CPU
    // time per point, and the waits and preemptions per thread.
    std::vector<std::vector<double>> busy(ways.size()), ran(ways.size()), finished(ways.size()),
        cpuPerPoint(ways.size()), waits(ways.size()), preemptions(ways.size());
    std::vector<std::size_t> order(ways.size());
    for (std::size_t w = 0; w < ways.size(); ++w) order[w] = w;
    std::mt19937_64 shuffle(options.seed);
    for (int r = 0; r < options.rounds; ++r) {
        std::shuffle(order.begin(), order.end(), shuffle);
        std::vector<double> seconds(ways.size()), cpu(ways.size());
        std::string sequence;
        for (const std::size_t w : order) {
            if (!sequence.empty()) sequence += ' ';
            sequence += ways[w].label;
            const double cpuBefore = ThreadCpuSeconds();
            seconds[w] = ways[w].run();
            cpu[w] = ThreadCpuSeconds() - cpuBefore;
            if (ways[w].threads > 0) {
                const ThreadUse &use = ways[w].use;
                busy[w].push_back(use.cpuSeconds / (ways[w].threads * seconds[w]));
                ran[w].push_back(use.cpuSeconds / use.wallSeconds);
                finished[w].push_back(use.wallSeconds / (ways[w].threads * seconds[w]));
                cpuPerPoint[w].push_back(use.cpuSeconds * 1e9 / ways[w].points);
                waits[w].push_back(static_cast<double>(use.waits) / ways[w].threads);
                preemptions[w].push_back(static_cast<double>(use.preemptions) / ways[w].threads);
            }
        }
        std::printf("round %d (order %s):", r + 1, sequence.c_str());
        const char *separator = " ";
        const auto show = [&](const char *format, double value) {
            std::printf("%s", separator);
            std::printf(format, value);
            separator = ", ";
        };
        const int most = find("T" + std::to_string(options.threads.back()));
        if (one >= 0 && most != one) {
            std::printf(" T%d %.2fx T%d", options.threads.back(),
                        rate(seconds, most) / rate(seconds, one), options.threads.front());
            separator = ", ";
        }
        if (write >= 0) {
            if (many >= 0) show("M %.2f of W", seconds[many] / seconds[write]);
            if (albersWay >= 0) show("P %.2f of W", seconds[albersWay] / seconds[write]);
            if (gdal >= 0) show("W %.1fx G", rate(seconds, write) / rate(seconds, gdal));
        }
        if (classicWay >= 0) show("C %.3f of B", seconds[classicWay] / seconds[baselineWay]);
        std::printf("\n");
        rounds.push_back(std::move(seconds));
        roundsCpu.push_back(std::move(cpu));
    }

    const auto median = [&](auto of) {
        std::vector<double> values;
        for (const std::vector<double> &seconds : rounds) values.push_back(of(seconds));
        return Median(values);
    };
    std::printf("\n%-4s %-56s %12s %10s\n", "", "way (median over the rounds)", "points/s",
                "ns/point");
    for (std::size_t w = 0; w < ways.size(); ++w) {
        const double ns = median(
            [&](const std::vector<double> &seconds) { return seconds[w] * 1e9 / ways[w].points; });
        std::printf("%-4s %-56s %12.0f %10.1f\n", ways[w].label.c_str(), ways[w].name.c_str(),
                    1e9 / ns, ns);
    }

    // Where the threads' time went. Busy, the threads' CPU time over
    // threads times the wall time, is near 1 when no thread waited; it is
    // ran times finished. Ran is the CPU time over each thread's own time
    // from the start to its end: below 1 when a thread blocked, or was
    // ready while the machine gave its CPU to another. Finished is each
    // thread's own time over the wall time: below 1 when threads ended
    // early and the last kept the clock running. The CPU time per point is
    // what a point costs a thread while it runs, so that threads times its
    // ratio to one thread's is the speed-up the exports would have with a
    // CPU each. Waits and preemptions are per thread and run: the times a
    // thread blocked (once at least, at the start), and those the
    // scheduler stopped it for another.
    if (one >= 0) {
        std::printf("\n%-22s %8s %14s %8s %9s %13s %7s %10s\n", "thread ways (medians)", "busy",
                    "busy range", "ran", "finished", "CPU ns/point", "waits", "preempted");
    }
    for (std::size_t w = 0; w < ways.size(); ++w) {
        if (ways[w].threads == 0) continue;
        const auto [low, high] = std::minmax_element(busy[w].begin(), busy[w].end());
        char range[48];
        std::snprintf(range, sizeof range, "%.3f-%.3f", *low, *high);
        std::printf("%-22s %8.3f %14s %8.3f %9.3f %13.1f %7.0f %10.0f\n", ways[w].label.c_str(),
                    Median(busy[w]), range, Median(ran[w]), Median(finished[w]),
                    Median(cpuPerPoint[w]), Median(waits[w]), Median(preemptions[w]));
    }

    // Each ratio with the range of the rounds' own, which shows how far
    // the machine let them drift.
    std::printf("\n%-61s %10s %10s %17s\n", "ratio (median of the per-round ratios)", "measured",
                "goal", "rounds' range");
    // direction: 1 for a goal of at least target, -1 for at most, 0 for none.
    const auto report = [&](const char *label, auto of, double target, int direction) {
        std::vector<double> values;
        for (const std::vector<double> &seconds : rounds) values.push_back(of(seconds));
        const double value = Median(values);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char range[48];
        std::snprintf(range, sizeof range, "%.3f-%.3f", *low, *high);
        char goal[16] = "";
        if (direction != 0) {
            std::snprintf(goal, sizeof goal, "%s %gx", direction > 0 ? ">=" : "<=", target);
        }
        const bool met = direction > 0 ? value >= target : value <= target;
        std::printf("%-61s %9.3fx %10s %17s  %s\n", label, value, goal, range,
                    direction == 0 ? "" : Verdict(met));
    };
    for (const int threads : options.threads) {
        const int w = find("T" + std::to_string(threads));
        if (w < 0 || w == one) continue;
        char label[96];
        std::snprintf(label, sizeof label, "T%d vs T%d: points/s in total, %d threads / %d",
                      threads, options.threads.front(), threads, options.threads.front());
        const bool goal = threads == 8 && options.threads.front() == 1;
        report(
            label,
            [&](const std::vector<double> &seconds) {
                return rate(seconds, w) / rate(seconds, one);
            },
            6, goal ? 1 : 0);
    }
    const int most = find("T" + std::to_string(options.threads.back()));
    if (most != one) {
        char label[96];
        std::snprintf(label, sizeof label,
                      "T%d vs T%d: the same from CPU time per point (a CPU each)",
                      options.threads.back(), options.threads.front());
        std::vector<double> values;
        for (std::size_t r = 0; r < rounds.size(); ++r) {
            values.push_back(cpuPerPoint[one][r] / cpuPerPoint[most][r] * options.threads.back() /
                             options.threads.front());
        }
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char range[48];
        std::snprintf(range, sizeof range, "%.3f-%.3f", *low, *high);
        std::printf("%-61s %9.3fx %10s %17s\n", label, Median(values), "", range);
    }
    if (most != one && write >= 0) {
        char label[96];
        std::snprintf(label, sizeof label,
                      "T%d vs W: points/s in total / one export on the main thread",
                      options.threads.back());
        report(
            label,
            [&](const std::vector<double> &seconds) {
                return rate(seconds, most) / rate(seconds, write);
            },
            0, 0);
    }
    // A ratio of this thread's CPU time, which a busy machine disturbs less
    // than the time: for the ways run on it.
    const auto reportCpu = [&](const char *label, int a, int b) {
        if (a < 0 || b < 0) return;
        std::vector<double> values;
        for (const std::vector<double> &cpu : roundsCpu) values.push_back(cpu[a] / cpu[b]);
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        char range[48];
        std::snprintf(range, sizeof range, "%.3f-%.3f", *low, *high);
        std::printf("%-61s %9.3fx %10s %17s\n", label, Median(values), "", range);
    };
    if (many >= 0 && write >= 0) {
        report(
            "M vs W: WriteMany / Write per point, time",
            [&](const std::vector<double> &seconds) { return seconds[many] / seconds[write]; }, 1,
            -1);
    }
    if (albersWay >= 0 && write >= 0) {
        report(
            "P vs W: projected with Bounds / longitude-latitude, time",
            [&](const std::vector<double> &seconds) { return seconds[albersWay] / seconds[write]; },
            1.05, -1);
    }
    reportCpu("P vs W: the same in CPU time", albersWay, write);
    reportCpu("P vs Q: the projected layer through OpenEx / Open, CPU time", albersWay, unclaused);
    reportCpu("Q vs W: the projected layer / longitude-latitude, CPU time", unclaused, write);
    reportCpu("L vs W: longitude/latitude through OpenEx / Open, CPU time", lonLatWay, write);
    if (write >= 0 && gdal >= 0) {
        report(
            "W vs G: handles / GDAL MIF writer, points/s",
            [&](const std::vector<double> &seconds) {
                return rate(seconds, write) / rate(seconds, gdal);
            },
            20, 1);
    }
    if (classicWay >= 0) {
        report(
            "C vs B: classic entry points, this library / baseline, time",
            [&](const std::vector<double> &seconds) {
                return seconds[classicWay] / seconds[baselineWay];
            },
            0, 0);
    }
    return 0;
}

}  // namespace

}  // namespace pointwright::bench

int main(int argc, char **argv) {
    using namespace pointwright::bench;
    Options options = ParseOptions(argc, argv);
    if (options.library.empty()) options.library = LibraryBesideProgram(POINTWRIGHT_LIBRARY_FILE);
    try {
        return Run(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "pointwright_handles_bench: %s\n", error.what());
        return 1;
    }
}
