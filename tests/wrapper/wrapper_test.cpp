// The C++ wrapper as a C++17 host uses it: typed exports written, committed,
// rolled back by scope, moved, and every failure arriving as an Error with
// the library's code and message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "pointwright.hpp"

namespace {

namespace fs = std::filesystem;
using pointwright::Column;
using pointwright::Error;
using pointwright::Export;

// A fresh folder under the test's working folder; relative, so that the
// same path serves the Windows build under Wine.
std::string Folder(const std::string &name) {
    const fs::path folder = fs::path("wrapper-output") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.generic_string();
}

std::string Read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

const std::vector<Column> kColumns = {Column::Char("name", 6), Column::Integer("depth"),
                                      Column::Float("yield"), Column::Date("drilled"),
                                      Column::Logical("dry")};

// Commits, keeping the pair for the test to read. The Windows build has no
// converter beside the library: there the commit fails with 126, which
// keeps the pair as well.
void Commit(Export &done) {
#ifdef POINTWRIGHT_HAVE_CONVERTER
    done.Commit();
#else
    try {
        done.Commit();
        ADD_FAILURE() << "committed without a converter";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), 126) << error.what();
    }
#endif
    EXPECT_FALSE(done.IsOpen());
}

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

TEST(Wrapper, WritesTypedRecordsOneByOneAndManyAtOnce) {
    const std::string folder = Folder("typed");
    Export wells(folder + "/wells", kColumns);
    // A second export open beside the first is independent of it.
    Export other(folder + "/other", {Column::Integer("n"), Column::Integer("N")});
    EXPECT_TRUE(wells.IsOpen());
    EXPECT_EQ(wells.ColumnCount(), 5u);
    EXPECT_EQ(other.ColumnName(1), "N_1");
    EXPECT_THROW(other.ColumnName(2), Error);

    wells.Write({116.5, 39.9}, 0x0000FF, {0, 120, 12.5, 20240131, 1}, {"North", "", "", "", ""});
    other.Write({1, 2}, 0, {7, 8});
    const std::vector<TMapPoint> points = {{117, 40}, {118, 41}};
    const std::vector<double> numbers = {0, -3,       0.25,     19991231, 0,
                                         0, kNoValue, kNoValue, kNoValue, kNoValue};
    const std::vector<const char *> texts = {"Say \"x\", y", nullptr, nullptr, nullptr, nullptr,
                                             nullptr,        nullptr, nullptr, nullptr, nullptr};
    wells.WriteMany(points, {0x00FF00, 0xFF0000}, numbers, texts);
    other.Rollback();
    EXPECT_FALSE(other.IsOpen());
    EXPECT_FALSE(fs::exists(folder + "/other.mif"));

    Commit(wells);
    // The text is cut to the width of 6 bytes, quotes doubled; NaN is
    // no value in the integer, date and logical columns and NAN in the
    // float column.
    EXPECT_EQ(Read(folder + "/wells.mid"),
              "\"North\",120,12.5,20240131,T\r\n"
              "\"Say \"\"x\",-3,0.25,19991231,F\r\n"
              "\"\",,NAN,,\r\n");
    const std::string mif = Read(folder + "/wells.mif");
    for (const char *declaration :
         {"name Char(6)", "depth Integer", "yield Float", "drilled Date", "dry Logical"}) {
        EXPECT_NE(mif.find(declaration), std::string::npos) << declaration << "\n" << mif;
    }
#ifdef POINTWRIGHT_HAVE_CONVERTER
    EXPECT_TRUE(fs::exists(folder + "/wells.tab"));
#endif
}

TEST(Wrapper, RollsBackWhatGoesOutOfScopeAndMovesOwnership) {
    const std::string folder = Folder("scope");
    {
        Export dropped(folder + "/dropped", {Column::Integer("n")});
        dropped.Write({1, 2}, 0, {1});
        EXPECT_TRUE(fs::exists(folder + "/dropped.mif"));
    }
    EXPECT_FALSE(fs::exists(folder + "/dropped.mif"));
    EXPECT_FALSE(fs::exists(folder + "/dropped.mid"));

    Export first(folder + "/moved", {Column::Integer("n")});
    Export second = std::move(first);
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(second.IsOpen());
    second.Write({1, 2}, 0, {5});
    // Assigning over an open export rolls that one back.
    Export third(folder + "/replaced", {Column::Integer("n")});
    third = std::move(second);
    EXPECT_FALSE(fs::exists(folder + "/replaced.mif"));
    third.Rollback();
    EXPECT_FALSE(fs::exists(folder + "/moved.mif"));

    try {
        third.Commit();
        FAIL() << "an ended export committed";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), 87);
    }
}

