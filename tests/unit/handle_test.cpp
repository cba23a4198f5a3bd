// The handle interface as a host drives it: typed columns and their value
// rules, bad arguments, two exports on one pair, many exports on many
// threads, the classic calls from several threads, unloading with handles
// open, and the converter's reason for a table it did not make.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/threads.h"
#include "tests/support/export_fixture.h"
#include "tests/support/scratch_folder.h"
#ifdef POINTWRIGHT_HAVE_GDAL_READER
#include "tests/support/gdal_reader.h"
#endif

namespace pointwright::testing {
namespace {

// Each test drives the exporter through its exported calls and judges it by the return code, the
// thread's message and the exact bytes of the .mif and .mid. A handle goes from Open through Write
// or WriteMany to Close, which ends its life whether it keeps or discards the pair. The classic
// Begin, Append and End run beside it in some tests, to show that the two interfaces keep separate
// error records but compete for the same files. The fixture supplies the shared state: the folder,
// and a platform object that can fail chosen calls, count open files and name the converter used
// after the next reload.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Closes (rolls back) a handle a failed assertion left open.
struct OpenHandle {
    // Null means there is nothing to close. Tests pass the address of this field to Open, so the
    // guard owns the handle from the moment Open stores it.
    TExport *export_ = nullptr;
    ~OpenHandle() {
        if (export_) ExportToMapInfoClose(export_, 0, 0);
    }
    // Gives up ownership before the caller's Close runs, so a handle is not closed a second time
    // by the destructor when the assertion around Close fails.
    TExport *Release() {
        TExport *handle = export_;
        export_ = nullptr;
        return handle;
    }
};

// Splits at CR LF only. "3\r\n3\r\n" gives two lines, "\r\n" gives one empty line and an empty
// file gives none, so an empty record can be told from no record. A last line without its CR LF
// gets a marker, which makes a comparison with the expected rows fail.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "(no line end)");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

using Handles = ExportTest;

// One value of a one-column export: what the .mid's field holds, or null
// when the record is refused with 87.
struct ValueCase {
    double number;
    const char *text;
    // Null and "" differ: null expects a refusal, while "" expects an accepted record whose field
    // is empty, as NaN gives in an integer, date or logical column.
    const char *field;
};

// The declaration is the column's line in the .mif with its two leading blanks. The values go in
// list order into one export, so a refusal in the middle also tests that later records still work.
struct KindCase {
    TColumn column;
    const char *declaration;
    std::vector<ValueCase> values;
};

// Integers must be whole and within 32 bits; they are refused, not rounded. Dates are year * 10000
// + month * 100 + day with years 1 to 9999, so 10101 becomes 00010101 and 101, year 0, is refused;
// 2000 has a 29 February, 1900 has not. Char widths count source bytes before quotes are doubled:
// six quotes in Char(5) keep five, written as ten between two enclosing ones. In "ab" plus two
// double-byte characters, the second would need bytes 5 and 6, so only four bytes remain.
const KindCase kKinds[] = {
    {{"N", PW_COLUMN_INTEGER, 0},
     "  N Integer",
     {{0, nullptr, "0"},
      {-0.0, nullptr, "0"},
      {2147483647, nullptr, "2147483647"},
      {-2147483648.0, nullptr, "-2147483648"},
      {2147483648.0, nullptr, nullptr},
      {-2147483649.0, nullptr, nullptr},
      {1.5, nullptr, nullptr},
      {-0.5, nullptr, nullptr},
      {1e300, nullptr, nullptr},
      {kInf, nullptr, nullptr},
      {-kInf, nullptr, nullptr},
      {kNan, nullptr, ""}}},
    {{"F", PW_COLUMN_FLOAT, 0},
     "  F Float",
     {{0.1, nullptr, "0.1"},
      {1.0 / 3, nullptr, "0.333333333333333"},
      {-2.5, nullptr, "-2.5"},
      {1e15, nullptr, "1E15"},
      {1e-5, nullptr, "1E-5"},
      {-0.0, nullptr, "0"},
      {kNan, nullptr, "NAN"},
      {kInf, nullptr, "INF"},
      {-kInf, nullptr, "-INF"}}},
    {{"D", PW_COLUMN_DATE, 0},
     "  D Date",
     {{20240229, nullptr, "20240229"},
      {20000229, nullptr, "20000229"},
      {20230229, nullptr, nullptr},
      {19000229, nullptr, nullptr},
      {10101, nullptr, "00010101"},
      {5000101, nullptr, "05000101"},
      {99991231, nullptr, "99991231"},
      {101, nullptr, nullptr},
      {100000101, nullptr, nullptr},
      {20241301, nullptr, nullptr},
      {20240001, nullptr, nullptr},
      {20240100, nullptr, nullptr},
      {20240431, nullptr, nullptr},
      {20240430, nullptr, "20240430"},
      {20240101.5, nullptr, nullptr},
      {-20240101, nullptr, nullptr},
      {kInf, nullptr, nullptr},
      {kNan, nullptr, ""}}},
    {{"L", PW_COLUMN_LOGICAL, 0},
     "  L Logical",
     {{0, nullptr, "F"},
      {-0.0, nullptr, "F"},
      {1, nullptr, "T"},
      {-1, nullptr, "T"},
      {0.5, nullptr, "T"},
      {kInf, nullptr, "T"},
      {kNan, nullptr, ""}}},
    {{"C", PW_COLUMN_CHAR, 5},
     "  C Char(5)",
     {{0, "abc", "\"abc\""},
      {0, "", "\"\""},
      {0, nullptr, "\"\""},
      {0, "a\"b", "\"a\"\"b\""},
      {0, "\"\"\"\"\"\"", "\"\"\"\"\"\"\"\"\"\"\"\""},
      {0, "a,b, c", "\"a,b, \""},
      {0, "abcdefg", "\"abcde\""},
      // Line breaks, tabs and DEL become blanks, one each.
      {0, "a\r\nb\x7F", "\"a  b \""},
      {0, "\x01\x1F", "\"  \""},
      // Double-byte characters are never split: 品位 is four bytes.
      {0, "\xC6\xB7\xCE\xBB", "\"\xC6\xB7\xCE\xBB\""},
      {0, "ab\xC6\xB7\xCE\xBB", "\"ab\xC6\xB7\""},
      {0, "abcd\xC6\xB7", "\"abcd\""},
      // A lead byte without a trail byte counts alone; a trail byte may be
      // "\" or "|".
      {0, "\x81(\x81", "\"\x81(\x81\""},
      {0, "\xC6\x7Fxyz", "\"\xC6 xyz\""},
      {0, "\xD5\x5C\xD5\x7C\xD5", "\"\xD5\x5C\xD5\x7C\xD5\""},
      {0, "\xD5\x5C\xD5\x7C\xD5\x5C", "\"\xD5\x5C\xD5\x7C\""}}},
};

TEST_F(Handles, EveryKindByItsValueRules) {
    for (const KindCase &kind : kKinds) {
        const std::string name = Path(std::string("kind_") + kind.column.Name);
        OpenHandle handle;
        ASSERT_EQ(ExportToMapInfoOpen(name.c_str(), &kind.column, 1, &handle.export_), 0);
        std::vector<std::string> expected;
        int x = 0;
        for (const ValueCase &value : kind.values) {
            const TMapPoint point{static_cast<double>(++x), 0};
            // The column list has one entry, so the addresses of the single number and the single
            // text serve as the arrays of a whole record.
            const int code =
                ExportToMapInfoWrite(handle.export_, &point, 0, &value.number, &value.text);
            EXPECT_EQ(code, value.field ? 0 : 87)
                << kind.declaration << " value " << value.number << " text "
                << (value.text ? value.text : "(null)");
            // Refused values add no expected line. The list is therefore both the wanted .mid and,
            // by its length, the wanted number of points in the .mif.
            if (value.field) expected.push_back(value.field);
        }
        ASSERT_EQ(ExportToMapInfoClose(handle.Release(), 1, 0), 0);
        EXPECT_EQ(Lines(ReadFileBytes(name + ".mid")), expected) << kind.declaration;
        // A refused record left no point object behind.
        const std::string mif = ReadFileBytes(name + ".mif");
        // The match runs from the column count to the Data line, so an extra column line or a
        // missing blank line fails it as well as a wrong declaration.
        EXPECT_NE(mif.find(std::string("\r\nColumns 1\r\n") + kind.declaration + "\r\n\r\nData\r\n"),
                  std::string::npos)
            << mif;
        std::size_t points = 0;
        // Point objects and .mid rows belong together by position alone. A point left over from a
        // refused record would shift every later row to the wrong point, which is why the two
        // counts must agree.
        for (std::size_t at = mif.find("Point "); at != std::string::npos;
             at = mif.find("Point ", at + 1)) {
            ++points;
        }
        EXPECT_EQ(points, expected.size()) << kind.declaration;
    }
}

TEST_F(Handles, RowsOfSeveralColumns) {
    // Names cleaned as Begin cleans them; "," alone between values; numbers
    // and texts taken from their columns' places only.
    const TColumn columns[] = {{"Station id", PW_COLUMN_CHAR, 8},
                               {"Depth (m)", PW_COLUMN_FLOAT, 0},
                               {"", PW_COLUMN_INTEGER, 0},
                               {"Name", PW_COLUMN_CHAR, 254},
                               {"Seen", PW_COLUMN_DATE, 0},
                               {"Dry", PW_COLUMN_LOGICAL, 7}};
    OpenHandle handle;
    // The .txt ending is replaced, not extended: the results are read below from rows.mif and
    // rows.mid.
    ASSERT_EQ(ExportToMapInfoOpen(Path("rows.txt").c_str(), columns, 6, &handle.export_), 0);
    const TMapPoint point{116.5, 39.9};
    // Both arrays have one place per column, used or not. The -99 entries stand at the Char
    // columns and would show up in the row if a number were taken from the wrong place.
    const double numbers[] = {-99, 12.5, 7, -99, 19700101, 1};
    const char *const texts[] = {"ST-001", "ignored", "ignored", "Beijing, \"Haidian\"", nullptr,
                                 "ignored"};
    ASSERT_EQ(ExportToMapInfoWrite(handle.export_, &point, 0x0000FF, numbers, texts), 0);
    ASSERT_EQ(ExportToMapInfoClose(handle.Release(), 1, 0), 0);
    // Only the Char values are quoted, so the comma in the fourth value does not split the field,
    // and each inner quote is doubled.
    EXPECT_EQ(ReadFileBytes(Path("rows.mid")),
              "\"ST-001\",12.5,7,\"Beijing, \"\"Haidian\"\"\",19700101,T\r\n");
    // The unnamed third column becomes COL3, and the width 7 given for the logical column leaves
    // no trace. The colour 0x0000FF has red in its low byte and is written with red in the high
    // byte, 0xFF0000, which is 16711680.
    EXPECT_EQ(ReadFileBytes(Path("rows.mif")),
              "Version 300\r\nCharset \"WindowsSimpChinese\"\r\nDelimiter \",\"\r\n"
              "CoordSys  Earth Projection 1, 0\r\n\r\nColumns 6\r\n  Station_id Char(8)\r\n"
              "  Depth_m Float\r\n  COL3 Integer\r\n  Name Char(254)\r\n  Seen Date\r\n"
              "  Dry Logical\r\n\r\nData\r\nPoint 116.5 39.9 \r\n  Symbol (39, 16711680, 8)\r\n");
}

TEST_F(Handles, WriteManyIsWriteRowAfterRow) {
    const TColumn columns[] = {{"N", PW_COLUMN_INTEGER, 0}, {"T", PW_COLUMN_CHAR, 3}};
    const TMapPoint points[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    const std::uint32_t colors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x010203};
    // Records lie one after another with two places each, so record r starts at index 2 * r. The
    // third record's 2.5 is no whole number and must be refused by the integer column.
    const double numbers[] = {1, 0, 2, 0, 2.5, 0, 4, 0};
    const char *const texts[] = {nullptr, "a", nullptr, "b", nullptr, "c", nullptr, "d"};

    OpenHandle many, one;
    ASSERT_EQ(ExportToMapInfoOpen(Path("many").c_str(), columns, 2, &many.export_), 0);
    ASSERT_EQ(ExportToMapInfoOpen(Path("one").c_str(), columns, 2, &one.export_), 0);
    // Stops at the refused third record, having written two.
    std::int32_t written = -1;
    EXPECT_EQ(ExportToMapInfoWriteMany(many.export_, 4, points, colors, numbers, texts, &written),
              87);
    // The count tells the host where to resume: the records before the refused one stay in the
    // export, and the one after it was not tried.
    EXPECT_EQ(written, 2);
    EXPECT_EQ(ThreadErrorMessage(), "Invalid parameter");
    // Null colours are black; a count of 0 needs no arrays.
    EXPECT_EQ(ExportToMapInfoWriteMany(many.export_, 1, points + 3, nullptr, numbers + 6, texts + 6,
                                       &written),
              0);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(ExportToMapInfoWriteMany(many.export_, 0, nullptr, nullptr, nullptr, nullptr,
                                       &written),
              0);
    EXPECT_EQ(written, 0);
    // The count of written records is optional; a null pointer for it is no error.
    EXPECT_EQ(ExportToMapInfoWriteMany(many.export_, 1, points, nullptr, numbers, texts, nullptr),
              0);
    // Lists the records the other export accepted in its three non-empty calls: 0 and 1 with their
    // colours, then 3 and 0 again in black because those calls passed no colours.
    const struct {
        int record;
        std::uint32_t color;
    } same[] = {{0, colors[0]}, {1, colors[1]}, {3, 0}, {0, 0}};
    for (const auto &r : same) {
        ASSERT_EQ(ExportToMapInfoWrite(one.export_, &points[r.record], r.color,
                                       numbers + 2 * r.record, texts + 2 * r.record),
                  0);
    }
    ASSERT_EQ(ExportToMapInfoClose(many.Release(), 1, 0), 0);
    ASSERT_EQ(ExportToMapInfoClose(one.Release(), 1, 0), 0);
    // The literal check comes first, because two exports that were wrong in the same way would
    // still equal each other.
    EXPECT_EQ(ReadFileBytes(Path("many.mid")), "1,\"a\"\r\n2,\"b\"\r\n4,\"d\"\r\n1,\"a\"\r\n");
    EXPECT_EQ(ReadFileBytes(Path("many.mif")), ReadFileBytes(Path("one.mif")));
    EXPECT_EQ(ReadFileBytes(Path("many.mid")), ReadFileBytes(Path("one.mid")));
}

TEST_F(Handles, BadArgumentsChangeNothing) {
    const TColumn good[] = {{"N", PW_COLUMN_INTEGER, 0}, {"T", PW_COLUMN_CHAR, 4}};
    const std::string target = Path("bad");
    // The count is kept apart from the vector so that a case can pass a count, such as -1, that
    // does not match its list.
    const struct {
        const char *what;
        std::vector<TColumn> columns;
        std::int32_t count;
        bool nullColumns;
    } opens[] = {
        {"negative count", {good[0]}, -1, false},
        {"null columns", {}, 1, true},
        {"null name", {{nullptr, PW_COLUMN_INTEGER, 0}}, 1, false},
        {"kind 2", {{"A", 2, 10}}, 1, false},
        {"kind 3", {{"A", 3, 10}}, 1, false},
        {"kind 7", {{"A", 7, 10}}, 1, false},
        {"kind -1", {{"A", -1, 10}}, 1, false},
        {"kind 256", {{"A", 256, 10}}, 1, false},
        {"width 0", {{"A", PW_COLUMN_CHAR, 0}}, 1, false},
        {"width 255", {{"A", PW_COLUMN_CHAR, 255}}, 1, false},
        {"width -1", {{"A", PW_COLUMN_CHAR, -1}}, 1, false},
        {"bad last column", {good[0], good[1], {"C", PW_COLUMN_CHAR, 300}}, 3, false},
    };
    for (const auto &open : opens) {
        // Starts as a non-null pointer, so finding null afterwards proves that a refused Open
        // clears the caller's variable.
        TExport *handle = reinterpret_cast<TExport *>(&handle);
        EXPECT_EQ(ExportToMapInfoOpen(target.c_str(), open.nullColumns ? nullptr : open.columns.data(),
                                      open.count, &handle),
                  87)
            << open.what;
        EXPECT_EQ(handle, nullptr) << open.what;
        EXPECT_EQ(ThreadErrorMessage(), "Invalid parameter");
    }
    EXPECT_EQ(ExportToMapInfoOpen(target.c_str(), good, 2, nullptr), 87);
    // An empty folder shows that the arguments are checked before any file is created. The case
    // with only its last column bad needs the whole list checked first.
    EXPECT_EQ(ListFolder(folder_), std::vector<std::string>{});

    // Widths of the other kinds are ignored; no columns need no list.
    OpenHandle none, typed;
    const TColumn anyWidth[] = {{"N", PW_COLUMN_INTEGER, -5}, {"T", PW_COLUMN_CHAR, 4}};
    ASSERT_EQ(ExportToMapInfoOpen(Path("none").c_str(), nullptr, 0, &none.export_), 0);
    ASSERT_EQ(ExportToMapInfoOpen(target.c_str(), anyWidth, 2, &typed.export_), 0);

    const TMapPoint point{1, 2};
    const double number = 5;
    const char *const texts[] = {nullptr, "x"};
    // Each call spoils one argument and leaves the others usable, so a refusal can be put down to
    // that argument. The null arrays are refused here because this export has an integer column,
    // which needs numbers, and a Char column, which needs texts.
    EXPECT_EQ(ExportToMapInfoWrite(nullptr, &point, 0, &number, texts), 87);
    EXPECT_EQ(ExportToMapInfoWrite(typed.export_, nullptr, 0, &number, texts), 87);
    EXPECT_EQ(ExportToMapInfoWrite(typed.export_, &point, 0, nullptr, texts), 87);
    EXPECT_EQ(ExportToMapInfoWrite(typed.export_, &point, 0, &number, nullptr), 87);
    // With no columns neither array is needed.
    EXPECT_EQ(ExportToMapInfoWrite(none.export_, &point, 0, nullptr, nullptr), 0);
    // A successful call clears the thread's message, here the one left by the refusals just above.
    EXPECT_EQ(ThreadErrorMessage(), "");

    std::int32_t written = -1;
    EXPECT_EQ(ExportToMapInfoWriteMany(nullptr, 1, &point, nullptr, &number, texts, &written), 87);
    // The count is set to 0 even when the handle itself is refused, so a host may read it after
    // any of these failures.
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ExportToMapInfoWriteMany(typed.export_, -1, &point, nullptr, &number, texts, &written),
              87);
    EXPECT_EQ(ExportToMapInfoWriteMany(typed.export_, 1, nullptr, nullptr, &number, texts, &written),
              87);
    EXPECT_EQ(ExportToMapInfoWriteMany(typed.export_, 1, &point, nullptr, nullptr, texts, &written),
              87);
    EXPECT_EQ(ExportToMapInfoWriteMany(typed.export_, 1, &point, nullptr, &number, nullptr, &written),
              87);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ExportToMapInfoClose(nullptr, 1, 1), 87);
    EXPECT_EQ(ThreadErrorMessage(), "Invalid parameter");

