// The file calls of the converter: reading the pair, writing the table's
// files, the staging folder and the moves that put a table in place. Part
// of the platform seam, which the library's Platform (platform.h) shares;
// codes are Windows system error codes on every platform, as in the rest
// of the project, so that a host reads the same code for the same fault in
// both builds. Tests hand in a wrapper that fails a chosen call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pointwright::platform {

using FileHandle = std::intptr_t;

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual int OpenForReading(const std::string &path, FileHandle *file) = 0;
    // Reads up to size bytes; *got is 0 only at the end of the file.
    virtual int Read(FileHandle file, char *data, std::size_t size, std::size_t *got) = 0;
    // Creates a file that must not exist yet, for writing.
    virtual int CreateNew(const std::string &path, FileHandle *file) = 0;
    // Writes up to size bytes; *written may be less than size on success.
    virtual int Write(FileHandle file, const char *data, std::size_t size,
                      std::size_t *written) = 0;
    // Writes size bytes (a few) over what was written at offset; what
    // follows is not moved.
    virtual int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                        std::size_t size) = 0;
    // Puts what was written on the disk.
    virtual int Flush(FileHandle file) = 0;
    // Releases the handle whatever the result.
    virtual int Close(FileHandle file) = 0;

    // Creates a folder only this user can enter, hidden where the system
    // hides files; kAlreadyExists when the name is taken.
    virtual int CreateFolder(const std::string &path) = 0;
    virtual int RemoveFolder(const std::string &path) = 0;
    virtual int RemoveFile(const std::string &path) = 0;
    // Moves a file to a name that is not taken, within one file system.
    virtual int Rename(const std::string &from, const std::string &to) = 0;
    virtual bool Exists(const std::string &path) = 0;
    // A folder itself, not a link to one.
    virtual bool IsFolder(const std::string &path) = 0;
    // Puts the folder's entries (the moves into it) on the disk.
    virtual int FlushFolder(const std::string &path) = 0;

    // Distinguishes this process's staging folders from another's.
    virtual std::uint32_t ProcessId() = 0;
    // Lead byte of a double-byte character in the code page of paths (the
    // ANSI code page on Windows); its trail byte is never a separator.
    virtual bool IsPathLeadByte(unsigned char byte) = 0;
};

// The real implementation for the platform this was built for.
FileSystem &NativeFileSystem();
#ifdef _WIN32
// The same for paths in UTF-8 (Tab_To_MifW's, from UTF-16), opened by
// their UTF-16 form. Elsewhere paths are bytes and NativeFileSystem takes
// UTF-8 as it is.
FileSystem &NativeFileSystemUtf8();
#endif

}  // namespace pointwright::platform
