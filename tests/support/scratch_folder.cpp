/*
 * Tries a folder in the memory file system first and falls back to MakeTempFolder when that is
 * absent or creation fails.
 */
#include "tests/support/scratch_folder.h"

#include <filesystem>

#include "tests/support/export_fixture.h"

namespace pointwright::testing {

std::string MakeScratchFolder(bool *inMemory) {
    if (inMemory) *inMemory = false;
    std::error_code error;
#ifdef _WIN32
    // Under Wine, drive Z: is the Unix root.
    const std::filesystem::path memory = "Z:\\dev\\shm";
#else
    const std::filesystem::path memory = "/dev/shm";
#endif
    // With an error code passed, a missing path gives false instead of throwing.
    if (std::filesystem::is_directory(memory, error)) {
        const std::string folder = MakeFolderIn(memory, error);
        // On an error inMemory keeps the false set at the start.
        if (!error) {
            if (inMemory) *inMemory = true;
            return folder;
        }
    }
    return MakeTempFolder();
}

}  // namespace pointwright::testing
