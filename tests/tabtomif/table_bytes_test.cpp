// The converter in both builds: a worked example held byte for byte, the
// pairs it refuses and why, and its two entry points loaded by name from
// the built library, as the core library loads them.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "platform/threads.h"
#include "tabtomif/convert.h"
#include "tests/tabtomif/pair_files.h"
#ifndef _WIN32
#include "tests/support/gdal_reader.h"
#endif

namespace pointwright::tabtomif::test {
namespace {

std::string FromHex(const std::string &hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Every kind of column, two symbols and a point without one (which gets
// the default symbol 35, black, 12 points), quoted text with doubled
// quotes, empty values, and a text cut at its width before a double-byte
// character that would cross it.
const std::string kWorkedMif =
    "Version 300\r\nCharset \"WindowsSimpChinese\"\r\nDelimiter \",\"\r\n"
    "CoordSys Earth Projection 1, 0\r\nColumns 7\r\n  Name Char(10)\r\n  N Integer\r\n"
    "  S SmallInt\r\n  F Float\r\n  D Decimal(8,2)\r\n  Dt Date\r\n  L Logical\r\nData\r\n"
    "Point 116.5 39.9\r\n    Symbol (35,255,12)\r\nPoint 117.25 40.5\r\nPoint -1 -2\r\n"
    "  Symbol (40,16711680,9)\r\n";
const std::string kWorkedMid =
    "\"ab \"\"c\"\"\",12,3,1.5,12.345,20200115,T\r\n\"x\",,,,,,F\r\n"
    "\"ABCDEFGHI\xC6\xB7\",-5,-7,-0.25,-1,19991231,\r\n";

TEST(TableBytes, WorkedExample) {
    ScratchFolder folder;
    WriteFileBytes(folder / "w.mif", kWorkedMif);
    WriteFileBytes(folder / "w.mid", kWorkedMid);
    const Failure failure = ConvertFiles(folder / "w.mif", folder / "w.tab");
    ASSERT_EQ(failure.code, 0) << failure.reason;

    // Version 450 for the date column; the pair's charset; SmallInt and
    // Logical kept as such.
    EXPECT_EQ(ReadFileBytes(folder / "w.tab"),
              "!table\n!version 450\n!charset WindowsSimpChinese\n\nDefinition Table\n"
              "  Type NATIVE Charset \"WindowsSimpChinese\"\n  Fields 7\n"
              "    Name Char (10) ;\n    N Integer ;\n    S SmallInt ;\n    F Float ;\n"
              "    D Decimal (8,2) ;\n    Dt Date ;\n    L Logical ;\n");

    // .dat: the 32-byte header (3 records of 38 bytes, header 257 bytes),
    // one descriptor per column (name, type C/N/L, length, decimals), 0x0D;
    // then the records, flag byte 0x20 first, and 0x1A at the end.
    std::string descriptors;
    const struct {
        const char *name;
        char type;
        int length, decimals;
    } fields[] = {{"Name", 'C', 10, 0}, {"N", 'C', 4, 0},  {"S", 'C', 2, 0}, {"F", 'C', 8, 0},
                  {"D", 'N', 8, 2},     {"Dt", 'C', 4, 0}, {"L", 'L', 1, 0}};
    for (const auto &field : fields) {
        std::string descriptor(32, '\0');
        descriptor.replace(0, std::string(field.name).size(), field.name);
        descriptor[11] = field.type;
        descriptor[16] = static_cast<char>(field.length);
        descriptor[17] = static_cast<char>(field.decimals);
        descriptors += descriptor;
    }
    const std::string datHeader =
        FromHex("03630909030000000101260000000000") + std::string(16, '\0') + descriptors + "\x0D";
    const std::string records = FromHex(
        // ' ', "ab \"c\"" padded with NULs, 12, 3, 1.5, "   12.35" (the
        // nearest of 12.345's double), 2020-01-15, true
        "20616220226322000000000c0000000300000000000000f83f20202031322e3335e407010f01"
        // ' ', "x", 0, 0, 0, "    0.00", no date, false
        "2078000000000000000000000000000000000000000000000020202020302e30300000000000"
        // ' ', "ABCDEFGHI" (品 would cross byte 10), -5, -7, -0.25, "   -1.00",
        // 1999-12-31, false
        "2041424344454647484900fbfffffff9ff000000000000d0bf2020202d312e3030cf070c1f00"
        "1a");
    EXPECT_EQ(ReadFileBytes(folder / "w.dat"), datHeader + records);

    // .id: record k's object in the .map, in record order, while the
    // objects lie in curve order (record 3, then 1, then 2).
    EXPECT_EQ(ReadFileBytes(folder / "w.id"), FromHex("220400003004000014040000"));

    const std::string map = ReadFileBytes(folder / "w.map");
    ASSERT_EQ(map.size(), 5u * 512);
    // The object length table, as every .map starts.
    EXPECT_EQ(map.substr(0, 73),
              FromHex("000a0e150e161ba2a6ab1a2a2fa5a9b5a7b5d90f1723131f2b0f17234f57639ca4a9a0"
                      "a8ada4a8ad161a390d1137a5a9b5a4a8adb2b6dcbdbdf42b2f55c8ccd8c7cbd0d3d7fdc2"
                      "c2f9"));
    EXPECT_EQ(map.substr(73, 0x100 - 73), std::string(0x100 - 73, '\0'));
    // From 0x100: magic, version 500, block size 512, 1.0; the points'
    // box on the grid; root index block 0x600; tool block 0x800; 3 points;
    // units 7, depth 2 (one index level), precision 3, quadrant 1, 72;
    // 3 symbols, 1 tool block; datum 0, projection 1, ellipsoid 29, degrees
    // (13); the scales and displacements of the grid fitted to the extent.
    EXPECT_EQ(map.substr(0x100, 0xA0),
              FromHex("b2578702f4010002000000000000f03fd03d65c4d03d65c430c29a3b30c29a3b00000000"
                      "000000000000000000000000000600000000000000080000030000000000000000000000"
                      "000000000000000000000000000000000000000000000702030100480000030001000000"
                      "00011d0d24e7985638217041fcad4b4b79708641d8bb4b55574ccdc1530d97ee51ffcac1"
                      "00000000000000000000000000000000"));
    EXPECT_EQ(map.substr(0x1A0, 1024 - 0x1A0), std::string(1024 - 0x1A0, '\0'));
    // One object block: type 2, 42 bytes of objects, centre (0, 0), no
    // coordinate blocks; symbol points of 14 bytes (type 2, id, x, y,
    // symbol number).
    EXPECT_EQ(map.substr(1024, 512),
              FromHex("02002a00000000000000000000000000000000000203000000d03d65c4d03d65c403"
                      "02010000008c33d93a4aeceb3901020200000030c29a3b30c29a3b02") +
                  std::string(512 - 62, '\0'));
    // One index block: type 1, one entry: the block's box and offset.
    EXPECT_EQ(map.substr(1536, 512), FromHex("01000100d03d65c4d03d65c430c29a3b30c29a3b00040000") +
                                         std::string(512 - 24, '\0'));
    // One tool block: type 5, 39 bytes, no next block; three symbol
    // definitions (type 4, points using it, shape, size, style, R, G, B).
    EXPECT_EQ(map.substr(2048, 512),
              FromHex("0500270000000000040100000023000c00000000ff040100000023000c0000000000"
                      "04010000002800090000ff0000") +
                  std::string(512 - 47, '\0'));
}

// The table a pair makes: the same files as the pair with sameAs for its
// .mid, read by GDAL with these fields and values.
struct MadeTable {
    std::string sameAs;
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> values;
};

// A pair and what becomes of it: refused with its code and reason, or (code
// 0) its table.
struct PairCase {
    const char *what;
    std::string mif, mid;
    int code;
    std::string reason;
    MadeTable table{};
};

const std::string kHead =
    "Version 300\r\nCharset \"Neutral\"\r\nDelimiter \",\"\r\nCoordSys Earth Projection 1, 0\r\n";

std::string OneColumn(const std::string &declaration) {
    return kHead + "Columns 1\r\n  " + declaration + "\r\nData\r\nPoint 1 2\r\n";
}

// The .mif the classic entry points write for these field names, with two
// points.
std::string ClassicMif(const std::vector<std::string> &names) {
    Pair pair;
    for (const std::string &name : names) pair.columns.push_back({name});
    pair.points = {{"116.5", "39.9", 0xFF0000, {}}, {"117.25", "40.5", 0x0000FF, {}}};
    return MifText(pair);
}

const std::string kTable[] = {".tab", ".dat", ".map", ".id"};

TEST(TableBytes, PairsBecomeTablesOrAreRefusedWithTheirReason) {
    const PairCase cases[] = {
        {"a projection readers take for longitude/latitude",
         "Version 300\r\nCoordSys Earth Projection 34, 104, \"m\", 117, 0, 1, 500000, 0\r\n", "",
         13, "line 2 of the .mif: CoordSys: projection type 34 is not supported"},
        {"a local grid without bounds", "Version 300\r\nCoordSys NonEarth Units \"m\"\r\n", "", 13,
         "line 2 of the .mif: CoordSys: NonEarth needs Bounds"},
        {"two coordinate systems",
         "Version 300\r\nCoordSys Earth Projection 1, 0\r\nCoordSys Earth Projection 1, 104\r\n",
         "", 13, "line 3 of the .mif: a second CoordSys line"},
        {"a point outside the bounds",
         "Version 300\r\nCoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)\r\nColumns "
         "0\r\nData\r\nPoint 1 2\r\nPoint 100 100\r\nPoint 100.5 2\r\n",
         "\r\n\r\n\r\n", 13,
         "record 3 is a point at 100.5 2, outside the Bounds of the pair's CoordSys"},
        {"a line", kHead + "Columns 0\r\nData\r\nLine 1 2 3 4\r\n", "\r\n", 13,
         "line 7 of the .mif: \"Line 1 2 3 4\" is not a point or its symbol"},
        {"a font symbol",
         kHead + "Columns 0\r\nData\r\nPoint 1 2\r\nSymbol (65,0,12,\"Arial\",0,0)\r\n", "\r\n", 13,
         "line 8 of the .mif: font symbols are not stored in this table"},
        {"a custom symbol",
         kHead + "Columns 0\r\nData\r\nPoint 1 2\r\nSymbol (\"pin.bmp\",0,12,0)\r\n", "\r\n", 13,
         "line 8 of the .mif: custom (bitmap) symbols are not stored in this table"},
        {"a symbol before any point", kHead + "Columns 0\r\nData\r\nSymbol (35,0,12)\r\n", "", 13,
         "line 7 of the .mif: a Symbol line that follows no point"},
        {"a kind of column a table does not hold", OneColumn("T Time"), "1\r\n", 13,
         "line 6 of the .mif: \"T Time\" declares no column of a kind a table holds"},
        {"text too wide", OneColumn("T Char(255)"), "1\r\n", 13,
         "line 6 of the .mif: a Char column is 1 to 254 bytes wide"},
        {"not an integer", OneColumn("N Integer"), "12.5\r\n", 13,
         "record 1 of the .mid, column 1: \"12.5\" is not an integer"},
        {"an integer beyond int32", OneColumn("N Integer"), "2147483648\r\n", 13,
         "record 1 of the .mid, column 1: \"2147483648\" is not an integer"},
        {"beyond a small integer", OneColumn("N SmallInt"), "40000\r\n", 13,
         "record 1 of the .mid, column 1: \"40000\" is not a small integer"},
        {"not a number", OneColumn("F Float"), "1x5\r\n", 13,
         "record 1 of the .mid, column 1: \"1x5\" is not a number"},
        {"a decimal too wide", OneColumn("D Decimal(6,2)"), "12345.6\r\n", 13,
         "record 1 of the .mid, column 1: \"12345.6\" does not fit the column's width"},
        {"no such date", OneColumn("D Date"), "20230229\r\n", 13,
         "record 1 of the .mid, column 1: \"20230229\" is not a date YYYYMMDD"},
        {"not a logical", OneColumn("L Logical"), "Y\r\n", 13,
         "record 1 of the .mid, column 1: \"Y\" is not a logical T or F"},
        {"a quote never closed", OneColumn("T Char(10)"), "\"abc\r\n", 13,
         "row 1 of the .mid: a quote that is never closed"},
        {"text after a closing quote", OneColumn("T Char(10)"), "\"a\"b\r\n", 13,
         "row 1 of the .mid: text after a closing quote"},
        // A row is read whole, past the columns too.
        {"a quote never closed after the last column", OneColumn("N Integer"), "7, \"abc\r\n", 13,
         "row 1 of the .mid: a quote that is never closed"},
        {"a quote never closed in a pair without columns",
         kHead + "Columns 0\r\nData\r\nPoint 1 2\r\n", "\"abc\r\n", 13,
         "row 1 of the .mid: a quote that is never closed"},
        {"no Data line", kHead + "Columns 0\r\n", "", 13,
         "line 5 of the .mif: the file ends before its Data line"},

        // The classic entry points write ValueCount values (one at least)
        // whatever the number of field names.
        {"values in a pair without columns",
         ClassicMif({}),
         "1.5\r\n-2\r\n",
         0,
         "",
         {"\r\n\r\n", {"FID"}, {{"1"}, {"2"}}}},
        {"one value for two columns",
         ClassicMif({"A", "B"}),
         "1.5\r\n-2\r\n",
         0,
         "",
         {"1.5, \r\n-2, \r\n", {"A", "B"}, {{"1.5", ""}, {"-2", ""}}}},
        {"two values for three columns",
         ClassicMif({"A", "B", "C"}),
         "1.5, 2.25\r\nNAN, INF\r\n",
         0,
         "",
         {"1.5, 2.25, \r\nNAN, INF, \r\n",
          {"A", "B", "C"},
          {{"1.5", "2.25", ""}, {"NAN", "INF", ""}}}},
        {"three values for two columns",
         ClassicMif({"A", "B"}),
         "1.5, 2.25, 3\r\n-1, -2, -3\r\n",
         0,
         "",
         {"1.5, 2.25\r\n-1, -2\r\n", {"A", "B"}, {{"1.5", "2.25"}, {"-1", "-2"}}}},
        // Each column without a value as an empty field of its kind.
        {"fewer values than typed columns",
         kHead + "Columns 6\r\n  T Char(4)\r\n  N Integer\r\n  F Float\r\n  D Decimal(6,2)\r\n"
                 "  Dt Date\r\n  L Logical\r\nData\r\nPoint 1 2\r\n",
         "\"ab\"\r\n",
         0,
         "",
         {"\"ab\",,,,,\r\n", {"T", "N", "F", "D", "Dt", "L"}, {{"ab", "0", "0", "0.00", "", "F"}}}},
        // Values after the last column belong to no column and are not read
        // as its kind.
        {"text after the last integer column",
         OneColumn("N Integer"),
         "7, x, \"y\"\"\"\r\n",
         0,
         "",
         {"7\r\n", {"N"}, {{"7"}}}},
    };
    for (const PairCase &c : cases) {
        ScratchFolder folder;
        WriteFileBytes(folder / "r.mif", c.mif);
        WriteFileBytes(folder / "r.mid", c.mid);
        const Failure failure = ConvertFiles(folder / "r.mif", folder / "r.tab");
        EXPECT_EQ(failure.code, c.code) << c.what;
        EXPECT_EQ(failure.reason, c.reason) << c.what;
        if (c.code != 0) {
            EXPECT_EQ(Snapshot(folder.Path()).size(), 2u) << c.what;
            continue;
        }
        if (failure.code != 0) continue;
        WriteFileBytes(folder / "s.mif", c.mif);
        WriteFileBytes(folder / "s.mid", c.table.sameAs);
        ASSERT_EQ(ConvertFiles(folder / "s.mif", folder / "s.tab").code, 0) << c.what;
        for (const std::string &extension : kTable)
            EXPECT_TRUE(ReadFileBytes(folder / ("r" + extension)) ==
                        ReadFileBytes(folder / ("s" + extension)))
                << c.what << ", " << extension;
#ifndef _WIN32
        const testing::GdalLayer read = testing::ReadWithGdal(folder / "r.tab");
        ASSERT_TRUE(read.opened) << c.what << ": " << read.error;
        EXPECT_EQ(read.error, "") << c.what;
        std::vector<std::string> fields;
        for (const auto &field : read.fields) fields.push_back(field.name);
        EXPECT_EQ(fields, c.table.fields) << c.what;
        ASSERT_EQ(read.records.size(), c.table.values.size()) << c.what;
        for (std::size_t i = 0; i < c.table.values.size(); ++i)
            EXPECT_EQ(read.records[i].values, c.table.values[i]) << c.what << ", record " << i + 1;
#endif
    }
}

TEST(TableBytes, SizesATableCannotReachAreRefused) {
    ScratchFolder folder;
    Pair pair = PairWithColors(200, 7);
    pair.columns = {{"N", 254}};
    WritePair(folder / "big.mif", pair);
    const struct {
        Limits limits;
        int code;
        const char *reason;
    } cases[] = {
        {{std::uint64_t{1} << 31, 200}, 13, "200 records or more, a table holds fewer"},
        {{std::uint64_t{1} << 31, 201}, 0, ""},
        // 200 points: 6 object blocks, 1 index and 1 tool block after the
        // 1024-byte header; 200 records of 255 bytes.
        {{1024 + 8 * 512, std::uint64_t{1} << 30},
         223,
         "the .map would reach 5 KiB, which its offsets cannot pass"},
        {{48 * 1024, std::uint64_t{1} << 30},
         223,
         "the .dat would reach 48 KiB, which its offsets cannot pass"},
    };
    for (const auto &c : cases) {
        const Failure failure = ConvertPair(NativePlatform(), (folder / "big.mif").c_str(),
                                            (folder / "big.tab").c_str(), c.limits);
        EXPECT_EQ(failure.code, c.code) << c.reason;
        EXPECT_EQ(failure.reason, c.reason);
    }
}

// The converter as the library finds it: the built shared library, its
// entries looked up by their plain names.
class LoadedConverter {
public:
    LoadedConverter() {
#ifdef _WIN32
        module_ = ::LoadLibraryA(TABTOMIF_LIBRARY);
        convert_ = reinterpret_cast<Convert>(reinterpret_cast<void *>(
            ::GetProcAddress(static_cast<HMODULE>(module_), "Tab_To_Mif")));
        lastError_ = reinterpret_cast<LastError>(reinterpret_cast<void *>(
            ::GetProcAddress(static_cast<HMODULE>(module_), "TabToMifLastError")));
#else
        module_ = dlopen(TABTOMIF_PATH, RTLD_NOW | RTLD_LOCAL);
        convert_ = reinterpret_cast<Convert>(dlsym(module_, "Tab_To_Mif"));
        lastError_ = reinterpret_cast<LastError>(dlsym(module_, "TabToMifLastError"));
#endif
    }
    ~LoadedConverter() {
#ifdef _WIN32
        if (module_) ::FreeLibrary(static_cast<HMODULE>(module_));
#else
        if (module_) dlclose(module_);
#endif
    }
    bool Loaded() const { return convert_ && lastError_; }
    void Run(const char *mif, const char *tab) const { convert_(mif, tab); }
    std::pair<std::int32_t, std::string> Last(std::int32_t size = 256) const {
        std::string buffer(300, 'x');
        const std::int32_t code = lastError_(buffer.data(), size);
        return {code, buffer.substr(0, buffer.find('\0'))};
    }

private:
#if defined(_WIN32) && !defined(_WIN64)
    using Convert = void(__stdcall *)(const char *, const char *);
    using LastError = std::int32_t(__stdcall *)(char *, std::int32_t);
#else
    using Convert = void (*)(const char *, const char *);
    using LastError = std::int32_t (*)(char *, std::int32_t);
#endif
    void *module_ = nullptr;
    Convert convert_ = nullptr;
    LastError lastError_ = nullptr;
};

TEST(TableBytes, EntriesGiveEachThreadItsOwnReason) {
    const LoadedConverter converter;
    ASSERT_TRUE(converter.Loaded());
    ScratchFolder folder;
    WriteFileBytes(folder / "w.mif", kWorkedMif);
    WriteFileBytes(folder / "w.mid", kWorkedMid);
    WritePair(folder / "many.mif", PairWithColors(300, 256));

    converter.Run((folder / "many.mif").c_str(), (folder / "many.tab").c_str());
    EXPECT_EQ(converter.Last(), std::make_pair(13, std::string("256 distinct symbols, a table "
                                                               "holds at most 255")));
    EXPECT_EQ(converter.Last(4), std::make_pair(13, std::string("256")));
    EXPECT_EQ(converter.Last(1), std::make_pair(13, std::string()));
    converter.Run(nullptr, (folder / "w.tab").c_str());
    EXPECT_EQ(converter.Last(), std::make_pair(87, std::string("a path is null")));

    // Another thread's success does not clear this thread's reason, and
    // conversions on several threads at once each make their table.
    std::vector<std::unique_ptr<platform::Thread>> threads;
    std::vector<std::pair<std::int32_t, std::string>> outcomes(4);
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<platform::Thread>([&, t] {
            const std::string name = "t" + std::to_string(t);
            WriteFileBytes(folder / (name + ".mif"), kWorkedMif);
            WriteFileBytes(folder / (name + ".mid"), kWorkedMid);
            converter.Run((folder / (name + ".mif")).c_str(), (folder / (name + ".tab")).c_str());
            outcomes[static_cast<std::size_t>(t)] = converter.Last();
        }));
    }
    for (auto &thread : threads) thread->Join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(outcomes[static_cast<std::size_t>(t)], std::make_pair(0, std::string()));
        EXPECT_EQ(ReadFileBytes(folder / ("t" + std::to_string(t) + ".map")),
                  ReadFileBytes(folder / "t0.map"));
    }
    EXPECT_EQ(converter.Last().first, 87);
    converter.Run((folder / "w.mif").c_str(), (folder / "w.tab").c_str());
    EXPECT_EQ(converter.Last(), std::make_pair(0, std::string()));
}

#ifdef _WIN32
// Tab_To_MifW: a pair in a folder no ANSI code page can name becomes, by
// the wide calls, the table Tab_To_Mif makes of it under an ASCII name,
// and no staging folder is left beside it; a path that is not UTF-16
// makes nothing and says so.
TEST(TableBytes, WideEntryTakesUtf16Paths) {
    const LoadedConverter converter;
    ASSERT_TRUE(converter.Loaded());
    HMODULE module = ::GetModuleHandleA(TABTOMIF_LIBRARY);
    using ConvertW = void(__stdcall *)(const wchar_t *, const wchar_t *);
    const auto convertW = reinterpret_cast<ConvertW>(
        reinterpret_cast<void *>(::GetProcAddress(module, "Tab_To_MifW")));
    ASSERT_NE(convertW, nullptr);
    ScratchFolder folder;
    WriteFileBytes(folder / "w.mif", kWorkedMif);
    WriteFileBytes(folder / "w.mid", kWorkedMid);
    converter.Run((folder / "w.mif").c_str(), (folder / "w.tab").c_str());
    ASSERT_EQ(converter.Last().first, 0);

    // Georgian and a character beyond the BMP, in a folder and a name.
    const std::filesystem::path wide = folder.Path() / L"\x10E5\x10D0\x10E0\x10D7";
    const std::wstring name = L"\x10E4\xD834\xDD1E";
    std::filesystem::create_directory(wide);
    std::filesystem::copy_file(folder / "w.mif", wide / (name + L".mif"));
    std::filesystem::copy_file(folder / "w.mid", wide / (name + L".mid"));
    convertW((wide / (name + L".mif")).c_str(), (wide / (name + L".tab")).c_str());
    EXPECT_EQ(converter.Last(), std::make_pair(0, std::string()));
    std::vector<std::wstring> names;
    for (const auto &entry : std::filesystem::directory_iterator(wide)) {
        names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{name + L".dat", name + L".id", name + L".map",
                                                name + L".mid", name + L".mif", name + L".tab"}));
    for (const char *extension : {".tab", ".dat", ".map", ".id"}) {
        std::ifstream in(
            wide / (name + std::wstring(extension, extension + std::strlen(extension))),
            std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(bytes, ReadFileBytes(folder / (std::string("w") + extension))) << extension;
    }

    const wchar_t unpaired[] = {L'a', 0xDC00, L'.', L't', L'a', L'b', 0};
    convertW((wide / (name + L".mif")).c_str(), unpaired);
    EXPECT_EQ(converter.Last(), std::make_pair(87, std::string("the table's path is not UTF-16")));
    convertW(unpaired, (wide / L"other.tab").c_str());
    EXPECT_EQ(converter.Last(), std::make_pair(87, std::string("the .mif's path is not UTF-16")));
    EXPECT_FALSE(std::filesystem::exists(wide / L"other.tab"));
    convertW(nullptr, (wide / L"other.tab").c_str());
    EXPECT_EQ(converter.Last(), std::make_pair(87, std::string("a path is null")));
}
#endif

}  // namespace
}  // namespace pointwright::tabtomif::test

