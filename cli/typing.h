// How the host chooses a column's kind from its values, and checks a kind
// chosen with --type. GDAL proposes the kinds (a CSV's columns arrive as
// text, a GeoPackage's with their types); the host decides: a column
// becomes a number, a date or a logical only when every value of it,
// written as the table writes that kind, reads back as the same value, and
// its text carries nothing the kind would drop. Each rule is one function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pointwright.h"

namespace pointwright::cli {

// What one value's text is, by its form alone. Blanks (spaces and tabs)
// around it are not part of it.
struct Reading {
    enum class Form { kEmpty, kLogical, kWhole, kDecimal, kDate, kOther };
    Form form = Form::kOther;
    // kLogical.
    bool truth = false;
    // kWhole: the value, unless it lies beyond 64 bits.
    std::int64_t whole = 0;
    bool beyond64Bits = false;
    // kWhole and kDecimal: the nearest double, its significant digits (from
    // the first digit that is not 0 to the last), and whether the digits
    // before the point start with a 0 that is not the only one ("007").
    double number = 0;
    int digits = 0;
    bool leadingZero = false;
    // kDecimal: no normal double is near it (1e400, 1e-400).
    bool outOfRange = false;
    // kDate: YYYY-MM-DD or YYYY/MM/DD, month and day of one or two digits.
    int year = 0, month = 0, day = 0;
};

// With nearest false, a decimal's number is left 0 (its form, digits and
// range are found all the same): for a pass that only types.
Reading Read(std::string_view text, bool nearest = true);

// A day of the Gregorian calendar from 0001-01-01 to 9999-12-31, the dates
// a date column holds.
bool IsCalendarDate(int year, int month, int day);

// The most significant digits a float column keeps: the pair writes 15 and
// the table reads them.
inline constexpr int kFloatDigits = 15;

// The rules. Each says why a column of its kind would not keep the value
// (text, its Reading) as it is, or gives nothing.
namespace rules {
// Numbers.
std::optional<std::string> LeadingZero(std::string_view text, const Reading &value);
std::optional<std::string> BeyondSixtyFourBits(std::string_view text, const Reading &value);
std::optional<std::string> MoreDigitsThanAFloatKeeps(std::string_view text, const Reading &value);
std::optional<std::string> NotHeldExactlyByAFloat(std::string_view text, const Reading &value);
std::optional<std::string> BeyondTheRangeOfAFloat(std::string_view text, const Reading &value);
// Dates.
std::optional<std::string> NotACalendarDate(std::string_view text, const Reading &value);
}  // namespace rules

// The kind a column's values allow, seen one by one in the layer's order,
// or part by part with each part's finder added in order.
class KindFinder {
public:
    void See(std::string_view text);
    void Add(const KindFinder &later);

    struct Choice {
        // PW_COLUMN_CHAR: the values are text.
        TColumnKind kind = PW_COLUMN_CHAR;
        // Why a column whose values look like numbers or dates is text, or
        // why integers are a float column; "" when there is nothing to say.
        std::string warning;
    };
    // field names the field in the warning.
    Choice Choose(const std::string &field) const;

private:
    enum Family : unsigned { kLogical = 1, kWhole = 2, kNumber = 4, kDate = 8, kAll = 15 };
    unsigned possible_ = kAll;
    bool sawValue_ = false;
    // The first whole number beyond 32 bits.
    std::optional<std::string> wide_;
    // Why the first value that a number (a date) column would alter is
    // altered.
    std::optional<std::string> numberWhy_;
    std::optional<std::string> dateWhy_;
};

// A kind asked for with --type: char (width 0: the longest value), char(N),
// integer, float, date or logical, in any case; nothing for anything else.
struct ColumnType {
    TColumnKind kind = PW_COLUMN_CHAR;
    std::int32_t width = 0;
};
std::optional<ColumnType> ParseColumnType(std::string_view text);

// Why a column of kind (not char) cannot hold the value, or nothing.
std::optional<std::string> CannotHold(TColumnKind kind, const Reading &value);

// Whether a float column keeps the number only rounded: more significant
// digits than it keeps, or a whole number it does not hold exactly.
bool AFloatRounds(const Reading &value);

// What a column of kind writes for a value it holds: NaN for an empty one.
double ValueOf(TColumnKind kind, const Reading &value);

}  // namespace pointwright::cli
