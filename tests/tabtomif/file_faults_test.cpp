// The converter's file calls failing, through the platform seam: each
// call in turn fails once, and fails from then on, with the codes a real
// system gives. After every run the target is as it was (or holds the
// clean run's table, when the conversion got past the fault), the pair is
// untouched, and the staging folder is gone unless a removal itself was
// made to fail; the older table is never lost.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "tabtomif/convert.h"
#include "tests/support/fault_platform.h"
#include "tests/tabtomif/pair_files.h"

namespace pointwright::tabtomif::test {
namespace {

namespace fs = std::filesystem;

using testing::FaultPlatform;
using Call = FaultPlatform::Call;

enum class Mode { kFail, kShortWrites, kEmptyWrite };

// What a system says at that step: no such file, a full disk, no rights.
int CodeOf(Call call) {
    switch (call) {
        case Call::Open:
            return kFileNotFound;
        case Call::Write:
        case Call::WriteAt:
        case Call::Flush:
            return kDiskFull;
        default:
            return kAccessDenied;
    }
}

// Fails call number failAt (from 1), and every later one when sticky: any
// call that can fail, a write that takes nothing, or every write taking
// half of what it is given. The tests of a name are never failed.
FaultPlatform::Fault FaultAt(int failAt, bool sticky, Mode mode) {
    FaultPlatform::Fault fault;
    fault.nth = failAt;
    fault.persistent = sticky;
    fault.call = Call::Write;
    if (mode == Mode::kFail) {
        fault.anyCall = true;
        fault.kinds = FaultPlatform::kEveryKind & ~FaultPlatform::Bit(Call::Exists) &
                      ~FaultPlatform::Bit(Call::IsFolder);
        fault.codeOf = &CodeOf;
    } else if (mode == Mode::kEmptyWrite) {
        fault.write = FaultPlatform::WriteFault::NoProgress;
    } else {
        fault.nth = 1;
        fault.persistent = true;
        fault.write = FaultPlatform::WriteFault::Short;
    }
    return fault;
}

// The codes the failed calls gave; a write that took nothing is a full
// disk.
std::set<int> FiredCodes(const FaultPlatform &files, Mode mode) {
    if (mode == Mode::kEmptyWrite)
        return files.Fired() ? std::set<int>{kDiskFull} : std::set<int>{};
    std::set<int> codes;
    for (int k = 0; k < FaultPlatform::kCallKinds; ++k)
        if (files.FiredOn(static_cast<Call>(k))) codes.insert(CodeOf(static_cast<Call>(k)));
    return codes;
}

using Files = std::map<std::string, std::string>;

// The folder's files, the staging folders' left out.
Files Visible(const Files &all) {
    Files visible;
    for (const auto &[name, bytes] : all)
        if (name.rfind(".tabtomif-", 0) != 0) visible.emplace(name, bytes);
    return visible;
}

bool HasStaging(const Files &all) {
    for (const auto &entry : all)
        if (entry.first.rfind(".tabtomif-", 0) == 0) return true;
    return false;
}

TEST(FileFaults, EveryCallFailingLeavesTheTargetAsItWasOrComplete) {
    ScratchFolder folder;
    const std::string mif = folder / "layer.mif", tab = folder / "layer.tab";
    // The older table, then the pair of the newer one.
    Pair older = PairWithColors(5, 2);
    WritePair(mif, older);
    ASSERT_EQ(ConvertFiles(mif, tab).code, 0);
    WriteFileBytes(folder / "layer.ind", "index of the older table");
    Pair pair = PairWithColors(3000, 40);
    pair.columns = {{"N"}, {"Text", 200}};
    for (auto &point : pair.points) point.values.push_back("\"" + std::string(150, 'x') + "\"");
    WritePair(mif, pair);
    const Files before = Snapshot(folder.Path());

    // The clean run's table.
    Files clean;
    {
        ScratchFolder other;
        WritePair(other / "layer.mif", pair);
        ASSERT_EQ(ConvertFiles(other / "layer.mif", other / "layer.tab").code, 0);
        clean = Snapshot(other.Path());
        clean.erase("layer.mif");
        clean.erase("layer.mid");
    }

    int runs = 0;
    for (const auto mode : {Mode::kFail, Mode::kEmptyWrite}) {
        for (const bool sticky : {false, true}) {
            for (int failAt = 1;; ++failAt) {
                SCOPED_TRACE("call " + std::to_string(failAt) + (sticky ? " and on" : " once") +
                             (mode == Mode::kEmptyWrite ? ", a write taking nothing" : ""));
                FaultPlatform files;
                files.Arm(FaultAt(failAt, sticky, mode));
                Limits sequential;
                sequential.parallel = false;
                const Failure failure = ConvertPair(files, mif.c_str(), tab.c_str(), sequential);
                ++runs;
                const Files after = Snapshot(folder.Path());
                // The pair is never touched.
                EXPECT_TRUE(after.at("layer.mif") == before.at("layer.mif"));
                EXPECT_TRUE(after.at("layer.mid") == before.at("layer.mid"));
                if (failure.code == 0) {
                    for (const auto &[name, bytes] : clean) EXPECT_TRUE(after.at(name) == bytes) << name;
                    EXPECT_EQ(after.count("layer.ind"), 0u);
                } else {
                    EXPECT_GT(files.Fired(), 0);
                    EXPECT_EQ(FiredCodes(files, mode).count(failure.code), 1u) << failure.reason;
                    EXPECT_FALSE(failure.reason.empty());
                    if (!HasStaging(after)) {
                        EXPECT_TRUE(Visible(after) == before) << failure.reason;
                    } else {
                        // Calls failing from then on: the older table's files
                        // that could not be moved back are kept in the
                        // staging folder, none is lost.
                        EXPECT_TRUE(sticky);
                        for (const auto &[name, bytes] : before) {
                            bool kept = after.count(name) && after.at(name) == bytes;
                            for (const auto &[other, otherBytes] : after)
                                kept = kept || (other.size() > name.size() &&
                                                other.compare(other.size() - name.size(),
                                                              name.size(), name) == 0 &&
                                                otherBytes == bytes);
                            EXPECT_TRUE(kept) << name;
                        }
                    }
                }
                if (HasStaging(after)) {
                    EXPECT_TRUE(files.FiredOn(Call::Delete) || files.FiredOn(Call::RemoveFolder) ||
                                sticky);
                    for (const auto &entry : fs::directory_iterator(folder.Path()))
                        if (entry.path().filename().string().rfind(".tabtomif-", 0) == 0)
                            fs::remove_all(entry.path());
                }
                // Back to the older table for the next run.
                for (const auto &[name, bytes] : before) WriteFileBytes(folder / name, bytes);
                for (const auto &[name, bytes] : Snapshot(folder.Path()))
                    if (!before.count(name)) fs::remove(folder / name);
                if (files.Fired() == 0) break;
            }
        }
    }
    // Writes that take half of what they are given make the same table.
    FaultPlatform halves;
    halves.Arm(FaultAt(0, false, Mode::kShortWrites));
    EXPECT_EQ(ConvertPair(halves, mif.c_str(), tab.c_str()).code, 0);
    for (const auto &[name, bytes] : clean)
        EXPECT_TRUE(ReadFileBytes(folder / name) == bytes) << name;
    std::printf("[  sweep   ] %d runs\n", runs);
}

}  // namespace
}  // namespace pointwright::tabtomif::test
