// Win32 implementation of the platform seam, for the library and the
// converter. Their codes are the Windows system codes, so GetLastError()
// values pass through unchanged. A name in the ANSI code page goes to the
// ANSI call, a UTF-8 name to the wide call by its UTF-16 form; what the
// calls do is otherwise the same.
#include "platform/win32_calls.h"

// The interface uses the plain names that <windows.h> defines as macros.
#undef CreateFile
#undef WriteFile
#undef DeleteFile
#undef CreateDirectory
#undef LoadLibrary
#undef FreeLibrary

#include <iterator>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace pointwright::platform {
namespace {

using win32::kShareAll;
using win32::LastError;
using win32::ToHandle;

// One call moves at most this much, so that a DWORD always holds the size.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// A UTF-8 name (ordinal 11's, Tab_To_MifW's) as the wide calls take it.
std::wstring WideName(const char *utf8) { return win32::WideName(utf8); }

bool IsUtf8(NameCoding names) { return names == NameCoding::kUtf8; }

// CreateFileA or CreateFileW with the same arguments, by the name's coding.
template <typename... Arguments>
HANDLE OpenByName(NameCoding names, const char *path, Arguments... arguments) {
    if (IsUtf8(names)) return ::CreateFileW(WideName(path).c_str(), arguments...);
    return ::CreateFileA(path, arguments...);
}

DWORD AttributesOf(NameCoding names, const char *path) {
    return IsUtf8(names) ? ::GetFileAttributesW(WideName(path).c_str())
                         : ::GetFileAttributesA(path);
}

int Result(BOOL succeeded) { return succeeded ? 0 : LastError(); }

int Opened(HANDLE handle, FileHandle *file) {
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    *file = reinterpret_cast<FileHandle>(handle);
    return 0;
}

bool IsLeadByteOfAnsiCodePage(unsigned char byte) { return win32::IsAnsiLeadByte(byte); }

std::uint64_t Join(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// Full path of a module (null for the host application), however long.
std::string ModulePath(HMODULE module) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        // A truncated name fills the whole buffer (older systems report no
        // error for it), so only a shorter result is known to be complete.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

HMODULE ThisModule() {
    HMODULE module = nullptr;
    ::GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&ThisModule), &module);
    return module;
}

std::string SystemFolder() {
    std::string folder(MAX_PATH, '\0');
    UINT length = ::GetSystemDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length);
        length = ::GetSystemDirectoryA(folder.data(), static_cast<UINT>(folder.size()));
    }
    folder.resize(length < folder.size() ? length : 0);
    return folder;
}

// The folder of path with its closing separator, ready for a file name to
// be appended. The folder is split by the lead bytes of the ANSI code page:
// in code page 936 the trail byte of a character can be a backslash.
std::string FolderWithSeparator(std::string_view path, const PathStyle &style) {
    std::string folder = FolderPart(path, style);
    // FolderPart keeps the separator of a root and drops the one after a
    // folder name; in the second case it is the byte that follows.
    if (folder.size() < path.size() &&
        style.separators.find(path[folder.size()]) != std::string_view::npos) {
        folder.push_back(path[folder.size()]);
    }
    return folder;
}

// A library that fails to load must come back as an error code, not as a
// message box in the host's window. The per-thread error mode leaves the
// host's other threads alone; systems before Windows 7 lack it.
class QuietLoadErrors {
public:
    QuietLoadErrors() {
        using SetMode = BOOL(WINAPI *)(DWORD, LPDWORD);
        static const auto setMode = reinterpret_cast<SetMode>(reinterpret_cast<void *>(
            ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "SetThreadErrorMode")));
        setMode_ = setMode;
        if (setMode_ && !setMode_(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_)) {
            setMode_ = nullptr;
        }
    }
    ~QuietLoadErrors() {
        if (setMode_) setMode_(previous_, nullptr);
    }
    QuietLoadErrors(const QuietLoadErrors &) = delete;
    QuietLoadErrors &operator=(const QuietLoadErrors &) = delete;

private:
    BOOL(WINAPI *setMode_)(DWORD, LPDWORD) = nullptr;
    DWORD previous_ = 0;
};