    ASSERT_EQ(ExportToMapInfoClose(typed.Release(), 1, 0), 0);
    ASSERT_EQ(ExportToMapInfoClose(none.Release(), 1, 0), 0);
    // None of the refused writes left a row behind. The export without columns did take one
    // record, and its row is an empty line, which keeps rows and points paired.
    EXPECT_EQ(ReadFileBytes(Path("bad.mid")), "");
    EXPECT_EQ(ReadFileBytes(Path("none.mid")), "\r\n");
    // The classic calls' own record is untouched by the handles'.
    EXPECT_EQ(ExportToMapInfoLastError(nullptr, 0), 0);
}

TEST_F(Handles, FailedOpenLeavesWhatItCreatedClosed) {
    const TColumn column{"N", PW_COLUMN_INTEGER, 0};
    const struct {
        int create;  // the creation that fails: 1 the .mif, 2 the .mid
        int code;
        // The files expected in the folder after the failure. When the second creation fails, the
        // .mif already exists and stays.
        std::vector<std::string> left;
    } cases[] = {
        {1, 5, {}},
        {2, 112, {"half.mif"}},
    };
    for (const auto &c : cases) {
        // Each case needs an empty folder, since the listing below is compared as a whole.
        ResetFolder();
        os_.FailNth(FaultPlatform::Call::Create, c.create, c.code);
        TExport *handle = reinterpret_cast<TExport *>(&handle);
        EXPECT_EQ(ExportToMapInfoOpen(Path("half").c_str(), &column, 1, &handle), c.code);
        // Disarmed before the checks so that a fault that was not used up cannot hit a later
        // creation.
        os_.Disarm();
        EXPECT_EQ(handle, nullptr);
        // With the handle null the host has nothing to close, so Open itself must have closed the
        // .mif it had created.
        EXPECT_EQ(os_.OpenFiles(), 0);
        EXPECT_EQ(ListFolder(folder_), c.left);
        if (c.create == 2) {
            // The file is still empty: no part of the header had reached it when the second
            // creation failed.
            EXPECT_EQ(ReadFileBytes(Path("half.mif")), "");
        }
    }
}

