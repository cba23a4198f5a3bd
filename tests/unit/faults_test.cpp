// What the host gets, and what stays on disk, in the failures that need a
// case of their own: a half-open export, the converter missing or failing,
// and the real conditions behind the codes. fault_sweep_test.cpp fails every
// call in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/export_fixture.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace pointwright::testing {
namespace {

using Call = FaultPlatform::Call;

using Faults = ExportTest;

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

TEST_F(Faults, HalfOpenExport) {
    // The .mid cannot be created: the .mif stays open, a second Begin is
    // refused, and End closes the .mif and reports the .mid as not open.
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
    os_.CreateDirectory(platform::NameCoding::kAnsi, Path("dir.mif").c_str());
    EXPECT_EQ(Begin(Path("dir"), {"A"}), 5);
    EXPECT_EQ(ExportToMapInfoEnd(0, 0), 103);
    EXPECT_TRUE(os_.DirectoryExists(platform::NameCoding::kAnsi, Path("dir.mif").c_str()));

    // A second writer is refused while the export goes on unharmed.
    ASSERT_EQ(Begin(Path("shared"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    platform::FileHandle second;
    EXPECT_EQ(platform::NativePlatform().CreateFile(platform::NameCoding::kAnsi,
                                                    Path("shared.mif").c_str(), &second),
              32);
    EXPECT_EQ(platform::NativePlatform().CreateFile(platform::NameCoding::kAnsi,
                                                    Path("shared.mid").c_str(), &second),
              32);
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
