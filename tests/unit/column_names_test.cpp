// Column names through the handle interface: names equal after cleaning,
// after the cut to 31 bytes or but for their case get the table's numbered
// names in the pair as well, so that the pair and the committed table
// declare the same names, each unique; ExportToMapInfoColumnName gives
// them. The classic Begin declares its names as it always has.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/export_fixture.h"
#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include "tests/support/gdal_reader.h"
#endif

namespace pointwright::testing {
namespace {

using ColumnNames = ExportTest;

std::string Repeat(std::string_view text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

// The first word of each line that follows the line starting with header
// ("Columns" in a .mif, "Fields" in a .tab), as many as it counts.
std::vector<std::string> DeclaredNames(const std::string &text, std::string_view header) {
    std::vector<std::string> names;
    std::size_t at = 0;
    std::size_t count = 0;
    bool inside = false;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) continue;
        line.remove_prefix(start);
        if (!inside) {
            if (line.substr(0, header.size() + 1) == std::string(header) + " ") {
                count = std::stoul(std::string(line.substr(header.size() + 1)));
                inside = count > 0;
            }
            continue;
        }
        names.emplace_back(line.substr(0, line.find(' ')));
        if (names.size() == count) break;
    }
    return names;
}

std::vector<std::string> ColumnNamesOf(TExport *handle, std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32] = "";
        EXPECT_EQ(
            ExportToMapInfoColumnName(handle, static_cast<std::int32_t>(i), name, sizeof name), 0)
            << ThreadErrorMessage();
        names.emplace_back(name);
    }
    return names;
}

// 品 (two bytes of code page 936).
const std::string kPin = "\xC6\xB7";

struct NamesCase {
    const char *what;
    std::vector<std::string> given;
    std::vector<std::string> declared;
};

const NamesCase kCases[] = {
    {"names equal but for their case", {"Name", "name", "NAME"}, {"Name", "name_1", "NAME_2"}},
    {"names equal after cleaning",
     {"Depth (m)", "Depth m", "DEPTH_M"},
     {"Depth_m", "Depth_m_1", "DEPTH_M_2"}},
    {"a number never takes a name another column has",
     {"name", "NAME", "name_1"},
     {"name", "NAME_2", "name_1"}},
    {"names equal after the cut to 31 bytes",
     {Repeat("A", 40), Repeat("a", 35) + "B", Repeat("A", 31)},
     {Repeat("A", 31), Repeat("a", 29) + "_1", Repeat("A", 29) + "_2"}},
    {"a 936 name is cut between its characters, also for its number",
     {Repeat(kPin, 16), Repeat(kPin, 17)},
     {Repeat(kPin, 15), Repeat(kPin, 14) + "_1"}},
    {"a byte the table's header cannot hold", {"a;b", "a_b"}, {"a_b", "a_b_1"}},
    {"distinct names stay as they are", {"x", "y", "COL3"}, {"x", "y", "COL3"}},
};

enum class Entry { kOpen, kOpenEx, kOpenExW };

// Every entry point of the handle interface, to a committed table made by
// the converter of our own.
TEST_F(ColumnNames, PairAndTableDeclareTheSameUniqueNames) {
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
    Reload();
    TExportOptions options{};
    options.Size = sizeof options;
    options.Charset = "WindowsSimpChinese";
    int file = 0;
    for (const NamesCase &c : kCases) {
        for (const Entry entry : {Entry::kOpen, Entry::kOpenEx, Entry::kOpenExW}) {
            // The host's code page cleans the names of Open: its lead
            // bytes are known in both builds for ASCII names alone.
            const bool ascii = c.given[0].find(kPin) == std::string::npos;
            if (entry == Entry::kOpen && !ascii) continue;
            SCOPED_TRACE(std::string(c.what) + ", entry " + std::to_string(int(entry)));
            std::vector<TColumn> columns;
            for (const std::string &name : c.given)
                columns.push_back({name.c_str(), PW_COLUMN_CHAR, 8});
            const auto count = static_cast<std::int32_t>(columns.size());
            const std::string target = Path("names" + std::to_string(file++));
            TExport *handle = nullptr;
            std::int32_t opened = 0;
            if (entry == Entry::kOpen) {
                opened = ExportToMapInfoOpen(target.c_str(), columns.data(), count, &handle);
            } else if (entry == Entry::kOpenEx) {
                opened =
                    ExportToMapInfoOpenEx(target.c_str(), columns.data(), count, &options, &handle);
            } else {
                // The folder's name is ASCII: one unit per byte.
                const std::u16string wide(target.begin(), target.end());
                opened = ExportToMapInfoOpenExW(reinterpret_cast<const PW_WCHAR *>(wide.c_str()),
                                                columns.data(), count, &options, &handle);
            }
            ASSERT_EQ(opened, 0) << ThreadErrorMessage();
            EXPECT_EQ(ColumnNamesOf(handle, c.given.size()), c.declared);
            const TMapPoint point = {116.5, 39.9};
            const std::vector<const char *> texts(c.given.size(), "v");
            ASSERT_EQ(ExportToMapInfoWrite(handle, &point, 0, nullptr, texts.data()), 0);
            ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0) << ThreadErrorMessage();

            EXPECT_EQ(DeclaredNames(ReadFileBytes(target + ".mif"), "Columns"), c.declared);
            EXPECT_EQ(DeclaredNames(ReadFileBytes(target + ".tab"), "Fields"), c.declared);
#ifdef POINTWRIGHT_HAVE_GDAL_READER
            // GDAL's own names, with no renaming of its own: every name is
            // unique as GDAL compares them.
            if (ascii) {
                for (const char *extension : {".mif", ".tab"}) {
                    const GdalLayer layer = ReadWithGdal(target + extension, GdalText::kUtf8);
                    ASSERT_TRUE(layer.opened) << extension << ": " << layer.error;
                    std::vector<std::string> names;
                    for (const GdalField &field : layer.fields) names.push_back(field.name);
                    EXPECT_EQ(names, c.declared) << extension;
                }
            }
#endif
        }
    }
}