TEST_F(Handles, ThreadErrorIsPerThreadAndCut) {
    // Puts an error on this thread first; the new thread must not see it, and it must still be
    // here afterwards.
    EXPECT_EQ(ExportToMapInfoClose(nullptr, 0, 0), 87);
    std::int32_t other = -1;
    std::string otherMessage = "unset";
    // Joined in the same statement, so the locals captured by reference outlive the thread and are
    // read only after it has finished.
    platform::Thread([&] {
        char message[64];
        other = ExportToMapInfoThreadError(message, sizeof message);
        otherMessage = message;
    }).Join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(otherMessage, "");
    char small[6] = "xxxxx";
    // The size counts the closing zero: room for 4 leaves three characters of "Invalid parameter".
    // Reading does not clear the record, as the next call still returns 87.
    EXPECT_EQ(ExportToMapInfoThreadError(small, 4), 87);
    EXPECT_STREQ(small, "Inv");
    EXPECT_EQ(ExportToMapInfoThreadError(nullptr, 0), 87);
}

TEST_F(Handles, TwoExportsOnOnePairGet32) {
    const TColumn column{"N", PW_COLUMN_INTEGER, 0};
    OpenHandle first;
    ASSERT_EQ(ExportToMapInfoOpen(Path("pair.txt").c_str(), &column, 1, &first.export_), 0);
    const TMapPoint point{1, 2};
    const double number = 3;
    // Null texts are accepted here because the only column is an integer and takes nothing from
    // them.
    ASSERT_EQ(ExportToMapInfoWrite(first.export_, &point, 0, &number, nullptr), 0);

    // The same pair by another name, by a handle and by the classic calls.
    TExport *second = reinterpret_cast<TExport *>(&second);
    // The names pair.txt, pair and pair.mif all lead to the same two files, so the clash must be
    // found on the resulting files and not on the name as given.
    EXPECT_EQ(ExportToMapInfoOpen(Path("pair").c_str(), &column, 1, &second), 32);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ThreadErrorMessage(), "I/O error 32");
    const char *const names[] = {"N"};
    EXPECT_EQ(ExportToMapInfoBegin(Path("pair.mif").c_str(), names, 1), 32);
    // The refused Begin left no classic export open, so End has nothing to finish and returns 103.
    EXPECT_EQ(ExportToMapInfoEnd(0, 0), 103);

    // The first export goes on, whole.
    ASSERT_EQ(ExportToMapInfoWrite(first.export_, &point, 0, &number, nullptr), 0);
    ASSERT_EQ(ExportToMapInfoClose(first.Release(), 1, 0), 0);
    // Both rows are present, so the refused attempts neither truncated the files nor wrote into
    // them.
    EXPECT_EQ(ReadFileBytes(Path("pair.mid")), "3\r\n3\r\n");
    // Once it is closed the pair can be written again.
    ASSERT_EQ(ExportToMapInfoOpen(Path("pair").c_str(), &column, 1, &second), 0);
    EXPECT_EQ(ExportToMapInfoClose(second, 0, 0), 0);
}

