// Attribute rows through the handle interface: Open or OpenEx with columns
// of every kind (and now and then a kind or width Open must refuse), then
// records with any bytes as text and any doubles as numbers, through Write
// one by one or through one WriteMany, then Close. A model of the value
// rules, written here apart from the library's, gives the code of every
// call and the whole .mif and .mid byte for byte:
//   char     quoted, " doubled, cut to the width without splitting a
//            character of the export's charset (code page 936 for Open,
//            whatever the ANSI code page; the characters are the format
//            module's), control bytes as blanks, a null text empty;
//   integer  a whole number of 32 bits, NaN empty, else 87;
//   float    the number format (held to its reference by number_format);
//   date     YYYYMMDD of a real Gregorian date from year 1 to 9999, eight
//            digits, NaN empty, else 87;
//   logical  0 F, NaN empty, else T;
// values joined by "," alone; a refused record is in neither file, and
// the records before and after it are; a null Point, Numbers or Texts
// that a column needs gets 87.
//
// The input: a flag byte (bit 0: the platform's ANSI code page is 936,
// else single-byte; bit 1: the records go through one WriteMany; bit 2:
// WriteMany without colours; bits 3 to 5: 0 for ExportToMapInfoOpen, else
// ExportToMapInfoOpenEx with the charset kCharsets names, and then two
// bytes for the symbol's shape and size), a column count byte (0 to 8),
// two bytes per column (kind, width), then records to the end: a flag
// byte (13: null Point, 14: null Texts, 15: null Numbers, modulo 16; for
// WriteMany the first record's flag counts for the call) and one value per
// column, for char a length byte (255: a null text) and the bytes, for the
// others a selector byte and its payload (see ReadNumber).
//
// Built with POINTWRIGHT_FUZZ_GDAL (the replay program on Linux), the pair
// is also read back with GDAL: the same number of records, each field of
// the kind declared and with the text or value the rules give.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "export/Pointwright.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_platform.h"
#include "interchange/number_format.h"
#include "mapinfo/charsets.h"
#include "platform/paths.h"
#include "pointwright.h"

#ifdef POINTWRIGHT_FUZZ_GDAL
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>

#include <filesystem>
#include <fstream>
#endif

