// What the host gets, and what stays on disk, when the operating system
// fails a call: every creation, write and close in turn, and the real
// conditions that produce those failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/export_fixture.h"
#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include "tests/support/gdal_reader.h"
#endif

#ifndef _WIN32
#include <unistd.h>
#endif

namespace pointwright::testing {
namespace {

using Call = FaultPlatform::Call;

// Enough points that the .mif and the .mid each fill their buffer many times.
constexpr int kPoints = 4000;

int CountOf(const std::string &text, const std::string &what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class Faults : public ExportTest {
protected:
    // Runs an export as a careful host does: it stops appending at the first
    // error and then ends with commit. Returns the number of points appended.
    struct Outcome {
        std::int32_t begin = 0;
        std::int32_t failedAppend = 0;
        int appended = 0;
        std::int32_t end = 0;
    };

    Outcome RunExport(const std::string &name) {
        Outcome outcome;
        outcome.begin = Begin(Path(name), {"Depth", "Grade", "Note"});
        if (outcome.begin == 0) {
            for (int i = 0; i < kPoints; ++i) {
                const std::int32_t code = AppendPoint(100 + i / 1000.0, 30 - i / 7.0, i * 977u,
                                                      {i * 0.1, 1.0 / (i + 1), -1.0 * i});
                if (code != 0) {
                    outcome.failedAppend = code;
                    break;
                }
                ++outcome.appended;
            }
        }
        outcome.end = ExportToMapInfoEnd(1, 0);
        return outcome;
    }

    // The two files agree on the records and hold all that was appended.
    void ExpectConsistentPair(const std::string &name, int appended) {
        const std::string mif = ReadFileBytes(Path(name + ".mif"));
        const std::string mid = ReadFileBytes(Path(name + ".mid"));
        EXPECT_EQ(CountOf(mif, "\r\nPoint "), appended);
        EXPECT_EQ(CountOf(mif, "  Symbol (39, "), appended);
        EXPECT_EQ(CountOf(mid, "\r\n"), appended);
        EXPECT_EQ(mif.substr(mif.size() - 2), "\r\n");
#ifdef POINTWRIGHT_HAVE_GDAL_READER
        const GdalLayer layer = ReadWithGdal(Path(name + ".mif"));
        EXPECT_TRUE(layer.opened) << layer.error;
        EXPECT_EQ(layer.error, "");
        ASSERT_EQ(layer.records.size(), static_cast<std::size_t>(appended));
        if (appended > 0) {
            const int last = appended - 1;
            EXPECT_EQ(layer.records[last].values[2], std::to_string(-last));
        }
#endif
    }
};

TEST_F(Faults, EveryWriteFailingInTurn) {
    // Reference run without faults: how many writes an export takes.
    const Outcome clean = RunExport("clean");
    ASSERT_EQ(clean.end, 0);
    const int writes = os_.Count(Call::Write);
    ASSERT_GT(writes, 4);

    int failedAppends = 0;
    for (int nth = 1; nth <= writes; ++nth) {
        ResetFolder();
        FaultPlatform os;
        os.converterFile = kRecordingConverter;
        os.FailNth(Call::Write, nth, 112);
        LibraryFinalize(false);
        LibraryInitialize(os);
        const Outcome run = RunExport("w");
        SCOPED_TRACE("write " + std::to_string(nth));
        EXPECT_EQ(run.begin, 0);
        if (run.failedAppend != 0) {
            // The failed record is in neither file; the rest is kept and the
            // export can still be committed.
            ++failedAppends;
            EXPECT_EQ(run.failedAppend, 112);
            EXPECT_EQ(run.end, 0);
            ExpectConsistentPair("w", run.appended);
            EXPECT_TRUE(FileExists(Path("w.tab")));
        } else {
            // The last flush at close failed: nothing is converted or deleted.
            EXPECT_EQ(run.end, 112);
            EXPECT_EQ(LastErrorMessage(), "I/O error 112");
            EXPECT_FALSE(FileExists(Path("w.tab.calls")));
            EXPECT_TRUE(FileExists(Path("w.mif")));
            EXPECT_TRUE(FileExists(Path("w.mid")));
        }
        // Both files were released either way.
        EXPECT_EQ(Begin(Path("w"), {}), 0);
        EXPECT_EQ(ExportToMapInfoEnd(0, 0), 0);
        LibraryFinalize(false);
        LibraryInitialize(os_);
    }
    // Faults hit both the appends and the final close.
    EXPECT_GT(failedAppends, 0);
    EXPECT_LT(failedAppends, writes);
}

TEST_F(Faults, ShortWritesLoseNothing) {
    ASSERT_EQ(RunExport("whole").end, 0);
    os_.LimitWrites(7);
    Reload();
    ASSERT_EQ(RunExport("short").end, 0);
    EXPECT_EQ(ReadFileBytes(Path("short.mif")), ReadFileBytes(Path("whole.mif")));
    EXPECT_EQ(ReadFileBytes(Path("short.mid")), ReadFileBytes(Path("whole.mid")));
}

TEST_F(Faults, AWriteThatTakesNothingIsAFullDisk) {
    // The platform reports success but takes no byte, every time: retrying
    // would never end.
    FaultPlatform::Fault fault;
    fault.call = Call::Write;
    fault.nth = 1;
    fault.persistent = true;
    fault.write = FaultPlatform::WriteFault::NoProgress;
    os_.Arm(fault);
    ASSERT_EQ(Begin(Path("n"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    EXPECT_EQ(ExportToMapInfoEnd(1, 1), 112);
    EXPECT_EQ(LastErrorMessage(), "I/O error 112");
    EXPECT_FALSE(FileExists(Path("n.tab")));
    EXPECT_EQ(ListFolder(folder_), (std::vector<std::string>{"n.mid", "n.mif"}));
}

TEST_F(Faults, CreationFailing) {
    // The .mif cannot be created: nothing is open afterwards.
    os_.FailNth(Call::Create, 1, 5);
    Reload();
    EXPECT_EQ(Begin(Path("a"), {"A"}), 5);
    EXPECT_EQ(LastErrorMessage(), "File access denied");
    EXPECT_EQ(ExportToMapInfoEnd(1, 0), 103);
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{});

    // The .mid cannot be created: the .mif stays open until End closes it
    // and reports the .mid as not open.
    os_.FailNth(Call::Create, 2, 4);
    Reload();
    EXPECT_EQ(Begin(Path("b"), {"A"}), 4);
    EXPECT_EQ(LastErrorMessage(), "Too many open files");
    EXPECT_EQ(Begin(Path("c"), {"A"}), 170);
    EXPECT_EQ(ExportToMapInfoEnd(1, 1), 103);
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{"b.mif"});
    EXPECT_EQ(Begin(Path("b"), {"A"}), 0);
    EXPECT_EQ(ExportToMapInfoEnd(0, 0), 0);
}

TEST_F(Faults, ClosingFailing) {
    for (int nth : {1, 2}) {
        ResetFolder();
        os_.FailNth(Call::Close, nth, 5);
        Reload();
        ASSERT_EQ(Begin(Path("c"), {"A"}), 0);
        ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
        EXPECT_EQ(ExportToMapInfoEnd(0, 1), 5) << nth;
        // Nothing deleted, and both files released.
        EXPECT_EQ(ListFolder(folder_), (std::vector<std::string>{"c.mid", "c.mif"})) << nth;
        EXPECT_EQ(ReadFileBytes(Path("c.mid")), "3\r\n");
        EXPECT_EQ(Begin(Path("c"), {"A"}), 0);
        EXPECT_EQ(ExportToMapInfoEnd(0, 0), 0);
    }
}

TEST_F(Faults, ConverterMissingOrFailing) {
    const struct {
        const char *converter;
        const char *name;
        std::int32_t code;
        const char *message;
    } cases[] = {
        {"", "p", 126, "Converter library " POINTWRIGHT_CONVERTER_FILE " not found"},
        {kNoEntryConverter, "p", 127, "Converter entry Tab_To_Mif not found"},
        // The recording converter writes no table for this name.
        {kRecordingConverter, "notable", 2, "File not found"},
    };
    for (const auto &c : cases) {
        ResetFolder();
        os_.converterFile = c.converter;
        Reload();
        ASSERT_EQ(Begin(Path(c.name), {"A"}), 0);
        ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
        EXPECT_EQ(ExportToMapInfoEnd(1, 1), c.code) << c.message;
        EXPECT_EQ(LastErrorMessage(), c.message);
        // The pair is kept whole even though removal was asked for.
        EXPECT_EQ(ReadFileBytes(Path(std::string(c.name) + ".mid")), "3\r\n");
        EXPECT_TRUE(FileExists(Path(std::string(c.name) + ".mif")));
    }
}

TEST_F(Faults, AnOlderTableDoesNotCountAsProduced) {
    WriteFileBytes(Path("notable.tab"), "older table\r\n");
    ASSERT_EQ(Begin(Path("notable"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    EXPECT_EQ(ExportToMapInfoEnd(1, 1), 2);
    EXPECT_EQ(ReadFileBytes(Path("notable.tab")), "older table\r\n");
    EXPECT_EQ(ReadFileBytes(Path("notable.mid")), "3\r\n");
    // A converter that replaces the older table does count.
    ASSERT_EQ(Begin(Path("replaced"), {"A"}), 0);
    WriteFileBytes(Path("replaced.tab"), "older table\r\n");
    EXPECT_EQ(ExportToMapInfoEnd(1, 1), 0);
    EXPECT_EQ(ReadFileBytes(Path("replaced.tab")), "!table\r\n");
}

TEST_F(Faults, RealConditions) {
    // A folder that cannot be created because a file is in the way.
    WriteFileBytes(Path("file"), "x");
    const std::string sep(1, kSeparator);
    EXPECT_EQ(Begin(Path("file" + sep + "sub" + sep + "w"), {"A"}), 3);
    EXPECT_EQ(LastErrorMessage(), "Invalid filename");

    // A folder where the .mif should be.
    os_.CreateDirectory(Path("dir.mif").c_str());
    EXPECT_EQ(Begin(Path("dir"), {"A"}), 5);
    EXPECT_EQ(ExportToMapInfoEnd(0, 0), 103);
    EXPECT_TRUE(os_.DirectoryExists(Path("dir.mif").c_str()));

    // A second writer is refused while the export goes on unharmed.
    ASSERT_EQ(Begin(Path("shared"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    platform::FileHandle second;
    EXPECT_EQ(platform::NativePlatform().CreateFile(Path("shared.mif").c_str(), &second), 32);
    EXPECT_EQ(platform::NativePlatform().CreateFile(Path("shared.mid").c_str(), &second), 32);
    EXPECT_TRUE(FileExists(Path("shared.mif")));  // readers are not blocked
    ASSERT_EQ(AppendPoint(4, 5, 0, {6}), 0);
    EXPECT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_EQ(ReadFileBytes(Path("shared.mid")), "3\r\n6\r\n");
}

#ifndef _WIN32
TEST_F(Faults, FullDisk) {
    ASSERT_EQ(symlink("/dev/full", Path("full.mif").c_str()), 0);
    ASSERT_EQ(Begin(Path("full"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    EXPECT_EQ(ExportToMapInfoEnd(1, 1), 112);
    EXPECT_EQ(LastErrorMessage(), "I/O error 112");
    // Not converted, nothing deleted, and the .mid was still closed whole.
    EXPECT_FALSE(FileExists(Path("full.tab")));
    EXPECT_EQ(ReadFileBytes(Path("full.mid")), "3\r\n");
}
#endif

}  // namespace
}  // namespace pointwright::testing