int Created(HANDLE handle, FileHandle *file) {
    *file = kNoFile;
    // CREATE_ALWAYS leaves ERROR_ALREADY_EXISTS behind when it truncated
    // a file; that is a success like any other.
    if (handle == INVALID_HANDLE_VALUE) return LastError();
    *file = reinterpret_cast<FileHandle>(handle);
    return kNoError;
}

bool IsDirectory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileIdentity Identify(HANDLE handle) {
    FileIdentity identity;
    if (handle == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return identity;
    identity.exists = true;
    identity.volume = info.dwVolumeSerialNumber;
    identity.id = Join(info.nFileIndexHigh, info.nFileIndexLow);
    identity.modified = static_cast<std::int64_t>(
        Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    identity.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
    return identity;
}

class Win32Platform final : public Platform {
public:
    int CreateFile(NameCoding names, const char *path, FileHandle *file) override {
        return Created(OpenByName(names, path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                       file);
    }

    int CreateNew(NameCoding names, const char *path, FileHandle *file) override {
        return Opened(OpenByName(names, path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr),
                      file);
    }

    int OpenForReading(NameCoding names, const char *path, FileHandle *file) override {
        return Opened(OpenByName(names, path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
                      file);
    }

    int ReadFile(FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        DWORD read = 0;
        const DWORD ask = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
        if (!::ReadFile(ToHandle(file), data, ask, &read, nullptr)) return LastError();
        *got = read;
        return 0;
    }

    int WriteFile(FileHandle file, const char *data, std::size_t size,
                  std::size_t *written) override {
        *written = 0;
        const DWORD request = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
        DWORD done = 0;
        if (!::WriteFile(ToHandle(file), data, request, &done, nullptr)) return LastError();
        *written = done;
        // The caller repeats short writes, so a write that takes nothing
        // would repeat forever; report what usually causes it.
        return done == 0 && request > 0 ? kDiskFull : kNoError;
    }

    int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!::WriteFile(ToHandle(file), data, static_cast<DWORD>(size), &done, &at))
            return LastError();
        return done == size ? 0 : ERROR_DISK_FULL;
    }

    int Flush(FileHandle file) override { return Result(::FlushFileBuffers(ToHandle(file))); }

    int CloseFile(FileHandle file) override {
        // INVALID_HANDLE_VALUE is also the current-process pseudo handle,
        // which CloseHandle accepts without complaint.
        if (file == kNoFile) return ERROR_INVALID_HANDLE;
        return ::CloseHandle(ToHandle(file)) ? kNoError : LastError();
    }

    int DeleteFile(NameCoding names, const char *path) override {
        return Result(IsUtf8(names) ? ::DeleteFileW(WideName(path).c_str()) : ::DeleteFileA(path));
    }

    int Rename(NameCoding names, const char *from, const char *to) override {
        return Result(IsUtf8(names) ? ::MoveFileExW(WideName(from).c_str(), WideName(to).c_str(),
                                                    MOVEFILE_WRITE_THROUGH)
                                    : ::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH));
    }

    // No access rights and full sharing: the file is identified even while
    // someone else is writing it.
    FileIdentity IdentifyFile(NameCoding names, const char *path) override {
        return Identify(OpenByName(names, path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }

    bool Exists(NameCoding names, const char *path) override {
        return AttributesOf(names, path) != INVALID_FILE_ATTRIBUTES;
    }

    bool DirectoryExists(NameCoding names, const char *path) override {
        return IsDirectory(AttributesOf(names, path));
    }

    bool IsFolder(NameCoding names, const char *path) override {
        const DWORD attributes = AttributesOf(names, path);
        return IsDirectory(attributes) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }

    void CreateDirectory(NameCoding names, const char *path) override {
        IsUtf8(names) ? ::CreateDirectoryW(WideName(path).c_str(), nullptr)
                      : ::CreateDirectoryA(path, nullptr);
    }

    int CreatePrivateFolder(NameCoding names, const char *path) override {
        // Hidden from the user's folder views while it exists; failing to
        // hide it harms nothing.
        if (IsUtf8(names)) {
            const std::wstring name = WideName(path);
            if (!::CreateDirectoryW(name.c_str(), nullptr)) return LastError();
            ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN);
            return 0;
        }
        if (!::CreateDirectoryA(path, nullptr)) return LastError();
        ::SetFileAttributesA(path, FILE_ATTRIBUTE_HIDDEN);
        return 0;
    }

    int RemoveFolder(NameCoding names, const char *path) override {
        return Result(IsUtf8(names) ? ::RemoveDirectoryW(WideName(path).c_str())
                                    : ::RemoveDirectoryA(path));
    }

    // MOVEFILE_WRITE_THROUGH has already put each move on the disk.
    int FlushFolder(NameCoding, const char *) override { return 0; }

    const PathStyle &Paths(NameCoding names) override {
        return IsUtf8(names) ? utf8Paths_ : paths_;
    }

    std::uint32_t ProcessId() override { return ::GetCurrentProcessId(); }

    bool Utf8ToAnsiName(std::string_view utf8, std::string &ansi) override {
        // A system whose ANSI code page is UTF-8 takes the name as it is;
        // the conversion below refuses the used-default flag for it.
        if (::GetACP() == CP_UTF8) {
            ansi.assign(utf8);
            return true;
        }
        const std::wstring wide = WideName(std::string(utf8).c_str());
        ansi.clear();
        if (wide.empty()) return true;
        const int units = static_cast<int>(wide.size());
        BOOL usedDefault = FALSE;
        const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                               nullptr, 0, nullptr, &usedDefault);
        if (size <= 0 || usedDefault) return false;
        ansi.resize(static_cast<std::size_t>(size));
        usedDefault = FALSE;
        const int made = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), units,
                                               ansi.data(), size, nullptr, &usedDefault);
        return made == size && !usedDefault;
    }

    void *LoadLibrary(const char *fileName, int *error) override {
        *error = kModuleNotFound;
        if (fileName == nullptr || *fileName == '\0') return nullptr;
        const std::string system = SystemFolder();
        const std::string folders[] = {
            FolderWithSeparator(ModulePath(ThisModule()), paths_),
            FolderWithSeparator(ModulePath(nullptr), paths_),
            system.empty() ? std::string() : FolderWithSeparator(system + '\\', paths_),
        };
        // The first copy that is present but cannot be loaded explains the
        // failure better than "not found" would, so its code is kept.
        int firstFailure = kNoError;
        for (std::size_t i = 0; i < std::size(folders); ++i) {
            if (folders[i].empty() || SeenBefore(folders, i)) continue;
            const std::string path = folders[i] + fileName;
            const DWORD attributes = ::GetFileAttributesA(path.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                const DWORD reason = ::GetLastError();
                if (reason != ERROR_FILE_NOT_FOUND && reason != ERROR_PATH_NOT_FOUND &&
                    reason != ERROR_SUCCESS && firstFailure == kNoError) {
                    firstFailure = static_cast<int>(reason);
                }
                continue;
            }
            if (attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            // The altered search path resolves the library's own imports
            // from its folder rather than from the host's.
            const QuietLoadErrors quiet;
            const HMODULE library =
                ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            if (library) {
                *error = kNoError;
                return reinterpret_cast<void *>(library);
            }
            if (firstFailure == kNoError) firstFailure = LastError();
        }
        if (firstFailure != kNoError) *error = firstFailure;
        return nullptr;
    }

    void *FindSymbol(void *library, const char *name) override {
        return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), name));
    }

    void FreeLibrary(void *library) override { ::FreeLibrary(static_cast<HMODULE>(library)); }

    bool IsAnsiLeadByte(unsigned char byte) override { return IsLeadByteOfAnsiCodePage(byte); }

private:
    template <std::size_t N>
    static bool SeenBefore(const std::string (&folders)[N], std::size_t i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (::lstrcmpiA(folders[j].c_str(), folders[i].c_str()) == 0) return true;
        }
        return false;
    }

    const PathStyle paths_ = PathStyle::Windows(&IsLeadByteOfAnsiCodePage);
    // A UTF-8 name has no lead byte that could hide a separator.
    const PathStyle utf8Paths_ = PathStyle::Windows(nullptr);
};

}  // namespace

Platform &NativePlatform() {
    static Win32Platform platform;
    return platform;
}

}  // namespace pointwright::platform
