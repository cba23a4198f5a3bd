// The converter's file calls failing, through its FileSystem seam: each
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
#include "tests/tabtomif/pair_files.h"

namespace pointwright::tabtomif::test {
namespace {

namespace fs = std::filesystem;

enum class Kind { kOpen, kRead, kCreate, kWrite, kFlush, kClose, kFolder, kRemove, kRename, kFlushFolder };

class FaultFiles final : public FileSystem {
public:
    enum class Mode { kFail, kShortWrites, kEmptyWrite };

    // Fails call number failAt (from 1), and every later one when sticky.
    FaultFiles(int failAt, bool sticky, Mode mode) : failAt_(failAt), sticky_(sticky), mode_(mode) {}

    int calls = 0;
    bool fired = false;
    bool removalFailed = false;
    std::set<int> firedCodes;

    int OpenForReading(const std::string &path, FileHandle *file) override {
        if (const int e = Fault(Kind::kOpen)) return e;
        return real_.OpenForReading(path, file);
    }
    int Read(FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        if (const int e = Fault(Kind::kRead)) return e;
        return real_.Read(file, data, size, got);
    }
    int CreateNew(const std::string &path, FileHandle *file) override {
        if (const int e = Fault(Kind::kCreate)) return e;
        return real_.CreateNew(path, file);
    }
    int Write(FileHandle file, const char *data, std::size_t size, std::size_t *written) override {
        if (mode_ == Mode::kShortWrites) {
            ++calls;
            return real_.Write(file, data, size > 1 ? size / 2 : size, written);
        }
        if (mode_ == Mode::kEmptyWrite && Due()) {
            *written = 0;
            firedCodes.insert(kDiskFull);
            return kNoError;
        }
        if (const int e = Fault(Kind::kWrite)) return e;
        return real_.Write(file, data, size, written);
    }
    int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        if (const int e = Fault(Kind::kWrite)) return e;
        return real_.WriteAt(file, offset, data, size);
    }
    int Flush(FileHandle file) override {
        if (const int e = Fault(Kind::kFlush)) return e;
        return real_.Flush(file);
    }
    int Close(FileHandle file) override {
        const int closed = real_.Close(file);  // released whatever the result
        if (const int e = Fault(Kind::kClose)) return e;
        return closed;
    }
    int CreateFolder(const std::string &path) override {
        if (const int e = Fault(Kind::kFolder)) return e;
        return real_.CreateFolder(path);
    }
    int RemoveFolder(const std::string &path) override {
        if (const int e = Fault(Kind::kRemove)) return e;
        return real_.RemoveFolder(path);
    }
    int RemoveFile(const std::string &path) override {
        if (const int e = Fault(Kind::kRemove)) return e;
        return real_.RemoveFile(path);
    }
    int Rename(const std::string &from, const std::string &to) override {
        if (const int e = Fault(Kind::kRename)) return e;
        return real_.Rename(from, to);
    }
    bool Exists(const std::string &path) override { return real_.Exists(path); }
    bool IsFolder(const std::string &path) override { return real_.IsFolder(path); }
    int FlushFolder(const std::string &path) override {
        if (const int e = Fault(Kind::kFlushFolder)) return e;
        return real_.FlushFolder(path);
    }
    std::uint32_t ProcessId() override { return real_.ProcessId(); }
    bool IsPathLeadByte(unsigned char byte) override { return real_.IsPathLeadByte(byte); }

private:
    bool Due() {
        ++calls;
        const bool due = calls == failAt_ || (sticky_ && calls > failAt_);
        fired = fired || due;
        return due;
    }
    int Fault(Kind kind) {
        if (mode_ != Mode::kFail || !Due()) return kNoError;
        if (kind == Kind::kRemove) removalFailed = true;
        // What a system says at that step: no such file, no rights, a full
        // disk.
        const int code = kind == Kind::kOpen     ? kFileNotFound
                         : kind == Kind::kWrite  ? kDiskFull
                         : kind == Kind::kFlush  ? kDiskFull
                                                 : kAccessDenied;
        firedCodes.insert(code);
        return code;
    }

    FileSystem &real_ = NativeFileSystem();
    int failAt_;
    bool sticky_;
    Mode mode_;
};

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
    for (const auto mode : {FaultFiles::Mode::kFail, FaultFiles::Mode::kEmptyWrite}) {
        for (const bool sticky : {false, true}) {
            for (int failAt = 1;; ++failAt) {
                SCOPED_TRACE("call " + std::to_string(failAt) + (sticky ? " and on" : " once") +
                             (mode == FaultFiles::Mode::kEmptyWrite ? ", a write taking nothing"
                                                                    : ""));
                FaultFiles files(failAt, sticky, mode);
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
                    EXPECT_TRUE(files.fired);
                    EXPECT_EQ(files.firedCodes.count(failure.code), 1u) << failure.reason;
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
                    EXPECT_TRUE(files.removalFailed || sticky);
                    for (const auto &entry : fs::directory_iterator(folder.Path()))
                        if (entry.path().filename().string().rfind(".tabtomif-", 0) == 0)
                            fs::remove_all(entry.path());
                }
                // Back to the older table for the next run.
                for (const auto &[name, bytes] : before) WriteFileBytes(folder / name, bytes);
                for (const auto &[name, bytes] : Snapshot(folder.Path()))
                    if (!before.count(name)) fs::remove(folder / name);
                if (!files.fired) break;
            }
        }
    }
    // Writes that take half of what they are given make the same table.
    FaultFiles halves(0, false, FaultFiles::Mode::kShortWrites);
    EXPECT_EQ(ConvertPair(halves, mif.c_str(), tab.c_str()).code, 0);
    for (const auto &[name, bytes] : clean)
        EXPECT_TRUE(ReadFileBytes(folder / name) == bytes) << name;
    std::printf("[  sweep   ] %d runs\n", runs);
}

}  // namespace
}  // namespace pointwright::tabtomif::test
