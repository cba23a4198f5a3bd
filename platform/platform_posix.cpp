// POSIX implementation of the platform seam, for the library and the
// converter. Error codes are translated to the Windows system codes both
// report on every platform. A name is its bytes: the coding of a name
// changes nothing here.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/module_state.h"
#include "platform/platform.h"
#include "platform/posix_calls.h"

namespace pointwright::platform {
namespace {

// One call moves at most this much.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// CreateFile creates what is missing, so a name that is not there is a
// folder that is not there, as Windows reports it.
int FromErrno(int error) { return error == ENOENT ? kPathNotFound : posix::FromErrno(error); }

class PosixPlatform final : public Platform {
public:
    int CreateFile(NameCoding, const char *path, FileHandle *file) override {
        *file = kNoFile;
        // No O_TRUNC: an existing file is only truncated once this export
        // holds its lock, so a second writer cannot destroy the first's data.
        const int fd = posix::OpenRetrying(path, O_WRONLY | O_CREAT, 0666);
        if (fd < 0) return FromErrno(errno);
        struct stat info;
        if (::fstat(fd, &info) != 0) return CloseAfterError(fd, errno);
        // Devices are neither locked (their locks are machine-wide) nor
        // truncated (ftruncate fails on them).
        if (S_ISREG(info.st_mode)) {
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
                const int error = errno;
                ::close(fd);
                return error == EAGAIN || error == EACCES ? kSharingViolation : FromErrno(error);
            }
            if (::ftruncate(fd, 0) != 0) return CloseAfterError(fd, errno);
        }
        *file = fd;
        return kNoError;
    }

    int CreateNew(NameCoding, const char *path, FileHandle *file) override {
        const int fd = posix::OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return posix::FromErrno(errno);
        *file = fd;
        return kNoError;
    }

    int OpenForReading(NameCoding, const char *path, FileHandle *file) override {
        const int fd = posix::OpenRetrying(path, O_RDONLY, 0);
        if (fd < 0) return posix::FromErrno(errno);
        *file = fd;
        return kNoError;
    }

    int ReadFile(FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        ssize_t n;
        do {
            n = ::read(static_cast<int>(file), data, size < kMaxTransfer ? size : kMaxTransfer);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return posix::FromErrno(errno);
        *got = static_cast<std::size_t>(n);
        return kNoError;
    }

    int WriteFile(FileHandle file, const char *data, std::size_t size,
                  std::size_t *written) override {
        *written = 0;
        const ssize_t n = posix::WriteRetrying(static_cast<int>(file), data,
                                               size < kMaxTransfer ? size : kMaxTransfer);
        if (n < 0) return FromErrno(errno);
        *written = static_cast<std::size_t>(n);
        // A write that takes nothing at all would loop forever; report the
        // condition that usually causes it.
        return n == 0 && size > 0 ? kDiskFull : kNoError;
    }

    int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        ssize_t n;
        do {
            n = ::pwrite(static_cast<int>(file), data, size, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return posix::FromErrno(errno);
        return static_cast<std::size_t>(n) == size ? kNoError : kDiskFull;
    }

    int Flush(FileHandle file) override { return posix::Result(::fsync(static_cast<int>(file))); }

    int CloseFile(FileHandle file) override {
        // The descriptor is released even when close reports an error, and
        // retrying after EINTR could close a descriptor reused meanwhile.
        if (::close(static_cast<int>(file)) != 0 && errno != EINTR) {
            return FromErrno(errno);
        }
        return kNoError;
    }

    int DeleteFile(NameCoding, const char *path) override { return posix::Result(::unlink(path)); }

    int Rename(NameCoding names, const char *from, const char *to) override {
        // rename replaces a name taken in the meantime; this does not.
        if (Exists(names, to)) return kAlreadyExists;
        return posix::Result(::rename(from, to));
    }

    FileIdentity IdentifyFile(NameCoding, const char *path) override {
        FileIdentity identity;
        struct stat info;
        if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return identity;
        identity.exists = true;
        identity.volume = static_cast<std::uint64_t>(info.st_dev);
        identity.id = static_cast<std::uint64_t>(info.st_ino);
        identity.modified =
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        identity.size = static_cast<std::uint64_t>(info.st_size);
        return identity;
    }

    bool Exists(NameCoding, const char *path) override {
        struct stat info;
        return ::lstat(path, &info) == 0;
    }

    bool DirectoryExists(NameCoding, const char *path) override {
        struct stat info;
        return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
    }

    bool IsFolder(NameCoding, const char *path) override {
        struct stat info;
        return ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
    }

    void CreateDirectory(NameCoding, const char *path) override { ::mkdir(path, 0777); }

    int CreatePrivateFolder(NameCoding, const char *path) override {
        return posix::Result(::mkdir(path, 0700));
    }

    int RemoveFolder(NameCoding, const char *path) override { return posix::Result(::rmdir(path)); }

    int FlushFolder(NameCoding, const char *path) override {
        const int fd = posix::OpenRetrying(path, O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) return posix::FromErrno(errno);
        const int synced = posix::Result(::fsync(fd));
        ::close(fd);
        return synced;
    }

    void *LoadLibrary(const char *fileName, int *error) override {
        // A bare name is looked for beside this library first, by full path,
        // then by the dynamic linker's search, which never includes the
        // current folder. The folder is found here rather than left to the
        // RUNPATH: the linker applies the RUNPATH of whichever object calls
        // dlopen, and a wrapped dlopen (a sanitizer's, a preloaded tracer's)
        // is not this library.
        void *library = nullptr;
        if (std::strchr(fileName, '/') == nullptr) {
            const std::string beside = BesideThisLibrary(fileName);
            if (!beside.empty()) library = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
        }
        if (library == nullptr) library = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
        *error = library ? kNoError : kModuleNotFound;
        return library;
    }

    void *FindSymbol(void *library, const char *name) override { return ::dlsym(library, name); }

    void FreeLibrary(void *library) override { ::dlclose(library); }

    // The files declare code page 936, so names are split by its lead bytes.
    bool IsAnsiLeadByte(unsigned char byte) override { return IsCp936LeadByte(byte); }

    const PathStyle &Paths(NameCoding) override { return paths_; }

    bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) override {
        ansi.assign(utf8);
        return true;
    }

    std::uint32_t ProcessId() override { return static_cast<std::uint32_t>(::getpid()); }

private:
    // fileName in the folder of the object that holds this code, or empty
    // when that folder is not known by an absolute path.
    static std::string BesideThisLibrary(const char *fileName) {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void *>(&NativePlatform), &info) == 0 ||
            info.dli_fname == nullptr || info.dli_fname[0] != '/') {
            return {};
        }
        std::string path = FolderPart(info.dli_fname, PathStyle::Posix());
        if (path.back() != '/') path += '/';
        return path + fileName;
    }

    static int CloseAfterError(int fd, int error) {
        ::close(fd);
        return FromErrno(error);
    }

    const PathStyle paths_ = PathStyle::Posix();
};

}  // namespace

Platform &NativePlatform() {
    // Never destroyed: the unload hook still closes files through it after
    // the runtime has destroyed static objects at exit.
    static ModuleState<PosixPlatform> platform;
    return platform.value;
}

}  // namespace pointwright::platform
