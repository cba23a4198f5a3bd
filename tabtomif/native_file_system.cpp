// The operating system behind FileSystem: the only file of the converter
// that includes a system header.
#include "tabtomif/file_system.h"

#ifdef _WIN32
#include <windows.h>

#include "common/utf16.h"
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pointwright::tabtomif {
namespace {

#ifdef _WIN32

// A failed call that left no error behind must still be reported as one.
int LastError() {
    // The system keeps one error code per thread and a later call may replace it, so this is asked
    // right after the call that failed.
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? static_cast<int>(error) : kGeneralFailure;
}

// FileHandle is an integer that carries a HANDLE here and a descriptor in the POSIX branch; this
// undoes the cast made when the file was opened.
HANDLE ToHandle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// One call moves at most this much, so that a DWORD always holds the size.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// WideName copies UTF-16 units one to one into wchar_t, which gives a valid wide path only where
// both types have the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// A UTF-8 path (Tab_To_MifW's) as the wide calls take it.
std::wstring WideName(const std::string &utf8) {
    const std::u16string wide = unicode::Utf8ToUtf16(utf8);
    // Unit by unit: a character beyond U+FFFF stays a surrogate pair, so U+1F600 arrives as D83D
    // DE00.
    return std::wstring(wide.begin(), wide.end());
}

// Paths in the ANSI code page (Tab_To_Mif's) go to the ANSI calls, UTF-8
// paths (Tab_To_MifW's) to the wide calls by their UTF-16 form; the calls
// and what they do are otherwise the same.
class NativeFiles final : public FileSystem {
public:
    explicit NativeFiles(bool utf8) : utf8_(utf8) {}

    int OpenForReading(const std::string &path, FileHandle *file) override {
        // ByName hands the lambda either a char or a wchar_t name together with the matching
        // CreateFile, so one body serves both codings.
        const HANDLE handle = ByName(path, [](auto name, auto open) {
            // Sharing lets the file open while another program has it open for writing. Without
            // FILE_SHARE_DELETE it can't be deleted or renamed until the handle is closed.
            return open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        });
        if (handle == INVALID_HANDLE_VALUE) return LastError();
        *file = reinterpret_cast<FileHandle>(handle);
        return kNoError;
    }
    int Read(FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        DWORD read = 0;
        // A request for 3 GiB reads 1 GiB at most, so a caller that wants all of it must go on
        // until it has enough.
        const DWORD ask = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
        // At the end of the file ReadFile succeeds with zero bytes: the end shows as *got == 0,
        // not as an error. On failure *got is left as it was.
        if (!::ReadFile(ToHandle(file), data, ask, &read, nullptr)) return LastError();
        *got = read;
        return kNoError;
    }
    int CreateNew(const std::string &path, FileHandle *file) override {
        const HANDLE handle = ByName(path, [](auto name, auto open) {
            // CREATE_NEW fails when the name is taken, so an existing file is never overwritten;
            // share mode 0 keeps others from opening the file until it is closed.
            return open(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        });
        if (handle == INVALID_HANDLE_VALUE) return LastError();
        *file = reinterpret_cast<FileHandle>(handle);
        return kNoError;
    }
    int Write(FileHandle file, const char *data, std::size_t size,
              std::size_t *written) override {
        DWORD done = 0;
        const DWORD ask = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
        if (!::WriteFile(ToHandle(file), data, ask, &done, nullptr)) return LastError();
        *written = done;
        return kNoError;
    }
    int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        OVERLAPPED at{};
        // The 64-bit offset goes in as two halves: 0x100000200 becomes Offset 0x200 and OffsetHigh
        // 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        // The handle was not opened for overlapped use, so the call waits for the write. It also
        // moves the file position to the end of these bytes, which pwrite in the POSIX branch does
        // not.
        if (!::WriteFile(ToHandle(file), data, static_cast<DWORD>(size), &done, &at))
            return LastError();
        // No count goes back to the caller, so a partial write can't be continued and is reported
        // as a failure.
        return done == size ? kNoError : kDiskFull;
    }
    int Flush(FileHandle file) override {
        // FlushFileBuffers needs write access, so this is for handles from CreateNew, not from
        // OpenForReading.
        return ::FlushFileBuffers(ToHandle(file)) ? kNoError : LastError();
    }
    int Close(FileHandle file) override {
        return ::CloseHandle(ToHandle(file)) ? kNoError : LastError();
    }
    int CreateFolder(const std::string &path) override {
        if (utf8_) {
            const std::wstring name = WideName(path);
            // A folder that already exists is an error here, which tells the caller that the
            // folder is not its own.
            if (!::CreateDirectoryW(name.c_str(), nullptr)) return LastError();
            ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN);
            return kNoError;
        }
        if (!::CreateDirectoryA(path.c_str(), nullptr)) return LastError();
        // Hidden from the user's folder views while it exists; failing to
        // hide it harms nothing.
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
        return kNoError;
    }
    int RemoveFolder(const std::string &path) override {
        // Removes an empty folder; whatever was put in it must be deleted or moved out first.
        const BOOL removed =
            utf8_ ? ::RemoveDirectoryW(WideName(path).c_str()) : ::RemoveDirectoryA(path.c_str());
        return removed ? kNoError : LastError();
    }
    int RemoveFile(const std::string &path) override {
        const BOOL removed =
            utf8_ ? ::DeleteFileW(WideName(path).c_str()) : ::DeleteFileA(path.c_str());
        return removed ? kNoError : LastError();
    }
    int Rename(const std::string &from, const std::string &to) override {
        // Without MOVEFILE_REPLACE_EXISTING a taken target name makes the move fail, and without
        // MOVEFILE_COPY_ALLOWED so does a file's move to another volume.
        const BOOL moved = utf8_ ? ::MoveFileExW(WideName(from).c_str(), WideName(to).c_str(),
                                                 MOVEFILE_WRITE_THROUGH)
                                 : ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        return moved ? kNoError : LastError();
    }
    bool Exists(const std::string &path) override {
        const DWORD attributes = utf8_ ? ::GetFileAttributesW(WideName(path).c_str())
                                       : ::GetFileAttributesA(path.c_str());
        // Any failure to get the attributes counts as absent, a denied access included.
        return attributes != INVALID_FILE_ATTRIBUTES;
    }
    bool IsFolder(const std::string &path) override {
        const DWORD attributes = utf8_ ? ::GetFileAttributesW(WideName(path).c_str())
                                       : ::GetFileAttributesA(path.c_str());
        // Junctions and symbolic links to folders carry the directory attribute too; the reparse
        // test keeps them from passing as real folders.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    // MOVEFILE_WRITE_THROUGH has already put each move on the disk.
    int FlushFolder(const std::string &) override { return kNoError; }
    std::uint32_t ProcessId() override { return ::GetCurrentProcessId(); }
    // A UTF-8 path has no lead byte that could hide a separator.
    bool IsPathLeadByte(unsigned char byte) override {
        // In a double-byte code page the second byte of a character can equal the backslash, as in
        // 0x83 0x5C of code page 932, so a path scan has to step over it.
        return !utf8_ && ::IsDBCSLeadByte(byte) != FALSE;
    }

private:
    // CreateFileA or CreateFileW with the same arguments, by the path's
    // coding.
    template <typename Open>
    HANDLE ByName(const std::string &path, Open open) const {
        // The temporary wide string lives until the end of the return statement, long enough for
        // the call that uses its pointer.
        if (utf8_) return open(WideName(path).c_str(), &::CreateFileW);
        return open(path.c_str(), &::CreateFileA);
    }

    const bool utf8_;
};

#else

// Maps errno onto Windows error numbers, so that callers see one set of codes on both platforms.
// Several errno values may share a code.
int FromErrno(int error) {
    switch (error) {
        case 0:
            return kNoError;
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return kAccessDenied;
        case EMFILE:
        case ENFILE:
            return 4;  // ERROR_TOO_MANY_OPEN_FILES
        case ENOSPC:
        case EDQUOT:
            return kDiskFull;
        case EFBIG:
            return kFileTooLarge;
        case ENOMEM:
            return kNotEnoughMemory;
        case EEXIST:
            return kAlreadyExists;
        case EINVAL:
            return kInvalidParameter;
        case EIO:
            return 1117;  // ERROR_IO_DEVICE
        case EXDEV:
            return 17;  // ERROR_NOT_SAME_DEVICE
        // An errno without a case, such as EINTR from close, still comes back as a failure.
        default:
            return kGeneralFailure;
    }
}

// errno means something only after a failed call, so it is not looked at when the call returned 0.
int Result(int returned) { return returned == 0 ? kNoError : FromErrno(errno); }

// Repeats an open that a signal interrupted. O_CLOEXEC keeps the descriptor out of programs
// started by exec; mode matters only with O_CREAT, so the other callers pass 0.
int OpenRetrying(const char *path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Stays below the limits that systems put on a single read or write; larger requests come back
// short.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

class NativeFiles final : public FileSystem {
public:
    int OpenForReading(const std::string &path, FileHandle *file) override {
        const int fd = OpenRetrying(path.c_str(), O_RDONLY, 0);
        if (fd < 0) return FromErrno(errno);
        *file = fd;
        return kNoError;
    }
    int Read(FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        ssize_t n;
        do {
            // EINTR means that nothing was read yet, so the same call can be repeated. A return of
            // 0 is the end of the file.
            n = ::read(static_cast<int>(file), data, size < kMaxTransfer ? size : kMaxTransfer);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return FromErrno(errno);
        *got = static_cast<std::size_t>(n);
        return kNoError;
    }
    int CreateNew(const std::string &path, FileHandle *file) override {
        // O_EXCL makes the open fail on a taken name, even a dangling symbolic link; the umask
        // narrows 0666.
        const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return FromErrno(errno);
        *file = fd;
        return kNoError;
    }
    int Write(FileHandle file, const char *data, std::size_t size,
              std::size_t *written) override {
        ssize_t n;
        do {
            n = ::write(static_cast<int>(file), data, size < kMaxTransfer ? size : kMaxTransfer);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return FromErrno(errno);
        *written = static_cast<std::size_t>(n);
        return kNoError;
    }
    int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        ssize_t n;
        do {
            n = ::pwrite(static_cast<int>(file), data, size, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return FromErrno(errno);
        return static_cast<std::size_t>(n) == size ? kNoError : kDiskFull;
    }
    int Flush(FileHandle file) override { return Result(::fsync(static_cast<int>(file))); }
    // Not repeated on EINTR: Linux has already released the descriptor by then, and its number may
    // belong to another file.
    int Close(FileHandle file) override { return Result(::close(static_cast<int>(file))); }
    // 0700 keeps other users out of the folder.
    int CreateFolder(const std::string &path) override { return Result(::mkdir(path.c_str(), 0700)); }
    int RemoveFolder(const std::string &path) override { return Result(::rmdir(path.c_str())); }
    int RemoveFile(const std::string &path) override { return Result(::unlink(path.c_str())); }
    int Rename(const std::string &from, const std::string &to) override {
        // A name taken in the meantime is not replaced.
        if (Exists(to)) return kAlreadyExists;
        // rename would replace an existing file, hence the check before it. Both names must be on
        // one file system: EXDEV comes back as 17.
        return Result(::rename(from.c_str(), to.c_str()));
    }
    bool Exists(const std::string &path) override {
        struct stat info;
        // lstat looks at the link itself, so a dangling symbolic link still counts as a taken
        // name.
        return ::lstat(path.c_str(), &info) == 0;
    }
    bool IsFolder(const std::string &path) override {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    int FlushFolder(const std::string &path) override {
        // A rename is a change to the folder's own data, so it is the folder that has to be
        // synced. O_DIRECTORY refuses anything else with ENOTDIR, returned as kPathNotFound.
        const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) return FromErrno(errno);
        // The result is taken before close, which could change errno.
        const int synced = Result(::fsync(fd));
        ::close(fd);
        return synced;
    }
    std::uint32_t ProcessId() override { return static_cast<std::uint32_t>(::getpid()); }
    bool IsPathLeadByte(unsigned char) override { return false; }
};

#endif

}  // namespace

#ifdef _WIN32

FileSystem &NativeFileSystem() {
    // Built on the first call and shared by all later ones; the object's one field is constant.
    static NativeFiles files(false);
    return files;
}

FileSystem &NativeFileSystemUtf8() {
    static NativeFiles files(true);
    return files;
}

#else

FileSystem &NativeFileSystem() {
    static NativeFiles files;
    return files;
}

#endif

}  // namespace pointwright::tabtomif
