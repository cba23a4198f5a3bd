// The real converter, loaded, called and unloaded again and again: what the
// process holds must not grow with the number of rounds. One round can
// leave something (a cache filled once, the system's own bookkeeping for a
// library it has seen), fifty must leave no more than one did.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "pointwright.h"
#include "tests/support/export_fixture.h"
#include "tests/support/files.h"
#include "tests/support/process_usage.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#else
#include <dlfcn.h>
#endif

namespace pointwright::testing {
namespace {

#ifdef _WIN32
// The calling convention both casts of the converter's entry points must name: in a 32-bit Windows
// process a __stdcall function removes its own arguments, so a plain pointer would leave the stack
// unbalanced.
#define TABTOMIF_CALL __stdcall
constexpr char kLibrary[] = "Pointwright.dll";
constexpr char kConverter[] = "tabtomif.dll";
#else
#define TABTOMIF_CALL
constexpr char kLibrary[] = "libpointwright.so";
constexpr char kConverter[] = "libtabtomif.so";
#endif

// Gives null on failure. The system counts the loads of a library, so each successful Load needs
// its own Unload before the library can leave the process. RTLD_NOW makes an unresolved symbol
// fail here and not in a later call.
void *Load(const std::filesystem::path &path) {
#ifdef _WIN32
    return ::LoadLibraryA(path.string().c_str());
#else
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}
void *Find(void *library, const char *name) {
#ifdef _WIN32
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return ::dlsym(library, name);
#endif
}
void Unload(void *library) {
#ifdef _WIN32
    ::FreeLibrary(static_cast<HMODULE>(library));
#else
    ::dlclose(library);
#endif
}

#ifdef _WIN32
// The process's handles; Wine's GetProcessHandleCount gives 0, and its
// table is dense (see OpenHandleCount).
std::set<std::uintptr_t> HandleValues() {
    std::set<std::uintptr_t> values;
    // Handle values are multiples of 4, so the scan steps by 4 and ends after 64 misses in a row.
    // If 256 is the last open handle, it tries 260 to 512 and stops; a handle beyond such a gap
    // would not be seen.
    for (std::uintptr_t value = 4, unused = 0; unused < 64; value += 4) {
        DWORD flags;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            values.insert(value);
            unused = 0;
        } else {
            ++unused;
        }
    }
    return values;
}
// The type of a handle's object ("Event", "File"), with its name when it
// has one.
std::string Describe(std::uintptr_t value) {
    using Query = LONG(WINAPI *)(HANDLE, int, void *, ULONG, ULONG *);
    // Looked up once and kept. ntdll.dll is mapped in every Windows process, and GetModuleHandleA
    // takes no reference, so nothing has to be given back.
    static const auto query = reinterpret_cast<Query>(reinterpret_cast<void *>(
        ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "NtQueryObject")));
    std::string text;
    // The type is asked first, so that the text reads type, space, name.
    for (const int kind : {2, 1}) {  // ObjectTypeInformation, ObjectNameInformation
        // Aligned because a structure holding a pointer is read from it. A name too long for the
        // buffer makes the query fail, and the handle is then described by its type alone.
        alignas(8) unsigned char buffer[2048] = {};
        ULONG size = 0;
        if (!query ||
            query(reinterpret_cast<HANDLE>(value), kind, buffer, sizeof buffer, &size) != 0) {
            text += kind == 2 ? "?" : "";
            continue;
        }
        // Both begin with a UNICODE_STRING.
        const auto length = *reinterpret_cast<const USHORT *>(buffer);
        // Two 16-bit lengths come before the pointer, which its alignment puts at offset 4 in a
        // 32-bit process and at 8 in a 64-bit one.
        const auto *units = *reinterpret_cast<const wchar_t *const *>(buffer + sizeof(void *));
        std::string name;
        // The length counts bytes, not units: "File" has length 8 and gives four characters. An
        // object without a name may have a null pointer here.
        for (USHORT i = 0; units && i < length / 2; ++i) {
            name += units[i] < 0x80 ? static_cast<char>(units[i]) : '?';
        }
        text += kind == 2 ? name : name.empty() ? "" : " " + name;
    }
    return text;
}
#endif

