/*
 * Reads text values as numbers, dates or logicals and settles which kind of column can take them
 * unaltered. Read turns one text into a Reading, on which everything else works. To find a kind,
 * KindFinder narrows the possible families value by value, Add joins the findings of successive
 * stretches, and Choose gives the kind with any warning. For a kind the user picked,
 * ParseColumnType reads its name, CannotHold says why a value does not fit, AFloatRounds tells of
 * lost digits and ValueOf gives the number to store; those take a Reading made with nearest set.
 */
#include "cli/typing.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

namespace pointwright::cli {
namespace {

using Form = Reading::Form;

// Compares characters directly, so the result depends on no locale and bytes above 0x7F are simply
// not digits.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool FitsInteger(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The words GDAL's CSV reader takes for a logical, in any case.
constexpr std::string_view kTrue[] = {"true", "t", "yes", "y", "on"};
// Both lists are in lower case because SameWord lowers the text alone. 1 and 0 are absent: they
// read as whole numbers, and CannotHold admits them to a logical column.
constexpr std::string_view kFalse[] = {"false", "f", "no", "n", "off"};

bool SameWord(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Lower(text[i]) != word[i]) return false;
    }
    return true;
}

// Leaves value untouched when no word matches.
bool ReadLogical(std::string_view text, Reading &value) {
    for (const auto &[words, truth] : {std::pair{&kTrue, true}, std::pair{&kFalse, false}}) {
        for (const std::string_view word : *words) {
            if (SameWord(text, word)) {
                value.form = Form::kLogical;
                value.truth = truth;
                return true;
            }
        }
    }
    return false;
}

// [+-] digits [. digits] [e [+-] digits], with a digit before or after the
// point.
bool ReadNumber(std::string_view text, bool wanted, Reading &value) {
    // The text must not be empty, since the first character is read at once; Read returns before
    // this for an empty one.
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    const char *at = begin;
    const bool negative = *at == '-';
    if (*at == '+' || *at == '-') ++at;
    const char *const integer = at;
    while (at < end && IsDigit(*at)) ++at;
    const char *const integerEnd = at;
    const char *fraction = at, *fractionEnd = at;
    const bool point = at < end && *at == '.';
    if (point) {
        fraction = ++at;
        while (at < end && IsDigit(*at)) ++at;
        fractionEnd = at;
    }
    // Turns away a lone sign or point, while ".5" and "5." pass.
    if (integerEnd == integer && fractionEnd == fraction) return false;
    bool exponent = false;
    if (at < end && (*at == 'e' || *at == 'E')) {
        const char *digits = at + 1;
        if (digits < end && (*digits == '+' || *digits == '-')) ++digits;
        const char *past = digits;
        while (past < end && IsDigit(*past)) ++past;
        if (past == digits) return false;
        exponent = true;
        at = past;
    }
    // "2024-01-31" stops at its first "-" and leaves here. Nothing has been written to value yet,
    // so ReadDate can start on the same Reading.
    if (at != end) return false;

    // Positions run through both parts as if there were no point, and the significant digits span
    // from the first nonzero one to the last. "0.0150" has its 1 at position 2 and its 5 at 3,
    // giving 2 digits; "1200" also gives 2, and "1001" gives 4.
    int position = 0, first = -1, last = -1;
    for (const auto &[from, to] :
         {std::pair{integer, integerEnd}, std::pair{fraction, fractionEnd}}) {
        for (const char *c = from; c < to; ++c, ++position) {
            if (*c == '0') continue;
            if (first < 0) first = position;
            last = position;
        }
    }
    value.digits = first < 0 ? 0 : last - first + 1;
    // Takes two digits before the point, so "0" and "0.5" do not count, but "-007" and "00.5" do.
    value.leadingZero = integerEnd - integer >= 2 && *integer == '0';
    // The nearest double; std::from_chars takes no "+".
    auto nearest = [&] {
        const char *const signedBegin = *begin == '+' ? begin + 1 : begin;
        const auto [past, error] = std::from_chars(signedBegin, end, value.number);
        // A nonzero text that comes out as 0, or as a subnormal below DBL_MIN, counts as out of
        // range too. "0e5" has no significant digit and stays in range; digits must therefore be
        // set before this runs.
        value.outOfRange = error != std::errc() || !std::isfinite(value.number) ||
                           (value.number == 0 && value.digits > 0) ||
                           (value.number != 0 && std::fabs(value.number) < DBL_MIN);
    };
    if (point || exponent) {
        // When nearest is skipped, number is left unset, which suffices for finding a kind but not
        // for CannotHold or ValueOf.
        value.form = Form::kDecimal;
        // Without an exponent, a text this short lies well within a
        // double's range.
        if (wanted || exponent || text.size() > 300) nearest();
        return true;
    }
    value.form = Form::kWhole;
    std::uint64_t magnitude = 0;
    const auto parsed = std::from_chars(integer, integerEnd, magnitude);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further: 9223372036854775808 is too large by itself but fits
    // with a minus sign.
    if (parsed.ec != std::errc() || magnitude > kMax + (negative ? 1 : 0)) {
        value.beyond64Bits = true;
        nearest();
        return true;
    }
    // Negates while still unsigned, where wrapping is defined. For a magnitude of 2^63 this gives
    // the lowest 64-bit value, which negating a signed number could not reach without overflow.
    value.whole =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    value.number = static_cast<double>(value.whole);
    return true;
}

