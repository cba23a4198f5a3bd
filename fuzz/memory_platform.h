// A platform whose files live in memory and whose folders are recorded,
// not made, so that a fuzz target can run the export steps millions of
// times and read back exactly what they wrote. The lead-byte test and the
// path style are the target's choice.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pointwright::fuzz {

class MemoryPlatform final : public platform::Platform {
public:
    explicit MemoryPlatform(platform::PathStyle style) : style_(style) {}

    // Forgets every file and folder; the lead-byte test and style stay.
    void Reset() {
        files.clear();
        handles_.clear();
        created.clear();
    }

    // Contents by path; a path created twice holds its last contents.
    std::map<std::string, std::string> files;
    // Folders CreateDirectory was asked for, in order.
    std::vector<std::string> created;
    // Lead-byte test of the ANSI code page; null for a single-byte one.
    bool (*leadByte)(unsigned char) = nullptr;
    // What DirectoryExists answers for every folder.
    bool foldersExist = true;

    void SetPathStyle(platform::PathStyle style) { style_ = style; }

    int CreateFile(const char *path, platform::FileHandle *file) override {
        files[path].clear();
        handles_.push_back(path);
        *file = static_cast<platform::FileHandle>(handles_.size() - 1);
        return platform::kNoError;
    }
    int WriteFile(platform::FileHandle file, const char *data, std::size_t size,
                  std::size_t *written) override {
        files[handles_.at(static_cast<std::size_t>(file))].append(data, size);
        *written = size;
        return platform::kNoError;
    }
    int CloseFile(platform::FileHandle) override { return platform::kNoError; }
    // Contents stay readable after the export discards its pair.
    void DeleteFile(const char *) override {}
    platform::FileIdentity IdentifyFile(const char *path) override {
        platform::FileIdentity identity;
        const auto found = files.find(path);
        identity.exists = found != files.end();
        if (identity.exists) identity.size = found->second.size();
        return identity;
    }
    bool DirectoryExists(const char *) override { return foldersExist; }
    void CreateDirectory(const char *path) override { created.emplace_back(path); }
    void *LoadLibrary(const char *, int *error) override {
        *error = platform::kModuleNotFound;
        return nullptr;
    }
    void *FindSymbol(void *, const char *) override { return nullptr; }
    void FreeLibrary(void *) override {}
    bool IsAnsiLeadByte(unsigned char byte) override { return leadByte && leadByte(byte); }
    const platform::PathStyle &Paths() override { return style_; }

private:
    platform::PathStyle style_;
    std::vector<std::string> handles_;
};

}  // namespace pointwright::fuzz