namespace pointwright::fuzz {
namespace {

constexpr std::size_t kMaxColumns = 8;
constexpr std::size_t kMaxRecords = 64;
constexpr std::int32_t kRefused = 87;

constexpr std::int32_t kKinds[] = {PW_COLUMN_CHAR, PW_COLUMN_INTEGER, PW_COLUMN_FLOAT,
                                   PW_COLUMN_DATE, PW_COLUMN_LOGICAL};
// The charsets of OpenEx, chosen by bits 3 to 5 of the flag byte (0 is
// ExportToMapInfoOpen): every double-byte code page, two single-byte
// charsets (one by a name in another case), and Neutral.
constexpr const char *kCharsets[] = {
    nullptr,         "WindowsSimpChinese", "WindowsJapanese", "WindowsKorean", "WindowsTradChinese",
    "WindowsLatin1", "windowscyrillic",    "Neutral"};

// Kinds Open refuses: the declaration kinds the handle interface does not
// offer, and values no kind has.
constexpr std::int32_t kUnknownKinds[] = {2, 3, 7, 8, -1, 255, INT32_MIN, INT32_MAX};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Empty() const { return at_ >= bytes_.size(); }
    // 0 past the end, so that every input means something.
    std::uint8_t Byte() { return Empty() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }
    std::uint64_t Bytes(int count) {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | Byte();
        return value;
    }
    std::string_view Take(std::size_t count) {
        count = std::min(count, bytes_.size() - std::min(at_, bytes_.size()));
        const std::string_view taken = bytes_.substr(at_, count);
        at_ += count;
        return taken;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

double FromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Any double, with the neighbourhoods of the rules' boundaries made easy
// to reach: raw bits, 32-bit integers, dates, fractions, NaN of any sign
// and payload, infinities, signed zeros, the ends of the 32-bit range.
double ReadNumber(Reader &in) {
    const std::uint8_t selector = in.Byte();
    switch (selector % 8) {
        case 0:
            return FromBits(in.Bytes(8));
        case 1:
            return static_cast<double>(static_cast<std::int32_t>(in.Bytes(4)));
        case 2: {
            const auto year = static_cast<std::int64_t>(in.Bytes(2) % 10001);
            const std::int64_t month = in.Byte() % 14;
            const std::int64_t day = in.Byte() % 33;
            const double date = static_cast<double>(year * 10000 + month * 100 + day);
            return selector & 8 ? -date : date;
        }
        case 3: {
            const auto whole = static_cast<std::int32_t>(in.Bytes(4));
            return std::ldexp(static_cast<double>(whole), -static_cast<int>(in.Byte() % 40));
        }
        case 4:
            return FromBits((selector & 8 ? 0xFFF0000000000000u : 0x7FF0000000000000u) |
                            (in.Bytes(2) + 1));
        case 5:
            return selector & 8 ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity();
        case 6:
            return selector & 8 ? -0.0 : 0.0;
        default: {
            const double end = selector & 8 ? -2147483648.0 : 2147483647.0;
            return end + static_cast<double>(static_cast<std::int8_t>(in.Byte())) / 2;
        }
    }
}

struct Column {
    std::string name;
    std::int32_t kind = 0;
    std::int32_t width = 0;
};

struct Record {
    TMapPoint point{};
    std::uint32_t colour = 0;
    std::uint8_t flag = 0;
    std::vector<double> numbers;
    std::vector<std::string> textBytes;
    std::vector<bool> nullText;
    std::vector<const char *> texts;
};

bool IsWholeInRange(double value, double low, double high) {
    return value >= low && value <= high && std::floor(value) == value;
}

std::string NumberText(double value) {
    char text[interchange::kMaxNumberText];
    return std::string(text, interchange::FormatNumber(value, text));
}

// The text of a char value inside its quotes, the doubling of " aside.
std::string CharText(const char *text, std::int32_t width, mapinfo::ByteRule rule) {
    std::string value;
    if (!text) return value;
    const std::string_view bytes(text);
    std::size_t end = 0;
    while (end < bytes.size()) {
        const std::size_t length = mapinfo::CharacterLength(rule, bytes, end);
        if (end + length > static_cast<std::size_t>(width)) break;
        end += length;
    }
    for (const char c : bytes.substr(0, end)) {
        const auto byte = static_cast<unsigned char>(c);
        value.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
    }
    return value;
}

bool IsRealDate(std::int64_t date) {
    const auto year = static_cast<int>(date / 10000);
    const auto month = static_cast<unsigned>(date / 100 % 100);
    const auto day = static_cast<unsigned>(date % 100);
    if (year < 1 || year > 9999) return false;
    return std::chrono::year_month_day(std::chrono::year(year), std::chrono::month(month),
                                       std::chrono::day(day))
        .ok();
}

// One field as the rules write it; false when the value is refused.
bool FieldText(const Column &column, double number, const char *text, mapinfo::ByteRule rule,
               std::string &out) {
    switch (column.kind) {
        case PW_COLUMN_CHAR: {
            out.push_back('"');
            for (const char c : CharText(text, column.width, rule)) {
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
            return true;
        }
        case PW_COLUMN_INTEGER:
            if (std::isnan(number)) return true;
            if (!IsWholeInRange(number, -2147483648.0, 2147483647.0)) return false;
            out += std::to_string(static_cast<long long>(number));
            return true;
        case PW_COLUMN_FLOAT:
            out += NumberText(number);
            return true;
        case PW_COLUMN_DATE: {
            if (std::isnan(number)) return true;
            if (!IsWholeInRange(number, 0, 99999999) ||
                !IsRealDate(static_cast<std::int64_t>(number))) {
                return false;
            }
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08lld", static_cast<long long>(number));
            out += digits;
            return true;
        }
        default:
            if (!std::isnan(number)) out.push_back(number == 0 ? 'F' : 'T');
            return true;
    }
}

std::string Declaration(const Column &column) {
    switch (column.kind) {
        case PW_COLUMN_CHAR:
            return "Char(" + std::to_string(column.width) + ")";
        case PW_COLUMN_INTEGER:
            return "Integer";
        case PW_COLUMN_FLOAT:
            return "Float";
        case PW_COLUMN_DATE:
            return "Date";
        default:
            return "Logical";
    }
}

struct Layout {
    std::vector<Column> columns;
    bool needsNumbers = false;
    bool needsTexts = false;
    // The export's options as the model reads them.
    const mapinfo::Charset *charset = nullptr;  // null: Open's, WindowsSimpChinese
    mapinfo::ByteRule rule = mapinfo::ByteRule::kCp936;
    int symbolShape = 39;
    int symbolSize = 8;
};

// The row of a record, or false when Write must refuse it.
bool ExpectedRow(const Layout &layout, const Record &record, bool nullPoint, bool nullNumbers,
                 bool nullTexts, std::string &row) {
    if (nullPoint || (nullNumbers && layout.needsNumbers) || (nullTexts && layout.needsTexts))
        return false;
    row.clear();
    for (std::size_t c = 0; c < layout.columns.size(); ++c) {
        if (c > 0) row.push_back(',');
        if (!FieldText(layout.columns[c], record.numbers[c], record.texts[c], layout.rule, row))
            return false;
    }
    return true;
}

std::string PointObject(const Layout &layout, const Record &record) {
    const std::uint32_t host = record.colour;
    const std::uint32_t colour = (host & 0xFF) << 16 | (host & 0xFF00) | (host >> 16 & 0xFF);
    return "Point " + NumberText(record.point.X) + " " + NumberText(record.point.Y) +
           " \r\n  Symbol (" + std::to_string(layout.symbolShape) + ", " + std::to_string(colour) +
           ", " + std::to_string(layout.symbolSize) + ")\r\n";
}

void CheckCode(std::string_view call, std::int32_t code, std::int32_t expected,
               std::string_view input) {
    if (code != expected) {
        Fail(std::string(call) + " gave " + std::to_string(code) + ", not " +
                 std::to_string(expected),
             input);
    }
    const std::int32_t reported = ExportToMapInfoThreadError(nullptr, 0);
    if (reported != code) {
        Fail(std::string(call) + ": ExportToMapInfoThreadError gave " + std::to_string(reported),
             input);
    }
}

#ifdef POINTWRIGHT_FUZZ_GDAL

// Printed when the replay ends, to show the reading back took place.
struct GdalTally {
    int pairs = 0;
    int records = 0;
    int fields = 0;
    int texts = 0;
    ~GdalTally() {
        std::printf("GDAL read %d pairs, %d records, %d fields (%d texts compared)\n", pairs,
                    records, fields, texts);
    }
};
GdalTally tally;

std::string Recode(const std::string &text, const char *from, const char *to) {
    char *recoded = CPLRecode(text.c_str(), from, to);
    std::string result = recoded;
    CPLFree(recoded);
    return result;
}

void WriteFile(const std::filesystem::path &path, const std::string &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The pair the library wrote, read by GDAL's MapInfo driver.
void CheckWithGdal(const std::string &mif, const std::string &mid, const Layout &layout,
                   const std::vector<const Record *> &written, std::string_view input) {
    static ScratchFolder folder("rows");
    WriteFile(folder.path / "rows.mif", mif);
    WriteFile(folder.path / "rows.mid", mid);
    static const bool registered = [] {
        GDALAllRegister();
        CPLSetConfigOption("CPL_LOG", "/dev/null");
        return true;
    }();
    (void)registered;
    const std::string mifPath = (folder.path / "rows.mif").string();
    const char *const drivers[] = {"MapInfo File", nullptr};
    CPLPushErrorHandler(CPLQuietErrorHandler);
    GDALDatasetH dataset =
        GDALOpenEx(mifPath.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
    CPLPopErrorHandler();
    if (!dataset) Fail("GDAL does not open the .mif", input);
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    std::string problem;
    const auto fail = [&](std::size_t record, std::size_t column, const std::string &what) {
        if (problem.empty()) {
            problem = "GDAL, record " + std::to_string(record + 1) + ", column " +
                      std::to_string(column + 1) + ": " + what;
        }
    };
    OGRFeatureDefnH definition = layer ? OGR_L_GetLayerDefn(layer) : nullptr;
    if (!definition ||
        OGR_FD_GetFieldCount(definition) != static_cast<int>(layout.columns.size())) {
        problem = "GDAL sees another number of columns";
    }
    for (std::size_t c = 0; problem.empty() && c < layout.columns.size(); ++c) {
        const OGRFieldType type =
            OGR_Fld_GetType(OGR_FD_GetFieldDefn(definition, static_cast<int>(c)));
        const std::int32_t kind = layout.columns[c].kind;
        const OGRFieldType expected = kind == PW_COLUMN_INTEGER ? OFTInteger
                                      : kind == PW_COLUMN_FLOAT ? OFTReal
                                      : kind == PW_COLUMN_DATE  ? OFTDate
                                                                : OFTString;
        if (type != expected) fail(0, c, std::string("type ") + OGR_GetFieldTypeName(type));
    }
    std::size_t count = 0;
    if (problem.empty()) OGR_L_ResetReading(layer);
    while (problem.empty()) {
        OGRFeatureH feature = OGR_L_GetNextFeature(layer);
        if (!feature) break;
        if (count >= written.size()) {
            OGR_F_Destroy(feature);
            problem = "GDAL reads more records than were written";
            break;
        }
        const Record &record = *written[count];
        for (std::size_t c = 0; c < layout.columns.size(); ++c) {
            const int field = static_cast<int>(c);
            const Column &column = layout.columns[c];
            const double number = record.numbers[c];
            ++tally.fields;
            switch (column.kind) {
                case PW_COLUMN_CHAR: {
                    const std::string expected =
                        CharText(record.texts[c], column.width, layout.rule);
                    // Only text GDAL can hand back as it is: valid in the
                    // charset and surviving the trip to UTF-8 and back
                    // (Neutral's bytes GDAL passes as they are).
                    const std::string encoding(layout.charset ? layout.charset->iconvName
                                                              : "CP936");
                    const auto back = [&](const std::string &utf8) {
                        return encoding.empty() ? utf8
                                                : Recode(utf8, CPL_ENC_UTF8, encoding.c_str());
                    };
                    if (!encoding.empty() &&
                        back(Recode(expected, encoding.c_str(), CPL_ENC_UTF8)) != expected) {
                        break;
                    }
                    const std::string seen = back(OGR_F_GetFieldAsString(feature, field));
                    if (seen != expected) {
                        fail(count, c,
                             "\"" + Escaped(seen) + "\", not \"" + Escaped(expected) + "\"");
                    }
                    ++tally.texts;
                    break;
                }
                case PW_COLUMN_INTEGER: {
                    // An empty integer reads as 0: the format has no null number.
                    const int expected = std::isnan(number) ? 0 : static_cast<int>(number);
                    if (OGR_F_GetFieldAsInteger(feature, field) != expected) {
                        fail(count, c,
                             std::to_string(OGR_F_GetFieldAsInteger(feature, field)) + ", not " +
                                 std::to_string(expected));
                    }
                    break;
                }
                case PW_COLUMN_FLOAT: {
                    // What the 15 digits written read back as.
                    const double expected = std::strtod(NumberText(number).c_str(), nullptr);
                    const double seen = OGR_F_GetFieldAsDouble(feature, field);
                    if (!(seen == expected || (std::isnan(seen) && std::isnan(expected)))) {
                        fail(count, c,
                             std::string(OGR_F_GetFieldAsString(feature, field)) + ", not " +
                                 NumberText(number));
                    }
                    break;
                }
                case PW_COLUMN_DATE: {
                    const bool set = OGR_F_IsFieldSetAndNotNull(feature, field);
                    if (std::isnan(number)) {
                        if (set) fail(count, c, "a date, not none");
                        break;
                    }
                    int year = 0, month = 0, day = 0, hour, minute, second, zone;
                    OGR_F_GetFieldAsDateTime(feature, field, &year, &month, &day, &hour, &minute,
                                             &second, &zone);
                    const auto date = static_cast<long long>(number);
                    if (!set || year != date / 10000 || month != date / 100 % 100 ||
                        day != date % 100) {
                        fail(count, c,
                             std::string(OGR_F_GetFieldAsString(feature, field)) + ", not " +
                                 std::to_string(date));
                    }
                    break;
                }
                default: {
                    const char *expected = std::isnan(number) ? "" : number == 0 ? "F" : "T";
                    if (std::string_view(OGR_F_GetFieldAsString(feature, field)) != expected) {
                        fail(count, c,
                             std::string("\"") + OGR_F_GetFieldAsString(feature, field) +
                                 "\", not \"" + expected + "\"");
                    }
                    break;
                }
            }
        }
        OGR_F_Destroy(feature);
        ++count;
    }
    if (problem.empty() && count != written.size()) {
        problem = "GDAL reads " + std::to_string(count) + " records, not " +
                  std::to_string(written.size());
    }
    GDALClose(dataset);
    if (!problem.empty()) Fail(problem, input);
    ++tally.pairs;
    tally.records += static_cast<int>(count);
}

#endif

}  // namespace
}  // namespace pointwright::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace pointwright;
    using namespace pointwright::fuzz;
    static MemoryPlatform os(platform::PathStyle::Posix());
    static const bool loaded = [] {
        LibraryInitialize(os);
        return true;
    }();
    (void)loaded;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Reader in(input);
    const std::uint8_t flags = in.Byte();
    const bool many = flags & 2;
    const bool noColours = flags & 4;
    os.Reset();
    os.keepDeleted = true;
    os.leadByte = flags & 1 ? &platform::IsCp936LeadByte : nullptr;

    Layout layout;
    const char *const charsetName = kCharsets[flags >> 3 & 7];
    TExportOptions options{};
    if (charsetName) {
        layout.charset = mapinfo::FindCharset(charsetName);
        if (!layout.charset) Fail(std::string("no charset ") + charsetName, input);
        layout.rule = layout.charset->rule;
        // 0 is the default; the others from 31 to 67 and from 1 to 48.
        const std::uint8_t shape = in.Byte() % 38, size = in.Byte() % 49;
        options.Size = sizeof options;
        options.Charset = charsetName;
        options.SymbolShape = shape == 0 ? 0 : 30 + shape;
        options.SymbolSize = size;
        layout.symbolShape = shape == 0 ? 39 : 30 + shape;
        layout.symbolSize = size == 0 ? 8 : size;
    }
    bool refusedOpen = false;
    const std::size_t columnCount = in.Byte() % (kMaxColumns + 1);
    std::vector<TColumn> declared;
    for (std::size_t c = 0; c < columnCount; ++c) {
        Column column;
        column.name = "C" + std::to_string(c + 1);
        const std::uint8_t kind = in.Byte();
        const std::uint8_t width = in.Byte();
        column.kind = kind < 0xF0 ? kKinds[kind % 5] : kUnknownKinds[kind % 8];
        column.width = column.kind == PW_COLUMN_CHAR ? width : static_cast<std::int8_t>(width);
        if (kind >= 0xF0 || (column.kind == PW_COLUMN_CHAR && (width < 1 || width > 254)))
            refusedOpen = true;
        (column.kind == PW_COLUMN_CHAR ? layout.needsTexts : layout.needsNumbers) = true;
        layout.columns.push_back(column);
    }
    for (const Column &column : layout.columns) {
        declared.push_back({column.name.c_str(), column.kind, column.width});
    }

    TExport *handle = reinterpret_cast<TExport *>(&os);  // must be set to null
    const std::int32_t opened = ExportToMapInfoOpenEx("rows.txt", declared.data(),
                                                      static_cast<std::int32_t>(declared.size()),
                                                      charsetName ? &options : nullptr, &handle);
    CheckCode("ExportToMapInfoOpenEx", opened, refusedOpen ? kRefused : 0, input);
    if (refusedOpen) {
        if (handle) Fail("a refused Open left a handle", input);
        if (!os.files.empty() || !os.created.empty()) Fail("a refused Open touched files", input);
        return 0;
    }
    if (!handle) Fail("Open gave no handle", input);

    std::vector<Record> records;
    while (!in.Empty() && records.size() < kMaxRecords) {
        Record record;
        const auto index = static_cast<double>(records.size());
        record.point = {index + 0.5, -index / 8};
        record.colour = static_cast<std::uint32_t>(records.size() * 0x0A0B0C) & 0xFFFFFF;
        record.flag = in.Byte();
        for (const Column &column : layout.columns) {
            if (column.kind == PW_COLUMN_CHAR) {
                const std::uint8_t length = in.Byte();
                const std::string_view bytes = in.Take(length == 255 ? 0 : length);
                // C strings: a NUL ends the text.
                record.textBytes.emplace_back(bytes.substr(0, bytes.find('\0')));
                record.nullText.push_back(length == 255);
                record.numbers.push_back(0);
            } else {
                record.textBytes.emplace_back();
                record.nullText.push_back(true);
                record.numbers.push_back(ReadNumber(in));
            }
        }
        records.push_back(std::move(record));
    }
    for (Record &record : records) {
        for (std::size_t c = 0; c < layout.columns.size(); ++c) {
            record.texts.push_back(record.nullText[c] ? nullptr : record.textBytes[c].c_str());
        }
    }

    std::string mif = "Version 300\r\nCharset \"" +
                      std::string(layout.charset ? layout.charset->name : "WindowsSimpChinese") +
                      "\"\r\nDelimiter \",\"\r\nCoordSys  Earth Projection 1, 0\r\n\r\nColumns " +
                      std::to_string(layout.columns.size()) + "\r\n";
    for (const Column &column : layout.columns) {
        mif += "  " + column.name + " " + Declaration(column) + "\r\n";
    }
    mif += "\r\nData\r\n";
    std::string mid;
    std::vector<const Record *> written;
    std::string row;
    const auto flagOf = [](const Record &record) { return record.flag % 16; };

    if (many) {
        const std::uint8_t flag = records.empty() ? 0 : flagOf(records.front());
        const bool nullPoints = flag == 13, nullTexts = flag == 14, nullNumbers = flag == 15;
        std::vector<TMapPoint> points;
        std::vector<std::uint32_t> colours;
        std::vector<double> numbers;
        std::vector<const char *> texts;
        for (Record &record : records) {
            if (noColours) record.colour = 0;
            points.push_back(record.point);
            colours.push_back(record.colour);
            numbers.insert(numbers.end(), record.numbers.begin(), record.numbers.end());
            texts.insert(texts.end(), record.texts.begin(), record.texts.end());
        }
        std::int32_t expectedCode = 0;
        if (!records.empty() && (nullPoints || (nullNumbers && layout.needsNumbers) ||
                                 (nullTexts && layout.needsTexts))) {
            expectedCode = kRefused;
        } else {
            for (const Record &record : records) {
                if (!ExpectedRow(layout, record, false, nullNumbers, nullTexts, row)) {
                    expectedCode = kRefused;
                    break;
                }
                mif += PointObject(layout, record);
                mid += row + "\r\n";
                written.push_back(&record);
            }
        }
        std::int32_t count = -1;
        const std::int32_t code = ExportToMapInfoWriteMany(
            handle, static_cast<std::int32_t>(records.size()), nullPoints ? nullptr : points.data(),
            noColours ? nullptr : colours.data(), nullNumbers ? nullptr : numbers.data(),
            nullTexts ? nullptr : texts.data(), &count);
        CheckCode("ExportToMapInfoWriteMany", code, expectedCode, input);
        if (count != static_cast<std::int32_t>(written.size())) {
            Fail("WriteMany wrote " + std::to_string(count) + " records, not " +
                     std::to_string(written.size()),
                 input);
        }
    } else {
        for (const Record &record : records) {
            const std::uint8_t flag = flagOf(record);
            const bool nullPoint = flag == 13, nullTexts = flag == 14, nullNumbers = flag == 15;
            const bool accepted =
                ExpectedRow(layout, record, nullPoint, nullNumbers, nullTexts, row);
            const std::int32_t code =
                ExportToMapInfoWrite(handle, nullPoint ? nullptr : &record.point, record.colour,
                                     nullNumbers ? nullptr : record.numbers.data(),
                                     nullTexts ? nullptr : record.texts.data());
            CheckCode("ExportToMapInfoWrite", code, accepted ? 0 : kRefused, input);
            if (accepted) {
                mif += PointObject(layout, record);
                mid += row + "\r\n";
                written.push_back(&record);
            }
        }
    }
    CheckCode("ExportToMapInfoClose", ExportToMapInfoClose(handle, 0, 0), 0, input);

    if (os.files["rows.mif"] != mif) {
        Fail("the .mif is \"" + Escaped(os.files["rows.mif"]) + "\", not \"" + Escaped(mif) + "\"",
             input);
    }
    if (os.files["rows.mid"] != mid) {
        Fail("the .mid is \"" + Escaped(os.files["rows.mid"]) + "\", not \"" + Escaped(mid) + "\"",
             input);
    }
#ifdef POINTWRIGHT_FUZZ_GDAL
    CheckWithGdal(mif, mid, layout, written, input);
#endif
    return 0;
}
