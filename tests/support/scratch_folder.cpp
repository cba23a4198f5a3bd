#include "tests/support/scratch_folder.h"

#include <atomic>
#include <filesystem>

#include "tests/support/export_fixture.h"

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace pointwright::testing {

std::string MakeScratchFolder(bool *inMemory) {
    if (inMemory) *inMemory = false;
    static std::atomic<int> counter{0};
    std::error_code error;
#ifdef _WIN32
    // Under Wine, drive Z: is the Unix root.
    const std::filesystem::path memory = "Z:\\dev\\shm";
#else
    const std::filesystem::path memory = "/dev/shm";
#endif
    if (std::filesystem::is_directory(memory, error)) {
        const std::filesystem::path folder =
            memory / ("pointwright-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(folder, error);
        if (std::filesystem::create_directory(folder, error)) {
            if (inMemory) *inMemory = true;
            return folder.string();
        }
    }
    return MakeTempFolder();
}

}  // namespace pointwright::testing
