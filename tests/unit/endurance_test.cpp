// Ten thousand small exports, one after another, in one loaded copy of the
// shared library, as a host drives it: through its four C entries, on the
// real platform, with every way of ending, every other one through a handle
// with typed columns. What the process holds after them must be what it
// held once the first few hundred had settled it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "pointwright.h"
#include "tests/support/export_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process_usage.h"
#include "tests/support/scratch_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace pointwright::testing {
namespace {

constexpr int kExports = 10000;
constexpr int kWarmUp = 500;

// The shared library as a host loads it, with its four entries.
class SharedLibrary {
public:
    explicit SharedLibrary(const std::string &path) {
#ifdef _WIN32
        handle_ = ::LoadLibraryA(path.c_str());
#else
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        if (!handle_) return;
        begin = reinterpret_cast<decltype(begin)>(Find("ExportToMapInfoBegin"));
        append = reinterpret_cast<decltype(append)>(Find("ExportToMapInfoAppend"));
        end = reinterpret_cast<decltype(end)>(Find("ExportToMapInfoEnd"));
        lastError = reinterpret_cast<decltype(lastError)>(Find("ExportToMapInfoLastError"));
        open = reinterpret_cast<decltype(open)>(Find("ExportToMapInfoOpen"));
        write = reinterpret_cast<decltype(write)>(Find("ExportToMapInfoWrite"));
        close = reinterpret_cast<decltype(close)>(Find("ExportToMapInfoClose"));
        threadError =
            reinterpret_cast<decltype(threadError)>(Find("ExportToMapInfoThreadError"));
    }
    ~SharedLibrary() {
        if (!handle_) return;
#ifdef _WIN32
        ::FreeLibrary(static_cast<HMODULE>(handle_));
#else
        ::dlclose(handle_);
#endif
    }
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    bool Loaded() const {
        return begin && append && end && lastError && open && write && close && threadError;
    }

    decltype(&ExportToMapInfoBegin) begin = nullptr;
    decltype(&ExportToMapInfoAppend) append = nullptr;
    decltype(&ExportToMapInfoEnd) end = nullptr;
    decltype(&ExportToMapInfoLastError) lastError = nullptr;
    decltype(&ExportToMapInfoOpen) open = nullptr;
    decltype(&ExportToMapInfoWrite) write = nullptr;
    decltype(&ExportToMapInfoClose) close = nullptr;
    decltype(&ExportToMapInfoThreadError) threadError = nullptr;

private:
    void *Find(const char *name) {
#ifdef _WIN32
        return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
        return ::dlsym(handle_, name);
#endif
    }
    void *handle_ = nullptr;
};

struct Usage {
    int handles;
    std::int64_t heap;
    std::int64_t allocated;
    std::int64_t resident;
};

Usage Measure() { return {OpenHandleCount(), HeapInUse(), AllocatedBytes(), ResidentBytes()}; }

TEST(Endurance, TenThousandExportsInOneLoadedLibrary) {
    const std::string folder = MakeScratchFolder();
#ifdef _WIN32
    // The Windows build has no converter of its own: the recording one,
    // under the converter's name beside a copy of the library, where the
    // library looks first.
    const std::filesystem::path library = std::filesystem::path(folder) / "lib" / "Pointwright.dll";
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(ProgramFolder() / "Pointwright.dll", library);
    std::filesystem::copy_file(ProgramFolder() / kRecordingConverter,
                               library.parent_path() / "tabtomif.dll");
#else
    // The build's own: the GDAL converter beside it writes real tables.
    const std::filesystem::path library = ProgramFolder() / "libpointwright.so";
#endif
    const auto started = std::chrono::steady_clock::now();
    int failures = 0;
    std::string firstFailure;
    Usage settled{}, last{};
    {
        SharedLibrary api(library.string());
        ASSERT_TRUE(api.Loaded()) << library.string();
        const char *names[] = {"Depth", "Grade", "Note"};
        const TColumn columns[] = {{"Depth", PW_COLUMN_FLOAT, 0},
                                   {"Note", PW_COLUMN_CHAR, 8},
                                   {"Rank", PW_COLUMN_INTEGER, 0}};
        for (int i = 0; i < kExports; ++i) {
            if (i == kWarmUp) settled = Measure();
            // Few names, so the folder stays small; each way of ending in turn.
            const std::string path = folder + kSeparator + "e" + std::to_string(i % 8) + ".txt";
            const std::uint8_t commit = i % 4 < 2, remove = i % 4 == 0 || i % 4 == 3;
            const bool handle = i % 2 == 1;
            int code = 0, ended = 0;
            if (handle) {
                TExport *open = nullptr;
                code = api.open(path.c_str(), columns, 3, &open);
                for (int p = 0; p < 5 && code == 0; ++p) {
                    const TMapPoint point{100 + p * 0.25, 30 + i * 1e-4};
                    const double numbers[] = {i * 0.5, 0, static_cast<double>(-p)};
                    const char *const texts[] = {nullptr, "note", nullptr};
                    code = api.write(open, &point, 0x0000FF << (8 * (p % 3)), numbers, texts);
                }
                if (open) ended = api.close(open, commit, remove);
            } else {
                code = api.begin(path.c_str(), names, 3);
                for (int p = 0; p < 5 && code == 0; ++p) {
                    const TMapPoint point{100 + p * 0.25, 30 + i * 1e-4};
                    const double values[] = {i * 0.5, p / 3.0, -1.0 * p};
                    code = api.append(&point, 0x0000FF << (8 * (p % 3)), values, 3);
                }
                ended = api.end(commit, remove);
            }
            if (code == 0) code = ended;
            if (code != 0 && failures++ == 0) {
                char message[512];
                (handle ? api.threadError : api.lastError)(message, sizeof message);
                firstFailure =
                    "export " + std::to_string(i) + ": " + std::to_string(code) + " " + message;
            }
        }
        last = Measure();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf(
        "[ endure   ] %d exports in %.2f s; after %d / at the end: handles %d / %d, heap %lld / "
        "%lld, live new %lld / %lld, resident %lld / %lld bytes\n",
        kExports, seconds, kWarmUp, settled.handles, last.handles,
        static_cast<long long>(settled.heap), static_cast<long long>(last.heap),
        static_cast<long long>(settled.allocated), static_cast<long long>(last.allocated),
        static_cast<long long>(settled.resident), static_cast<long long>(last.resident));

    EXPECT_EQ(failures, 0) << firstFailure;
    EXPECT_GT(settled.handles, 0);
    EXPECT_EQ(last.handles, settled.handles);
    // A leak check, not a measurement: 128 KiB over 9,500 exports is 14
    // bytes each, less than any block the library allocates.
    EXPECT_LT(last.heap - settled.heap, 128 * 1024);
    EXPECT_LT(last.allocated - settled.allocated, 128 * 1024);
    if (MemoryIsMeasured()) {
        EXPECT_LT(last.resident - settled.resident, 4 * 1024 * 1024);
    }
    RemoveTree(folder);
}

}  // namespace
}  // namespace pointwright::testing
