// The first pass's reading of a CSV's lines and of its numbers, against
// what GDAL's tokenizer and the host's full reading make of the same text.
#include "cli/csv_lines.h"

#include <cpl_csv.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/typing.h"

namespace pointwright::cli::test {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// The fields of every line after the header that is not blank: GDAL's, or
// the first pass's.
Lines Split(const std::string &text, char separator, bool gdal) {
    const std::string path = "/vsimem/csv-lines-test.csv";
    VSIFCloseL(VSIFileFromMemBuffer(path.c_str(),
                                    reinterpret_cast<GByte *>(const_cast<char *>(text.data())),
                                    text.size(), FALSE));
    VSILFILE *file = VSIFOpenL(path.c_str(), "rb");
    const char separators[] = {separator, '\0'};
    auto line = [&] { return CSVReadParseLine3L(file, 0, separators, true, false, false, true); };
    CSLDestroy(line());
    Lines lines;
    if (gdal) {
        for (char **tokens = line(); tokens; tokens = line()) {
            if (tokens[0]) lines.emplace_back(tokens, tokens + CSLCount(tokens));
            CSLDestroy(tokens);
        }
    } else {
        CsvLines reader(file, separator);
        std::vector<std::string_view> fields;
        while (reader.Next(fields)) {
            if (!fields.empty()) lines.emplace_back(fields.begin(), fields.end());
        }
    }
    VSIFCloseL(file);
    VSIUnlink(path.c_str());
    return lines;
}

TEST(CsvLines, SplitsEveryLineAsGdalDoes) {
    using namespace std::string_literals;
    // Quoted values over lines on either side of a block's end, a line
    // longer than a block.
    std::string big = "h,v\n";
    for (int i = 0; i < 200000; ++i) {
        big += "row" + std::to_string(i) + ",\"q" + (i % 3 ? "" : "\n") + "\"\n";
        if (i == 50000) big += std::string(1200000, 'L') + ",end\n";
        if (i == 100000) big += "long,\"q\n" + std::string(1500000, 'M') + "\"\n";
    }
    big += "after,it";
    const std::string texts[] = {
        // Line ends of every kind, empty fields at either end, blank lines.
        "h,v\na,b\r\nc,,\r\r\n\n,d\n\ra\n\rb\n\r,\n"s,
        // Quoted separators, doubled quotes, a value over lines, a quote
        // within a field, and a last line without its end.
        "h,v\n\"a,b\",c\n\"multi\n\nline\",x\n\"q\"\"q\",y\nab\"c,d\ne,f\n\"last\",z"s,
        // A byte-order mark and a NUL within a line; blanks kept.
        "h,v\n\xEF\xBB\xBF"
        "a,b\nc\0d,e\n a , b \n\t\nf;g\n"s,
        // Lines across the reader's blocks, and one longer than a block.
        big,
    };
    for (const std::string &text : texts) {
        for (const char separator : {',', ';'}) {
            SCOPED_TRACE(text.substr(0, 40) + ", separator " + separator);
            EXPECT_EQ(Split(text, separator, false), Split(text, separator, true));
        }
    }
}

// The export's quick reading of an integer or float value gives what the
// full reading gives, to the bit, or leaves the value to it.
TEST(CsvLines, ReadsAPlainNumberAsTheFullReadingDoes) {
    const char *texts[] = {
        "0",
        "-0",
        "7",
        "-42",
        "2147483647",
        "2147483648",
        "-2147483648",
        "007",
        " 12\t",
        "+5",
        "5.0",
        "1e5",
        "-.5",
        ".5",
        "5.",
        "1e400",
        "1e-400",
        "4.9e-324",
        "inf",
        "-inf",
        "nan",
        "0x10",
        "1e",
        "",
        "-",
        "--5",
        "+-5",
        "1.5d3",
        "0.0",
        "-0.0",
        "2024-01-31",
        "123456789012345678901234",
        "9007199254740993",
        "0.12345678901234567",
        "-1.5E-3",
    };
    int plain = 0;
    for (const char *text : texts) {
        for (const TColumnKind kind : {PW_COLUMN_INTEGER, PW_COLUMN_FLOAT}) {
            SCOPED_TRACE(std::string(text) + (kind == PW_COLUMN_INTEGER ? " integer" : " float"));
            double quick = 0;
            if (!PlainValue(kind, text, quick)) continue;
            ++plain;
            const Reading full = Read(text);
            EXPECT_FALSE(CannotHold(kind, full));
            const double value = ValueOf(kind, full);
            EXPECT_EQ(std::memcmp(&quick, &value, sizeof value), 0) << quick << " " << value;
        }
    }
    // The common values take the quick reading.
    EXPECT_GE(plain, 20);
}

}  // namespace
}  // namespace pointwright::cli::test