struct Growth {
    // The difference of two counts, so it is negative when the rounds close more than they open.
    int handles = 0;
    std::map<std::string, int> kinds;  // the new handles by type, on Windows

    // Gives text such as "; 2 Event; 1 File", ready to follow the numbers in a message; it is
    // empty where kinds is never filled.
    std::string Text() const {
        std::string text;
        for (const auto &[kind, n] : kinds) text += "; " + std::to_string(n) + " " + kind;
        return text;
    }
};

// Runs the rounds between two counts. A fatal assertion inside a round leaves that round only, and
// the loop goes on with the next.
Growth Measure(const std::function<void()> &round, int rounds) {
#ifdef _WIN32
    const std::set<std::uintptr_t> before = HandleValues();
#endif
    Growth growth;
    const int count = OpenHandleCount();
    for (int i = 0; i < rounds; ++i) round();
    // Counted before the handles are listed and described, so that nothing this work opens is put
    // down to the rounds.
    growth.handles = OpenHandleCount() - count;
#ifdef _WIN32
    for (const std::uintptr_t value : HandleValues()) {
        // Compares values, not objects: a handle closed during the rounds whose value is given out
        // again does not show up as new, so the kinds need not add up to the count.
        if (!before.count(value)) ++growth.kinds[Describe(value)];
    }
#endif
    return growth;
}

class ConverterHandles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder();
        const std::filesystem::path lib = std::filesystem::path(folder_) / "lib";
        std::filesystem::create_directories(lib);
        for (const char *name : {kLibrary, kConverter}) {
            // A skip in SetUp keeps the test body from running, but TearDown still removes the
            // folder.
            if (!std::filesystem::exists(ProgramFolder() / name)) GTEST_SKIP() << name;
            std::filesystem::copy_file(ProgramFolder() / name, lib / name);
        }
        library_ = lib / kLibrary;
        converter_ = lib / kConverter;
    }
    // Windows does not delete a DLL that is still loaded, so a test has to unload its copies
    // before it ends.
    void TearDown() override { RemoveTree(folder_); }

    // One export of a few points through the library, committed, its pair
    // removed unless told otherwise.
    void Export(void *library, bool wide, bool keepPair = false) {
        // The types come from the header's declarations. The addresses are looked up in each
        // export, since those found in an earlier load are void once the library is unloaded.
        const auto open = reinterpret_cast<decltype(&ExportToMapInfoOpenEx)>(
            Find(library, "ExportToMapInfoOpenEx"));
        const auto openW = reinterpret_cast<decltype(&ExportToMapInfoOpenExW)>(
            Find(library, "ExportToMapInfoOpenExW"));
        const auto write = reinterpret_cast<decltype(&ExportToMapInfoWrite)>(
            Find(library, "ExportToMapInfoWrite"));
        const auto close = reinterpret_cast<decltype(&ExportToMapInfoClose)>(
            Find(library, "ExportToMapInfoClose"));
        ASSERT_TRUE(open && openW && write && close);
        const TColumn columns[] = {{"Name", PW_COLUMN_CHAR, 8}, {"N", PW_COLUMN_INTEGER, 0}};
        const std::string name = folder_ + kSeparator + "t.txt";
        // One unit per byte, which is right only while the folder's path is ASCII.
        const std::basic_string<PW_WCHAR> wideName(name.begin(), name.end());
        TExport *handle = nullptr;
        ASSERT_EQ(wide ? openW(wideName.c_str(), columns, 2, nullptr, &handle)
                       : open(name.c_str(), columns, 2, nullptr, &handle),
                  0);
        const char *const texts[] = {"a", nullptr};
        for (int i = 0; i < 20; ++i) {
            const TMapPoint point{i * 0.5, i * 0.25};
            // Both arrays have a slot for each column: the text column Name takes texts[0], the
            // integer column N takes numbers[1], and the other slots are fillers.
            const double numbers[] = {0, static_cast<double>(i)};
            ASSERT_EQ(write(handle, &point, 0, numbers, texts), 0);
        }
        ASSERT_EQ(close(handle, 1, !keepPair), 0);
        ASSERT_TRUE(std::filesystem::exists(folder_ + kSeparator + "t.tab"));
    }

    // The growth after one round and after fifty, each after a first round
    // that may fill what is filled once. The C++ run-time inside each DLL
    // gives back its locks and slots at unload too, so any handle left is
    // a leak, a file above all.
    void ExpectNoGrowth(const char *what, const std::function<void()> &round) {
        round();
        // A fatal assertion in the round returns from the round alone, so it is checked here,
        // before 51 more rounds fail the same way.
        if (HasFatalFailure()) return;
        const Growth one = Measure(round, 1);
        const Growth fifty = Measure(round, 50);
        std::printf("[ handles  ] %s: +%d after 1 round, +%d after 50%s\n", what, one.handles,
                    fifty.handles, fifty.Text().c_str());
        // Growth of 1 after one round and 1 after fifty passes; 0 and then 1 fails, as does 1 and
        // then 50.
        EXPECT_LE(fifty.handles, one.handles) << what << fifty.Text();
    }

    std::string folder_;
    std::filesystem::path library_, converter_;
};

