/*
 * Checks the helper that reads a MapInfo table or interchange file through GDAL into a plain layer
 * struct. Each test writes its files into a fresh scratch folder, reads one path and compares what
 * comes back. Opening and reading can fail separately: a file that is rejected gives opened false
 * and an error text, while a broken record leaves opened true beside the error and the records
 * read so far.
 */
#include "tests/support/gdal_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/tabtomif/pair_files.h"

namespace pointwright::tabtomif::test {
namespace {

using pointwright::testing::GdalLayer;
using pointwright::testing::ReadWithGdal;

TEST(GdalReader, GivesTheBytesAndSymbolsThePairHolds) {
    ScratchFolder folder;
    Pair pair;
    const std::string longName(40, 'L');
    pair.columns = {{"\xC6\xB7\xCE\xBB", 40}, {"Depth"}, {longName}};
    // The three colour bytes differ, so a reader that swaps red and blue is caught.
    pair.points = {{"116.5", "39.9", 0x12AB34, {"\xC6\xB7", "12.5", "3"}},
                   {"NAN", "2", 0xFF0000, {"NAN", "INF", "-INF"}}};
    WritePair(folder / "layer.mif", pair);

    const GdalLayer layer = ReadWithGdal(folder / "layer.mif");

    ASSERT_TRUE(layer.opened) << layer.error;
    EXPECT_EQ(layer.error, "");
    EXPECT_EQ(layer.charset, "WindowsSimpChinese");
    // A wrong count ends the test here, because the lines below index the vector.
    ASSERT_EQ(layer.fields.size(), 3u);
    EXPECT_EQ(layer.fields[0].name, "\xC6\xB7\xCE\xBB");
    EXPECT_EQ(layer.fields[0].width, 40);
    EXPECT_EQ(layer.fields[2].name, longName);  // GDAL itself cuts it to 31 bytes
    ASSERT_EQ(layer.records.size(), 2u);
    const auto &first = layer.records[0];
    EXPECT_TRUE(first.hasPoint);
    EXPECT_EQ(first.x, 116.5);
    EXPECT_EQ(first.y, 39.9);
    EXPECT_EQ(first.symbolColor, 0x12AB34u);
    // Shape 39 and size 8 are constants that WritePair puts into every Symbol clause; only the
    // colour comes from the pair.
    EXPECT_EQ(first.symbolShape, 39);
    EXPECT_EQ(first.symbolSize, 8);
    EXPECT_NE(first.style.find("SYMBOL("), std::string::npos) << first.style;
    // Without the blank of each ", " separator, which GDAL keeps.
    EXPECT_EQ(first.values, (std::vector<std::string>{"\xC6\xB7", "12.5", "3"}));
    const auto &nan = layer.records[1];
    EXPECT_TRUE(nan.hasPoint);
    // NaN is unequal even to itself, so EXPECT_EQ cannot be used here.
    EXPECT_TRUE(std::isnan(nan.x));
    EXPECT_EQ(nan.y, 2);
}

struct RejectedCase {
    const char *what;
    const char *file;
    std::function<void(const ScratchFolder &)> write;
};

TEST(GdalReader, ReportsFilesGdalRejects) {
    const RejectedCase cases[] = {
        {"missing file", "none.tab", [](auto &) {}},
        {"not an interchange file", "bad.mif",
         [](auto &f) { WriteFileBytes(f / "bad.mif", "not an interchange file\r\n"); }},
        {"not a table", "bad.tab",
         [](auto &f) { WriteFileBytes(f / "bad.tab", "\x01\x02 not a table"); }},
    };
    for (const RejectedCase &c : cases) {
        ScratchFolder folder;
        c.write(folder);
        const GdalLayer layer = ReadWithGdal(folder / c.file);
        EXPECT_FALSE(layer.opened) << c.what;
        EXPECT_NE(layer.error, "") << c.what;
    }
}

TEST(GdalReader, ReportsAReadingErrorWithTheRecordsBeforeIt) {
    ScratchFolder folder;
    Pair pair;
    pair.columns = {{"Depth"}};
    pair.points = {{"1", "2", 0, {"1"}}, {"3", "4", 0, {"2"}}};
    WritePair(folder / "layer.mif", pair);
    // Replaces the .mid from WritePair with a single row, so the second point has no values to go
    // with it.
    WriteFileBytes(folder / "layer.mid", "1\r\n");

    const GdalLayer layer = ReadWithGdal(folder / "layer.mif");

    EXPECT_TRUE(layer.opened);
    EXPECT_NE(layer.error, "");
    EXPECT_EQ(layer.records.size(), 1u);
}

}  // namespace
}  // namespace pointwright::tabtomif::test
