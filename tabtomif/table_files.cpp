/*
 * Turns the columns a pair declares into a fixed record layout, and renders from it the .tab text,
 * the .dat header and each record. The constructor does all the deciding: field order, names, byte
 * widths and record size. The const methods only read that result, so the three outputs agree with
 * each other. A caller sizes its buffer with RecordSize(), passes one value per pair column and
 * gives the record count to DatHeader. A layout or value that cannot be stored ends in Fail with a
 * reason.
 */
#include "tabtomif/table_files.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "mapinfo/column_names.h"
#include "mapinfo/reasons.h"
#include "tabtomif/failure.h"

namespace pointwright::tabtomif {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Stores the low byte first by shifting, so the bytes do not depend on the host's own order:
// 0x1234 becomes 34 12.
void PutLe16(char *at, std::uint16_t value) {
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}

void PutLe32(char *at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// from_chars takes no leading plus, so one is dropped first. The whole text must be used up, which
// refuses "12a" and "1.5", and the range is that of Int: 40000 fails for a 16-bit value. Empty
// text fails too, so callers test for it beforehand.
template <typename Int>
bool ParseInt(std::string_view text, Int &value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Works like ParseInt but also takes exponents, and from_chars accepts "inf" and "nan" as well. A
// caller that needs a finite value has to check for that itself, as the Decimal case does.
bool ParseReal(std::string_view text, double &value) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() > 1 &&
                                                    text[1] == '+'))
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The length and digit checks come first because digits() indexes the text unchecked. The day is
// held against the month's real length: 20240229 passes, 20230229 does not. The outputs may
// already be set when the result is false.
bool ParseDate(std::string_view text, int &year, int &month, int &day) {
    if (text.size() != 8) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    const auto digits = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    year = digits(0, 4), month = digits(4, 2), day = digits(6, 2);
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be in range before it indexes kDays on the next line.
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    const int days = kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
    return day <= days;
}

std::string Shown(std::string_view value) { return mapinfo::Shown(value, 24); }

const char *KindName(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::kChar:
            return "Char";
        case ColumnKind::kInteger:
            return "Integer";
        case ColumnKind::kSmallInt:
            return "SmallInt";
        case ColumnKind::kFloat:
            return "Float";
        case ColumnKind::kDecimal:
            return "Decimal";
        case ColumnKind::kDate:
            return "Date";
        case ColumnKind::kLogical:
            return "Logical";
    }
    return "";
}

}  // namespace

// The record size starts at 1 for the flag byte and grows by each field's width: Char(10), Integer
// and Date give 1 + 10 + 4 + 4 = 19. Each field keeps two names, the .dat one being cut from the
// .tab one.
TableLayout::TableLayout(const PairHeader &header)
    : pairColumns_(header.columns.size()), charset_(header.charset) {
    std::vector<std::string> pairNames;
    for (const Column &column : header.columns) pairNames.push_back(column.name);
    const std::vector<std::string> names = mapinfo::TableColumnNames(pairNames, charset_->rule);
    for (std::size_t i = 0; i < header.columns.size(); ++i) {
        const Column &column = header.columns[i];
        Field field{column.kind, names[i],
                    mapinfo::CutName(names[i], mapinfo::kDatNameLimit, charset_->rule), 0,
                    column.decimals};
        switch (column.kind) {
            case ColumnKind::kChar:
            // These two are stored as text, so the pair's declared width is the byte count; the
            // other kinds have a fixed binary size.
            case ColumnKind::kDecimal:
                field.width = column.width;
                break;
            case ColumnKind::kInteger:
            case ColumnKind::kDate:
                field.width = 4;
                break;
            case ColumnKind::kSmallInt:
                field.width = 2;
                break;
            case ColumnKind::kFloat:
                field.width = 8;
                break;
            case ColumnKind::kLogical:
                field.width = 1;
                break;
        }
        dates_ = dates_ || column.kind == ColumnKind::kDate;
        recordSize_ += static_cast<std::size_t>(field.width);
        fields_.push_back(std::move(field));
    }
    // A table needs a column: a pair without any gets the record's number.
    if (fields_.empty()) {
        // pairColumns_ stays 0 here, and that is how EncodeRecord knows to write the record's
        // number instead of values.
        fields_.push_back({ColumnKind::kInteger, "FID", "FID", 4, 0});
        recordSize_ += 4;
    }
    // The record size is an int16 of the .dat header.
    if (recordSize_ > 32767)
        Fail(kInvalidData, "records of " + std::to_string(recordSize_) +
                               " bytes, a table holds at most 32767");
}

std::string TableLayout::TabText() const {
    std::string text = "!table\n!version ";
    // A single Date column is enough to raise the declared version.
    text += dates_ ? "450" : "300";
    const std::string charset(charset_->name);
    text += "\n!charset " + charset + "\n\nDefinition Table\n  Type NATIVE Charset \"" + charset +
            "\"\n  Fields " + std::to_string(fields_.size()) + "\n";
    // The fields are listed in the same order as the .dat descriptors and the record bytes. A
    // Decimal of width 10 with 2 decimals ends in "Decimal (10,2) ;".
    for (const Field &field : fields_) {
        text += "    " + field.tabName + " " + KindName(field.kind);
        if (field.kind == ColumnKind::kChar)
            text += " (" + std::to_string(field.width) + ")";
        else if (field.kind == ColumnKind::kDecimal)
            text += " (" + std::to_string(field.width) + "," + std::to_string(field.decimals) + ")";
        text += " ;\n";
    }
    return text;
}