// Moves at past the digits taken, also when it fails. It stops after most digits, so a surplus
// digit is left for the caller's next check to reject.
bool ReadDigits(const char *&at, const char *end, int least, int most, int &out) {
    out = 0;
    int count = 0;
    while (at < end && IsDigit(*at) && count < most) {
        out = out * 10 + (*at++ - '0');
        ++count;
    }
    return count >= least;
}

// YYYY-MM-DD or YYYY/MM/DD, the same separator twice.
bool ReadDate(std::string_view text, Reading &value) {
    const char *at = text.data();
    const char *const end = at + text.size();
    if (!ReadDigits(at, end, 4, 4, value.year) || at == end) return false;
    const char separator = *at++;
    if (separator != '-' && separator != '/') return false;
    if (!ReadDigits(at, end, 1, 2, value.month) || at == end || *at++ != separator) return false;
    if (!ReadDigits(at, end, 1, 2, value.day) || at != end) return false;
    // The form says that the text is shaped like a date, not that the day exists: "2024-02-30"
    // gets it as well, so that NotACalendarDate can give the reason.
    value.form = Form::kDate;
    return true;
}

bool IsDateOfTheCalendar(const Reading &value) {
    return IsCalendarDate(value.year, value.month, value.day);
}

bool IsNumber(const Reading &value) {
    return value.form == Form::kWhole || value.form == Form::kDecimal;
}

// whole has a meaning only if the number fitted 64 bits, hence the test before it.
bool WholeWithin32Bits(const Reading &value) {
    return value.form == Form::kWhole && !value.beyond64Bits && FitsInteger(value.whole);
}

// 2^63 itself is beyond 64 bits signed, so the double must stay below it.
bool HeldExactly(std::int64_t whole) {
    // The largest 64-bit value rounds up to 2^63 and fails the first test, before a cast back that
    // would be undefined. 9007199254740993, which is 2^53 + 1, rounds to 9007199254740992 and
    // fails the second.
    const double number = static_cast<double>(whole);
    return number < 9223372036854775808.0 && static_cast<std::int64_t>(number) == whole;
}

using Rule = std::optional<std::string> (*)(std::string_view, const Reading &);

// What a number column would alter, in the order a value is checked.
constexpr Rule kNumberRules[] = {
    rules::LeadingZero,
    rules::BeyondSixtyFourBits,
    rules::MoreDigitsThanAFloatKeeps,
    rules::NotHeldExactlyByAFloat,
    rules::BeyondTheRangeOfAFloat,
};
constexpr Rule kDateRules[] = {rules::NotACalendarDate};

template <std::size_t N>
std::optional<std::string> FirstReason(const Rule (&list)[N], std::string_view text,
                                       const Reading &value) {
    for (const Rule rule : list) {
        if (auto why = rule(text, value)) return why;
    }
    return std::nullopt;
}

}  // namespace

// The month is checked before it indexes kDays. 2000 is a leap year and 1900 is not.
bool IsCalendarDate(int year, int month, int day) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day >= 1 && day <= (month == 2 && leap ? 29 : kDays[month - 1]);
}

Reading Read(std::string_view text, bool nearest) {
    Reading value;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) {
        value.form = Form::kEmpty;
        return value;
    }
    const char first = text.front();
    if (IsDigit(first) || first == '-' || first == '+' || first == '.') {
        if (ReadNumber(text, nearest, value) || ReadDate(text, value)) return value;
        // A fresh Reading, because ReadDate may have filled in a year, month and day before
        // failing, as for "2024-01-31T09:00:00Z".
        return Reading{};
    }
    ReadLogical(text, value);
    return value;
}