// The export thread k makes: points, colours and every kind of value from
// k, written in runs of 1 to 7 records through WriteMany or one by one.
void WriteLayer(TExport *handle, int k, int points, bool many) {
    constexpr int kColumns = 6;
    // Room for 8 records, one more than the longest run. The buffers are reused for every run;
    // places that are not set below keep their initial 0 or null.
    std::vector<TMapPoint> xy(8);
    std::vector<std::uint32_t> colors(8);
    std::vector<double> numbers(8 * kColumns);
    std::vector<std::string> names(8);
    std::vector<const char *> texts(8 * kColumns);
    for (int i = 0; i < points;) {
        // The run length changes with the position and is capped by what is left. For k = 0 the
        // runs begin 1, 2, 4, 1: at i = 7 the remainder is 0 again.
        const int run = std::min(points - i, 1 + (i + k) % 7);
        for (int r = 0; r < run; ++r, ++i) {
            xy[r] = {73.5 + (i % 6000) / 100.0 + k, 18.25 + i / 3000.0};
            // The product is unsigned, so it wraps by definition and gives the same colour for the
            // same i in every run, always below 200.
            colors[r] = static_cast<std::uint32_t>(i * 2654435761u % 200);
            names[r] = "S" + std::to_string(k) + "-" + std::to_string(i);
            double *row = &numbers[r * kColumns];
            // Every 11th record has no value here; the others run from -25000 upwards, so both
            // signs occur.
            row[1] = i % 11 == 0 ? kNan : i - 25000;
            row[2] = i / 7.0 + k;
            // Months run from 1 to 12 and days from 1 to 28, so every date is valid. For i = 27
            // this is 19000101 + 300 + 27 = 19000428.
            row[3] = 19000101 + (i % 12) * 100 + i % 28;
            row[4] = i % 3;
            row[5] = i % 5 == 0 ? kNan : i * 0.5;
            // Taken after the name is assigned, since assigning may move its characters. The
            // pointer stays good until the next run, by which time the records have been written.
            texts[r * kColumns] = names[r].c_str();
        }
        if (many) {
            std::int32_t written = 0;
            ASSERT_EQ(ExportToMapInfoWriteMany(handle, run, xy.data(), colors.data(), numbers.data(),
                                               texts.data(), &written),
                      0);
            ASSERT_EQ(written, run);
        } else {
            for (int r = 0; r < run; ++r) {
                ASSERT_EQ(ExportToMapInfoWrite(handle, &xy[r], colors[r], &numbers[r * kColumns],
                                               &texts[r * kColumns]),
                          0);
            }
        }
    }
}

