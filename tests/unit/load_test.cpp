// Load: exports one after another with every outcome, each leaving what it
// should and disturbing none before it; and one export of ten million
// points, which the library writes in constant memory (run alone as the
// ctest test "load": it is disabled in the ordinary run).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/export_fixture.h"
#include "tests/support/process_usage.h"
#include "tests/support/scratch_folder.h"
#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include "tests/support/gdal_reader.h"
#endif

namespace pointwright::testing {
namespace {

using Call = FaultPlatform::Call;

// The pair an export of `records` points writes when point p is at (p, id)
// in red with the values id and p: integers, whose text is plain decimal,
// so the test can spell every byte.
std::string ExpectedMif(int id, int records) {
    std::string mif =
        "Version 300\r\nCharset \"WindowsSimpChinese\"\r\nDelimiter \",\"\r\n"
        "CoordSys  Earth Projection 1, 0\r\n\r\nColumns 2\r\n  Id Char(23)\r\n"
        "  Seq Char(23)\r\n\r\nData\r\n";
    for (int p = 0; p < records; ++p) {
        mif += "Point " + std::to_string(p) + " " + std::to_string(id) +
               " \r\n  Symbol (39, 16711680, 8)\r\n";
    }
    return mif;
}

std::string ExpectedMid(int id, int records) {
    std::string mid;
    for (int p = 0; p < records; ++p) mid += std::to_string(id) + ", " + std::to_string(p) + "\r\n";
    return mid;
}

// What an export of the alternating run does, and what it must leave.
enum class Outcome {
    CommitRemove,  // a table, no pair
    CommitKeep,    // a table and the whole pair
    Rollback,      // nothing
    WriteFails,    // a write fails once; the host commits what it appended
    CloseFails,    // both closes fail: the whole pair, no table
    NoTable,       // the converter makes no table: the whole pair
};
constexpr Outcome kCycle[] = {Outcome::CommitRemove, Outcome::WriteFails, Outcome::CommitKeep,
                              Outcome::CloseFails,   Outcome::Rollback,   Outcome::NoTable};

struct Done {
    int id;
    Outcome outcome;
    int appended;
};

using Load = ExportTest;

TEST_F(Load, AlternatingOutcomesKeepEveryTableAndPair) {
#ifdef POINTWRIGHT_HAVE_GDAL_READER
    // The real converter, whose tables GDAL reads back.
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
#endif
    Reload();
    std::vector<Done> done;
    for (int id = 0; id < 48; ++id) {
        const Outcome outcome = kCycle[id % std::size(kCycle)];
        // Several buffers' worth for the write failure, small ones else.
        const int points = outcome == Outcome::WriteFails ? 8000 : 20 + id * 7;
        FaultPlatform::Fault fault;
        if (outcome == Outcome::WriteFails) fault = {Call::Write, false, 2, false, 112};
        if (outcome == Outcome::CloseFails) fault = {Call::Close, false, 1, true, 5};
        if (outcome == Outcome::NoTable) fault = {Call::Convert, false, 1, false, 0};
        os_.Arm(fault);
        const std::string name = Path("t" + std::to_string(id));
        ASSERT_EQ(Begin(name, {"Id", "Seq"}), 0);
        int appended = 0;
        for (; appended < points; ++appended) {
            if (AppendPoint(appended, id, 0x0000FF, {1.0 * id, 1.0 * appended}) != 0) break;
        }
        const bool commit = outcome != Outcome::Rollback;
        const bool remove = outcome == Outcome::CommitRemove || outcome == Outcome::NoTable;
        const int expected = outcome == Outcome::CloseFails ? 5
                             : outcome == Outcome::NoTable  ? 2
                                                            : 0;
        ASSERT_EQ(ExportToMapInfoEnd(commit, remove), expected) << id;
        if (outcome == Outcome::WriteFails) {
            ASSERT_GT(appended, 0);
            ASSERT_LT(appended, points);
        } else {
            ASSERT_EQ(appended, points);
        }
        done.push_back({id, outcome, appended});
    }
    os_.Disarm();

    // Every export's files, after all of them ran.
    for (const Done &d : done) {
        SCOPED_TRACE("export " + std::to_string(d.id));
        const std::string name = Path("t" + std::to_string(d.id));
        const bool table = d.outcome == Outcome::CommitRemove || d.outcome == Outcome::CommitKeep ||
                           d.outcome == Outcome::WriteFails;
        const bool pair = d.outcome != Outcome::CommitRemove && d.outcome != Outcome::Rollback;
        EXPECT_EQ(FileExists(name + ".tab"), table);
        EXPECT_EQ(FileExists(name + ".mif"), pair);
        EXPECT_EQ(FileExists(name + ".mid"), pair);
        if (pair) {
            EXPECT_TRUE(ReadFileBytes(name + ".mif") == ExpectedMif(d.id, d.appended));
            EXPECT_TRUE(ReadFileBytes(name + ".mid") == ExpectedMid(d.id, d.appended));
        }
#ifdef POINTWRIGHT_HAVE_GDAL_READER
        if (!table) continue;
        const GdalLayer layer = ReadWithGdal(name + ".tab");
        ASSERT_TRUE(layer.opened) << layer.error;
        ASSERT_EQ(layer.records.size(), static_cast<std::size_t>(d.appended));
        const GdalRecord &last = layer.records.back();
        EXPECT_NEAR(last.x, d.appended - 1, 1e-6);
        EXPECT_NEAR(last.y, d.id, 1e-6);
        EXPECT_EQ(last.values,
                  (std::vector<std::string>{std::to_string(d.id), std::to_string(d.appended - 1)}));
#else
        if (table) {
            // The recording converter's table, from one call.
            EXPECT_EQ(ReadFileBytes(name + ".tab"), "!table\r\n");
            EXPECT_EQ(ReadFileBytes(name + ".tab.calls"), name + ".mif\n" + name + ".tab\n");
        }
#endif
    }
}

// Occurrences of what in the file, read in blocks.
long long CountInFile(const std::string &path, const std::string &what) {
    long long count = 0;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return -1;
    std::vector<char> block(1 << 20);
    std::string carry;
    for (std::size_t n; (n = std::fread(block.data(), 1, block.size(), file)) > 0;) {
        std::string text = carry + std::string(block.data(), n);
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++count;
        }
        carry = text.substr(text.size() - std::min(text.size(), what.size() - 1));
    }
    std::fclose(file);
    return count;
}

// The last bytes of the file.
std::string Tail(const std::string &path, long bytes) {
    std::string tail(static_cast<std::size_t>(bytes), '\0');
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    const bool read = std::fseek(file, -bytes, SEEK_END) == 0 &&
                      std::fread(tail.data(), 1, tail.size(), file) == tail.size();
    std::fclose(file);
    return read ? tail : std::string();
}

// One export of `points` points; returns End's code.
int ExportPoints(const std::string &path, long long points) {
    const char *names[] = {"Depth", "Grade"};
    if (ExportToMapInfoBegin(path.c_str(), names, 2) != 0) return -1;
    for (long long i = 0; i < points; ++i) {
        const TMapPoint point{100 + (i % 100000) * 1e-5, 30 + (i / 100000) * 1e-3};
        const double values[] = {static_cast<double>(i), (i % 1000) * 0.25};
        if (ExportToMapInfoAppend(&point, static_cast<std::uint32_t>(i % 7) * 0x242424, values,
                                  2) != 0) {
            break;
        }
    }
    return ExportToMapInfoEnd(1, 0);
}

TEST_F(Load, DISABLED_TenMillionPoints) {
    constexpr long long kSmall = 10000;
    constexpr long long kLarge = 10000000;
    // Committed through the build's converter, which writes the table.
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
    Reload();
    bool inMemory = false;
    const std::string folder = MakeScratchFolder(&inMemory);
    const std::string small = folder + kSeparator + "small";
    const std::string large = folder + kSeparator + "large";

    // The small export leaves the process at the peak of an export; the
    // large one must not raise it.
    ASSERT_EQ(ExportPoints(small, kSmall), 0);
    const std::int64_t peakSmall = PeakResidentBytes();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(ExportPoints(large, kLarge), 0) << LastErrorMessage();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::int64_t peakLarge = PeakResidentBytes();
    std::printf(
        "[  load    ] %lld points in %.2f s to %s (%s); peak resident %lld after %lld "
        "points, %lld after %lld\n",
        kLarge, seconds, folder.c_str(), inMemory ? "memory" : "disk",
        static_cast<long long>(peakSmall), kSmall, static_cast<long long>(peakLarge), kLarge);
    if (MemoryIsMeasured()) {
        // The export itself in constant memory; the converter's sort of the
        // points takes at most 32 bytes a point.
        EXPECT_LT(peakLarge - peakSmall, 4 * 1024 * 1024 + 32 * kLarge);
    }
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(large + ".id")), 4 * kLarge);

    EXPECT_EQ(CountInFile(large + ".mif", "\r\nPoint "), kLarge);
    EXPECT_EQ(CountInFile(large + ".mid", "\r\n"), kLarge);
    EXPECT_EQ(Tail(large + ".mid", 19), "\r\n9999999, 249.75\r\n");
    EXPECT_EQ(Tail(large + ".mif", 29), "\r\n  Symbol (39, 4737096, 8)\r\n");
#ifdef POINTWRIGHT_HAVE_GDAL_READER
    // GDAL reads every record of the pair, with its values.
    GDALAllRegister();
    const char *const drivers[] = {"MapInfo File", nullptr};
    std::unique_ptr<GDALDataset, void (*)(GDALDataset *)> dataset(
        GDALDataset::Open((large + ".mif").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers),
        [](GDALDataset *d) { GDALClose(d); });
    ASSERT_TRUE(dataset);
    OGRLayer *layer = dataset->GetLayer(0);
    const auto reading = std::chrono::steady_clock::now();
    EXPECT_EQ(layer->GetFeatureCount(TRUE), kLarge);
    std::printf("[  load    ] GDAL counted the records in %.2f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - reading).count());
#endif
    RemoveTree(folder);
}

}  // namespace
}  // namespace pointwright::testing
