// Every operating-system call of the library and of the converter goes
// through Platform: the files of the interchange pair and of the table,
// folders, the converter library, the ANSI lead-byte test, the ANSI form of
// a UTF-8 file name and the process id. Codes are Windows system error
// codes on every platform, so one message table serves both builds and a
// host reads the same code for the same fault. Tests hand in a wrapper that
// fails a chosen call (tests/support/fault_platform.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace pointwright::platform {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Windows system error codes used by name in the library and the converter.
enum SystemError : int {
    kNoError = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kNotEnoughMemory = 8,
    kInvalidData = 13,
    kGeneralFailure = 31,
    kSharingViolation = 32,
    kFileExists = 80,
    kInvalidParameter = 87,
    // Writing or closing a file that is not open: no export is open.
    kFileNotOpen = 103,
    kDiskFull = 112,
    kModuleNotFound = 126,
    kProcNotFound = 127,
    kBusy = 170,
    kAlreadyExists = 183,
    kFileTooLarge = 223,
};

// File name of the converter library, in the platform's naming of shared
// libraries.
#ifdef _WIN32
#define POINTWRIGHT_CONVERTER_FILE "tabtomif.dll"
#else
#define POINTWRIGHT_CONVERTER_FILE "libtabtomif.so"
#endif
inline constexpr char kConverterFileName[] = POINTWRIGHT_CONVERTER_FILE;

// What identifies a file on disk, to tell a file that was replaced or
// rewritten from one left untouched.
struct FileIdentity {
    bool exists = false;
    std::uint64_t volume = 0;
    std::uint64_t id = 0;
    std::int64_t modified = 0;
    std::uint64_t size = 0;

    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// How the bytes of a file name are read: in the ANSI code page, as the host
// passed them (the classic export, ordinals 5 and 10, and Tab_To_Mif), or
// as UTF-8 made from a UTF-16 name (ExportToMapInfoOpenExW, Tab_To_MifW).
// On Windows a UTF-8 name is opened by its UTF-16 form with the wide calls;
// elsewhere a name is its bytes and the coding changes nothing.
enum class NameCoding : std::uint8_t { kAnsi, kUtf8 };

class Platform {
public:
    virtual ~Platform() = default;

    // Files. A handle comes from CreateFile, CreateNew or OpenForReading
    // and goes back through CloseFile.

    // Creates or truncates the file for writing, shared for reading only
    // (the export's pair). On Linux an existing file is truncated only once
    // an open-file lock on it is held; a file another writer holds gives
    // kSharingViolation, as on Windows, and a missing folder
    // kPathNotFound.
    virtual int CreateFile(NameCoding names, const char *path, FileHandle *file) = 0;
    // Creates a file that must not exist yet (kFileExists, or
    // kAlreadyExists on Linux, when it does), for writing, shared with no
    // one (the converter's table files, in its staging folder).
    virtual int CreateNew(NameCoding names, const char *path, FileHandle *file) = 0;
    // Opens an existing file for reading, shared for reading and writing.
    virtual int OpenForReading(NameCoding names, const char *path, FileHandle *file) = 0;
    // Reads up to size bytes; *got is 0 only at the end of the file.
    virtual int ReadFile(FileHandle file, char *data, std::size_t size, std::size_t *got) = 0;
    // Writes up to size bytes; *written may be less than size on success
    // (callers repeat the rest). A write that takes nothing gives
    // kDiskFull, since repeating it would never end.
    virtual int WriteFile(FileHandle file, const char *data, std::size_t size,
                          std::size_t *written) = 0;
    // Writes size bytes (a few) over what was written at offset; what
    // follows is not moved. Less than size written is kDiskFull.
    virtual int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                        std::size_t size) = 0;
    // Puts what was written on the disk (fsync, FlushFileBuffers).
    virtual int Flush(FileHandle file) = 0;
    // Releases the handle whatever the result; an interrupted close has
    // released it too and is a success.
    virtual int CloseFile(FileHandle file) = 0;
    // Removes a file (not a folder).
    virtual int DeleteFile(NameCoding names, const char *path) = 0;
    // Moves a file to a name that is not taken (kAlreadyExists when it is),
    // within one file system; on Windows the move is on the disk when the
    // call returns (write-through).
    virtual int Rename(NameCoding names, const char *from, const char *to) = 0;
    // A regular file's identity, links followed; !exists for anything
    // else or when it cannot be opened. On Windows it is read with no
    // access rights and full sharing: a file is identified even while
    // someone else writes it.
    virtual FileIdentity IdentifyFile(NameCoding names, const char *path) = 0;
    // Whether anything at all has the name, a link itself included.
    virtual bool Exists(NameCoding names, const char *path) = 0;

    // Folders.

    // A folder, or a link to one: somewhere files can be created.
    virtual bool DirectoryExists(NameCoding names, const char *path) = 0;
    // A folder itself, not a link to one (nor a reparse point): what the
    // converter must not move or replace.
    virtual bool IsFolder(NameCoding names, const char *path) = 0;
    // Creates one folder level with the default rights, for the export's
    // files; the result is not reported (a failure shows when a file is
    // created inside it).
    virtual void CreateDirectory(NameCoding names, const char *path) = 0;
    // Creates a folder only this user can enter, hidden where the system
    // hides files (the converter's staging folder); kAlreadyExists when
    // the name is taken.
    virtual int CreatePrivateFolder(NameCoding names, const char *path) = 0;
    // Removes an empty folder.
    virtual int RemoveFolder(NameCoding names, const char *path) = 0;
    // Puts the folder's entries (the moves into it) on the disk. On
    // Windows the moves were written through and there is nothing to do.
    virtual int FlushFolder(NameCoding names, const char *path) = 0;

    // Libraries.

    // Loads a library by file name from the folder of this library first,
    // then the host's and the system's folders, never the current folder.
    // Returns null with *error set when it cannot be loaded.
    virtual void *LoadLibrary(const char *fileName, int *error) = 0;
    virtual void *FindSymbol(void *library, const char *name) = 0;
    virtual void FreeLibrary(void *library) = 0;

    // Names and the process.

    // Lead byte of a double-byte character in the ANSI code page the
    // library's text and ANSI names are in (code page 936 on Linux, whose
    // files declare it).
    virtual bool IsAnsiLeadByte(unsigned char byte) = 0;
    // How names of this platform in that coding are split: a UTF-8 name
    // by separators alone, no lead byte.
    virtual const PathStyle &Paths(NameCoding names) = 0;
    // The UTF-8 name in the ANSI code page, for a converter that takes no
    // other; false when a character has no form there (no best-fit
    // stand-in is taken). Elsewhere than Windows a name is its bytes.
    virtual bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) = 0;
    // Distinguishes this process's staging folders from another's.
    virtual std::uint32_t ProcessId() = 0;
};

// The real implementation for the platform this was built for.
Platform &NativePlatform();

}  // namespace pointwright::platform