TEST_F(ConverterHandles, LoadAndUnloadTheConverterAlone) {
    ExpectNoGrowth(
        "converter loaded and unloaded",
        [&] {
            void *converter = Load(converter_);
            ASSERT_NE(converter, nullptr);
            Unload(converter);
        });
}

TEST_F(ConverterHandles, ConverterLoadedCalledUnloaded) {
    void *library = Load(library_);
    ASSERT_NE(library, nullptr);
    // The pair is kept because the rounds below convert its .mif again and again. The library is
    // unloaded before they start, so they measure the converter alone.
    Export(library, false, true);
    Unload(library);
    const std::string mif = folder_ + kSeparator + "t.mif", tab = folder_ + kSeparator + "t.tab";
    ExpectNoGrowth(
        "converter loaded, Tab_To_Mif, unloaded",
        [&] {
            void *converter = Load(converter_);
            ASSERT_NE(converter, nullptr);
            using Convert = void(TABTOMIF_CALL *)(const char *, const char *);
            using Reason = std::int32_t(TABTOMIF_CALL *)(char *, std::int32_t);
            const auto convert = reinterpret_cast<Convert>(Find(converter, "Tab_To_Mif"));
            const auto reason = reinterpret_cast<Reason>(Find(converter, "TabToMifLastError"));
            ASSERT_TRUE(convert && reason);
            // The table of the export or of the round before goes first, so each conversion has to
            // create its file anew.
            std::filesystem::remove(tab);
            // Takes the .mif as its source and the .tab as its target. It returns nothing, so the
            // outcome has to be asked for separately, and before the unload that ends both
            // pointers.
            convert(mif.c_str(), tab.c_str());
            char text[256];
            EXPECT_EQ(reason(text, sizeof text), 0) << text;
            Unload(converter);
        });
}

TEST_F(ConverterHandles, LibraryLoadedExportedUnloaded) {
    for (const bool wide : {false, true}) {
        ExpectNoGrowth(
            wide ? "library loaded, OpenExW export, unloaded"
                 : "library loaded, OpenEx export, unloaded",
            [&] {
                void *library = Load(library_);
                ASSERT_NE(library, nullptr);
                Export(library, wide);
                Unload(library);
            });
    }
}

// The library stays loaded through all rounds, so growth here comes from the exports themselves
// and not from loading or unloading the library.
TEST_F(ConverterHandles, ExportsInOneLoadedLibrary) {
    void *library = Load(library_);
    ASSERT_NE(library, nullptr);
    for (const bool wide : {false, true}) {
        ExpectNoGrowth(wide ? "OpenExW exports" : "OpenEx exports", [&] { Export(library, wide); });
    }
    Unload(library);
}

}  // namespace
}  // namespace pointwright::testing