namespace rules {

std::optional<std::string> LeadingZero(std::string_view text, const Reading &value) {
    if (!IsNumber(value) || !value.leadingZero) return std::nullopt;
    return Quoted(text) + " has a leading zero";
}

std::optional<std::string> BeyondSixtyFourBits(std::string_view text, const Reading &value) {
    if (value.form != Form::kWhole || !value.beyond64Bits) return std::nullopt;
    return Quoted(text) + " is a whole number beyond 64 bits";
}

// Zeros at the end are not significant, so "1234567890123450000" passes with 15 digits and is left
// to NotHeldExactlyByAFloat.
std::optional<std::string> MoreDigitsThanAFloatKeeps(std::string_view text, const Reading &value) {
    if (!IsNumber(value) || value.digits <= kFloatDigits) return std::nullopt;
    return Quoted(text) + " has " + std::to_string(value.digits) +
           " significant digits, more than the " + std::to_string(kFloatDigits) +
           " a float column keeps";
}

// Whole numbers within 32 bits need no test, as a double holds them all exactly.
std::optional<std::string> NotHeldExactlyByAFloat(std::string_view text, const Reading &value) {
    if (value.form != Form::kWhole || value.beyond64Bits || FitsInteger(value.whole)) {
        return std::nullopt;
    }
    if (HeldExactly(value.whole)) return std::nullopt;
    return Quoted(text) + " is a whole number a float column does not hold exactly";
}

std::optional<std::string> BeyondTheRangeOfAFloat(std::string_view text, const Reading &value) {
    if (value.form != Form::kDecimal || !value.outOfRange) return std::nullopt;
    return Quoted(text) + " is beyond the range of a float column";
}

std::optional<std::string> NotACalendarDate(std::string_view text, const Reading &value) {
    if (value.form != Form::kDate || IsDateOfTheCalendar(value)) return std::nullopt;
    return Quoted(text) + " is not a date from 0001-01-01 to 9999-12-31";
}

}  // namespace rules

void KindFinder::See(std::string_view text) {
    // Once a value is neither a number, a date nor a logical the column is
    // text, whatever follows.
    if (possible_ == 0) return;
    const Reading value = Read(text, false);
    unsigned families = 0;
    switch (value.form) {
        case Form::kEmpty:
            // An empty value speaks for no kind and against none; sawValue_ stays as it was, so
            // that Choose can tell a column of nothing but empty values.
            return;
        case Form::kLogical:
            families = kLogical;
            break;
        case Form::kWhole:
            // A whole number suits both families. After "1" and "0.5" kNumber alone is left, which
            // makes a float column.
            families = kWhole | kNumber;
            break;
        case Form::kDecimal:
            families = kNumber;
            break;
        case Form::kDate:
            families = kDate;
            break;
        case Form::kOther:
            break;
    }
    sawValue_ = true;
    // Families can only drop out. "12" followed by "2024-01-31" leaves none, and the column is
    // text.
    possible_ &= families;
    // Keeps the reason of the first value that has one, so the warning quotes the earliest in the
    // order seen.
    if ((possible_ & kNumber) && !numberWhy_) numberWhy_ = FirstReason(kNumberRules, text, value);
    if ((possible_ & kWhole) && !wide_ && !WholeWithin32Bits(value)) wide_ = std::string(text);
    if ((possible_ & kDate) && !dateWhy_) dateWhy_ = FirstReason(kDateRules, text, value);
}

// later must have seen the values that follow this one's, because the reasons already held here
// win. A reason for a family that drops out in the joining does no harm: Choose looks at possible_
// first.
void KindFinder::Add(const KindFinder &later) {
    possible_ &= later.possible_;
    sawValue_ = sawValue_ || later.sawValue_;
    if (!wide_) wide_ = later.wide_;
    if (!numberWhy_) numberWhy_ = later.numberWhy_;
    if (!dateWhy_) dateWhy_ = later.dateWhy_;
}

KindFinder::Choice KindFinder::Choose(const std::string &field) const {
    const std::string named = "field \"" + field + "\"";
    if (!sawValue_ || possible_ == 0) return {};
    if (possible_ & kLogical) return {PW_COLUMN_LOGICAL, ""};
    if (possible_ & kNumber) {
        // One value that a number would alter outweighs all the others and keeps the whole column
        // as text.
        if (numberWhy_) return {PW_COLUMN_CHAR, named + ": kept as text, " + *numberWhy_};
        if (!(possible_ & kWhole)) return {PW_COLUMN_FLOAT, ""};
        if (!wide_) return {PW_COLUMN_INTEGER, ""};
        return {PW_COLUMN_FLOAT, named + " holds " + *wide_ +
                                     ", beyond the 32 bits of an integer column; it is exported "
                                     "as a float column (15 significant digits)"};
    }
    // Only dates can be left here, since See sets kWhole together with kNumber.
    if (dateWhy_) return {PW_COLUMN_CHAR, named + ": kept as text, " + *dateWhy_};
    return {PW_COLUMN_DATE, ""};
}