std::string TableLayout::DatHeader(std::uint32_t records) const {
    // One 32-byte block for the header itself, one per field, and a closing byte: three fields
    // give 32 * 4 + 1 = 129. The size does not depend on the record count.
    const std::size_t size = 32 * (fields_.size() + 1) + 1;
    std::string header(size, '\0');
    header[0] = 0x03;
    // The date of the last update: a fixed one, so that the same pair
    // always gives the same bytes (GDAL writes the same).
    header[1] = 99, header[2] = 9, header[3] = 9;
    PutLe32(&header[4], records);
    PutLe16(&header[8], static_cast<std::uint16_t>(size));
    PutLe16(&header[10], static_cast<std::uint16_t>(recordSize_));
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        char *descriptor = &header[32 * (i + 1)];
        const Field &field = fields_[i];
        // The name is copied without a terminator, the zero fill serving as padding. It must end
        // before byte 11, which holds the type.
        std::memcpy(descriptor, field.datName.data(), field.datName.size());
        // Integer, SmallInt, Float and Date are marked 'C' although their bytes are binary; only
        // the .tab text tells their real kind.
        descriptor[11] = field.kind == ColumnKind::kLogical   ? 'L'
                         : field.kind == ColumnKind::kDecimal ? 'N'
                                                              : 'C';
        descriptor[16] = static_cast<char>(field.width);
        descriptor[17] = static_cast<char>(field.kind == ColumnKind::kDecimal ? field.decimals : 0);
    }
    header[size - 1] = 0x0D;
    return header;
}

// record must have room for RecordSize() bytes, and values must hold an entry for each field
// unless the pair has no columns. When a value is refused, the fields before it have already been
// written.
void TableLayout::EncodeRecord(const std::vector<std::string_view> &values, char *record,
                               std::uint64_t number) const {
    // The zero fill is what pads short Char values and what stands for an empty date or a false
    // logical.
    std::memset(record, 0, recordSize_);
    record[0] = ' ';  // a live record
    char *at = record + 1;
    if (pairColumns_ == 0) {
        PutLe32(at, static_cast<std::uint32_t>(number));
        return;
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const Field &field = fields_[i];
        const std::string_view raw = values[i];
        // The code after each refuse call counts on control not coming back: a bad date would
        // otherwise be stored from unset variables.
        const auto refuse = [&](const char *what) {
            Fail(kInvalidData, "record " + std::to_string(number) + " of the .mid, column " +
                                   std::to_string(i + 1) + ": " + Shown(raw) + " " + what);
        };
        switch (field.kind) {
            case ColumnKind::kChar: {
                // The value is not trimmed, so its blanks are kept. The length copied must not
                // exceed field.width, or the bytes would run into the next field.
                std::memcpy(
                    at, raw.data(),
                    mapinfo::CutLength(charset_->rule, raw, static_cast<std::size_t>(field.width)));
                break;
            }
            case ColumnKind::kInteger: {
                std::int32_t value = 0;
                const std::string_view text = Trim(raw);
                // A blank value is stored as 0; the table keeps no difference between the two.
                if (!text.empty() && !ParseInt(text, value)) refuse("is not an integer");
                PutLe32(at, static_cast<std::uint32_t>(value));
                break;
            }
            case ColumnKind::kSmallInt: {
                std::int16_t value = 0;
                const std::string_view text = Trim(raw);
                if (!text.empty() && !ParseInt(text, value)) refuse("is not a small integer");
                PutLe16(at, static_cast<std::uint16_t>(value));
                break;
            }
            case ColumnKind::kFloat: {
                double value = 0;
                const std::string_view text = Trim(raw);
                if (!text.empty() && !ParseReal(text, value)) refuse("is not a number");
                // The double's bit pattern is copied out and written low half first, so 1.0 ends
                // in the bytes F0 3F.
                std::uint64_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                PutLe32(at, static_cast<std::uint32_t>(bits));
                PutLe32(at + 4, static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            case ColumnKind::kDecimal: {
                double value = 0;
                const std::string_view text = Trim(raw);
                if (!text.empty() && (!ParseReal(text, value) || !std::isfinite(value)))
                    refuse("is not a finite number");
                // Room for the largest double, which has 309 digits before the point; if the
                // decimals asked for need more, to_chars reports an error and the value is
                // refused.
                char digits[400];
                const auto result = std::to_chars(digits, digits + sizeof digits, value,
                                                  std::chars_format::fixed, field.decimals);
                const std::size_t length = static_cast<std::size_t>(result.ptr - digits);
                if (result.ec != std::errc() || length > static_cast<std::size_t>(field.width))
                    refuse("does not fit the column's width");
                // Right-aligns the number over blanks: 3.14159 in a (8,2) column becomes four
                // blanks and "3.14". 1234567.891 would need ten bytes there and has been refused
                // above.
                std::memset(at, ' ', static_cast<std::size_t>(field.width));
                std::memcpy(at + field.width - length, digits, length);
                break;
            }
            case ColumnKind::kDate: {
                const std::string_view text = Trim(raw);
                if (text.empty()) break;  // no date
                int year, month, day;
                if (!ParseDate(text, year, month, day)) refuse("is not a date YYYYMMDD");
                // 20240131 is stored as E8 07 01 1F: the year in two bytes, then month and day.
                PutLe16(at, static_cast<std::uint16_t>(year));
                at[2] = static_cast<char>(month);
                at[3] = static_cast<char>(day);
                break;
            }
            case ColumnKind::kLogical: {
                const std::string_view text = Trim(raw);
                if (text == "T" || text == "t")
                    at[0] = 1;
                else if (!text.empty() && text != "F" && text != "f")
                    refuse("is not a logical T or F");
                break;
            }
        }
        // Runs for every kind, also after an empty date has left the switch early, so the next
        // field starts at its own offset.
        at += field.width;
    }
}

}  // namespace pointwright::tabtomif
