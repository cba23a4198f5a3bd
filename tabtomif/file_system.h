// The converter's calls to the operating system are the platform seam's
// FileSystem (platform/file_system.h); here they are named in the
// converter's namespace, with the codes it uses by name.
#pragma once

#include "platform/file_system.h"

namespace pointwright::tabtomif {

using platform::FileHandle;
using platform::FileSystem;
using platform::NativeFileSystem;
#ifdef _WIN32
using platform::NativeFileSystemUtf8;
#endif

// Windows system error codes used by name in the converter.
enum SystemError : int {
    kNoError = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kNotEnoughMemory = 8,
    kInvalidData = 13,
    kFileExists = 80,
    kInvalidParameter = 87,
    kDiskFull = 112,
    kAlreadyExists = 183,
    kFileTooLarge = 223,
    kGeneralFailure = 31,
};

#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

}  // namespace pointwright::tabtomif
