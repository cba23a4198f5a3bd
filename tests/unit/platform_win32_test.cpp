#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pointwright::platform {
namespace {

std::string ExecutableFolder() {
    char path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\'));
}

// CREATE_ALWAYS empties a file that is already there, so a second call replaces the contents
// instead of overwriting their start. A failed ASSERT_NE leaves only this helper, and the calling
// test runs on.
void WriteWholeFile(const std::string &path, const std::string &bytes) {
    const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    EXPECT_TRUE(
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ::CloseHandle(file);
}

std::string ReadWholeFile(const std::string &path) {
    // FILE_SHARE_WRITE is needed because the sharing test reads a file whose writer is still open;
    // Windows would refuse a reader that does not tolerate that writer.
    const HANDLE file =
        ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A marker text rather than an empty string, so a failed open cannot pass for an empty file in
    // a comparison.
    if (file == INVALID_HANDLE_VALUE) return "<cannot open>";
    // One read of at most 4096 bytes is enough for the short texts used here; the resize below
    // cuts the buffer to the bytes that arrived.
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// Works depth first, because RemoveDirectoryA only removes a folder that is already empty.
void RemoveTree(const std::string &path) {
    WIN32_FIND_DATAA entry;
    const HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = entry.cFileName;
            // Following ".." would climb out and delete the parent folder, and "." would recurse
            // without end. In a do-while loop, continue still evaluates the condition, so the
            // search moves on to the next entry.
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::DeleteFileA(child.c_str());
            }
        } while (::FindNextFileA(search, &entry));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(path.c_str());
}

// A fresh folder under the temporary folder, removed with its contents.
class Win32PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        char unique[MAX_PATH];
        ASSERT_NE(::GetTempPathA(MAX_PATH, temp), 0u);
        // With 0 as its number this call picks an unused name and creates an empty file under it.
        // That file has to go before a folder can take the name.
        ASSERT_NE(::GetTempFileNameA(temp, "pw", 0, unique), 0u);
        ::DeleteFileA(unique);
        ASSERT_TRUE(::CreateDirectoryA(unique, nullptr));
        dir_ = unique;
    }
    void TearDown() override { RemoveTree(dir_); }

    std::string In(const std::string &name) const { return dir_ + "\\" + name; }

    Platform &os_ = NativePlatform();
    std::string dir_;
};

TEST_F(Win32PlatformTest, CreateFileReportsSystemCodes) {
    const struct {
        const char *what;
        std::string path;
        int code;
    } cases[] = {
        {"missing folder", In("missing\\wells.mif"), kPathNotFound},
        {"a folder", dir_, kAccessDenied},
    };
    for (const auto &c : cases) {
        FileHandle file = 0;
        EXPECT_EQ(os_.CreateFile(NameCoding::kAnsi, c.path.c_str(), &file), c.code) << c.what;
        EXPECT_EQ(file, kNoFile) << c.what;
    }
}

TEST_F(Win32PlatformTest, OpenFileRefusesSecondWriterButNotReaders) {
    const std::string path = In("wells.mif");
    FileHandle first = kNoFile;
    ASSERT_EQ(os_.CreateFile(NameCoding::kAnsi, path.c_str(), &first), kNoError);
    std::size_t written = 0;
    ASSERT_EQ(os_.WriteFile(first, "Version 300\r\n", 13, &written), kNoError);
    EXPECT_EQ(written, 13u);

    FileHandle second = kNoFile;
    EXPECT_EQ(os_.CreateFile(NameCoding::kAnsi, path.c_str(), &second), kSharingViolation);
    EXPECT_EQ(second, kNoFile);
    // The refused writer must not have truncated what the first one wrote.
    EXPECT_EQ(ReadWholeFile(path), "Version 300\r\n");

    EXPECT_EQ(os_.CloseFile(first), kNoError);
}

