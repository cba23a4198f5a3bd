// A platform whose files live in memory, so that a fuzz target can run the
// export steps or a conversion millions of times and read back exactly
// what they wrote, with nothing on disk to clean up between inputs. The
// export's folders are recorded, not made; the converter's staging
// folders are kept as names. The lead-byte test and the path style are the
// target's choice.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pointwright::fuzz {

class MemoryPlatform final : public platform::Platform {
public:
    explicit MemoryPlatform(platform::PathStyle style = platform::PathStyle::Posix())
        : style_(style) {}

    // Forgets every file and folder; the settings below and the style stay.
    void Reset() {
        files.clear();
        folders.clear();
        created.clear();
        open_.clear();
    }

    // Contents by path; a path created twice holds its last contents.
    std::map<std::string, std::string> files;
    // Folders that exist: made by CreatePrivateFolder, or set by the target.
    std::set<std::string> folders;
    // Folders CreateDirectory was asked for, in order.
    std::vector<std::string> created;
    // Lead-byte test of the ANSI code page; null for a single-byte one.
    bool (*leadByte)(unsigned char) = nullptr;
    // What DirectoryExists answers for every folder.
    bool foldersExist = true;
    // Deleted files keep their contents, readable after the export
    // discards its pair.
    bool keepDeleted = false;

    void SetPathStyle(platform::PathStyle style) { style_ = style; }
    std::size_t OpenHandles() const { return open_.size(); }

    int CreateFile(platform::NameCoding, const char *path, platform::FileHandle *file) override {
        files[path].clear();
        return Open(path, file);
    }
    int CreateNew(platform::NameCoding names, const char *path,
                  platform::FileHandle *file) override {
        const std::string name = path;
        if (Exists(names, path)) return platform::kFileExists;
        if (!folders.count(name.substr(0, name.rfind('/')))) return platform::kPathNotFound;
        files[name];
        return Open(name, file);
    }
    int OpenForReading(platform::NameCoding, const char *path,
                       platform::FileHandle *file) override {
        if (!files.count(path)) return platform::kFileNotFound;
        return Open(path, file);
    }
    int ReadFile(platform::FileHandle file, char *data, std::size_t size,
                 std::size_t *got) override {
        Handle &handle = open_.at(file);
        const std::string &bytes = files.at(handle.path);
        *got = handle.at < bytes.size() ? std::min(size, bytes.size() - handle.at) : 0;
        bytes.copy(data, *got, handle.at);
        handle.at += *got;
        return platform::kNoError;
    }
    int WriteFile(platform::FileHandle file, const char *data, std::size_t size,
                  std::size_t *written) override {
        files[open_.at(file).path].append(data, size);
        *written = size;
        return platform::kNoError;
    }
    int WriteAt(platform::FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        files.at(open_.at(file).path).replace(offset, size, data, size);
        return platform::kNoError;
    }
    int Flush(platform::FileHandle) override { return platform::kNoError; }
    int CloseFile(platform::FileHandle file) override {
        open_.erase(file);
        return platform::kNoError;
    }
    int DeleteFile(platform::NameCoding, const char *path) override {
        if (keepDeleted) return platform::kNoError;
        return files.erase(path) ? platform::kNoError : platform::kFileNotFound;
    }
    int Rename(platform::NameCoding names, const char *from, const char *to) override {
        if (Exists(names, to)) return platform::kAlreadyExists;
        const auto found = files.find(from);
        if (found == files.end()) return platform::kFileNotFound;
        files[to] = std::move(found->second);
        files.erase(from);
        return platform::kNoError;
    }
    platform::FileIdentity IdentifyFile(platform::NameCoding, const char *path) override {
        platform::FileIdentity identity;
        const auto found = files.find(path);
        identity.exists = found != files.end();
        if (identity.exists) identity.size = found->second.size();
        return identity;
    }
    bool Exists(platform::NameCoding, const char *path) override {
        return files.count(path) || folders.count(path);
    }
    bool DirectoryExists(platform::NameCoding, const char *) override { return foldersExist; }
    bool IsFolder(platform::NameCoding, const char *path) override {
        return folders.count(path) != 0;
    }
    void CreateDirectory(platform::NameCoding, const char *path) override {
        created.emplace_back(path);
    }
    int CreatePrivateFolder(platform::NameCoding names, const char *path) override {
        if (Exists(names, path)) return platform::kAlreadyExists;
        folders.insert(path);
        return platform::kNoError;
    }
    int RemoveFolder(platform::NameCoding, const char *path) override {
        const std::string prefix = std::string(path) + "/";
        for (const auto &[name, bytes] : files)
            if (name.rfind(prefix, 0) == 0) return 145;  // ERROR_DIR_NOT_EMPTY
        return folders.erase(path) ? platform::kNoError : platform::kFileNotFound;
    }
    int FlushFolder(platform::NameCoding, const char *) override { return platform::kNoError; }
    void *LoadLibrary(const char *, int *error) override {
        *error = platform::kModuleNotFound;
        return nullptr;
    }
    void *FindSymbol(void *, const char *) override { return nullptr; }
    void FreeLibrary(void *) override {}
    bool IsAnsiLeadByte(unsigned char byte) override { return leadByte && leadByte(byte); }
    const platform::PathStyle &Paths(platform::NameCoding) override { return style_; }
    bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) override {
        ansi.assign(utf8);
        return true;
    }
    std::uint32_t ProcessId() override { return 1; }

private:
    struct Handle {
        std::string path;
        std::size_t at = 0;
    };
    int Open(const std::string &path, platform::FileHandle *file) {
        *file = ++last_;
        open_[*file] = Handle{path};
        return platform::kNoError;
    }

    platform::PathStyle style_;
    std::map<platform::FileHandle, Handle> open_;
    platform::FileHandle last_ = 0;
};

}  // namespace pointwright::fuzz
