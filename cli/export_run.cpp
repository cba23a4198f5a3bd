#include "cli/export_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/colors.h"
#include "cli/failure.h"
#include "cli/input_layer.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "pointwright.hpp"

namespace pointwright::cli {
namespace {

// Below this many features an export is over before a progress bar could
// be read.
constexpr std::int64_t kProgressThreshold = 1000;

// Features read while the library writes the ones before them.
constexpr std::size_t kBatch = 8192;

// What the library writes beside the .mif: the pair, then the table the
// converter makes from it.
constexpr const char *kOutputExtensions[] = {".mif", ".mid", ".tab", ".dat", ".map", ".id"};

// The library's rule: the extension is everything from the last "." of
// the last path component, and is replaced.
std::string ChangeExtension(const std::string &path, const char *extension) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + extension;
}

std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string &path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

bool SameFile(const std::string &a, const std::string &b) {
    struct stat first, second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void CheckOutput(const std::string &output, const std::vector<std::string> &inputs) {
    struct stat info;
    if (output.empty()) throw BadInput("OUTPUT is empty; give a file name such as out/wells");
    if (output.back() == '/' || (::stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        throw BadInput("OUTPUT " + output + " is a folder; give a file name in it, such as " +
                       (output.back() == '/' ? output : output + "/") + "points");
    }
    for (const char *extension : kOutputExtensions) {
        for (const std::string &input : inputs) {
            if (SameFile(ChangeExtension(output, extension), input)) {
                throw BadInput("OUTPUT " + output + " would replace the input " + input +
                               "; choose another OUTPUT");
            }
        }
    }
}

// The folders Begin will create for target, deepest first: after a
// rollback they are removed again when empty.
std::vector<std::string> MissingFolders(const std::string &target) {
    std::vector<std::string> missing;
    for (std::string folder = FolderOf(target); !folder.empty() && folder != "/" && !Exists(folder);
         folder = FolderOf(folder)) {
        missing.push_back(folder);
    }
    return missing;
}

void RemoveEmptyFolders(const std::vector<std::string> &folders) {
    for (const std::string &folder : folders) ::rmdir(folder.c_str());
}

std::string LibraryError(const char *call, std::int32_t code) {
    char message[512];
    ExportToMapInfoLastError(message, static_cast<std::int32_t>(sizeof message));
    return std::string(call) + " failed with " + std::to_string(code) + ": " + message;
}

// An export the library has open, through either interface: rolled back
// (both files deleted) unless ended by the run, so that a failure leaves no
// half-written pair, and the folders it created are then removed when
// empty.
class Sink {
public:
    explicit Sink(std::vector<std::string> createdFolders)
        : createdFolders_(std::move(createdFolders)) {}
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    virtual ~Sink() = default;

    // Throws Failure (kLibraryError) with the call, its code and message.
    virtual void Write(const TMapPoint &point, std::uint32_t color,
                       const InputFeature &feature) = 0;
    // Returns "" or the failed call with its code and message, and the
    // code.
    virtual std::int32_t End(bool commit, bool removeInterchange, std::string &message) = 0;

protected:
    void RemoveCreatedFolders() const { RemoveEmptyFolders(createdFolders_); }

private:
    std::vector<std::string> createdFolders_;
};

// The four classic entry points: one export at a time in the process,
// every column Char.
class ClassicSink : public Sink {
public:
    ClassicSink(const std::string &target, const std::vector<OutputColumn> &columns,
                std::vector<std::string> createdFolders)
        : Sink(std::move(createdFolders)) {
        std::vector<const char *> names;
        for (const OutputColumn &column : columns) names.push_back(column.name.c_str());
        const std::int32_t begun = ExportToMapInfoBegin(target.c_str(), names.data(),
                                                        static_cast<std::int32_t>(names.size()));
        if (begun != 0) {
            const std::string message = LibraryError("ExportToMapInfoBegin", begun);
            // Whatever Begin created before it failed goes.
            ExportToMapInfoEnd(0, 0);
            RemoveCreatedFolders();
            throw Failure(kLibraryError, message);
        }
    }
    ~ClassicSink() override {
        if (!open_) return;
        ExportToMapInfoEnd(0, 0);
        RemoveCreatedFolders();
    }

    void Write(const TMapPoint &point, std::uint32_t color, const InputFeature &feature) override {
        // Values holds at least one double even for a layer without values.
        static const double noValue = 0;
        const std::int32_t code = ExportToMapInfoAppend(
            &point, color, feature.numbers.empty() ? &noValue : feature.numbers.data(),
            static_cast<std::int32_t>(feature.numbers.size()));
        if (code != 0) throw Failure(kLibraryError, LibraryError("ExportToMapInfoAppend", code));
    }

    std::int32_t End(bool commit, bool removeInterchange, std::string &message) override {
        open_ = false;
        const std::int32_t code = ExportToMapInfoEnd(commit, removeInterchange);
        if (!commit) RemoveCreatedFolders();
        if (code != 0) message = LibraryError("ExportToMapInfoEnd", code);
        return code;
    }

private:
    bool open_ = true;
};

// A handle of its own, each column with its kind: any number of these
// run at once.
class TypedSink : public Sink {
public:
    TypedSink(const std::string &target, const std::vector<OutputColumn> &columns,
              const pointwright::ExportOptions &options, std::vector<std::string> createdFolders)
        : Sink(std::move(createdFolders)),
          export_(Open(target, columns, options)),
          texts_(columns.size()) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].kind == PW_COLUMN_CHAR) charColumns_.push_back(i);
        }
    }
    // Each column's name as the pair and the table declare it.
    std::string ColumnName(std::size_t column) const {
        try {
            return export_.ColumnName(column);
        } catch (const pointwright::Error &error) {
            throw Failure(kLibraryError, error.what());
        }
    }

    ~TypedSink() override {
        if (!export_.IsOpen()) return;
        export_.Rollback();
        RemoveCreatedFolders();
    }

    void Write(const TMapPoint &point, std::uint32_t color, const InputFeature &feature) override {
        for (const std::size_t i : charColumns_) texts_[i] = feature.texts[i].c_str();
        try {
            export_.Write(point, color, feature.numbers, texts_);
        } catch (const pointwright::Error &error) {
            throw Failure(kLibraryError, error.what());
        }
    }

    std::int32_t End(bool commit, bool removeInterchange, std::string &message) override {
        std::int32_t code = 0;
        try {
            if (commit) {
                export_.Commit(removeInterchange);
            } else {
                export_.Rollback();
            }
        } catch (const pointwright::Error &error) {
            message = error.what();
            code = error.code();
        }
        if (!commit) RemoveCreatedFolders();
        return code;
    }

