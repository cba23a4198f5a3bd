// The converter's FileSystem on Windows.
#include "platform/file_system.h"
#include "platform/win32_calls.h"

namespace pointwright::platform {
namespace {

// One call moves at most this much, so that a DWORD always holds the size.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Paths in the ANSI code page (Tab_To_Mif's) go to the ANSI calls, UTF-8
// paths (Tab_To_MifW's) to the wide calls by their UTF-16 form; the calls
// and what they do are otherwise the same.
class NativeFiles final : public FileSystem {
public:
    // The coding is fixed for the object's life and matters only to the calls that take a path.
    explicit NativeFiles(bool utf8) : utf8_(utf8) {}

    int OpenForReading(const std::string &path, FileHandle *file) override {
        // The lambda is compiled twice, once for char names with CreateFileA and once for wchar_t
        // names with CreateFileW, so the arguments are written only once.
        const HANDLE handle = ByName(path, [](auto name, auto open) {
            // Sharing allows for a file that another program still has open for writing. Deletion
            // is not shared, so the file cannot be removed or renamed until this handle is closed.
            return open(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        });
        // CreateFile reports failure with INVALID_HANDLE_VALUE, not with null.
        if (handle == INVALID_HANDLE_VALUE) return win32::LastError();
        *file = reinterpret_cast<FileHandle>(handle);
        return 0;
    }
    int Read(FileHandle file, char *data, std::size_t size, std::size_t *got) override {
        DWORD read = 0;
        // The size is limited before the cast: 0x100000000 bytes would otherwise become 0, and the
        // empty read would look like the end of the file.
        const DWORD ask = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
        if (!::ReadFile(win32::ToHandle(file), data, ask, &read, nullptr))
            return win32::LastError();
        *got = read;
        return 0;
    }
    int CreateNew(const std::string &path, FileHandle *file) override {
        const HANDLE handle = ByName(path, [](auto name, auto open) {
            // A share mode of 0 keeps everyone, this process included, from opening the file again
            // until it is closed. CREATE_NEW fails when the name is taken.
            return open(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        });
        if (handle == INVALID_HANDLE_VALUE) return win32::LastError();
        *file = reinterpret_cast<FileHandle>(handle);
        return 0;
    }
    int Write(FileHandle file, const char *data, std::size_t size, std::size_t *written) override {
        DWORD done = 0;
        // What exceeds the limit is left for the caller's next call, as after any short write.
        const DWORD ask = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
        if (!::WriteFile(win32::ToHandle(file), data, ask, &done, nullptr))
            return win32::LastError();
        *written = done;
        return 0;
    }
    int WriteAt(FileHandle file, std::uint64_t offset, const char *data,
                std::size_t size) override {
        // These handles are opened without FILE_FLAG_OVERLAPPED, so the structure only gives the
        // position and WriteFile returns when the write is done. Unlike pwrite, it moves the file
        // pointer: a Write that follows continues after these bytes.
        OVERLAPPED at{};
        // The offset goes in as two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD done = 0;
        if (!::WriteFile(win32::ToHandle(file), data, static_cast<DWORD>(size), &done, &at))
            return win32::LastError();
        return done == size ? 0 : ERROR_DISK_FULL;
    }
    int Flush(FileHandle file) override {
        // FlushFileBuffers needs a handle with write access, so it works on files from CreateNew
        // but not on those from OpenForReading.
        return ::FlushFileBuffers(win32::ToHandle(file)) ? 0 : win32::LastError();
    }
    int Close(FileHandle file) override {
        return ::CloseHandle(win32::ToHandle(file)) ? 0 : win32::LastError();
    }
    int CreateFolder(const std::string &path) override {
        // CreateDirectory takes no attributes, so the folder is hidden by a second call, whose
        // result is ignored in both codings.
        if (utf8_) {
            const std::wstring name = win32::WideName(path);
            if (!::CreateDirectoryW(name.c_str(), nullptr)) return win32::LastError();
            ::SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN);
            return 0;
        }
        if (!::CreateDirectoryA(path.c_str(), nullptr)) return win32::LastError();
        // Hidden from the user's folder views while it exists; failing to
        // hide it harms nothing.
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
        return 0;
    }
    int RemoveFolder(const std::string &path) override {
        // The temporary wide name lives until the end of the full expression, so its pointer holds
        // during the call. The folder must be empty.
        const BOOL removed = utf8_ ? ::RemoveDirectoryW(win32::WideName(path).c_str())
                                   : ::RemoveDirectoryA(path.c_str());
        return removed ? 0 : win32::LastError();
    }
    int RemoveFile(const std::string &path) override {
        // Neither way of opening a file here shares deletion, so a file's own handle must be
        // closed before it is removed.
        const BOOL removed =
            utf8_ ? ::DeleteFileW(win32::WideName(path).c_str()) : ::DeleteFileA(path.c_str());
        return removed ? 0 : win32::LastError();
    }
    int Rename(const std::string &from, const std::string &to) override {
        // Without MOVEFILE_REPLACE_EXISTING a taken name makes the move fail, and without
        // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of becoming a copy.
        // FlushFolder relies on the write-through flag.
        const BOOL moved = utf8_
                               ? ::MoveFileExW(win32::WideName(from).c_str(),
                                               win32::WideName(to).c_str(), MOVEFILE_WRITE_THROUGH)
                               : ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
        return moved ? 0 : win32::LastError();
    }
    bool Exists(const std::string &path) override {
        const DWORD attributes = utf8_ ? ::GetFileAttributesW(win32::WideName(path).c_str())
                                       : ::GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES;
    }
    bool IsFolder(const std::string &path) override {
        const DWORD attributes = utf8_ ? ::GetFileAttributesW(win32::WideName(path).c_str())
                                       : ::GetFileAttributesA(path.c_str());
        // A junction or a symbolic link to a folder carries the directory bit as well, so the
        // reparse bit is what tells it from a real folder.
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
    // MOVEFILE_WRITE_THROUGH has already put each move on the disk.
    int FlushFolder(const std::string &) override { return 0; }
    std::uint32_t ProcessId() override { return ::GetCurrentProcessId(); }
    // A UTF-8 path has no lead byte that could hide a separator.
    bool IsPathLeadByte(unsigned char byte) override {
        // In code page 932, for example, the bytes 0x83 0x5C are one character whose second byte
        // equals the backslash.
        return !utf8_ && win32::IsAnsiLeadByte(byte);
    }

private:
    // CreateFileA or CreateFileW with the same arguments, by the path's
    // coding.
    template <typename Open>
    HANDLE ByName(const std::string &path, Open open) const {
        // The wide name is a temporary that lasts until open returns, so open must not keep the
        // pointer.
        if (utf8_) return open(win32::WideName(path).c_str(), &::CreateFileW);
        return open(path.c_str(), &::CreateFileA);
    }

    const bool utf8_;
};

}  // namespace

FileSystem &NativeFileSystem() {
    static NativeFiles files(false);
    return files;
}

// A second object beside the ANSI one, differing only in its flag. A handle opened through either
// works with both, since the calls on handles never look at the coding.
FileSystem &NativeFileSystemUtf8() {
    static NativeFiles files(true);
    return files;
}

}  // namespace pointwright::platform
