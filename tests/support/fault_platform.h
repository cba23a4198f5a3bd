// A platform for tests: passes every call to the real one, except that it
// can fail a chosen call of any kind (the Nth only, or every one from the
// Nth on) the way the operating system fails it, load a converter of the
// test's choosing, and count what is held open. The library's fault sweeps
// and the converter's run on it alike. The counters are atomic: exports on
// several threads share one platform.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/tabtomif_api.h"
#include "platform/platform.h"

namespace pointwright::testing {

class FaultPlatform final : public platform::Platform {
public:
    // Every call that can fail, one counter each; a call for a UTF-8 name
    // counts with its ANSI twin. Convert is the converter's entry
    // (Tab_To_Mif or Tab_To_MifW), which the library calls through the
    // symbol FindSymbol handed it. The library's calls come first, then
    // those only the converter makes.
    enum class Call {
        DirectoryExists,
        CreateDirectory,
        Create,
        Write,
        Close,
        Delete,
        Identify,
        Load,
        FindSymbol,
        Convert,
        Open,
        Read,
        CreateNew,
        WriteAt,
        Flush,
        Rename,
        Exists,
        IsFolder,
        CreatePrivateFolder,
        RemoveFolder,
        FlushFolder,
    };
    static constexpr int kCallKinds = 21;
    static constexpr std::uint32_t Bit(Call call) {
        return std::uint32_t{1} << static_cast<int>(call);
    }
    static constexpr std::uint32_t kEveryKind = (std::uint32_t{1} << kCallKinds) - 1;

    explicit FaultPlatform(platform::Platform &real = platform::NativePlatform()) : real_(real) {}

    // How a failing write fails: with the code and nothing taken; with half
    // the bytes taken and then the code; half the bytes taken and success
    // (a short write); nothing taken and success.
    enum class WriteFault { Error, PartialThenError, Short, NoProgress };

    struct Fault {
        Call call = Call::Create;
        // Counts calls of every kind in kinds together, and fails whichever
        // comes.
        bool anyCall = false;
        // 1-based; 0 fails nothing.
        int nth = 0;
        // Fails every counted call from the nth on, not the nth alone.
        bool persistent = false;
        // The code of a failing call.
        int code = 0;
        WriteFault write = WriteFault::Error;
        // The kinds an anyCall fault counts and fails.
        std::uint32_t kinds = kEveryKind;
        // The code of a failing call by its kind, in place of code.
        int (*codeOf)(Call) = nullptr;
    };

    // What each kind of call does when it fails: a folder test or an
    // existence test says "no", a folder creation does nothing, an
    // identity says "no file", a load or look-up finds nothing, the
    // converter returns without writing a table; every other call returns
    // the code.
    void Arm(const Fault &fault) {
        fault_ = fault;
        for (std::atomic<int> &count : counts_) count = 0;
        for (std::atomic<int> &count : firedOn_) count = 0;
        anyCount_ = 0;
        fired_ = 0;
    }
    void Disarm() { fault_.nth = 0; }
    // Fails the nth call (1-based) of that kind from now on with code.
    void FailNth(Call call, int nth, int code) { Arm(Fault{call, false, nth, false, code}); }
    // Every write takes at most this many bytes.
    void LimitWrites(std::size_t bytes) { writeLimit_ = bytes; }
    // While paused, calls are neither counted nor failed: another export
    // can run beside the one the fault is aimed at.
    bool paused = false;

    // The file name loaded in place of the converter; empty loads nothing.
    std::string converterFile;
    // Lead-byte test in place of the real one, e.g. code page 936's.
    bool (*leadByte)(unsigned char) = nullptr;

    int Count(Call call) const { return counts_[static_cast<int>(call)]; }
    // Calls failed since Arm, and those of one kind.
    int Fired() const { return fired_; }
    int FiredOn(Call call) const { return firedOn_[static_cast<int>(call)]; }
    // Files opened and not yet closed through this platform.
    int OpenFiles() const { return openFiles_; }