// The order must match the indexes WriteLayer fills: place 0 is the text, and places 1 to 5 are
// the integer, float, date, logical and second float.
const TColumn kLayerColumns[] = {{"Name", PW_COLUMN_CHAR, 12}, {"N", PW_COLUMN_INTEGER, 0},
                                 {"X", PW_COLUMN_FLOAT, 0},    {"Seen", PW_COLUMN_DATE, 0},
                                 {"Dry", PW_COLUMN_LOGICAL, 0}, {"Y", PW_COLUMN_FLOAT, 0}};

TEST_F(Handles, SixteenThreadsEachWithItsOwnExport) {
    constexpr int kThreads = 16;
    constexpr int kPoints = 50000;
    const std::string scratch = MakeScratchFolder();
    const auto pathOf = [&](const char *set, int k) {
        return scratch + kSeparator + set + std::to_string(k);
    };
    // Each thread writes only its own element, so no lock is needed, and -1 marks a thread that
    // never stored a result.
    std::vector<int> codes(kThreads, -1);
    std::vector<std::unique_ptr<platform::Thread>> threads;
    std::atomic<int> ready{0};
    for (int k = 0; k < kThreads; ++k) {
        threads.push_back(std::make_unique<platform::Thread>([&, k] {
            TExport *handle = nullptr;
            codes[k] = ExportToMapInfoOpen(pathOf("together", k).c_str(), kLayerColumns, 6, &handle);
            // Every thread writes while the others do.
            ++ready;
            while (ready.load() < kThreads) platform::YieldThread();
            if (codes[k] != 0) return;
            WriteLayer(handle, k, kPoints, k % 2 == 1);
            codes[k] = ExportToMapInfoClose(handle, 1, 0);
            // Must be read on this thread, whose record it is; a successful export has to leave 0
            // there too.
            if (codes[k] == 0) codes[k] = ExportToMapInfoThreadError(nullptr, 0);
        }));
    }
    for (auto &thread : threads) thread->Join();
    for (int k = 0; k < kThreads; ++k) {
        EXPECT_EQ(codes[k], 0) << k;
        // The same export alone, one record at a time.
        TExport *handle = nullptr;
        // The reference is made after all threads have ended, through single writes only. Equal
        // bytes then show both that the exports did not mix and that WriteMany cut into other runs
        // gives the same file.
        ASSERT_EQ(ExportToMapInfoOpen(pathOf("alone", k).c_str(), kLayerColumns, 6, &handle), 0);
        WriteLayer(handle, k, kPoints, false);
        ASSERT_EQ(ExportToMapInfoClose(handle, 1, 0), 0);
        for (const char *extension : {".mif", ".mid"}) {
            const std::string together = ReadFileBytes(pathOf("together", k) + extension);
            // Guards the comparison below, which two empty or unreadable files would also pass.
            EXPECT_GT(together.size(), 1000000u) << k << extension;
            // Compared as a bool so that a mismatch does not print files of more than a megabyte.
            EXPECT_TRUE(together == ReadFileBytes(pathOf("alone", k) + extension))
                << k << extension;
        }
        // Removed after each k so that only one reference pair exists on disk at a time. The
        // results are ignored, as not every one of these files need exist.
        for (const char *set : {"together", "alone"}) {
            for (const char *extension : {".mif", ".mid", ".tab", ".tab.calls"}) {
                os_.DeleteFile(platform::NameCoding::kAnsi, (pathOf(set, k) + extension).c_str());
            }
        }
    }
    RemoveTree(scratch);
}

