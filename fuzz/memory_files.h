// The converter's FileSystem in memory, for the reader's fuzz target: fast,
// and nothing on disk to clean up between inputs.
#pragma once

#include <map>
#include <set>
#include <string>

#include "tabtomif/file_system.h"

namespace pointwright::fuzz {

// A handle holds a path and a read position; the bytes stay in the files map and are looked up
// again on each read or write. An open file must therefore keep its path: after RemoveFile or
// Rename, at() throws for its handle.
class MemoryFiles final : public tabtomif::FileSystem {
public:
    std::map<std::string, std::string> files;
    std::set<std::string> folders;

    int OpenForReading(const std::string &path, tabtomif::FileHandle *file) override {
        if (!files.count(path)) return tabtomif::kFileNotFound;
        return Open(path, false, file);
    }
    int Read(tabtomif::FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        Handle &handle = open_.at(file);
        // Reads stop at the end: at position 10 of 12 bytes, a request for 8 gives 2, and the next
        // gives 0, still with kNoError.
        const std::string &bytes = files.at(handle.path);
        *got = handle.at < bytes.size() ? std::min(size, bytes.size() - handle.at) : 0;
        bytes.copy(data, *got, handle.at);
        handle.at += *got;
        return tabtomif::kNoError;
    }
    int CreateNew(const std::string &path, tabtomif::FileHandle *file) override {
        if (Exists(path)) return tabtomif::kFileExists;
        // The parent must already be in folders: "/a/b.mif" needs "/a". A path without a slash is
        // looked up whole and gives kPathNotFound.
        if (!folders.count(path.substr(0, path.rfind('/')))) return tabtomif::kPathNotFound;
        files[path];
        return Open(path, true, file);
    }
    int Write(tabtomif::FileHandle file, const char *data, std::size_t size,
              std::size_t *written) override {
        // Always appends, whatever the handle's read position.
        files.at(open_.at(file).path).append(data, size);
        *written = size;
        return tabtomif::kNoError;
    }
    int WriteAt(tabtomif::FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        // Overwrites in place and lengthens the contents if it runs past the end: 4 bytes at
        // offset 8 of 10 leave 12. An offset beyond the current size makes replace throw.
        files.at(open_.at(file).path).replace(offset, size, data, size);
        return tabtomif::kNoError;
    }
    int Flush(tabtomif::FileHandle) override { return tabtomif::kNoError; }
    int Close(tabtomif::FileHandle file) override {
        open_.erase(file);
        return tabtomif::kNoError;
    }
    int CreateFolder(const std::string &path) override {
        if (Exists(path)) return tabtomif::kAlreadyExists;
        folders.insert(path);
        return tabtomif::kNoError;
    }
    int RemoveFolder(const std::string &path) override {
        for (const auto &[name, bytes] : files)
            if (name.rfind(path + "/", 0) == 0) return 145;  // ERROR_DIR_NOT_EMPTY
        return folders.erase(path) ? tabtomif::kNoError : tabtomif::kFileNotFound;
    }
    int RemoveFile(const std::string &path) override {
        return files.erase(path) ? tabtomif::kNoError : tabtomif::kFileNotFound;
    }
    int Rename(const std::string &from, const std::string &to) override {
        if (Exists(to)) return tabtomif::kAlreadyExists;
        const auto found = files.find(from);
        if (found == files.end()) return tabtomif::kFileNotFound;
        // Inserting into a std::map leaves found valid, so its contents can be moved before the
        // old entry is erased.
        files[to] = std::move(found->second);
        files.erase(from);
        return tabtomif::kNoError;
    }
    bool Exists(const std::string &path) override {
        return files.count(path) || folders.count(path);
    }
    bool IsFolder(const std::string &path) override { return folders.count(path) != 0; }
    int FlushFolder(const std::string &) override { return tabtomif::kNoError; }
    std::uint32_t ProcessId() override { return 1; }
    bool IsPathLeadByte(unsigned char) override { return false; }

    // Handles opened and not yet closed; zero once each has been passed to Close.
    std::size_t OpenHandles() const { return open_.size(); }

private:
    struct Handle {
        std::string path;
        std::size_t at = 0;
    };
    int Open(const std::string &path, bool, tabtomif::FileHandle *file) {
        *file = ++last_;
        open_[*file] = Handle{path};
        return tabtomif::kNoError;
    }
    std::map<tabtomif::FileHandle, Handle> open_;
    tabtomif::FileHandle last_ = 0;
};

}  // namespace pointwright::fuzz