    // Files deleted, and how many of them while the table beside them
    // (their .tab) did not exist. Counts, not names, so that recording
    // them allocates nothing.
    std::atomic<int> deletions{0};
    std::atomic<int> deletionsWithoutTable{0};

    int CreateFile(platform::NameCoding names, const char *path,
                   platform::FileHandle *file) override {
        *file = platform::kNoFile;
        if (Fails(Call::Create)) return Code(Call::Create);
        return Opened(real_.CreateFile(names, path, file));
    }
    int CreateNew(platform::NameCoding names, const char *path,
                  platform::FileHandle *file) override {
        *file = platform::kNoFile;
        if (Fails(Call::CreateNew)) return Code(Call::CreateNew);
        return Opened(real_.CreateNew(names, path, file));
    }
    int OpenForReading(platform::NameCoding names, const char *path,
                       platform::FileHandle *file) override {
        *file = platform::kNoFile;
        if (Fails(Call::Open)) return Code(Call::Open);
        return Opened(real_.OpenForReading(names, path, file));
    }
    int ReadFile(platform::FileHandle file, char *data, std::size_t size,
                 std::size_t *got) override {
        if (Fails(Call::Read)) return Code(Call::Read);
        return real_.ReadFile(file, data, size, got);
    }
    int WriteFile(platform::FileHandle file, const char *data, std::size_t size,
                  std::size_t *written) override {
        *written = 0;
        size = std::min(size, writeLimit_);
        if (!Fails(Call::Write)) return real_.WriteFile(file, data, size, written);
        switch (fault_.write) {
            case WriteFault::Error:
                return Code(Call::Write);
            case WriteFault::PartialThenError:
                if (size / 2 > 0) real_.WriteFile(file, data, size / 2, written);
                return Code(Call::Write);
            case WriteFault::Short:
                return real_.WriteFile(file, data, std::max<std::size_t>(size / 2, 1), written);
            case WriteFault::NoProgress:
                return platform::kNoError;
        }
        return Code(Call::Write);
    }
    int WriteAt(platform::FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        if (Fails(Call::WriteAt)) return Code(Call::WriteAt);
        return real_.WriteAt(file, offset, data, size);
    }
    int Flush(platform::FileHandle file) override {
        if (Fails(Call::Flush)) return Code(Call::Flush);
        return real_.Flush(file);
    }
    int CloseFile(platform::FileHandle file) override {
        // The handle is released whatever the result, as the interface says.
        const int result = real_.CloseFile(file);
        --openFiles_;
        return Fails(Call::Close) ? Code(Call::Close) : result;
    }
    int DeleteFile(platform::NameCoding names, const char *path) override {
        const std::string table = platform::ChangeExtension(path, ".tab", real_.Paths(names));
        ++deletions;
        if (!real_.IdentifyFile(names, table.c_str()).exists) ++deletionsWithoutTable;
        if (Fails(Call::Delete)) return Code(Call::Delete);
        return real_.DeleteFile(names, path);
    }
    int Rename(platform::NameCoding names, const char *from, const char *to) override {
        if (Fails(Call::Rename)) return Code(Call::Rename);
        return real_.Rename(names, from, to);
    }
    platform::FileIdentity IdentifyFile(platform::NameCoding names, const char *path) override {
        if (Fails(Call::Identify)) return {};
        return real_.IdentifyFile(names, path);
    }
    bool Exists(platform::NameCoding names, const char *path) override {
        if (Fails(Call::Exists)) return false;
        return real_.Exists(names, path);
    }
    bool DirectoryExists(platform::NameCoding names, const char *path) override {
        if (Fails(Call::DirectoryExists)) return false;
        return real_.DirectoryExists(names, path);
    }
    bool IsFolder(platform::NameCoding names, const char *path) override {
        if (Fails(Call::IsFolder)) return false;
        return real_.IsFolder(names, path);
    }
    void CreateDirectory(platform::NameCoding names, const char *path) override {
        if (Fails(Call::CreateDirectory)) return;
        real_.CreateDirectory(names, path);
    }
    int CreatePrivateFolder(platform::NameCoding names, const char *path) override {
        if (Fails(Call::CreatePrivateFolder)) return Code(Call::CreatePrivateFolder);
        return real_.CreatePrivateFolder(names, path);
    }
    int RemoveFolder(platform::NameCoding names, const char *path) override {
        if (Fails(Call::RemoveFolder)) return Code(Call::RemoveFolder);
        return real_.RemoveFolder(names, path);
    }
    int FlushFolder(platform::NameCoding names, const char *path) override {
        if (Fails(Call::FlushFolder)) return Code(Call::FlushFolder);
        return real_.FlushFolder(names, path);
    }
    const platform::PathStyle &Paths(platform::NameCoding names) override {
        return real_.Paths(names);
    }
    bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) override {
        return real_.Utf8ToAnsiName(utf8, ansi);
    }
    std::uint32_t ProcessId() override { return real_.ProcessId(); }
    void *LoadLibrary(const char *, int *error) override {
        if (Fails(Call::Load) || converterFile.empty()) {
            *error = platform::kModuleNotFound;
            return nullptr;
        }
        return real_.LoadLibrary(converterFile.c_str(), error);
    }
    void *FindSymbol(void *library, const char *name) override {
        if (Fails(Call::FindSymbol)) return nullptr;
        void *symbol = real_.FindSymbol(library, name);
        if (!symbol) return symbol;
        // The library calls the converter through these stand-ins, which
        // count the calls and can fail them.
        if (std::strcmp(name, "Tab_To_Mif") == 0) {
            converting = this;
            converter_ = reinterpret_cast<conversion::TabToMifProc>(symbol);
            return reinterpret_cast<void *>(&Convert);
        }
        if (std::strcmp(name, "Tab_To_MifW") == 0) {
            converting = this;
            wideConverter_ = reinterpret_cast<conversion::TabToMifWProc>(symbol);
            return reinterpret_cast<void *>(&ConvertW);
        }
        return symbol;
    }
    void FreeLibrary(void *library) override { real_.FreeLibrary(library); }
    bool IsAnsiLeadByte(unsigned char byte) override {
        return leadByte ? leadByte(byte) : real_.IsAnsiLeadByte(byte);
    }

private:
    int Opened(int result) {
        if (result == 0) ++openFiles_;
        return result;
    }
    int Code(Call call) const { return fault_.codeOf ? fault_.codeOf(call) : fault_.code; }

