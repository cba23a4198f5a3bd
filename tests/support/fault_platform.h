// A platform for tests: passes every call to the real one, except that it
// can fail the Nth creation, write or close with a chosen code, cut writes
// short, and load a converter of the test's choosing.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace pointwright::testing {

class FaultPlatform final : public platform::Platform {
public:
    enum class Call { Create, Write, Close };

    explicit FaultPlatform(platform::Platform &real = platform::NativePlatform()) : real_(real) {}

    // Fails the nth call (1-based) of that kind from now on with code.
    void FailNth(Call call, int nth, int code) {
        counts_[0] = counts_[1] = counts_[2] = 0;
        failCall_ = call;
        failNth_ = nth;
        failCode_ = code;
    }
    // Every write takes at most this many bytes.
    void LimitWrites(std::size_t bytes) { writeLimit_ = bytes; }
    // The file name loaded in place of the converter; empty loads nothing.
    std::string converterFile;
    // Lead-byte test in place of the real one, e.g. code page 936's.
    bool (*leadByte)(unsigned char) = nullptr;

    int Count(Call call) const { return counts_[static_cast<int>(call)]; }
    std::vector<std::string> deleted;

    int CreateFile(const char *path, platform::FileHandle *file) override {
        if (Fails(Call::Create)) return failCode_;
        return real_.CreateFile(path, file);
    }
    int WriteFile(platform::FileHandle file, const char *data, std::size_t size,
                  std::size_t *written) override {
        *written = 0;
        if (Fails(Call::Write)) return failCode_;
        return real_.WriteFile(file, data, size < writeLimit_ ? size : writeLimit_, written);
    }
    int CloseFile(platform::FileHandle file) override {
        const int result = real_.CloseFile(file);
        return Fails(Call::Close) ? failCode_ : result;
    }
    void DeleteFile(const char *path) override {
        deleted.emplace_back(path);
        real_.DeleteFile(path);
    }
    platform::FileIdentity IdentifyFile(const char *path) override {
        return real_.IdentifyFile(path);
    }
    bool DirectoryExists(const char *path) override { return real_.DirectoryExists(path); }
    void CreateDirectory(const char *path) override { real_.CreateDirectory(path); }
    void *LoadLibrary(const char *, int *error) override {
        if (converterFile.empty()) {
            *error = platform::kModuleNotFound;
            return nullptr;
        }
        return real_.LoadLibrary(converterFile.c_str(), error);
    }
    void *FindSymbol(void *library, const char *name) override {
        return real_.FindSymbol(library, name);
    }
    void FreeLibrary(void *library) override { real_.FreeLibrary(library); }
    bool IsAnsiLeadByte(unsigned char byte) override {
        return leadByte ? leadByte(byte) : real_.IsAnsiLeadByte(byte);
    }
    const platform::PathStyle &Paths() override { return real_.Paths(); }

private:
    bool Fails(Call call) {
        const int count = ++counts_[static_cast<int>(call)];
        return failNth_ > 0 && call == failCall_ && count == failNth_;
    }

    platform::Platform &real_;
    Call failCall_ = Call::Create;
    int failNth_ = 0;
    int failCode_ = 0;
    std::size_t writeLimit_ = static_cast<std::size_t>(-1);
    int counts_[3] = {};
};

}  // namespace pointwright::testing