TEST_F(Win32PlatformTest, CreateFileReplacesContentsOfExistingFile) {
    const std::string path = In("wells.mid");
    WriteWholeFile(path, "an older and much longer file\r\n");

    FileHandle file = kNoFile;
    ASSERT_EQ(os_.CreateFile(NameCoding::kAnsi, path.c_str(), &file), kNoError);
    std::size_t written = 0;
    ASSERT_EQ(os_.WriteFile(file, "1,2\r\n", 5, &written), kNoError);
    EXPECT_EQ(written, 5u);
    ASSERT_EQ(os_.CloseFile(file), kNoError);
    EXPECT_EQ(ReadWholeFile(path), "1,2\r\n");
}

TEST_F(Win32PlatformTest, ClosingNoFileIsAnError) {
    // kNoFile doubles as the current-process pseudo handle, which
    // CloseHandle would silently accept.
    EXPECT_NE(os_.CloseFile(kNoFile), kNoError);
}

TEST_F(Win32PlatformTest, IdentityTellsReplacedFilesFromUntouchedOnes) {
    const std::string path = In("wells.mif");
    const std::string other = In("other.mif");

    EXPECT_FALSE(os_.IdentifyFile(NameCoding::kAnsi, path.c_str()).exists);
    EXPECT_FALSE(os_.IdentifyFile(NameCoding::kAnsi, dir_.c_str()).exists);

    WriteWholeFile(path, "Version 300\r\n");
    const FileIdentity original = os_.IdentifyFile(NameCoding::kAnsi, path.c_str());
    EXPECT_TRUE(original.exists);
    EXPECT_EQ(original.size, 13u);
    EXPECT_EQ(os_.IdentifyFile(NameCoding::kAnsi, path.c_str()), original);

    // Both replacements change something that does not depend on the clock.
    const struct {
        const char *what;
        void (*change)(const std::string &path, const std::string &other);
    } changes[] = {
        {"rewritten with another length",
         [](const std::string &p, const std::string &) {
             WriteWholeFile(p, "Version 450\r\nX\r\n");
         }},
        {"replaced by another file",
         [](const std::string &p, const std::string &o) {
             // Same bytes as before, so only the file itself differs.
             WriteWholeFile(o, ReadWholeFile(p));
             ASSERT_TRUE(::MoveFileExA(o.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING));
         }},
    };
    for (const auto &c : changes) {
        const FileIdentity before = os_.IdentifyFile(NameCoding::kAnsi, path.c_str());
        c.change(path, other);
        const FileIdentity after = os_.IdentifyFile(NameCoding::kAnsi, path.c_str());
        EXPECT_TRUE(after.exists) << c.what;
        EXPECT_NE(after, before) << c.what;
    }
}

TEST_F(Win32PlatformTest, DirectoriesAreCreatedAndRecognised) {
    const std::string folder = In("out");
    const std::string file = In("wells.mif");
    WriteWholeFile(file, "");

    EXPECT_FALSE(os_.DirectoryExists(NameCoding::kAnsi, folder.c_str()));
    EXPECT_FALSE(os_.DirectoryExists(NameCoding::kAnsi, file.c_str()));
    os_.CreateDirectory(NameCoding::kAnsi, folder.c_str());
    EXPECT_TRUE(os_.DirectoryExists(NameCoding::kAnsi, folder.c_str()));
    os_.CreateDirectory(NameCoding::kAnsi, folder.c_str());  // already there: no harm
    EXPECT_TRUE(os_.DirectoryExists(NameCoding::kAnsi, folder.c_str()));
}

