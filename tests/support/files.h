// Whole-file helpers for tests. Paths are 8-bit strings handed to the C
// library unchanged, as the library under test hands them to the OS, so
// they work for code-page-936 names under Windows too.
#pragma once

#include <filesystem>
#include <string>

namespace pointwright::testing {

// Whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string &path);
// Creates or replaces the file; a failure fails the test.
void WriteFileBytes(const std::string &path, const std::string &bytes);
bool FileExists(const std::string &path);

// The same for a path in UTF-8, opened by its UTF-16 form on Windows, as
// the library opens the names of ExportToMapInfoOpenExW.
std::string ReadFileBytesUtf8(const std::string &path);
bool FileExistsUtf8(const std::string &path);

// The folder of the running test program, where the build puts the
// libraries and converters beside it.
std::filesystem::path ProgramFolder();

}  // namespace pointwright::testing