private:
    pointwright::Export Open(const std::string &target, const std::vector<OutputColumn> &columns,
                             const pointwright::ExportOptions &options) {
        std::vector<pointwright::Column> declared;
        for (const OutputColumn &column : columns)
            declared.push_back({column.name, column.kind, column.width});
        try {
            return pointwright::Export(target, declared, options);
        } catch (const pointwright::Error &error) {
            // What Open created before it failed stays, as it was made;
            // folders it made that stayed empty go.
            RemoveCreatedFolders();
            throw Failure(kLibraryError, error.what());
        }
    }

    pointwright::Export export_;
    std::vector<const char *> texts_;
    std::vector<std::size_t> charColumns_;
};

// One warning for each field whose column the library named otherwise
// than the field, so that a user finds the field in the table.
void WarnOfRenamedColumns(const InputLayer &input, const TypedSink &sink) {
    const std::vector<OutputColumn> &columns = input.Columns();
    std::unique_ptr<TextEncoder> encoder;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::string name = sink.ColumnName(i);
        if (name == columns[i].name) continue;
        if (!encoder) encoder = std::make_unique<TextEncoder>(input.Charset());
        Warn("field \"" + columns[i].fieldName + "\" is named \"" + encoder->ToUtf8(name) +
             "\" in the pair and the table (column names are cleaned, cut to 31 bytes and "
             "unique without regard to case)");
    }
}

// Ctrl-C or a kill during the export: the loop stops at the next feature
// and the export is rolled back, and the signal is then raised again so that
// the caller sees the program end by it.
volatile std::sig_atomic_t interruption = 0;

extern "C" void Interrupt(int signal) { interruption = signal; }