namespace pointwright::tabtomif::test {
namespace {

std::uint64_t Fnv1a(const std::string &bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}

// The system and the box's corner (in millionths of its unit) of a pair.
struct PairSystem {
    std::string clause = " Earth Projection 1, 0";
    std::int64_t x0 = 100000000, y0 = -20000000;
};

// A pair made from integers only, so that both builds write the same text:
// points with six decimals in a box of the given size (in millionths of the
// system's unit), 50 colours, one Char and one Float column.
void WriteIntegerPair(const std::string &mifPath, int points, std::int64_t size, std::uint64_t seed,
                      const PairSystem &system = {}) {
    std::mt19937_64 random(seed);
    std::string mif =
        "Version 300\r\nCharset \"WindowsSimpChinese\"\r\nDelimiter \",\"\r\n"
        "CoordSys " +
        system.clause +
        "\r\n\r\nColumns 2\r\n  Id Char(12)\r\n"
        "  Value Float\r\n\r\nData\r\n";
    std::string mid;
    const auto degrees = [](std::int64_t micro) {
        const std::int64_t whole = micro / 1000000, part = std::abs(micro % 1000000);
        std::string text = (micro < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + ".";
        const std::string digits = std::to_string(part);
        return text + std::string(6 - digits.size(), '0') + digits;
    };
    for (int i = 0; i < points; ++i) {
        const std::int64_t x = system.x0 + static_cast<std::int64_t>(random() % (size + 1));
        const std::int64_t y = system.y0 + static_cast<std::int64_t>(random() % (size / 2 + 1));
        mif += "Point " + degrees(x) + " " + degrees(y) + " \r\n  Symbol (39, " +
               std::to_string(random() % 50 * 4099) + ", 8)\r\n";
        mid += "\"" + std::to_string(random() % 1000000) + "\"," +
               std::to_string(static_cast<std::int32_t>(random())) + "\r\n";
    }
    WriteFileBytes(mifPath, mif);
    WriteFileBytes(mifPath.substr(0, mifPath.size() - 4) + ".mid", mid);
}

std::uint64_t TableDigest(const ScratchFolder &folder, const std::string &stem) {
    std::uint64_t digest = 0;
    for (const char *extension : {".tab", ".dat", ".map", ".id"})
        digest = digest * 31 + Fnv1a(ReadFileBytes(folder / (stem + extension)));
    return digest;
}

// The same tables from the Linux and the Windows build: digests of their
// files, held here, that both builds must reproduce.
TEST(TableBytes, BothBuildsWriteTheSameBytes) {
    const struct {
        int points;
        std::int64_t size;
        std::uint64_t digest;
    } cases[] = {
        {1, 0, 301732750655555695u},
        {500, 2000, 17924979073825951143u},
        {5000, 60000000, 11512250947355681365u},
        {40000, 360000000, 4924356247799104447u},
    };
    std::uint64_t seed = 11;
    for (const auto &c : cases) {
        ScratchFolder folder;
        WriteIntegerPair(folder / "d.mif", c.points, c.size, seed++);
        const Failure failure = ConvertFiles(folder / "d.mif", folder / "d.tab");
        ASSERT_EQ(failure.code, 0) << failure.reason;
        EXPECT_EQ(TableDigest(folder, "d"), c.digest) << c.points << " points";
    }
}

// Projected systems and local grids: the grid from the data or from the
// clause's Bounds, the header's parameters and shifts.
TEST(TableBytes, BothBuildsWriteTheSameBytesInEverySystem) {
    const struct {
        const char *what;
        PairSystem system;
        std::int64_t size;
        std::uint64_t digest;
    } cases[] = {
        {"UTM 50N",
         {"Earth Projection 8, 104, \"m\", 117, 0, 0.9996, 500000, 0", 400000000000, 3000000000000},
         200000000000,
         16900244690041886896u},
        {"GK zone 39 in Bounds",
         {"Earth Projection 8, 104, \"m\", 117, 0, 1, 39500000, 0 Bounds (39400000, 4200000) "
          "(39600000, 4500000)",
          39400000000000, 4200000000000},
         200000000000,
         17483519764636447256u},
        {"British National Grid",
         {"Earth Projection 8, 79, \"m\", -2, 49, 0.9996012717, 400000, -100000", 300000000000,
          200000000000},
         300000000000,
         8782189865691063407u},
        {"Web Mercator",
         {"Earth Projection 10, 157, \"m\", 0", 11585019000000, 2647747000000},
         1000000000000,
         7772716955300230528u},
        {"a local grid in feet",
         {"NonEarth Units \"ft\" Bounds (0, 0) (10000, 10000)", 0, 0},
         10000000000,
         15657108786237893471u},
    };
    std::uint64_t seed = 21;
    for (const auto &c : cases) {
        ScratchFolder folder;
        WriteIntegerPair(folder / "d.mif", 3000, c.size, seed++, c.system);
        const Failure failure = ConvertFiles(folder / "d.mif", folder / "d.tab");
        ASSERT_EQ(failure.code, 0) << failure.reason;
        EXPECT_EQ(TableDigest(folder, "d"), c.digest) << c.what;
    }
}

}  // namespace
}  // namespace pointwright::tabtomif::test

namespace pointwright::tabtomif::test {
namespace {

// Paths are the host's bytes. Under code page 936 a character's trail byte
// can be "\", which must not end a folder name: the table goes beside the
// pair, in the folder whose name ends in that character.
TEST(TableBytes, DoubleBytePathsKeepTheirCharacters) {
#ifdef _WIN32
    if (!::IsDBCSLeadByte(0xD5)) GTEST_SKIP() << "the ANSI code page is not double-byte";
#endif
    ScratchFolder scratch;
    const std::string folder = scratch / "\xBE\xAE\xD5\x5C";  // 井誠, 誠 ending in 0x5C
#ifdef _WIN32
    ASSERT_TRUE(::CreateDirectoryA(folder.c_str(), nullptr));
    const std::string separator = "\\";
#else
    std::filesystem::create_directory(folder);
    const std::string separator = "/";
#endif
    const std::string stem = folder + separator + "\xD5\x5C";  // 誠, the table's own name
    WriteFileBytes(stem + ".mif", kWorkedMif);
    WriteFileBytes(stem + ".mid", kWorkedMid);
    const Failure failure = ConvertFiles(stem + ".mif", stem + ".tab");
    ASSERT_EQ(failure.code, 0) << failure.reason;
    EXPECT_EQ(ReadFileBytes(stem + ".id"), FromHex("220400003004000014040000"));
    EXPECT_EQ(Snapshot(scratch.Path()).size(), 7u);  // the folder, the pair, the table
}

}  // namespace
}  // namespace pointwright::tabtomif::test
