#include "cli/export_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/colors.h"
#include "cli/failure.h"
#include "cli/input_layer.h"
#include "cli/progress.h"
#include "pointwright.h"

namespace pointwright::cli {
namespace {

// Below this many features an export is over before a progress bar could
// be read.
constexpr std::int64_t kProgressThreshold = 1000;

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

void CheckOutput(const ExportOptions &options) {
    const std::string &output = options.output;
    struct stat info;
    if (output.empty()) throw BadInput("OUTPUT is empty; give a file name such as out/wells");
    if (output.back() == '/' || (::stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
        throw BadInput("OUTPUT " + output + " is a folder; give a file name in it, such as " +
                       (output.back() == '/' ? output : output + "/") + "points");
    }
    for (const char *extension : kOutputExtensions) {
        if (SameFile(ChangeExtension(output, extension), options.input)) {
            throw BadInput("OUTPUT " + output + " would replace the input " + options.input +
                           "; choose another OUTPUT");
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

// An export the library has open; ended with End(0, 0) (both files
// deleted) unless ended by the run, so that a failure leaves no half-written
// pair.
class OpenExport {
public:
    explicit OpenExport(std::vector<std::string> createdFolders)
        : createdFolders_(std::move(createdFolders)) {}
    OpenExport(const OpenExport &) = delete;
    OpenExport &operator=(const OpenExport &) = delete;
    ~OpenExport() {
        if (!open_) return;
        ExportToMapInfoEnd(0, 0);
        RemoveEmptyFolders(createdFolders_);
    }

    std::int32_t End(bool commit, bool removeInterchange) {
        open_ = false;
        const std::int32_t code = ExportToMapInfoEnd(commit, removeInterchange);
        if (!commit) RemoveEmptyFolders(createdFolders_);
        return code;
    }

private:
    std::vector<std::string> createdFolders_;
    bool open_ = true;
};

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

std::string Count(std::int64_t count, const char *noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

void Warn(const std::string &message) {
    std::fprintf(stderr, "pointwright: warning: %s\n", message.c_str());
}

int Export(const ExportOptions &options) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> warnings;
    InputLayer input = InputLayer::Open(options, warnings);
    CheckOutput(options);
    for (const std::string &warning : warnings) Warn(warning);

    // A dry run exports under a name of its own beside OUTPUT, so that it
    // meets the same folder and the same checks while what stands at OUTPUT
    // stays as it is.
    std::string target = options.output;
    if (options.dryRun) {
        const std::string folder = FolderOf(options.output);
        target = (folder.empty() ? "" : folder + "/") + ".pointwright-dry-run-" +
                 std::to_string(::getpid()) + ".mif";
    }
    const std::vector<std::string> createdFolders = MissingFolders(target);

    std::vector<const char *> names;
    for (const std::string &name : input.ColumnNames()) names.push_back(name.c_str());
    const std::int64_t total = StderrIsTerminal() ? input.CountFeatures() : -1;

    InterruptionGuard::Check();
    const std::int32_t begun =
        ExportToMapInfoBegin(target.c_str(), names.data(), static_cast<std::int32_t>(names.size()));
    if (begun != 0) {
        const std::string message = LibraryError("ExportToMapInfoBegin", begun);
        // Whatever Begin created before it failed goes.
        ExportToMapInfoEnd(0, 0);
        RemoveEmptyFolders(createdFolders);
        throw Failure(kLibraryError, message);
    }
    OpenExport open(createdFolders);

    Progress progress(total >= kProgressThreshold, total);
    std::int64_t features = 0;
    std::int64_t skipped = 0;
    std::int64_t points = 0;
    InputFeature feature;
    // Values holds at least one double even for a layer without values.
    double noValue = 0;
    try {
        while (!interruption && input.Next(feature)) {
            if (feature.skipped) {
                ++skipped;
            } else {
                ++features;
                for (const LonLat &lonLat : feature.points) {
                    const TMapPoint point = {lonLat.lon, lonLat.lat};
                    const std::int32_t code = ExportToMapInfoAppend(
                        &point, HostColor(feature.color),
                        feature.values.empty() ? &noValue : feature.values.data(),
                        static_cast<std::int32_t>(feature.values.size()));
                    if (code != 0) {
                        throw Failure(kLibraryError, LibraryError("ExportToMapInfoAppend", code) +
                                                         " (feature " +
                                                         std::to_string(feature.fid) + ")");
                    }
                    ++points;
                }
            }
            progress.Advance(features + skipped);
        }
        InterruptionGuard::Check();
    } catch (const Failure &failure) {
        progress.Abandon();
        throw Failure(failure.Status(), std::string(failure.what()) +
                                            "; the export was rolled back, nothing was written");
    }
    progress.Finish();

    const bool commit = !options.dryRun;
    const std::int32_t ended = open.End(commit, commit && options.removeInterchange);
    if (ended != 0) {
        std::string message = LibraryError("ExportToMapInfoEnd", ended);
        if (ended == 2 || ended == 126 || ended == 127) {
            message += "; no table was made, the interchange pair is kept: " +
                       ChangeExtension(target, ".mif") + ", " + ChangeExtension(target, ".mid");
        }
        throw Failure(kLibraryError, message);
    }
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
    std::printf("%s\n", summary.c_str());
    return kDone;
}

}  // namespace

int RunExport(const ExportOptions &options) {
    int status = kDone;
    {
        const InterruptionGuard guard;
        try {
            status = Export(options);
        } catch (const Failure &failure) {
            std::fprintf(stderr, "pointwright: error: %s\n", failure.what());
            status = failure.Status();
        } catch (const std::exception &error) {
            std::fprintf(stderr, "pointwright: error: %s\n", error.what());
            status = kBadInput;
        }
    }
    if (interruption) std::raise(interruption);
    return status;
}

}  // namespace pointwright::cli
