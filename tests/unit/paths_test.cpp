#include "platform/paths.h"

#include <gtest/gtest.h>

#include "tests/support/export_fixture.h"

namespace pointwright::platform {
namespace {

const PathStyle kWindows = PathStyle::Windows(&IsCp936LeadByte);
const PathStyle kPosix = PathStyle::Posix();

struct PathCase {
    const PathStyle *style;
    const char *path;
    const char *mif;     // extension changed to .mif
    const char *folder;  // folder part
};

// "\xD6\x5C" is a double-byte character of code page 936 whose trail byte is
// the byte of "\"; "\xB9\x2E" one whose trail byte is "." (not valid GBK,
// but lead/trail pairing is what matters).
const PathCase kPathCases[] = {
    {&kWindows, "C:\\data\\wells.txt", "C:\\data\\wells.mif", "C:\\data"},
    {&kWindows, "C:\\data\\wells", "C:\\data\\wells.mif", "C:\\data"},
    {&kWindows, "C:\\data\\wells.mif", "C:\\data\\wells.mif", "C:\\data"},
    {&kWindows, "C:\\data.old\\wells", "C:\\data.old\\wells.mif", "C:\\data.old"},
    {&kWindows, "C:\\wells.txt", "C:\\wells.mif", "C:\\"},
    {&kWindows, "C:wells.txt", "C:wells.mif", "C:"},
    {&kWindows, "wells.txt", "wells.mif", ""},
    {&kWindows, "wells", "wells.mif", ""},
    {&kWindows, "\\wells", "\\wells.mif", "\\"},
    {&kWindows, "\\\\server\\share\\wells", "\\\\server\\share\\wells.mif", "\\\\server\\share"},
    {&kWindows, "a.b\\c", "a.b\\c.mif", "a.b"},
    {&kWindows, "C:\\\xD6\x5C\\wells", "C:\\\xD6\x5C\\wells.mif", "C:\\\xD6\x5C"},
    {&kWindows, "C:\\d\\x\xD6\x5Cy", "C:\\d\\x\xD6\x5Cy.mif", "C:\\d"},
    {&kWindows, "C:\\d\\x\xB9\x2Ey", "C:\\d\\x\xB9\x2Ey.mif", "C:\\d"},
    // Windows opens "/" as "\": a dot in a folder before a "/" is no
    // extension, and the folder part ends there too.
    {&kWindows, "C:/data.old/wells", "C:/data.old/wells.mif", "C:/data.old"},
    {&kWindows, "C:\\data/run.2\\wells.txt", "C:\\data/run.2\\wells.mif", "C:\\data/run.2"},
    {&kWindows, "C:/wells", "C:/wells.mif", "C:/"},
    {&kWindows, "//server/share/wells", "//server/share/wells.mif", "//server/share"},
    {&kWindows, "C:\\\xD6\x5C/wells", "C:\\\xD6\x5C/wells.mif", "C:\\\xD6\x5C"},
    {&kPosix, "/data/wells.txt", "/data/wells.mif", "/data"},
    {&kPosix, "/data.old/wells", "/data.old/wells.mif", "/data.old"},
    {&kPosix, "/wells.txt", "/wells.mif", "/"},
    {&kPosix, "data/wells", "data/wells.mif", "data"},
    {&kPosix, "wells", "wells.mif", ""},
    {&kPosix, "C:\\data\\wells.txt", "C:\\data\\wells.mif", ""},
    {&kPosix, "./wells", "./wells.mif", "."},
    // UTF-8 folder names: their bytes would read as lead bytes of code
    // page 936 and hide the separators after them.
    {&kPosix, "\xE4\xB8\xAD/\xE4\xBA\x95", "\xE4\xB8\xAD/\xE4\xBA\x95.mif", "\xE4\xB8\xAD"},
};

TEST(Paths, ExtensionAndFolderRules) {
    for (const PathCase &c : kPathCases) {
        EXPECT_EQ(ChangeExtension(c.path, ".mif", *c.style), c.mif) << c.path;
        EXPECT_EQ(FolderPart(c.path, *c.style), c.folder) << c.path;
    }
}

TEST(Paths, EveryExtensionFollowsTheSameRule) {
    EXPECT_EQ(ChangeExtension("C:\\data\\wells.mif", ".mid", kWindows), "C:\\data\\wells.mid");
    EXPECT_EQ(ChangeExtension("C:\\data\\wells.mif", ".tab", kWindows), "C:\\data\\wells.tab");
    EXPECT_EQ(ChangeExtension("", ".mif", kPosix), ".mif");
}

TEST(Paths, ForceDirectoriesCreatesEveryMissingParent) {
    const std::string base = testing::MakeTempFolder();
    const char sep = testing::kSeparator;
    const std::string deepest = base + sep + "new" + sep + "sub" + sep + "leaf";
    ForceDirectories(deepest, NativePlatform());
    EXPECT_TRUE(NativePlatform().DirectoryExists(NameCoding::kAnsi, deepest.c_str()));
    // Existing folders and a trailing separator are fine.
    ForceDirectories(deepest + sep, NativePlatform());
    EXPECT_TRUE(NativePlatform().DirectoryExists(NameCoding::kAnsi, deepest.c_str()));
    // Every folder of a path written with "/", which Windows opens too.
    const std::string slashed = base + "/fwd.1/sub/leaf";
    ForceDirectories(slashed, NativePlatform());
    EXPECT_TRUE(NativePlatform().DirectoryExists(NameCoding::kAnsi, slashed.c_str()));
    testing::RemoveTree(base);
}

}  // namespace
}  // namespace pointwright::platform
