/*
 * Backs the export tests with folder helpers, wrappers that turn C++ strings and vectors into the
 * library's C arguments, and a GDAL read-back check. SetUp makes the folder and then loads the
 * library with os_; TearDown undoes this in reverse. loaded_ records whether a finalize is still
 * owed, so Reload and TearDown can each unload without doing it twice.
 */
#include "tests/support/export_fixture.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include "tests/support/gdal_reader.h"
#endif

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace pointwright::testing {

std::vector<std::string> ListFolder(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened gives an empty list, as the iterator then starts at its end.
    for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::string MakeFolderIn(const std::filesystem::path &parent, std::error_code &error) {
    static std::atomic<int> counter{0};
    // Process 4711 gets names ending in -4711-1, then -4711-2; the process id keeps test programs
    // running in parallel apart.
    const std::filesystem::path folder =
        parent / ("pointwright-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // An earlier process with the same id may have left this folder behind.
    std::filesystem::remove_all(folder, error);
    if (!error) std::filesystem::create_directories(folder, error);
    return folder.string();
}

std::string MakeTempFolder() {
    std::error_code error;
    const std::string folder = MakeFolderIn(std::filesystem::temp_directory_path(), error);
    if (error) throw std::filesystem::filesystem_error("cannot create the folder", folder, error);
    return folder;
}

void RemoveTree(const std::string &folder) {
    std::error_code error;
    // The error is dropped, so a failed removal does not throw out of TearDown.
    std::filesystem::remove_all(folder, error);
}

std::string LastErrorMessage() {
    char message[256];
    ExportToMapInfoLastError(message, sizeof message);
    return message;
}

std::string ThreadErrorMessage() {
    char message[1024];
    ExportToMapInfoThreadError(message, sizeof message);
    return message;
}

void ExportTest::SetUp() {
    folder_ = MakeTempFolder();
    os_.converterFile = kRecordingConverter;
    LibraryInitialize(os_);
    loaded_ = true;
}

void ExportTest::TearDown() {
    // Unloading comes before the removal, since Windows may refuse to delete a file that is still
    // open.
    if (loaded_) LibraryFinalize(false);
    loaded_ = false;
    RemoveTree(folder_);
}

void ExportTest::ResetFolder() {
    RemoveTree(folder_);
    std::filesystem::create_directories(folder_);
}

void ExportTest::Reload() {
    if (loaded_) LibraryFinalize(false);
    LibraryInitialize(os_);
    loaded_ = true;
}

std::int32_t ExportTest::Begin(const std::string &fileName, const std::vector<std::string> &names) {
    std::vector<const char *> pointers;
    // The pointers borrow from names, which outlives the call below.
    for (const std::string &name : names) pointers.push_back(name.c_str());
    return ExportToMapInfoBegin(fileName.c_str(), pointers.data(),
                                static_cast<std::int32_t>(pointers.size()));
}

std::int32_t ExportTest::AppendPoint(double x, double y, std::uint32_t color,
                                     const std::vector<double> &values) {
    const TMapPoint point{x, y};
    return ExportToMapInfoAppend(&point, color, values.data(),
                                 static_cast<std::int32_t>(values.size()));
}

void ExportTest::ExpectGdalReads(const std::string &path, const std::vector<std::string> &columns,
                                 const std::vector<std::vector<std::string>> &rows) {
#ifdef POINTWRIGHT_HAVE_GDAL_READER
    const GdalLayer layer = ReadWithGdal(path);
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(layer.opened) << path << ": " << layer.error;
    std::vector<std::string> names;
    for (const GdalField &field : layer.fields) names.push_back(field.name);
    EXPECT_EQ(names, columns) << path;
    // Must stop on a mismatch, because the loop indexes both lists by the same i.
    ASSERT_EQ(layer.records.size(), rows.size()) << path;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(layer.records[i].values, rows[i]) << path << " record " << i;
    }
#else
    (void)path;
    (void)columns;
    (void)rows;
#endif
}

}  // namespace pointwright::testing
