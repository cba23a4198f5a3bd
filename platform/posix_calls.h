// What the platform seam's POSIX files share: the translation of errno to
// the Windows system codes the library and the converter report, and the
// calls that are retried after EINTR. Included by platform/*_posix.cpp
// only.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace pointwright::platform::posix {

// errno as the Windows system code of the same fault. ENOENT is a missing
// file (2); a call that can only miss a folder says so itself (3).
inline int FromErrno(int error) {
    switch (error) {
        case 0:
            return 0;
        case ENOENT:
            return 2;  // ERROR_FILE_NOT_FOUND
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;  // ERROR_PATH_NOT_FOUND
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return 5;  // ERROR_ACCESS_DENIED
        case EMFILE:
        case ENFILE:
            return 4;  // ERROR_TOO_MANY_OPEN_FILES
        case ENOSPC:
        case EDQUOT:
            return 112;  // ERROR_DISK_FULL
        case EFBIG:
            return 223;  // ERROR_FILE_TOO_LARGE
        case EBADF:
            return 6;  // ERROR_INVALID_HANDLE
        case ENOMEM:
            return 8;  // ERROR_NOT_ENOUGH_MEMORY
        case EAGAIN:
            return 32;  // ERROR_SHARING_VIOLATION
        case EINVAL:
            return 87;  // ERROR_INVALID_PARAMETER
        case EIO:
            return 1117;  // ERROR_IO_DEVICE
        case EEXIST:
            return 183;  // ERROR_ALREADY_EXISTS
        case EBUSY:
            return 170;  // ERROR_BUSY
        case ENXIO:
        case ENODEV:
            return 21;  // ERROR_NOT_READY
        case EXDEV:
            return 17;  // ERROR_NOT_SAME_DEVICE
        default:
            return 31;  // ERROR_GEN_FAILURE
    }
}

// 0 for a call that returned 0, else errno's code.
inline int Result(int returned) { return returned == 0 ? 0 : FromErrno(errno); }

// Never inherited by a program the host starts.
inline int OpenRetrying(const char *path, int flags, mode_t mode) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

inline ssize_t WriteRetrying(int fd, const char *data, std::size_t size) {
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace pointwright::platform::posix
