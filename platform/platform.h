// Every operating-system call the library makes goes through Platform: the
// files of the interchange pair, folders, the converter library, the ANSI
// lead-byte test and the ANSI form of a UTF-8 file name. Codes are Windows system error codes on every
// platform, so one message table serves both builds. Tests hand in a
// wrapper that fails a chosen call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace pointwright::platform {

using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Windows system error codes used by name in the library.
enum SystemError : int {
    kNoError = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kNotEnoughMemory = 8,
    kSharingViolation = 32,
    kInvalidParameter = 87,
    // Writing or closing a file that is not open: no export is open.
    kFileNotOpen = 103,
    kDiskFull = 112,
    kModuleNotFound = 126,
    kProcNotFound = 127,
    kBusy = 170,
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

// How the bytes of an export's file names are read: in the ANSI code page,
// as the host passed them (the classic export, ordinals 5 and 10), or as
// UTF-8 made from the UTF-16 name of ExportToMapInfoOpenExW.
enum class NameCoding : std::uint8_t { kAnsi, kUtf8 };

class Platform {
public:
    virtual ~Platform() = default;

    // Creates or truncates the file for writing, shared for reading only.
    virtual int CreateFile(const char *path, FileHandle *file) = 0;
    // Writes up to size bytes; *written may be less than size on success.
    virtual int WriteFile(FileHandle file, const char *data, std::size_t size,
                          std::size_t *written) = 0;
    // Releases the handle whatever the result.
    virtual int CloseFile(FileHandle file) = 0;
    virtual void DeleteFile(const char *path) = 0;
    virtual FileIdentity IdentifyFile(const char *path) = 0;

    virtual bool DirectoryExists(const char *path) = 0;
    // Creates one folder level; the result is not reported.
    virtual void CreateDirectory(const char *path) = 0;

    // Loads a library by file name from the folder of this library first,
    // then the host's and the system's folders, never the current folder.
    // Returns null with *error set when it cannot be loaded.
    virtual void *LoadLibrary(const char *fileName, int *error) = 0;
    virtual void *FindSymbol(void *library, const char *name) = 0;
    virtual void FreeLibrary(void *library) = 0;

    // Lead byte of a double-byte character in the ANSI code page the
    // library's text is in.
    virtual bool IsAnsiLeadByte(unsigned char byte) = 0;
    // How paths of this platform are split.
    virtual const PathStyle &Paths() = 0;

    // The file calls above for a name in UTF-8. On Windows they open the
    // name's UTF-16 form with the wide calls; elsewhere a name is its bytes
    // and they are the calls above, which is what these defaults are.
    virtual int CreateFileUtf8(const char *path, FileHandle *file) {
        return CreateFile(path, file);
    }
    virtual void DeleteFileUtf8(const char *path) { DeleteFile(path); }
    virtual FileIdentity IdentifyFileUtf8(const char *path) { return IdentifyFile(path); }
    virtual bool DirectoryExistsUtf8(const char *path) { return DirectoryExists(path); }
    virtual void CreateDirectoryUtf8(const char *path) { CreateDirectory(path); }
    // How UTF-8 names are split: by separators alone, no lead byte.
    virtual const PathStyle &Utf8Paths() { return Paths(); }
    // The UTF-8 name in the ANSI code page, for a converter that takes no
    // other; false when a character has no form there (no best-fit
    // stand-in is taken). Elsewhere than Windows a name is its bytes.
    virtual bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) {
        ansi.assign(utf8);
        return true;
    }
};

// The calls for a name of either coding.
inline int CreateFile(Platform &os, NameCoding coding, const char *path, FileHandle *file) {
    return coding == NameCoding::kUtf8 ? os.CreateFileUtf8(path, file) : os.CreateFile(path, file);
}
inline void DeleteFile(Platform &os, NameCoding coding, const char *path) {
    coding == NameCoding::kUtf8 ? os.DeleteFileUtf8(path) : os.DeleteFile(path);
}
inline FileIdentity IdentifyFile(Platform &os, NameCoding coding, const char *path) {
    return coding == NameCoding::kUtf8 ? os.IdentifyFileUtf8(path) : os.IdentifyFile(path);
}
inline const PathStyle &Paths(Platform &os, NameCoding coding) {
    return coding == NameCoding::kUtf8 ? os.Utf8Paths() : os.Paths();
}

// The real implementation for the platform the library was built for.
Platform &NativePlatform();

}  // namespace pointwright::platform