class InterruptionGuard {
public:
    InterruptionGuard() {
        for (const int signal : kSignals) std::signal(signal, &Interrupt);
    }
    InterruptionGuard(const InterruptionGuard &) = delete;
    InterruptionGuard &operator=(const InterruptionGuard &) = delete;
    ~InterruptionGuard() {
        for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    }
    static void Check() {
        if (interruption) throw Failure(kBadInput, "interrupted");
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
};

std::string FileSize(const std::string &path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return "?";
    const double bytes = static_cast<double>(info.st_size);
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(info.st_size));
    } else if (bytes < 1024 * 1024) {
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024 * 1024));
    }
    return text;
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

std::string Count(std::int64_t count, const char *noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// One INPUT of the run and what became of it.
struct Job {
    std::string input;
    // Where it goes: OUTPUT, or DIR/<layer name>.
    std::string output;
    std::optional<InputLayer> layer;
    int status = kDone;
};

// A layer name as a file name in DIR: a separator in it would name a
// folder, and a leading dot a hidden file.
std::string FileNameFor(std::string name) {
    for (char &c : name) {
        if (c == '/' || c == '\\') c = '_';
    }
    if (name.empty() || name[0] == '.') name.insert(0, "layer");
    return name;
}

void Open(const ExportOptions &options, Job &job) {
    std::vector<std::string> warnings;
    job.layer.emplace(InputLayer::Open(options, job.input, warnings));
    for (const std::string &warning : warnings) Warn(warning);
    for (const std::string &note : job.layer->SystemNotes()) Note(note);
}

void Export(const ExportOptions &options, Job &job, std::size_t index, bool several) {
    const auto start = std::chrono::steady_clock::now();
    InputLayer &input = *job.layer;
    CheckOutput(job.output, options.inputs);
    std::vector<std::string> warnings;
    input.Measure(options.reduceColors, warnings);
    for (const std::string &warning : warnings) Warn(warning);

    // A dry run exports under a name of its own beside OUTPUT, so that it
    // meets the same folder and the same checks while what stands at OUTPUT
    // stays as it is.
    std::string target = job.output;
    if (options.dryRun) {
        const std::string folder = FolderOf(job.output);
        target = (folder.empty() ? "" : folder + "/") + ".pointwright-dry-run-" +
                 std::to_string(::getpid()) + (several ? "-" + std::to_string(index) : "") + ".mif";
    }
    // With several inputs the run removes the folders of DIR once every
    // export has ended: one export's rollback cannot tell whether another
    // is about to write there.
    std::vector<std::string> createdFolders =
        options.outputDir.empty() ? MissingFolders(target) : std::vector<std::string>();
    const std::int64_t total = !several && StderrIsTerminal() ? input.CountFeatures() : -1;

    InterruptionGuard::Check();
    std::unique_ptr<Sink> sink;
    if (options.classic) {
        sink = std::make_unique<ClassicSink>(target, input.Columns(), std::move(createdFolders));
    } else {
        pointwright::ExportOptions declared;
        declared.charset = std::string(input.Charset().name);
        if (!input.Clause().empty()) declared.coordsys = input.Clause();
        if (options.symbolShape != 0) declared.symbolShape = options.symbolShape;
        if (options.symbolSize != 0) declared.symbolSize = options.symbolSize;
        auto typed = std::make_unique<TypedSink>(target, input.Columns(), declared,
                                                 std::move(createdFolders));
        WarnOfRenamedColumns(input, *typed);
        sink = std::move(typed);
    }

    Progress progress(total >= kProgressThreshold, total);
    std::int64_t features = 0;
    std::int64_t skipped = 0;
    std::int64_t points = 0;
    // Reading (GDAL, in this thread, which owns the layer) and writing (the
    // library, in a thread of its own) overlap: while one batch is written
    // the next is read. The batches' features are reused from batch to
    // batch.
    std::vector<InputFeature> batches[2] = {std::vector<InputFeature>(kBatch),
                                            std::vector<InputFeature>(kBatch)};
    auto write = [&sink](const std::vector<InputFeature> &batch, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const InputFeature &feature = batch[i];
            if (feature.skipped) continue;
            const std::uint32_t color = HostColor(feature.color);
            for (const XY &xy : feature.points) {
                try {
                    sink->Write({xy.x, xy.y}, color, feature);
                } catch (const Failure &failure) {
                    throw Failure(failure.Status(), std::string(failure.what()) + " (feature " +
                                                        std::to_string(feature.fid) + ")");
                }
            }
        }
    };
    // Waited for (and its failure thrown) before the next batch is handed
    // over, and before anything it uses goes.
    std::future<void> writing;
    try {
        try {
            for (int current = 0;; current ^= 1) {
                std::vector<InputFeature> &batch = batches[current];
                std::size_t count = 0;
                while (count < batch.size() && !interruption && input.Next(batch[count])) {
                    const InputFeature &feature = batch[count++];
                    if (feature.skipped) {
                        ++skipped;
                    } else {
                        ++features;
                        points += static_cast<std::int64_t>(feature.points.size());
                    }
                    progress.Advance(features + skipped);
                }
                if (writing.valid()) writing.get();
                if (count == 0) break;
                writing = std::async(std::launch::async, write, std::cref(batch), count);
                if (count < batch.size()) break;
            }
            if (writing.valid()) writing.get();
        } catch (const Failure &) {
            // A record refused in the batch before the one whose reading
            // failed came first.
            if (writing.valid()) writing.get();
            throw;
        }
        InterruptionGuard::Check();
    } catch (const Failure &failure) {
        progress.Abandon();
        throw Failure(failure.Status(), std::string(failure.what()) +
                                            "; the export was rolled back, nothing was written");
    }
    progress.Finish();

    const bool commit = !options.dryRun;
    std::string message;
    const std::int32_t ended = sink->End(commit, commit && options.removeInterchange, message);
    if (ended != 0) {
        if (ended == 2 || ended == 126 || ended == 127) {
            message += "; no table was made, the interchange pair is kept: " +
                       ChangeExtension(target, ".mif") + ", " + ChangeExtension(target, ".mid");
        }
        throw Failure(kLibraryError, message);
    }
    for (const std::string &warning : input.ValueWarnings()) Warn(warning);
    if (const auto warning = input.ExtentWarning()) Warn(*warning);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char head[256];
    std::snprintf(head, sizeof head, "%s %s from %s, %lld skipped, in %.2f s",
                  Count(points, "point").c_str(),
                  options.dryRun ? "exported and rolled back" : "written",
                  Count(features, "feature").c_str(), static_cast<long long>(skipped), seconds);
    std::string summary = head;
    if (options.dryRun) {
        summary = "dry run: " + summary + "; nothing was written";
    } else {
        // The first file by its path, the others beside it by extension.
        std::vector<std::string> files;
        for (const char *extension : {".tab", ".dat", ".map", ".id", ".mif", ".mid"}) {
            const std::string path = ChangeExtension(target, extension);
            if (Exists(path)) {
                files.push_back((files.empty() ? path : extension) + " (" + FileSize(path) + ")");
            }
        }
        summary += ":";
        for (std::size_t i = 0; i < files.size(); ++i) {
            summary += (i == 0 ? " " : i == 1 ? " with " : ", ") + files[i];
        }
    }
    ReportResult(summary);
}

