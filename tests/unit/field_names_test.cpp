#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "export/ExportLogDataToMapInfo.h"
#include "tests/support/fault_platform.h"

namespace pointwright::exporting {
namespace {

class RowAssembly : public ::testing::Test {
protected:
    void SetUp() override {
        os_.leadByte = &platform::IsCp936LeadByte;
        InitializeExportLogDataToMapInfo(os_);
    }
    void TearDown() override { FinalizeExportLogDataToMapInfo(false); }

    testing::FaultPlatform os_;
};

struct NameCase {
    const char *name;
    int column;
    const char *clean;
};

const NameCase kNameCases[] = {
    {"Depth", 1, "Depth"},
    {"Depth (m)", 1, "Depth_m"},
    {"A-B", 1, "AB"},
    {"((x))", 1, "x"},
    {"C:\\Temp", 1, "CTemp"},
    {"a/b*c?d\"e<f>g|h", 1, "abcdefgh"},
    {"()-", 5, "COL5"},
    {"", 2, "COL2"},
    {"two words", 1, "two_words"},
    {"x,y", 1, "x_y"},
    {"tab\there", 1, "tab_here"},
    {"line\r\nbreak", 1, "line__break"},
    {"del\x7F", 1, "del_"},
    {"\x01\x1F", 1, "__"},
    // 品位: trail bytes below 0xC0 stay.
    {"\xC6\xB7\xCE\xBB", 1, "\xC6\xB7\xCE\xBB"},
    // Trail bytes that equal "\" and "|" belong to their characters.
    {"\x81\x5C\x81\x7C", 1, "\x81\x5C\x81\x7C"},
    {"(\xB2\xE2)", 1, "\xB2\xE2"},
    // A lead byte before a byte no trail byte can be, or at the very end,
    // is no character: kept, it would join a blank, "(" or "," to the name
    // (GDAL then cannot read the declaration) or take the blank before the
    // type.
    {"A\x81(B", 1, "A_B"},
    {"A\x81 B\x81,C\x81-", 1, "A__B__C_"},
    {"\x81\t\x81\x7F\x81\x30", 1, "_____0"},
    {"a\x81", 1, "a_"},
};

TEST_F(RowAssembly, CleanFieldName) {
    for (const NameCase &c : kNameCases) {
        EXPECT_EQ(CleanFieldName(c.name, c.column), c.clean) << c.name;
    }
}

TEST(ColourConversion, SwapRedBlue) {
    const struct {
        std::uint32_t host;
        std::int32_t interchange;
    } cases[] = {
        {0x000000FF, 16711680},
        {0x0000FF00, 65280},
        {0x00FF0000, 255},
        {0xFF000005, 327680},
        {0x00123456, 0x563412},
        {0xFFFFFFFF, 0xFFFFFF},
        {0, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(SwapRedBlue(c.host), c.interchange) << c.host;
}

TEST_F(RowAssembly, FormatValueRow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double denorm = std::numeric_limits<double>::denorm_min();
    const struct {
        std::vector<double> values;
        std::int32_t count;
        const char *row;
    } cases[] = {
        {{1.5, 20, 0.25}, 3, "1.5, 20, 0.25"},
        {{12.5, 3}, 2, "12.5, 3"},
        {{7}, 1, "7"},
        {{7, 8}, 0, "7"},
        {{7, 8}, -3, "7"},
        {{nan, inf, -inf, -0.0}, 4, "NAN, INF, -INF, 0"},
        {{1.0 / 3, 1e-5}, 2, "0.333333333333333, 1E-5"},
        // The longest text of every value fills the room for the row.
        {{-denorm, -denorm, -denorm},
         3,
         "-4.94065645841247E-324, -4.94065645841247E-324, -4.94065645841247E-324"},
    };
    for (const auto &c : cases) {
        std::string row(MaxValueRow(c.count), '#');
        row.resize(FormatValueRow(c.values.data(), c.count, row.data()));
        EXPECT_EQ(row, c.row);
    }
}

// The row is written into the room MaxTypedRow gives it and no further:
// the longest value of every kind fills it exactly.
TEST_F(RowAssembly, TypedRowFillsItsRoom) {
    const double denorm = std::numeric_limits<double>::denorm_min();
    const std::vector<ColumnFormat> columns = {
        {TFieldKind::Char, 5}, {TFieldKind::Integer, 0}, {TFieldKind::Float, 0},
        {TFieldKind::Date, 0}, {TFieldKind::Logical, 0}, {TFieldKind::Char, 1},
    };
    const double numbers[] = {0, -2147483648.0, -denorm, 99991231, 1, 0};
    const char *const texts[] = {"\"\"\"\"\"\"\"", nullptr, nullptr, nullptr, nullptr, "\"x"};
    std::vector<char> row(MaxTypedRow(columns));
    row.resize(FormatTypedRow(columns, numbers, texts, row.data()));
    EXPECT_EQ(std::string(row.begin(), row.end()),
              "\"\"\"\"\"\"\"\"\"\"\"\",-2147483648,-4.94065645841247E-324,99991231,T,\"\"\"\"");
    EXPECT_EQ(row.size(), MaxTypedRow(columns));
    EXPECT_EQ(MaxTypedRow({}), 0u);
}

TEST(ColumnWidths, FitNameAndAnyNumber) {
    EXPECT_EQ(ColumnWidth(0), 23);
    EXPECT_EQ(ColumnWidth(5), 23);
    EXPECT_EQ(ColumnWidth(23), 23);
    EXPECT_EQ(ColumnWidth(40), 40);
    EXPECT_EQ(ColumnWidth(254), 254);
    EXPECT_EQ(ColumnWidth(1000), 254);
}

}  // namespace
}  // namespace pointwright::exporting
