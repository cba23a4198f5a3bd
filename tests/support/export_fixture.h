// What the export tests share: a fresh folder per test, the library loaded
// with a FaultPlatform and the recording converter, and file helpers that
// take 8-bit paths as the library does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/Pointwright.h"
#include "pointwright.h"
#include "tests/support/fault_platform.h"
#include "tests/support/files.h"

namespace pointwright::testing {

#ifdef _WIN32
inline constexpr char kSeparator = '\\';
inline constexpr char kRecordingConverter[] = "recording_converter.dll";
inline constexpr char kWideRecordingConverter[] = "wide_recording_converter.dll";
inline constexpr char kNoEntryConverter[] = "no_entry_converter.dll";
inline constexpr char kReasonConverter[] = "reason_converter.dll";
#else
inline constexpr char kSeparator = '/';
inline constexpr char kRecordingConverter[] = "librecording_converter.so";
// Linux looks up no Tab_To_MifW: the same as the recording converter.
inline constexpr char kWideRecordingConverter[] = "libwide_recording_converter.so";
inline constexpr char kNoEntryConverter[] = "libno_entry_converter.so";
inline constexpr char kReasonConverter[] = "libreason_converter.so";
#endif

// Names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string &folder);
// A new empty folder under the system's temporary folder.
// A new empty folder in parent, named after this process; error tells
// whether it could be made.
std::string MakeFolderIn(const std::filesystem::path &parent, std::error_code &error);
std::string MakeTempFolder();
void RemoveTree(const std::string &folder);

// The text of ExportToMapInfoLastError, and of ExportToMapInfoThreadError.
std::string LastErrorMessage();
std::string ThreadErrorMessage();

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Empties the test's folder.
    void ResetFolder();
    // Loads the library again, e.g. after changing the converter.
    void Reload();
    std::string Path(const std::string &name) const { return folder_ + kSeparator + name; }

    // Begin with the given names.
    std::int32_t Begin(const std::string &fileName, const std::vector<std::string> &names);
    std::int32_t AppendPoint(double x, double y, std::uint32_t color,
                             const std::vector<double> &values);

    // Checks that GDAL reads the file (a .mif or a .tab) with these columns
    // and rows of value texts; does nothing where GDAL is not available.
    void ExpectGdalReads(const std::string &path, const std::vector<std::string> &columns,
                         const std::vector<std::vector<std::string>> &rows);

    FaultPlatform os_;
    std::string folder_;
    bool loaded_ = false;
};

}  // namespace pointwright::testing