// Runs step for the job in the calling thread, turning a failure into the
// job's status and its message.
template <typename Step>
void Guarded(Job &job, const Step &step) {
    try {
        step();
    } catch (const Failure &failure) {
        ReportError(failure.what());
        job.status = failure.Status();
    } catch (const std::exception &error) {
        ReportError(error.what());
        job.status = kBadInput;
    }
}

// Runs every job on up to threads threads in two steps: opens them all,
// then, once every one is open (and resolve has seen them all), exports
// each. A job stays in one thread from its opening to its end, because
// GDAL binds a layer's reference systems and transformations to the
// thread that made them; its layer is closed there too.
template <typename Open, typename Resolve, typename Run>
void RunJobs(std::vector<Job> &jobs, unsigned threads, bool several, const Open &open,
             const Resolve &resolve, const Run &run) {
    const std::size_t stride = std::max(threads, 1u);
    auto step = [&](std::size_t first, const auto &what, bool last) {
        for (std::size_t i = first; i < jobs.size(); i += stride) {
            SetReportLabel(several ? jobs[i].input : std::string());
            if (jobs[i].status == kDone) Guarded(jobs[i], [&] { what(jobs[i], i); });
            if (last) jobs[i].layer.reset();
        }
        SetReportLabel({});
    };
    if (threads <= 1) {
        step(0, open, false);
        resolve();
        step(0, run, true);
        return;
    }
    std::barrier opened(static_cast<std::ptrdiff_t>(threads), [&]() noexcept {
        try {
            resolve();
        } catch (const std::exception &error) {
            ReportError(error.what());
            for (Job &job : jobs) job.status = kBadInput;
        }
    });
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            step(t, open, false);
            opened.arrive_and_wait();
            step(t, run, true);
        });
    }
    for (std::thread &thread : pool) thread.join();
}