// A failure carries the call, the code and the calling thread's message;
// a refused record leaves the export open and writes nothing of itself.
TEST(Wrapper, ReportsFailuresAsErrors) {
    const std::string folder = Folder("errors");
    struct OpenCase {
        const char *what;
        std::string path;
        std::vector<Column> columns;
        int code;
    } openCases[] = {
        {"char width 0", folder + "/a", {Column::Char("c", 0)}, 87},
        {"char width 255", folder + "/a", {Column::Char("c", 255)}, 87},
        {"unknown kind", folder + "/a", {{"c", static_cast<TColumnKind>(2), 0}}, 87},
        {"a file where a folder must be", folder + "/blocker/a", {Column::Integer("n")}, 3},
    };
    std::ofstream(folder + "/blocker") << "x";
    for (const OpenCase &c : openCases) {
        SCOPED_TRACE(c.what);
        try {
            Export refused(c.path, c.columns);
            ADD_FAILURE() << "opened";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.call(), "ExportToMapInfoOpen");
            EXPECT_FALSE(error.message().empty());
            EXPECT_EQ(
                std::string(error.what())
                    .rfind("ExportToMapInfoOpen failed with " + std::to_string(c.code) + ": ", 0),
                0u)
                << error.what();
        }
    }
    EXPECT_FALSE(fs::exists(folder + "/a.mif"));

    Export typed(folder + "/typed", {Column::Integer("n"), Column::Char("c", 3)});
    struct WriteCase {
        const char *what;
        std::vector<double> numbers;
        std::vector<const char *> texts;
    } writeCases[] = {
        {"not a whole number", {1.5, 0}, {nullptr, "a"}},
        {"beyond 32 bits", {2147483648.0, 0}, {nullptr, "a"}},
        {"too few numbers", {1}, {nullptr, "a"}},
        {"no texts for a char column", {1, 0}, {}},
    };
    for (const WriteCase &c : writeCases) {
        SCOPED_TRACE(c.what);
        try {
            typed.Write({1, 2}, 0, c.numbers, c.texts);
            ADD_FAILURE() << "written";
        } catch (const Error &error) {
            EXPECT_EQ(error.code(), 87);
            EXPECT_EQ(error.call(), "ExportToMapInfoWrite");
        }
    }
    typed.Write({1, 2}, 0, {2147483647, 0}, {nullptr, "abc"});

    const std::vector<TMapPoint> points = {{1, 1}, {2, 2}, {3, 3}};
    try {
        typed.WriteMany(points, {}, {1, 0, 2.5, 0, 3, 0},
                        {nullptr, "x", nullptr, "y", nullptr, "z"});
        ADD_FAILURE() << "written";
    } catch (const pointwright::WriteManyError &error) {
        EXPECT_EQ(error.code(), 87);
        EXPECT_EQ(error.written(), 1u);
    }
    EXPECT_TRUE(typed.IsOpen());
    Commit(typed);
    EXPECT_EQ(Read(folder + "/typed.mid"), "2147483647,\"abc\"\r\n1,\"x\"\r\n");
}

// The options start as the library's defaults, so that an Export with them
// writes what one without them writes; C++20 hosts name the members they
// set (ExportOptions{.charset = "WindowsLatin1"}), which needs an aggregate.
static_assert(std::is_aggregate_v<pointwright::ExportOptions>);