TEST_F(Handles, ClassicCallsFromSeveralThreadsAreSerialised) {
    constexpr int kThreads = 6;
    constexpr int kPoints = 2000;
    std::vector<int> busy(kThreads, 0), failures(kThreads, 0);
    std::vector<std::unique_ptr<platform::Thread>> threads;
    for (int k = 0; k < kThreads; ++k) {
        threads.push_back(std::make_unique<platform::Thread>([&, k] {
            const std::string target = Path("classic" + std::to_string(k));
            const char *const names[] = {"K", "I"};
            // Whoever holds the export writes all of its points; the others
            // are told it is open and try again.
            for (;;) {
                const int begun = ExportToMapInfoBegin(target.c_str(), names, 2);
                // Read without a check on its text, because other threads may change the shared
                // classic record at any time; the point is that the reading itself runs alongside
                // their calls.
                char message[64];
                ExportToMapInfoLastError(message, sizeof message);
                if (begun == 0) break;
                // 170 is the expected answer while another thread's export is open. Any other
                // error counts as a failure.
                if (begun != 170) ++failures[k];
                ++busy[k];
                platform::YieldThread();
            }
            for (int i = 0; i < kPoints; ++i) {
                const TMapPoint point{static_cast<double>(k), static_cast<double>(i)};
                const double values[] = {static_cast<double>(k), static_cast<double>(i)};
                if (ExportToMapInfoAppend(&point, 0, values, 2) != 0) ++failures[k];
            }
            if (ExportToMapInfoEnd(1, 0) != 0) ++failures[k];
        }));
    }
    for (auto &thread : threads) thread->Join();
    int waited = 0;
    for (int k = 0; k < kThreads; ++k) {
        EXPECT_EQ(failures[k], 0) << k;
        waited += busy[k];
        const std::vector<std::string> rows =
            Lines(ReadFileBytes(Path("classic" + std::to_string(k) + ".mid")));
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(kPoints)) << k;
        // Classic rows separate values with a comma and a blank, unlike the bare comma of the
        // handle rows. The first and last row together with the count show that no other thread's
        // points slipped in.
        EXPECT_EQ(rows.front(), std::to_string(k) + ", 0");
        EXPECT_EQ(rows.back(), std::to_string(k) + ", " + std::to_string(kPoints - 1));
    }
    // How often a Begin has to wait depends on scheduling and may be 0, so the number is printed
    // and not asserted.
    std::printf("[  classic ] %d Begins were told an export is open\n", waited);
}