// With --output-dir, where each layer goes, refusing two that would
// replace each other's files.
void ResolveTargets(const ExportOptions &options, std::vector<Job> &jobs, bool several) {
    if (options.outputDir.empty()) return;
    const std::string folder =
        options.outputDir.back() == '/' ? options.outputDir : options.outputDir + "/";
    for (Job &job : jobs) {
        // The whole name, dots and all: the library replaces only the
        // extension given.
        if (job.status == kDone) job.output = folder + FileNameFor(job.layer->LayerName()) + ".mif";
    }
    std::vector<bool> refused(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            if (i == j || jobs[i].status != kDone || jobs[j].status != kDone ||
                jobs[j].output != jobs[i].output) {
                continue;
            }
            SetReportLabel(several ? jobs[i].input : std::string());
            ReportError("its layer " + Quoted(jobs[i].layer->LayerName()) + " goes to " +
                        jobs[i].output + ", as the layer of " + jobs[j].input +
                        " does; export one of them in a run of its own");
            refused[i] = true;
            break;
        }
    }
    SetReportLabel({});
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (refused[i]) jobs[i].status = kBadInput;
    }
}

int ExportAll(const ExportOptions &options) {
    std::vector<Job> jobs;
    for (const std::string &input : options.inputs) jobs.push_back({input, options.output, {}});
    const bool several = jobs.size() > 1;
    if (!options.outputDir.empty()) {
        struct stat info;
        if (::stat(options.outputDir.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            throw BadInput("--output-dir " + options.outputDir + " is a file, not a folder");
        }
    }
    // The four classic entry points hold one export at a time; each handle
    // is an export of its own.
    const unsigned threads =
        options.classic ? 1
                        : static_cast<unsigned>(std::min<std::size_t>(
                              std::max(1u, std::thread::hardware_concurrency()), jobs.size()));

    // With several inputs the run removes the folders of DIR it made once
    // every export has ended: one export's rollback cannot tell whether
    // another is about to write there.
    std::vector<std::string> createdFolders;
    RunJobs(
        jobs, threads, several, [&](Job &job, std::size_t) { Open(options, job); },
        [&] {
            ResolveTargets(options, jobs, several);
            if (!options.outputDir.empty())
                createdFolders = MissingFolders(options.outputDir + "/x");
        },
        [&](Job &job, std::size_t index) { Export(options, job, index, several); });
    RemoveEmptyFolders(createdFolders);

    int status = kDone;
    std::vector<std::string> failed;
    for (const Job &job : jobs) {
        status = std::max(status, job.status);
        if (job.status != kDone) failed.push_back(job.input);
    }
    if (several) {
        std::string line = std::to_string(jobs.size() - failed.size()) + " of " +
                           std::to_string(jobs.size()) + " inputs " +
                           (options.dryRun ? "exported and rolled back" : "exported");
        if (!failed.empty()) {
            line += "; failed:";
            for (std::size_t i = 0; i < failed.size(); ++i)
                line += (i == 0 ? " " : ", ") + failed[i];
        }
        ReportResult(line);
    }
    return status;
}

}  // namespace

int RunExport(const ExportOptions &options) {
    int status = kDone;
    {
        const InterruptionGuard guard;
        try {
            status = ExportAll(options);
        } catch (const Failure &failure) {
            ReportError(failure.what());
            status = failure.Status();
        } catch (const std::exception &error) {
            ReportError(error.what());
            status = kBadInput;
        }
    }
    if (interruption) {
        // A commit under way when the signal came has finished: its line
        // reaches a pipe or file before the signal ends the program.
        std::fflush(nullptr);
        std::raise(interruption);
    }
    return status;
}

}  // namespace pointwright::cli