    bool Fails(Call call) {
        if (paused) return false;
        const int count = ++counts_[static_cast<int>(call)];
        const bool chosen = fault_.anyCall ? (fault_.kinds & Bit(call)) != 0 : call == fault_.call;
        if (!chosen) return false;
        const int counted = fault_.anyCall ? ++anyCount_ : count;
        const bool fails =
            fault_.nth > 0 && (fault_.persistent ? counted >= fault_.nth : counted == fault_.nth);
        if (fails) {
            ++fired_;
            ++firedOn_[static_cast<int>(call)];
        }
        return fails;
    }

    static void POINTWRIGHT_CONVERTER_CALL Convert(const char *mifPath, const char *tabPath) {
        FaultPlatform &self = *converting;
        if (self.Fails(Call::Convert)) return;
        self.converter_(mifPath, tabPath);
    }
    static void POINTWRIGHT_CONVERTER_CALL ConvertW(const wchar_t *mifPath,
                                                    const wchar_t *tabPath) {
        FaultPlatform &self = *converting;
        if (self.Fails(Call::Convert)) return;
        self.wideConverter_(mifPath, tabPath);
    }
    // The platform whose converter the library calls: the last one that
    // handed out the entry.
    static inline FaultPlatform *converting = nullptr;

    platform::Platform &real_;
    Fault fault_;
    std::size_t writeLimit_ = static_cast<std::size_t>(-1);
    std::atomic<int> counts_[kCallKinds] = {};
    std::atomic<int> firedOn_[kCallKinds] = {};
    std::atomic<int> anyCount_{0};
    std::atomic<int> fired_{0};
    std::atomic<int> openFiles_{0};
    conversion::TabToMifProc converter_ = nullptr;
    conversion::TabToMifWProc wideConverter_ = nullptr;
};

}  // namespace pointwright::testing