// The smallest library Windows loads: headers and one data section, no
// code, imports or entry point.
std::string MinimalLibrary() {
    // The file is 0x200 bytes of headers followed by 0x200 bytes of section data, 0x400 in all.
    // Fields not set below stay zero, among them the entry point and the data directories.
    std::string image(0x400, '\0');
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(image.data());
    dos->e_magic = IMAGE_DOS_SIGNATURE;
    // The NT headers follow the DOS header directly, with no stub program between them.
    dos->e_lfanew = sizeof(IMAGE_DOS_HEADER);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS32 *>(image.data() + dos->e_lfanew);
    nt->Signature = IMAGE_NT_SIGNATURE;
    // The machine type and the 32-bit optional header suit a 32-bit process only; Windows refuses
    // to load an image built for another machine.
    nt->FileHeader.Machine = IMAGE_FILE_MACHINE_I386;
    nt->FileHeader.NumberOfSections = 1;
    nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
    nt->FileHeader.Characteristics =
        IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DLL;
    IMAGE_OPTIONAL_HEADER32 &opt = nt->OptionalHeader;
    opt.Magic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    opt.ImageBase = 0x10000000;
    // In memory each part starts on a 0x1000 boundary: headers at 0, the section at 0x1000, hence
    // SizeOfImage 0x2000. In the file the step is 0x200. The sizes and offsets below must stay
    // multiples of these.
    opt.SectionAlignment = 0x1000;
    opt.FileAlignment = 0x200;
    opt.MajorOperatingSystemVersion = 4;
    opt.MajorSubsystemVersion = 4;
    opt.SizeOfImage = 0x2000;
    opt.SizeOfHeaders = 0x200;
    opt.Subsystem = IMAGE_SUBSYSTEM_WINDOWS_GUI;
    opt.SizeOfStackReserve = 0x100000;
    opt.SizeOfStackCommit = 0x1000;
    opt.SizeOfHeapReserve = 0x100000;
    opt.SizeOfHeapCommit = 0x1000;
    opt.NumberOfRvaAndSizes = IMAGE_NUMBEROF_DIRECTORY_ENTRIES;
    // The section table begins where the optional header ends. Stepping over the whole structure
    // is right only because SizeOfOptionalHeader is set to its full size.
    auto *section = reinterpret_cast<IMAGE_SECTION_HEADER *>(nt + 1);
    std::memcpy(section->Name, ".data", 5);
    section->Misc.VirtualSize = 0x10;
    section->VirtualAddress = 0x1000;
    section->SizeOfRawData = 0x200;
    section->PointerToRawData = 0x200;
    section->Characteristics = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ;
    return image;
}

// What a case puts in a place: nothing, an image from MinimalLibrary, or a text file that merely
// has the library's name.
enum class Copy { kNone, kLibrary, kNotAnImage };