std::optional<ColumnType> ParseColumnType(std::string_view text) {
    std::string lower;
    for (const char c : text) lower += Lower(c);
    // Width 0 stands for a width not given.
    if (lower == "char") return ColumnType{PW_COLUMN_CHAR, 0};
    if (lower == "integer") return ColumnType{PW_COLUMN_INTEGER, 0};
    if (lower == "float") return ColumnType{PW_COLUMN_FLOAT, 0};
    if (lower == "date") return ColumnType{PW_COLUMN_DATE, 0};
    if (lower == "logical") return ColumnType{PW_COLUMN_LOGICAL, 0};
    const std::string_view rest(lower);
    // The shortest form with a width is 7 long, as "char(5)". Taking 6 from the length drops
    // "char(" and ")", so "char(10)" leaves "10".
    if (rest.size() < 7 || rest.substr(0, 5) != "char(" || rest.back() != ')') return std::nullopt;
    const std::string_view digits = rest.substr(5, rest.size() - 6);
    std::int32_t width = 0;
    const auto [past, error] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
    // The number must use up all the digits' text, which refuses "char(1x)" as well as the empty
    // "char()".
    if (error != std::errc() || past != digits.data() + digits.size() || width < 1 || width > 254) {
        return std::nullopt;
    }
    return ColumnType{PW_COLUMN_CHAR, width};
}

std::optional<std::string> CannotHold(TColumnKind kind, const Reading &value) {
    if (value.form == Form::kEmpty) return std::nullopt;
    switch (kind) {
        case PW_COLUMN_INTEGER:
            if (WholeWithin32Bits(value)) return std::nullopt;
            // Lets in decimals that are whole in value, such as "12.0" or "1e5". This looks at
            // number, so the Reading must have been made with nearest set.
            if (value.form == Form::kDecimal && !value.outOfRange &&
                std::trunc(value.number) == value.number && value.number >= -2147483648.0 &&
                value.number <= 2147483647.0) {
                return std::nullopt;
            }
            return "is not a whole number from -2147483648 to 2147483647";
        case PW_COLUMN_FLOAT:
            if (!IsNumber(value)) return "is not a number";
            // Lost digits are no ground for refusal; AFloatRounds reports those separately.
            if (value.outOfRange) return "is beyond the range of a float column";
            return std::nullopt;
        case PW_COLUMN_DATE:
            if (value.form == Form::kDate && IsDateOfTheCalendar(value)) return std::nullopt;
            return "is not a date from 0001-01-01 to 9999-12-31 (YYYY-MM-DD or YYYY/MM/DD)";
        case PW_COLUMN_LOGICAL:
            if (value.form == Form::kLogical) return std::nullopt;
            if (value.form == Form::kWhole && !value.beyond64Bits &&
                (value.whole == 0 || value.whole == 1)) {
                return std::nullopt;
            }
            return "is not a logical (true/false, T/F, yes/no, Y/N, on/off or 1/0)";
        // Text goes into a char column whatever its form, and its width is not judged here.
        default:
            return std::nullopt;
    }
}

bool AFloatRounds(const Reading &value) {
    if (!IsNumber(value)) return false;
    if (value.digits > kFloatDigits) return true;
    // A number beyond 64 bits counts as rounded whatever its digits, as there is no whole to
    // compare with.
    return value.form == Form::kWhole && (value.beyond64Bits || !HeldExactly(value.whole));
}

// Expects a value that CannotHold has passed for the same kind; otherwise the fields read here may
// be unset.
double ValueOf(TColumnKind kind, const Reading &value) {
    if (value.form == Form::kEmpty) return std::numeric_limits<double>::quiet_NaN();
    switch (kind) {
        case PW_COLUMN_DATE:
            // Packs the date into one number: 2024-01-31 becomes 20240131.
            return value.year * 10000.0 + value.month * 100 + value.day;
        case PW_COLUMN_LOGICAL:
            return value.form == Form::kLogical ? value.truth : value.whole != 0;
        default:
            return value.number;
    }
}

}  // namespace pointwright::cli
