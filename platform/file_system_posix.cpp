// The converter's FileSystem on Linux.
#include <sys/stat.h>

#include "platform/file_system.h"
#include "platform/posix_calls.h"

namespace pointwright::platform {
namespace {

// One call moves at most this much.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Keeps no state of its own: a FileHandle is the file descriptor itself, and failures come back as
// codes made from errno. Output arguments are set only on success.
class NativeFiles final : public FileSystem {
public:
    int OpenForReading(const std::string &path, FileHandle *file) override {
        const int fd = posix::OpenRetrying(path.c_str(), O_RDONLY, 0);
        if (fd < 0) return posix::FromErrno(errno);
        *file = fd;
        return 0;
    }
    int Read(FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        ssize_t n;
        do {
            // A signal that arrives before any byte is read gives EINTR, which is no fault of the
            // file, so the call is repeated. A count below size is a success, and 0 means the end
            // of the file.
            n = ::read(static_cast<int>(file), data, size < kMaxTransfer ? size : kMaxTransfer);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return posix::FromErrno(errno);
        *got = static_cast<std::size_t>(n);
        return 0;
    }
    int CreateNew(const std::string &path, FileHandle *file) override {
        // O_EXCL makes the check and the creation one step, and a link at that name counts as
        // taken. The umask takes its bits from 0666.
        const int fd = posix::OpenRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return posix::FromErrno(errno);
        *file = fd;
        return 0;
    }
    int Write(FileHandle file, const char *data, std::size_t size, std::size_t *written) override {
        // The count may be short, so the caller goes on from data + *written.
        const ssize_t n = posix::WriteRetrying(static_cast<int>(file), data,
                                               size < kMaxTransfer ? size : kMaxTransfer);
        if (n < 0) return posix::FromErrno(errno);
        *written = static_cast<std::size_t>(n);
        return 0;
    }
    int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        ssize_t n;
        do {
            // pwrite leaves the file position alone, so a later Write still continues where the
            // last one ended.
            n = ::pwrite(static_cast<int>(file), data, size, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return posix::FromErrno(errno);
        // A short count is an error here, unlike in Write, though part of the old bytes may
        // already be overwritten.
        return static_cast<std::size_t>(n) == size ? 0 : 112;  // ERROR_DISK_FULL
    }
    int Flush(FileHandle file) override { return posix::Result(::fsync(static_cast<int>(file))); }
    // Not repeated on EINTR: Linux has released the descriptor by then, and a second close could
    // hit one that another thread has just opened.
    int Close(FileHandle file) override { return posix::Result(::close(static_cast<int>(file))); }
    int CreateFolder(const std::string &path) override {
        return posix::Result(::mkdir(path.c_str(), 0700));
    }
    int RemoveFolder(const std::string &path) override {
        // rmdir takes only an empty folder, so its files must be removed or moved out first.
        return posix::Result(::rmdir(path.c_str()));
    }
    int RemoveFile(const std::string &path) override {
        return posix::Result(::unlink(path.c_str()));
    }
    int Rename(const std::string &from, const std::string &to) override {
        // A name taken in the meantime is not replaced.
        if (Exists(to)) return 183;  // ERROR_ALREADY_EXISTS
        return posix::Result(::rename(from.c_str(), to.c_str()));
    }
    bool Exists(const std::string &path) override {
        struct stat info;
        // lstat looks at the name itself, so a link whose target is gone still exists, and Rename
        // will not move a file onto it.
        return ::lstat(path.c_str(), &info) == 0;
    }
    bool IsFolder(const std::string &path) override {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    int FlushFolder(const std::string &path) override {
        // A folder's entries are synced through a descriptor of the folder; fsync on a moved file
        // does not cover its new name.
        const int fd = posix::OpenRetrying(path.c_str(), O_RDONLY | O_DIRECTORY, 0);
        if (fd < 0) return posix::FromErrno(errno);
        // The result is taken before close, which could change errno.
        const int synced = posix::Result(::fsync(fd));
        ::close(fd);
        return synced;
    }
    std::uint32_t ProcessId() override { return static_cast<std::uint32_t>(::getpid()); }
    bool IsPathLeadByte(unsigned char) override { return false; }
};

}  // namespace

// The object is made on the first call and, having no fields, can be shared by all callers.
FileSystem &NativeFileSystem() {
    static NativeFiles files;
    return files;
}

}  // namespace pointwright::platform
