/*
 * Reads, writes and tests for whole files by two routes: an 8-bit name goes straight to fopen,
 * while a UTF-8 name first becomes a std::filesystem::path. The readers report no failure, so a
 * missing file and an empty one look alike. The writer records a non-fatal failure, and the test
 * runs on after it.
 */
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

namespace pointwright::testing {

std::string ReadFileBytes(const std::string &path) {
    std::string bytes;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
        std::fclose(file);
    }
    return bytes;
}

void WriteFileBytes(const std::string &path, const std::string &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) {
        ADD_FAILURE() << "cannot create " << path;
        return;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The close comes first in the condition, so it happens after a short write too. It also
    // flushes, so a full disk may show up just here.
    if (std::fclose(file) != 0 || !written) ADD_FAILURE() << "cannot write " << path;
}

bool FileExists(const std::string &path) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file) std::fclose(file);
    return file != nullptr;
}

namespace {
std::filesystem::path Utf8Path(const std::string &path) {
    // From char8_t the path takes the bytes as UTF-8; from plain char, Windows would read them in
    // its own code page.
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}
}  // namespace

std::string ReadFileBytesUtf8(const std::string &path) {
    std::ifstream in(Utf8Path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool FileExistsUtf8(const std::string &path) {
    std::error_code error;
    // With the error_code a path that cannot be examined gives false instead of an exception.
    return std::filesystem::is_regular_file(Utf8Path(path), error);
}

std::filesystem::path ProgramFolder() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::string(path, length)).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

}  // namespace pointwright::testing
