// ExportToMapInfoOpenExW as a host drives it: a folder and file name that
// no ANSI code page holds commits to a table under that very name (with
// the converter's Tab_To_MifW), the same table an ASCII name gets through
// ExportToMapInfoOpenEx; a converter without Tab_To_MifW gets ANSI names
// and, where a name has none, the commit fails with its reason and the
// pair stays; a name that is not UTF-16 touches nothing. Files are looked
// at through std::filesystem, which opens by wide names on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "tests/support/export_fixture.h"
#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include "tests/support/gdal_reader.h"
#endif

namespace pointwright::testing {
namespace {

namespace fs = std::filesystem;

// Georgian, Greek, a Chinese character and one beyond the BMP (a surrogate
// pair in UTF-16): no ANSI code page has them all, so only the wide calls
// reach these names. "Łódź" has a best-fit form ("Lodz") in code page 1252
// and no exact one.
const std::u16string kFolder = u"ქართული Ελλάδα";
const std::u16string kFile = u"Łódź 中 \U0001D11E";

std::string Utf8(const std::u16string &text) {
    std::string utf8;
    EXPECT_TRUE(unicode::Utf16ToUtf8(text.c_str(), utf8));
    return utf8;
}

fs::path PathOf(const std::string &utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Read(const std::string &utf8) { return ReadFileBytesUtf8(utf8); }
bool Exists(const std::string &utf8) { return FileExistsUtf8(utf8); }

std::vector<std::string> List(const std::string &utf8) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(PathOf(utf8), error)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const PW_WCHAR *Wide(const std::u16string &text) {
    return reinterpret_cast<const PW_WCHAR *>(text.c_str());
}

const TColumn kColumns[] = {{"Name", PW_COLUMN_CHAR, 12}, {"Depth", PW_COLUMN_FLOAT, 0}};

// Two records; returns Close's code.
int ExportTwo(TExport *handle, bool remove) {
    const TMapPoint points[] = {{23.5, 41.75}, {-0.125, 51.5}};
    const double numbers[] = {0, 12.5, 0, -3};
    const char *const texts[] = {"Kutaisi", nullptr, "Lodz", nullptr};
    std::int32_t written = 0;
    const int code = ExportToMapInfoWriteMany(handle, 2, points, nullptr, numbers, texts, &written);
    EXPECT_EQ(code, 0);
    return ExportToMapInfoClose(handle, 1, remove ? 1 : 0);
}

class WideNames : public ExportTest {
protected:
    std::u16string Wide16(const std::u16string &name) const {
        return std::u16string(folder_.begin(), folder_.end()) + char16_t(kSeparator) + name;
    }
    std::string Utf8Path(const std::u16string &name) const { return Utf8(Wide16(name)); }
};

TEST(Utf16, ToUtf8AndBack) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"a/b.c", "a/b.c"},
        {u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
        {u"\u0800\u4E2D\uFFFD", "\xE0\xA0\x80\xE4\xB8\xAD\xEF\xBF\xBD"},
        {u"\U00010000\U0001D11E\U0010FFFF", "\xF0\x90\x80\x80\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF"},
    };
    for (const auto &c : cases) {
        std::string utf8;
        ASSERT_TRUE(unicode::Utf16ToUtf8(c.utf16.c_str(), utf8)) << c.utf8;
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_EQ(unicode::Utf8ToUtf16(utf8), c.utf16) << c.utf8;
    }
    // Halves of a pair alone, at the end, reversed, or before a plain unit.
    const char16_t unpaired[][4] = {
        {0xD800, 0}, {0xDC00, 0}, {0xDC00, 0xD800, 0}, {0xD83D, u'a', 0}, {u'a', 0xDFFF, 0}};
    for (const auto &text : unpaired) {
        std::string utf8;
        EXPECT_FALSE(unicode::Utf16ToUtf8(text, utf8)) << std::hex << int{text[0]};
    }
}

// The converter of our own, with Tab_To_MifW on Windows: the table lies
// under the wide name in a folder made by the export, byte for byte the
// table an ASCII name gets through ordinal 10, and the pair goes when
// asked.
TEST_F(WideNames, CommitToATableUnderANameNoCodePageHolds) {
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
    Reload();
    TExportOptions options{};
    options.Size = sizeof options;
    options.Charset = "WindowsLatin1";

    TExport *handle = nullptr;
    ASSERT_EQ(ExportToMapInfoOpenEx(Path("ascii.txt").c_str(), kColumns, 2, &options, &handle), 0);
    ASSERT_EQ(ExportTwo(handle, false), 0);

    const std::u16string name = kFolder + char16_t(kSeparator) + kFile;
    ASSERT_EQ(ExportToMapInfoOpenExW(Wide(Wide16(name + u".txt")), kColumns, 2, &options, &handle),
              0)
        << ThreadErrorMessage();
    ASSERT_EQ(ExportTwo(handle, false), 0) << ThreadErrorMessage();

    const std::string file = Utf8(kFile);
    EXPECT_EQ(List(Utf8Path(kFolder)),
              (std::vector<std::string>{file + ".dat", file + ".id", file + ".map", file + ".mid",
                                        file + ".mif", file + ".tab"}));
    for (const char *extension : {".mif", ".mid", ".tab", ".dat", ".map", ".id"}) {
        const std::string bytes = Read(Utf8Path(name) + extension);
        EXPECT_FALSE(bytes.empty()) << extension;
        EXPECT_EQ(bytes, Read(Path("ascii") + extension)) << extension;
    }
#ifdef POINTWRIGHT_HAVE_GDAL_READER
    for (const char *extension : {".mif", ".tab"}) {
        const GdalLayer layer = ReadWithGdal(Utf8Path(name) + extension);
        ASSERT_TRUE(layer.opened) << extension << ": " << layer.error;
        ASSERT_EQ(layer.records.size(), 2u) << extension;
        EXPECT_EQ(layer.records[0].values, (std::vector<std::string>{"Kutaisi", "12.5"}));
        EXPECT_DOUBLE_EQ(layer.records[1].x, -0.125);
    }
#endif

    // Removing the interchange deletes the pair by its wide name.
    const std::u16string removed = kFolder + char16_t(kSeparator) + u"Ελλάδα";
    ASSERT_EQ(ExportToMapInfoOpenExW(Wide(Wide16(removed)), kColumns, 2, &options, &handle), 0);
    ASSERT_EQ(ExportTwo(handle, true), 0) << ThreadErrorMessage();
    EXPECT_TRUE(Exists(Utf8Path(removed) + ".tab"));
    EXPECT_FALSE(Exists(Utf8Path(removed) + ".mif"));
    EXPECT_FALSE(Exists(Utf8Path(removed) + ".mid"));
}

// A converter that has Tab_To_Mif alone: on Windows it gets the names in
// the ANSI code page, and a name with no form there (not even a best-fit
// one is taken) fails the commit with 2 and its reason, the pair kept; on
// Linux the UTF-8 names are its names and the commit goes through.
TEST_F(WideNames, AConverterWithoutTheWideEntry) {
    os_.converterFile = kRecordingConverter;
    Reload();
    for (const std::u16string &name : {kFolder, kFile, std::u16string(u"Łódź")}) {
        TExport *handle = nullptr;
        ASSERT_EQ(ExportToMapInfoOpenExW(Wide(Wide16(name)), kColumns, 2, nullptr, &handle), 0);
        const int code = ExportTwo(handle, true);
        const std::string path = Utf8Path(name);
#ifdef _WIN32
        EXPECT_EQ(code, 2) << path;
        EXPECT_EQ(ThreadErrorMessage(),
                  "File not found: the file name has a character the ANSI code page lacks, and "
                  "the converter takes no other names (it has no Tab_To_MifW)");
        EXPECT_TRUE(Exists(path + ".mif")) << path;
        EXPECT_TRUE(Exists(path + ".mid")) << path;
        EXPECT_FALSE(Exists(path + ".tab")) << path;
#else
        EXPECT_EQ(code, 0) << path;
        EXPECT_EQ(Read(path + ".tab.calls"), path + ".mif\n" + path + ".tab\n");
        EXPECT_FALSE(Exists(path + ".mif")) << path;
#endif
    }
    // A name that the ANSI code page holds reaches the converter in it:
    // its table and its record of the call lie under the wide name.
    TExport *handle = nullptr;
    ASSERT_EQ(ExportToMapInfoOpenExW(Wide(Wide16(u"caf\u00E9")), kColumns, 2, nullptr, &handle), 0);
    EXPECT_EQ(ExportTwo(handle, false), 0) << ThreadErrorMessage();
    EXPECT_TRUE(Exists(Utf8Path(u"caf\u00E9") + ".tab"));
    EXPECT_FALSE(Read(Utf8Path(u"caf\u00E9") + ".tab.calls").empty());
}

TEST_F(WideNames, NotUtf16IsRefusedAndTouchesNothing) {
    const char16_t lone[] = {u'a', 0xD800, u'.', u't', u'x', u't', 0};
    const char16_t low[] = {0xDC00, 0};
    const char16_t late[] = {u'a', 0xDBFF, 0};
    for (const char16_t *name : {lone, low, late}) {
        std::u16string path = Wide16(u"sub") + char16_t(kSeparator) + name;
        TExport *handle = reinterpret_cast<TExport *>(&handle);
        EXPECT_EQ(ExportToMapInfoOpenExW(Wide(path), kColumns, 2, nullptr, &handle), 87);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(ThreadErrorMessage(),
                  "Invalid parameter: FileName: a surrogate without its pair is not UTF-16");
    }
    // The options are checked as ordinal 10 checks them.
    TExportOptions options{};
    options.Size = sizeof options;
    options.SymbolShape = 30;
    TExport *handle = nullptr;
    EXPECT_EQ(ExportToMapInfoOpenExW(Wide(Wide16(kFile)), kColumns, 2, &options, &handle), 87);
    EXPECT_EQ(ThreadErrorMessage(), "Invalid parameter: SymbolShape: 30 is not from 31 to 67");
    EXPECT_EQ(ExportToMapInfoOpenExW(Wide(Wide16(kFile)), kColumns, 2, nullptr, nullptr), 87);
    EXPECT_EQ(List(folder_), std::vector<std::string>{});
}

}  // namespace
}  // namespace pointwright::testing