// The classic export's names are a fixed contract: the pair declares them
// cleaned and nothing more, equal names and all; the table numbers them.
TEST_F(ColumnNames, ClassicBeginDeclaresItsNamesAsEver) {
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
    Reload();
    const std::string long40 = Repeat("A", 40);
    ASSERT_EQ(Begin(Path("classic.txt"), {"Name", "name", "Depth (m)", "Depth m", long40}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {1, 2, 3, 4, 5}), 0);
    ASSERT_EQ(ExportToMapInfoEnd(1, 0), 0);
    EXPECT_EQ(DeclaredNames(ReadFileBytes(Path("classic.mif")), "Columns"),
              (std::vector<std::string>{"Name", "name", "Depth_m", "Depth_m", long40}));
    EXPECT_EQ(
        DeclaredNames(ReadFileBytes(Path("classic.tab")), "Fields"),
        (std::vector<std::string>{"Name", "name_1", "Depth_m", "Depth_m_1", Repeat("A", 31)}));
}

TEST_F(ColumnNames, ColumnNameRefusesWhatItCannotAnswer) {
    const TColumn columns[] = {{"Depth", PW_COLUMN_FLOAT, 0}, {"depth", PW_COLUMN_FLOAT, 0}};
    TExport *handle = nullptr;
    TExport *none = nullptr;
    ASSERT_EQ(ExportToMapInfoOpen(Path("refused").c_str(), columns, 2, &handle), 0);
    ASSERT_EQ(ExportToMapInfoOpen(Path("none").c_str(), columns, 0, &none), 0);
    char name[8] = "kept";
    const struct {
        TExport *handle;
        std::int32_t column;
        char *buffer;
        std::int32_t size;
        const char *message;
    } cases[] = {
        {nullptr, 0, name, sizeof name, "Invalid parameter"},
        {handle, -1, name, sizeof name, "Invalid parameter: Column: -1 is not from 0 to 1"},
        {handle, 2, name, sizeof name, "Invalid parameter: Column: 2 is not from 0 to 1"},
        {none, 0, name, sizeof name, "Invalid parameter: Column: 0: the export has no columns"},
        // "depth_1" and its NUL: 8 bytes.
        {handle, 1, name, 7, "Invalid parameter: Buffer: the name needs 8 bytes with its NUL"},
        {handle, 1, nullptr, 8, "Invalid parameter: Buffer: the name needs 8 bytes with its NUL"},
        {handle, 1, name, -1, "Invalid parameter: Buffer: the name needs 8 bytes with its NUL"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ExportToMapInfoColumnName(c.handle, c.column, c.buffer, c.size), 87);
        EXPECT_EQ(ThreadErrorMessage(), c.message);
        EXPECT_STREQ(name, "kept");
    }
    EXPECT_EQ(ExportToMapInfoColumnName(handle, 1, name, 8), 0);
    EXPECT_STREQ(name, "depth_1");
    EXPECT_EQ(ThreadErrorMessage(), "");
    EXPECT_EQ(ExportToMapInfoClose(handle, 0, 0), 0);
    EXPECT_EQ(ExportToMapInfoClose(none, 0, 0), 0);
}

}  // namespace
}  // namespace pointwright::testing