TEST_F(Win32PlatformTest, LibrariesComeFromBesideThisCodeNeverTheCurrentFolder) {
    const struct {
        const char *what;
        Copy besideExecutable;
        Copy inCurrentFolder;
        int error;
    } cases[] = {
        {"beside the executable", Copy::kLibrary, Copy::kNone, kNoError},
        {"only in the current folder", Copy::kNone, Copy::kLibrary, kModuleNotFound},
        // A broken copy where the library belongs is what the host must
        // hear about, not a working one in the current folder.
        {"broken beside the executable", Copy::kNotAnImage, Copy::kLibrary, ERROR_BAD_EXE_FORMAT},
    };
    char previous[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    // Makes dir_ the folder that a bare library name could wrongly be found in. It is changed back
    // at the end, since Windows does not remove a folder that is a process's current one.
    ASSERT_TRUE(::SetCurrentDirectoryA(dir_.c_str()));

    int n = 0;
    for (const auto &c : cases) {
        // The process id keeps parallel runs apart in the shared executable folder. The counter
        // gives each case a fresh name, so no module from an earlier case can answer for it.
        const std::string name = "pw-probe-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(++n) + ".dll";
        const std::string beside = ExecutableFolder() + "\\" + name;
        const std::string current = In(name);
        std::vector<std::string> written;
        for (const auto &[copy, path] :
             {std::pair{c.besideExecutable, beside}, std::pair{c.inCurrentFolder, current}}) {
            if (copy == Copy::kNone) continue;
            WriteWholeFile(path, copy == Copy::kLibrary ? MinimalLibrary() : "not a library\r\n");
            written.push_back(path);
        }
        if (c.inCurrentFolder == Copy::kLibrary) {
            // The copy in the current folder is a library Windows loads.
            const HMODULE direct = ::LoadLibraryA(current.c_str());
            EXPECT_NE(direct, nullptr) << c.what;
            // Released before the tested call, because a module still loaded under this name could
            // satisfy the bare name and hide where os_ searches.
            if (direct) ::FreeLibrary(direct);
        }

        // Starts at -1 so that success, too, has to store its code.
        int error = -1;
        void *library = os_.LoadLibrary(name.c_str(), &error);
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_EQ(library != nullptr, c.error == kNoError) << c.what;
        if (library) {
            char loaded[MAX_PATH] = {};
            ::GetModuleFileNameA(static_cast<HMODULE>(library), loaded, MAX_PATH);
            // Compares without regard to case, as Windows may report a path in other capitals than
            // it was built with.
            EXPECT_EQ(::lstrcmpiA(loaded, beside.c_str()), 0) << c.what << ": " << loaded;
            os_.FreeLibrary(library);
        }
        // Copies beside the executable lie outside dir_, where TearDown does not reach. The
        // library is freed first, since a loaded image cannot be deleted.
        for (const std::string &path : written) ::DeleteFileA(path.c_str());
    }
    ::SetCurrentDirectoryA(previous);
}

TEST_F(Win32PlatformTest, SystemLibrariesAndTheirSymbolsAreFound) {
    int error = -1;
    void *kernel = os_.LoadLibrary("kernel32.dll", &error);
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(error, kNoError);
    EXPECT_EQ(os_.FindSymbol(kernel, "GetACP"), reinterpret_cast<void *>(&::GetACP));
    EXPECT_EQ(os_.FindSymbol(kernel, "NoSuchEntryPoint"), nullptr);
    os_.FreeLibrary(kernel);

    // error still holds kNoError from the first load, so the code checked next must come from this
    // call.
    EXPECT_EQ(os_.LoadLibrary("pw-no-such-library.dll", &error), nullptr);
    EXPECT_EQ(error, kModuleNotFound);
}

// Run with LC_ALL=zh_CN.UTF-8 under Wine to get the Chinese ANSI code page.
TEST_F(Win32PlatformTest, Cp936LeadBytesAndNames) {
    if (::GetACP() != 936) GTEST_SKIP() << "ANSI code page is " << ::GetACP();
    const struct {
        unsigned char byte;
        bool lead;
    } bytes[] = {{0x41, false}, {0x5C, false}, {0x80, false}, {0x81, true},
                 {0xD6, true},  {0xFE, true},  {0xFF, false}};
    for (const auto &b : bytes) {
        EXPECT_EQ(os_.IsAnsiLeadByte(b.byte), b.lead) << int{b.byte};
        EXPECT_EQ(os_.Paths(NameCoding::kAnsi).isLeadByte(b.byte), b.lead) << int{b.byte};
    }

    // "\xD6\x5C" is one character whose trail byte is a backslash.
    const std::string folder = In("\xD6\x5C");
    const std::string file = folder + "\\\xD6\x5C.mif";
    os_.CreateDirectory(NameCoding::kAnsi, folder.c_str());
    EXPECT_TRUE(os_.DirectoryExists(NameCoding::kAnsi, folder.c_str()));
    FileHandle handle = kNoFile;
    ASSERT_EQ(os_.CreateFile(NameCoding::kAnsi, file.c_str(), &handle), kNoError);
    EXPECT_EQ(os_.CloseFile(handle), kNoError);
    EXPECT_TRUE(os_.IdentifyFile(NameCoding::kAnsi, file.c_str()).exists);
    EXPECT_EQ(FolderPart(file, os_.Paths(NameCoding::kAnsi)), folder);
}

}  // namespace
}  // namespace pointwright::platform

#endif  // _WIN32
