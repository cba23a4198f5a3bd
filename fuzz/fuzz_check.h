// What every fuzz target shares: the libFuzzer entry it defines, and the
// way it reports a broken rule (the message, then abort, which libFuzzer
// turns into a saved crash input and the replay program into a failure).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace pointwright::fuzz {

// The input being replayed, named in failure messages; empty under libFuzzer.
extern std::string currentInput;

// Prints what broke, with the bytes it broke on as C escapes, and aborts.
[[noreturn]] void Fail(std::string_view what, std::string_view bytes);

// bytes as a C string literal's contents: printable ASCII as it is,
// everything else as \xNN.
std::string Escaped(std::string_view bytes);

#ifndef _WIN32
// A folder of the replay's own for the files GDAL reads back, under the
// temporary folder and named for the target and the process, removed with
// what it holds when the replay ends.
struct ScratchFolder {
    explicit ScratchFolder(const std::string &target);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    std::filesystem::path path;
};
#endif

}  // namespace pointwright::fuzz