TEST_F(Handles, UnloadClosesEveryOpenExport) {
    const TColumn column{"N", PW_COLUMN_INTEGER, 0};
    TExport *handles[3] = {};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(ExportToMapInfoOpen(Path("open" + std::to_string(k)).c_str(), &column, 1,
                                      &handles[k]),
                  0);
        // Export k gets k + 1 records, so each file can be recognised by its length.
        for (int i = 0; i <= k; ++i) {
            const TMapPoint point{1, 2};
            const double number = i;
            ASSERT_EQ(ExportToMapInfoWrite(handles[k], &point, 0, &number, nullptr), 0);
        }
    }
    // One closed before: the registry holds the others only.
    ASSERT_EQ(ExportToMapInfoClose(handles[1], 0, 0), 0);
    ASSERT_EQ(Begin(Path("classic"), {"A"}), 0);
    ASSERT_EQ(AppendPoint(1, 2, 0, {3}), 0);
    // Unloads with handles 0 and 2 and the classic export open. The two handles are dead from here
    // on and are not used again.
    Reload();
    EXPECT_EQ(os_.OpenFiles(), 0);
    // Unloading keeps the records written so far, unlike a Close with 0, which removes the pair:
    // the listing below has no open1 files.
    EXPECT_EQ(ReadFileBytes(Path("open0.mid")), "0\r\n");
    EXPECT_EQ(ReadFileBytes(Path("open2.mid")), "0\r\n1\r\n2\r\n");
    EXPECT_EQ(ReadFileBytes(Path("classic.mid")), "3\r\n");
    EXPECT_EQ(ListFolder(folder_), (std::vector<std::string>{"classic.mid", "classic.mif",
                                                             "open0.mid", "open0.mif", "open2.mid",
                                                             "open2.mif"}));
    ExpectGdalReads(Path("open2.mif"), {"N"}, {{"0"}, {"1"}, {"2"}});
    // The files were released: the same pairs can be written again.
    TExport *again = nullptr;
    ASSERT_EQ(ExportToMapInfoOpen(Path("open0").c_str(), &column, 1, &again), 0);
    EXPECT_EQ(ExportToMapInfoClose(again, 0, 0), 0);
}

TEST_F(Handles, ConverterReasonJoinsFileNotFound) {
    // Takes effect with the reload that follows, so the assignment has to come first.
    os_.converterFile = kReasonConverter;
    Reload();
    const TColumn column{"N", PW_COLUMN_INTEGER, 0};
    const std::string expected = "File not found: 312 distinct symbols, a table holds at most 255";

    TExport *handle = nullptr;
    ASSERT_EQ(ExportToMapInfoOpen(Path("notable").c_str(), &column, 1, &handle), 0);
    // Close fails with 2 but has still used up the handle, which is why the variable is simply
    // filled by the next Open.
    EXPECT_EQ(ExportToMapInfoClose(handle, 1, 1), 2);
    EXPECT_EQ(ThreadErrorMessage(), expected);
    // A failed conversion does not cost the host its data: both text files remain.
    EXPECT_TRUE(FileExists(Path("notable.mif")));
    EXPECT_TRUE(FileExists(Path("notable.mid")));

    ASSERT_EQ(Begin(Path("classic_notable"), {"A"}), 0);
    // The classic End reports the same code and text through its own record.
    EXPECT_EQ(ExportToMapInfoEnd(1, 0), 2);
    EXPECT_EQ(LastErrorMessage(), expected);

    // After a conversion that made its table the reason is gone.
    ASSERT_EQ(ExportToMapInfoOpen(Path("made").c_str(), &column, 1, &handle), 0);
    EXPECT_EQ(ExportToMapInfoClose(handle, 1, 1), 0);
    EXPECT_EQ(ThreadErrorMessage(), "");
    EXPECT_TRUE(FileExists(Path("made.tab")));

    // A converter without the entry: the message is the code's alone.
    os_.converterFile = kRecordingConverter;
    Reload();
    ASSERT_EQ(ExportToMapInfoOpen(Path("notable2_notable").c_str(), &column, 1, &handle), 0);
    EXPECT_EQ(ExportToMapInfoClose(handle, 1, 0), 2);
    EXPECT_EQ(ThreadErrorMessage(), "File not found");
}

