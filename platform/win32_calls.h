// The Win32 calls the platform seam's Windows files share. Included by
// platform/*_win32.cpp only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "common/utf16.h"

namespace pointwright::platform::win32 {

// A failed call that left no error behind must still be reported as one.
inline int LastError() {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

inline HANDLE ToHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// A UTF-8 name (of the wide entry points) as the wide calls take it.
inline std::wstring WideName(const std::string &utf8) {
    const std::u16string wide = unicode::Utf8ToUtf16(utf8);
    return std::wstring(wide.begin(), wide.end());
}

inline bool IsAnsiLeadByte(unsigned char byte) { return ::IsDBCSLeadByte(byte) != FALSE; }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace pointwright::platform::win32
