// The converter's calls to the operating system are the platform seam's
// (platform/platform.h), which it shares with the library; here they are
// named in the converter's namespace, with the codes it uses by name.
#pragma once

#include "platform/platform.h"

namespace pointwright::tabtomif {

using platform::FileHandle;
using platform::NameCoding;
using platform::NativePlatform;
using platform::Platform;

// The platform one conversion runs on and how its paths are coded: ANSI
// for Tab_To_Mif, UTF-8 (from UTF-16) for Tab_To_MifW.
struct Files {
    Platform &os;
    NameCoding names;
};

using platform::kAccessDenied;
using platform::kAlreadyExists;
using platform::kDiskFull;
using platform::kFileExists;
using platform::kFileNotFound;
using platform::kFileTooLarge;
using platform::kGeneralFailure;
using platform::kInvalidData;
using platform::kInvalidParameter;
using platform::kNoError;
using platform::kNotEnoughMemory;
using platform::kPathNotFound;

#ifdef _WIN32
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

}  // namespace pointwright::tabtomif