TEST(Wrapper, OptionsChooseCharsetClauseAndSymbol) {
    const std::string folder = Folder("options");
    const std::vector<Column> columns = {Column::Char("name", 4), Column::Integer("n")};
    {
        Export plain(folder + "/plain", columns);
        Export defaults(folder + "/defaults", columns, pointwright::ExportOptions());
        for (Export *e : {&plain, &defaults})
            e->Write({116.5, 39.9}, 0xFF, {0, 1}, {"\xC6\xB7\xCE\xBB", nullptr});
        Commit(plain);
        Commit(defaults);
    }
    EXPECT_EQ(Read(folder + "/defaults.mif"), Read(folder + "/plain.mif"));
    EXPECT_EQ(Read(folder + "/defaults.mid"), Read(folder + "/plain.mid"));

    pointwright::ExportOptions grid;
    grid.charset = "WindowsLatin1";
    grid.coordsys = "NonEarth Units \"m\" Bounds (0, 0) (1000, 500)";
    grid.symbolShape = 33;
    grid.symbolSize = 14;
    Export site(folder + "/site", columns, grid);
    // A single-byte charset: four bytes are four characters.
    site.Write({10, 20}, 0, {0, 1}, {"\xC4\xD6\xDC\xDF\xE4", nullptr});
    try {
        site.WriteMany({{1, 1}, {1001, 1}}, {}, {0, 2, 0, 3}, {"a", nullptr, "b", nullptr});
        ADD_FAILURE() << "wrote a point outside the Bounds";
    } catch (const pointwright::WriteManyError &error) {
        EXPECT_EQ(error.code(), 87);
        EXPECT_EQ(error.written(), 1u);
        EXPECT_EQ(error.message(), "Invalid parameter: Point: (1001, 1) is outside the Bounds");
    }
    Commit(site);
    const std::string mif = Read(folder + "/site.mif");
    for (const char *line : {"Charset \"WindowsLatin1\"\r\n",
                             "CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 500)\r\n",
                             "Point 10 20 \r\n  Symbol (33, 0, 14)\r\n"}) {
        EXPECT_NE(mif.find(line), std::string::npos) << line << "\n" << mif;
    }
    EXPECT_EQ(Read(folder + "/site.mid"), "\"\xC4\xD6\xDC\xDF\",1\r\n\"a\",2\r\n");

    pointwright::ExportOptions tooLarge;
    tooLarge.symbolSize = 60;
    try {
        Export refused(folder + "/refused", columns, tooLarge);
        ADD_FAILURE() << "opened";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), 87);
        EXPECT_EQ(error.call(), "ExportToMapInfoOpenEx");
        EXPECT_EQ(error.message(), "Invalid parameter: SymbolSize: 60 is not from 1 to 48");
    }
    EXPECT_FALSE(fs::exists(folder + "/refused.mif"));
}

#ifdef POINTWRIGHT_HAVE_CONVERTER
// A layer the converter cannot make a table of reaches the host with the
// converter's reason, and the pair stays for the host to keep.
TEST(Wrapper, ReportsWhyTheConverterMadeNoTable) {
    const std::string folder = Folder("no-table");
    Export colours(folder + "/colours", {Column::Integer("n")});
    for (std::uint32_t i = 0; i < 256; ++i) colours.Write({116.5, 39.9}, i, {double(i)});
    try {
        colours.Commit(true);
        FAIL() << "committed 256 colours";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.message(), "File not found: 256 distinct symbols, a table holds at most 255");
    }
    EXPECT_FALSE(fs::exists(folder + "/colours.tab"));
    EXPECT_TRUE(fs::exists(folder + "/colours.mif"));
    EXPECT_TRUE(fs::exists(folder + "/colours.mid"));
}
#endif

#ifndef POINTWRIGHT_HAVE_CONVERTER
// Without a converter beside the library the commit fails, the pair is
// kept and the export is ended all the same.
TEST(Wrapper, ReportsAMissingConverterAtCommit) {
    const std::string folder = Folder("converter");
    Export kept(folder + "/kept", {Column::Integer("n")});
    kept.Write({1, 2}, 0, {1});
    try {
        kept.Commit(true);
        FAIL() << "committed";
    } catch (const Error &error) {
        EXPECT_EQ(error.code(), 126);
        EXPECT_EQ(error.call(), "ExportToMapInfoClose");
        EXPECT_NE(error.message().find("tabtomif"), std::string::npos) << error.message();
    }
    EXPECT_FALSE(kept.IsOpen());
    EXPECT_TRUE(fs::exists(folder + "/kept.mif"));
    EXPECT_EQ(Read(folder + "/kept.mid"), "1\r\n");
}
#endif

}  // namespace
