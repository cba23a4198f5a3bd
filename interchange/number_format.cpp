#include "interchange/number_format.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

namespace pointwright::interchange {

namespace detail {

// The same text as FormatNumber, always taken from the 18 correctly rounded
// digits. Slower; kept with external linkage so the tests can hold the fast
// path against it.
std::size_t FormatNumberExact(double value, char *out);

}  // namespace detail

namespace {

// A positive magnitude as 0.d1 d2 ... dn x 10^exponent. The array is wider
// than any digit string so that digits move in fixed-size blocks, and once
// rounded the digits are followed by '0's, which Layout relies on to pad
// the integer part.
struct Digits {
    char digit[32];
    int count;
    int exponent;
};

constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kExponentMask = std::uint64_t{0x7FF} << 52;
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// Holds any std::to_chars scientific text of a positive double, shortest or
// with 17 fraction digits ("4.94065645841246544e-324"), and the fixed-size
// reads past its end.
constexpr std::size_t kScratch = 48;

// Reads "d[.ddd]e±dd[d]", the only shape std::to_chars gives in scientific
// form: the exponent has two or three digits and always a sign.
void ReadScientific(const char *first, const char *last, Digits &d) {
    const bool three = last[-4] != 'e';
    const char *e = last - (three ? 5 : 4);
    int exponent = (last[-2] - '0') * 10 + (last[-1] - '0');
    if (three) exponent += (last[-3] - '0') * 100;
    d.exponent = (e[1] == '-' ? -exponent : exponent) + 1;
    d.digit[0] = first[0];
    std::memcpy(d.digit + 1, first + 2, 24);
    const int mantissa = static_cast<int>(e - first);
    d.count = mantissa == 1 ? 1 : mantissa - 1;
}

// Half up on the 16th digit, then trailing zeros go. A carry through all 15
// digits leaves a lone 1 one decade higher; the zeros it leaves are dropped
// by shortening the count to the digit that took the carry.
void RoundTo15(Digits &d) {
    if (d.count > 15) {
        const bool up = d.digit[15] >= '5';
        d.count = 15;
        if (up) {
            int i = 14;
            while (i >= 0 && d.digit[i] == '9') --i;
            if (i < 0) {
                d.digit[0] = '1';
                d.count = 1;
                ++d.exponent;
            } else {
                ++d.digit[i];
                d.count = i + 1;
            }
        }
    }
    while (d.count > 1 && d.digit[d.count - 1] == '0') --d.count;
    std::memset(d.digit + d.count, '0', 16);
}

char *WriteExponent(int exponent, char *p) {
    if (exponent < 0) {
        *p++ = '-';
        exponent = -exponent;
    }
    if (exponent >= 100) {
        *p++ = static_cast<char>('0' + exponent / 100);
        exponent %= 100;
        *p++ = static_cast<char>('0' + exponent / 10);
    } else if (exponent >= 10) {
        *p++ = static_cast<char>('0' + exponent / 10);
    }
    *p++ = static_cast<char>('0' + exponent % 10);
    return p;
}

// Composes the text in a local buffer with fixed-size copies and hands the
// caller's kMaxNumberText bytes over in one block; bytes past the returned
// length are left unspecified.
std::size_t Layout(bool negative, const Digits &d, char *out) {
    char text[48];
    char *p = text;
    *p = '-';
    p += negative;
    const int n = d.count;
    const int e = d.exponent;
    if (e > 15 || e < -3) {
        p[0] = d.digit[0];
        p[1] = '.';
        std::memcpy(p + 2, d.digit + 1, 16);
        p += n > 1 ? n + 1 : 1;
        *p++ = 'E';
        p = WriteExponent(e - 1, p);
    } else if (e <= 0) {
        std::memcpy(p, "0.000", 5);
        p += 2 - e;
        std::memcpy(p, d.digit, 16);
        p += n;
    } else {
        std::memcpy(p, d.digit, 16);
        if (n > e) {
            p[e] = '.';
            std::memcpy(p + e + 1, d.digit + e, 16);
            p += n + 1;
        } else {
            p += e;
        }
    }
    std::memcpy(out, text, kMaxNumberText);
    return static_cast<std::size_t>(p - text);
}

// NAN, INF, -INF and 0 (either sign); 0 when value is an ordinary number.
std::size_t FormatSpecial(std::uint64_t bits, char *out) {
    if ((bits & kExponentMask) == kExponentMask) {
        if ((bits & kFractionMask) != 0) {
            std::memcpy(out, "NAN", 3);
            return 3;
        }
        if ((bits & kSignBit) != 0) {
            std::memcpy(out, "-INF", 4);
            return 4;
        }
        std::memcpy(out, "INF", 3);
        return 3;
    }
    if ((bits & ~kSignBit) == 0) {
        *out = '0';
        return 1;
    }
    return 0;
}

void ExactDigits(double magnitude, Digits &d) {
    char scratch[kScratch];
    const auto result =
        std::to_chars(scratch, scratch + kScratch, magnitude, std::chars_format::scientific, 17);
    ReadScientific(scratch, result.ptr, d);
    RoundTo15(d);
}

// The shortest round-trip digits S of a value x decide its 15-digit rounding
// except in one case. S is the shortest decimal in the interval of values
// that read back as x, and the one nearest x among equally short ones. The
// half-way point B (15 digits, then a 5) lies half a unit in the 15th digit
// from any shorter decimal, and the interval is under a quarter of that unit
// wide. So when B is in the interval, S is B or a 16-digit decimal nearer x
// than B, hence on the same side of B as x; when B is outside, x and S are
// on the same side of it anyway. Only S == B leaves the side unknown, as for
// S = 2.631750030855515e248 standing for 2.63175003085551493...e248, which
// rounds down. (An x just under B that still rounds up at 18 digits is
// nearer B than any other 16-digit decimal, so it too has S == B.)
bool ShortestDecides(const Digits &d) { return d.count != 16 || d.digit[15] != '5'; }

// "00" to "99", so that digits are written two at a time.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

void WritePair(char *p, std::uint32_t value) { std::memcpy(p, kDigitPairs.text + 2 * value, 2); }

// Decimal digits of value (below 10^9) in front of end; returns where they
// begin.
char *WriteDigitsBefore(std::uint32_t value, char *end) {
    while (value >= 100) {
        end -= 2;
        WritePair(end, value % 100);
        value /= 100;
    }
    if (value >= 10) {
        end -= 2;
        WritePair(end, value);
    } else {
        *--end = static_cast<char>('0' + value);
    }
    return end;
}

// Digits of value (below 10^9), without a loop: bit_width times log10(2),
// then one comparison to settle the power of ten. Setting the lowest bit
// makes 0 count as one digit and moves no value across a power of ten.
std::size_t DigitCount(std::uint32_t value) {
    static constexpr std::uint32_t kPowers[] = {1,      10,      100,      1000,      10000,
                                                100000, 1000000, 10000000, 100000000, 1000000000};
    const std::uint32_t odd = value | 1;
    const auto guess = static_cast<std::size_t>((std::bit_width(odd) * 1233) >> 12);
    return guess + (odd >= kPowers[guess]);
}

// Most coordinates and measurements are decimals of at most six places
// below 10^9. When m / 10^6 reads back as the value, it is the only decimal
// of at most 15 significant digits that does (such decimals lie further
// apart than the width of a double's rounding interval), so it is the text
// the digit paths give, and it comes without a shortest-digits search.
// Returns 0 for any other value. The test is exact: m and 10^6 are exact
// doubles, and a quotient computed in extended precision only fails it more
// often.
std::size_t FormatShortDecimal(bool negative, double magnitude, char *out) {
    if (!(magnitude < 1e9)) return 0;
    const auto scaled = static_cast<std::uint64_t>(magnitude * 1e6 + 0.5);
    if (static_cast<double>(scaled) / 1e6 != magnitude) return 0;
    const auto whole = static_cast<std::uint32_t>(scaled / 1'000'000);
    auto fraction = static_cast<std::uint32_t>(scaled % 1'000'000);
    // Below 1E-4 the text is in scientific form.
    if (whole == 0 && fraction < 100) return 0;
    std::size_t places = 0;
    if (fraction != 0) {
        places = 6;
        for (std::uint32_t rest = fraction; rest % 10 == 0; rest /= 10) --places;
    }
    const std::size_t integerLength = static_cast<std::size_t>(negative) + DigitCount(whole);
    char *p = out + integerLength;
    if (places != 0) {
        // All six places go in (within the 17 bytes the longest text takes);
        // the length leaves out the trailing zeros.
        p[0] = '.';
        WritePair(p + 1, fraction / 10000);
        WritePair(p + 3, fraction / 100 % 100);
        WritePair(p + 5, fraction % 100);
    }
    p = WriteDigitsBefore(whole, p);
    if (negative) p[-1] = '-';
    return integerLength + (places != 0 ? places + 1 : 0);
}

}  // namespace

std::size_t FormatNumber(double value, char *out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (const std::size_t special = FormatSpecial(bits, out)) return special;

    const bool negative = (bits & kSignBit) != 0;
    const double magnitude = std::bit_cast<double>(bits & ~kSignBit);
    Digits d;
    if ((bits & kExponentMask) == 0) {
        // Subnormal: the shortest text (5E-324) carries fewer digits than the
        // 15 the value is written with.
        ExactDigits(magnitude, d);
        return Layout(negative, d, out);
    }
    if (const std::size_t length = FormatShortDecimal(negative, magnitude, out)) return length;

    char scratch[kScratch];
    const auto result =
        std::to_chars(scratch, scratch + kScratch, magnitude, std::chars_format::scientific);
    ReadScientific(scratch, result.ptr, d);
    if (d.count > 15 && !ShortestDecides(d)) {
        ExactDigits(magnitude, d);
    } else {
        RoundTo15(d);
    }
    return Layout(negative, d, out);
}

std::size_t detail::FormatNumberExact(double value, char *out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (const std::size_t special = FormatSpecial(bits, out)) return special;
    Digits d;
    ExactDigits(std::bit_cast<double>(bits & ~kSignBit), d);
    return Layout((bits & kSignBit) != 0, d, out);
}

std::size_t FormatInteger(std::int64_t value, char *out) {
    return static_cast<std::size_t>(std::to_chars(out, out + kMaxNumberText, value).ptr - out);
}

void AppendNumber(std::string &text, double value) {
    char buffer[kMaxNumberText];
    text.append(buffer, FormatNumber(value, buffer));
}

void AppendInteger(std::string &text, std::int64_t value) {
    char buffer[kMaxNumberText];
    text.append(buffer, FormatInteger(value, buffer));
}

}  // namespace pointwright::interchange
