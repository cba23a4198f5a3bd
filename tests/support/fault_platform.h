// A platform for tests: passes every call to the real one, except that it
// can fail a chosen call of any kind (the Nth only, or every one from the
// Nth on) the way the operating system fails it, load a converter of the
// test's choosing, and count what the library holds open. The counters
// are atomic: exports on several threads share one platform.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "conversion/tabtomif_api.h"
#include "platform/platform.h"

namespace pointwright::testing {

class FaultPlatform final : public platform::Platform {
public:
    // Every call the library makes that can fail, one counter each; a call
    // for a UTF-8 name counts with its ANSI twin. Convert is the converter's
    // entry (Tab_To_Mif or Tab_To_MifW), which the library calls through the
    // symbol FindSymbol handed it.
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
    };
    static constexpr int kCallKinds = 10;

    explicit FaultPlatform(platform::Platform &real = platform::NativePlatform()) : real_(real) {}

    // How a failing write fails: with the code and nothing taken; with half
    // the bytes taken and then the code; half the bytes taken and success
    // (a short write); nothing taken and success.
    enum class WriteFault { Error, PartialThenError, Short, NoProgress };

    struct Fault {
        Call call = Call::Create;
        // Counts calls of every kind together, and fails whichever comes.
        bool anyCall = false;
        // 1-based; 0 fails nothing.
        int nth = 0;
        // Fails every counted call from the nth on, not the nth alone.
        bool persistent = false;
        // The code of a failing create, write or close.
        int code = 0;
        WriteFault write = WriteFault::Error;
    };

    // What each kind of call does when it fails: a folder test says "no
    // folder", a folder creation or deletion does nothing, an identity says
    // "no file", a load or look-up finds nothing, the converter returns
    // without writing a table.
    void Arm(const Fault &fault) {
        fault_ = fault;
        for (std::atomic<int> &count : counts_) count = 0;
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
    // Calls failed since Arm.
    int Fired() const { return fired_; }
    // Files created and not yet closed through this platform.
    int OpenFiles() const { return openFiles_; }

    // Files the library asked to delete, and how many of them while the
    // table beside them (their .tab) did not exist. Counts, not names, so
    // that recording them allocates nothing.
    std::atomic<int> deletions{0};
    std::atomic<int> deletionsWithoutTable{0};

    int CreateFile(const char *path, platform::FileHandle *file) override {
        return Create(path, file, platform::NameCoding::kAnsi);
    }
    int CreateFileUtf8(const char *path, platform::FileHandle *file) override {
        return Create(path, file, platform::NameCoding::kUtf8);
    }
    int WriteFile(platform::FileHandle file, const char *data, std::size_t size,
                  std::size_t *written) override {
        *written = 0;
        size = std::min(size, writeLimit_);
        if (!Fails(Call::Write)) return real_.WriteFile(file, data, size, written);
        switch (fault_.write) {
            case WriteFault::Error:
                return fault_.code;
            case WriteFault::PartialThenError:
                if (size / 2 > 0) real_.WriteFile(file, data, size / 2, written);
                return fault_.code;
            case WriteFault::Short:
                return real_.WriteFile(file, data, std::max<std::size_t>(size / 2, 1), written);
            case WriteFault::NoProgress:
                return platform::kNoError;
        }
        return fault_.code;
    }
    int CloseFile(platform::FileHandle file) override {
        // The handle is released whatever the result, as the interface says.
        const int result = real_.CloseFile(file);
        --openFiles_;
        return Fails(Call::Close) ? fault_.code : result;
    }
    void DeleteFile(const char *path) override { Delete(path, platform::NameCoding::kAnsi); }
    void DeleteFileUtf8(const char *path) override { Delete(path, platform::NameCoding::kUtf8); }
    platform::FileIdentity IdentifyFile(const char *path) override {
        if (Fails(Call::Identify)) return {};
        return real_.IdentifyFile(path);
    }
    platform::FileIdentity IdentifyFileUtf8(const char *path) override {
        if (Fails(Call::Identify)) return {};
        return real_.IdentifyFileUtf8(path);
    }
    bool DirectoryExists(const char *path) override {
        if (Fails(Call::DirectoryExists)) return false;
        return real_.DirectoryExists(path);
    }
    bool DirectoryExistsUtf8(const char *path) override {
        if (Fails(Call::DirectoryExists)) return false;
        return real_.DirectoryExistsUtf8(path);
    }
    void CreateDirectory(const char *path) override {
        if (Fails(Call::CreateDirectory)) return;
        real_.CreateDirectory(path);
    }
    void CreateDirectoryUtf8(const char *path) override {
        if (Fails(Call::CreateDirectory)) return;
        real_.CreateDirectoryUtf8(path);
    }
    const platform::PathStyle &Utf8Paths() override { return real_.Utf8Paths(); }
    bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) override {
        return real_.Utf8ToAnsiName(utf8, ansi);
    }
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
    const platform::PathStyle &Paths() override { return real_.Paths(); }

private:
    int Create(const char *path, platform::FileHandle *file, platform::NameCoding coding) {
        *file = platform::kNoFile;
        if (Fails(Call::Create)) return fault_.code;
        const int result = platform::CreateFile(real_, coding, path, file);
        if (result == 0) ++openFiles_;
        return result;
    }
    void Delete(const char *path, platform::NameCoding coding) {
        const std::string table =
            platform::ChangeExtension(path, ".tab", platform::Paths(real_, coding));
        ++deletions;
        if (!platform::IdentifyFile(real_, coding, table.c_str()).exists) ++deletionsWithoutTable;
        if (Fails(Call::Delete)) return;
        platform::DeleteFile(real_, coding, path);
    }

    bool Fails(Call call) {
        if (paused) return false;
        const int count = ++counts_[static_cast<int>(call)];
        const int counted = fault_.anyCall ? ++anyCount_ : count;
        const bool chosen = fault_.anyCall || call == fault_.call;
        const bool fails = fault_.nth > 0 && chosen &&
                           (fault_.persistent ? counted >= fault_.nth : counted == fault_.nth);
        if (fails) ++fired_;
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
    std::atomic<int> anyCount_{0};
    std::atomic<int> fired_{0};
    std::atomic<int> openFiles_{0};
    conversion::TabToMifProc converter_ = nullptr;
    conversion::TabToMifWProc wideConverter_ = nullptr;
};

}  // namespace pointwright::testing