#ifdef POINTWRIGHT_HAVE_GDAL_READER
// What GDAL makes of each kind, in the pair and in the committed table:
// the field's type and every value, NaN ("no value") among them.
TEST_F(Handles, TypedPairAndTableReadBackWithGdal) {
    os_.converterFile = POINTWRIGHT_CONVERTER_FILE;
    Reload();
    // The name is kept in a string that lives to the end of the test, since the column list holds
    // only a pointer to its characters.
    const std::string grade = "\xC6\xB7\xCE\xBB";  // 品位
    const TColumn columns[] = {{"Name", PW_COLUMN_CHAR, 10}, {"Count", PW_COLUMN_INTEGER, 0},
                               {"Depth", PW_COLUMN_FLOAT, 0}, {"Seen", PW_COLUMN_DATE, 0},
                               {"Dry", PW_COLUMN_LOGICAL, 0}, {grade.c_str(), PW_COLUMN_CHAR, 4}};
    // As in any record, a place of the other kind is unused: numbers are 0 at Char columns and
    // texts are null elsewhere. The last text has five bytes for a width of 4 and loses its "x"
    // but keeps the double-byte character whole.
    const struct {
        TMapPoint point;
        double numbers[6];
        const char *texts[6];
    } records[] = {
        {{116.5, 39.9}, {0, 7, 0.5, 20240229, 1, 0}, {"a\"b, c", 0, 0, 0, 0, "\xC9\xEE\xB6\xC8"}},
        {{116.25, 40.125}, {0, kNan, kNan, kNan, kNan, 0}, {"line\nbreak", 0, 0, 0, 0, nullptr}},
        {{-0.125, 51.5}, {0, -2147483648.0, 1e20, 10101, 0, 0}, {"", 0, 0, 0, 0, "ab\xC6\xB7x"}},
    };
    OpenHandle handle;
    ASSERT_EQ(ExportToMapInfoOpen(Path("typed").c_str(), columns, 6, &handle.export_), 0);
    for (const auto &r : records) {
        ASSERT_EQ(ExportToMapInfoWrite(handle.export_, &r.point, 0x0000FF, r.numbers, r.texts), 0);
    }
    ASSERT_EQ(ExportToMapInfoClose(handle.Release(), 1, 0), 0);

    const std::vector<std::string> names = {"Name", "Count", "Depth", "Seen", "Dry", grade};
    // GDAL has no logical field type here, so that column comes back as a String holding T or F.
    const std::vector<std::string> types = {"String", "Integer", "Real", "Date", "String", "String"};
    std::vector<std::vector<std::string>> values = {
        {"a\"b, c", "7", "0.5", "2024/02/29", "T", "\xC9\xEE\xB6\xC8"},
        // No value: 0 for an integer, null for a date, empty for a logical
        // in the pair; the table's logical is one byte, 1 or 0, and has no
        // empty value, so the converter stores false.
        {"line break", "0", "nan", "", "", ""},
        {"", "-2147483648", "1e+20", "0001/01/01", "F", "ab\xC6\xB7"},
    };
    for (const char *file : {"typed.mif", "typed.tab"}) {
        // Changes the expectation in place, which works only because the .mif is read first and
        // the table last.
        if (std::string_view(file) == "typed.tab") values[1][4] = "F";
        const GdalLayer layer = ReadWithGdal(Path(file));
        ASSERT_TRUE(layer.opened) << file << ": " << layer.error;
        // A fatal check, because the loop below indexes the fields by the expected count; the
        // record count is guarded in the same way.
        ASSERT_EQ(layer.fields.size(), names.size()) << file;
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(layer.fields[i].name, names[i]) << file;
            EXPECT_EQ(layer.fields[i].type, types[i]) << file << " " << names[i];
        }
        ASSERT_EQ(layer.records.size(), std::size(records)) << file;
        for (std::size_t i = 0; i < std::size(records); ++i) {
            EXPECT_EQ(layer.records[i].values, values[i]) << file << " record " << i;
            // Coordinates go through decimal text or the table's own storage, so they are compared
            // with the few units in the last place that this macro allows.
            EXPECT_DOUBLE_EQ(layer.records[i].x, records[i].point.X) << file;
            EXPECT_DOUBLE_EQ(layer.records[i].y, records[i].point.Y) << file;
        }
    }
}
#endif

}  // namespace
}  // namespace pointwright::testing
