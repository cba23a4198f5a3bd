#include "interchange/number_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#include <float.h>
#endif

#include "tests/support/comma_locale.h"

namespace pointwright::interchange::detail {
// Defined in number_format.cpp: the same text, always from the 18 correctly
// rounded digits.
std::size_t FormatNumberExact(double value, char *out);
}  // namespace pointwright::interchange::detail

namespace pointwright::interchange {
namespace {

constexpr std::size_t kGuard = 8;

// Formats into a buffer with guard bytes past kMaxNumberText so an overlong
// write shows up as a failure rather than as silent stack damage.
std::string Format(double value) {
    char buffer[kMaxNumberText + kGuard];
    std::memset(buffer, '#', sizeof buffer);
    const std::size_t length = FormatNumber(value, buffer);
    EXPECT_LE(length, kMaxNumberText) << value;
    EXPECT_EQ(std::string_view(buffer + kMaxNumberText, kGuard), std::string(kGuard, '#')) << value;
    return std::string(buffer, std::min(length, kMaxNumberText));
}

std::string FormatExact(double value) {
    char buffer[kMaxNumberText];
    return std::string(buffer, detail::FormatNumberExact(value, buffer));
}

double Parse(std::string_view text) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_EQ(result.ec, std::errc()) << text;
    EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
    return value;
}

struct Case {
    double value;
    const char *text;
};

TEST(FormatNumber, WritesTheInterchangeText) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        // Special values.
        {kNaN, "NAN"},
        {-kNaN, "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
        {0.0, "0"},
        {-0.0, "0"},
        // Fixed form, trailing zeros dropped, integer part padded.
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {1200, "1200"},
        {100000, "100000"},
        {12.5, "12.5"},
        {-2.5, "-2.5"},
        {-1234567.8901234567, "-1234567.89012346"},
        // Switch between fixed and scientific at the small end.
        {0.001, "0.001"},
        {0.000999, "0.000999"},
        {0.0001, "0.0001"},
        {-0.000123, "-0.000123"},
        {0.00012345678901234567, "0.000123456789012346"},
        {0.0000999, "9.99E-5"},
        {0.00001, "1E-5"},
        // ... and at the large end.
        {123456789012345, "123456789012345"},
        {999999999999999, "999999999999999"},
        {1e15, "1E15"},
        {1234567890123456, "1.23456789012346E15"},
        {1e16, "1E16"},
        {12345678901234567890.0, "1.23456789012346E19"},
        // Scientific form: no "+", no exponent padding.
        {1.5e20, "1.5E20"},
        {1.25e-7, "1.25E-7"},
        {1e100, "1E100"},
        {1e-100, "1E-100"},
        {-1.5e-300, "-1.5E-300"},
        // Carry out of the first digit raises the exponent, and can move the
        // value across the fixed/scientific switch.
        {999999999999999.9, "1E15"},
        {std::nextafter(1e15, 0.0), "1E15"},
        {std::nextafter(1e16, 0.0), "1E16"},
        {std::nextafter(1e-4, 0.0), "0.0001"},
        {std::nextafter(0.001, 0.0), "0.001"},
        {9.9999999999999999e-5, "0.0001"},
        {0.00099999999999999995, "0.001"},
        {0.9999999999999999, "1"},
        {99999.99999999999, "100000"},
        // Half up, not half even, on exactly representable halves.
        {1000000000000005, "1.00000000000001E15"},
        {1000000000000025, "1.00000000000003E15"},
        // Rounding is on the 18-digit form of the exact value. The first is
        // 0.502793296089385499..., whose 18 digits ...385500 round up where
        // %.15g gives ...385; the second reads back from 2.631750030855515e248
        // but is 2.63175003085551493...e248 and rounds down.
        {0.5027932960893855, "0.502793296089386"},
        {2.6317500308555149e248, "2.63175003085551E248"},
        // Ends of the range; subnormals keep all 15 digits.
        {std::numeric_limits<double>::max(), "1.79769313486232E308"},
        {std::numeric_limits<double>::min(), "2.2250738585072E-308"},
        {2.2250738585072009e-308, "2.2250738585072E-308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {-std::numeric_limits<double>::denorm_min(), "-4.94065645841247E-324"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Format(c.value), c.text)
            << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(c.value);
    }
    EXPECT_EQ(Format(-std::numeric_limits<double>::denorm_min()).size(), kMaxNumberText);
}

// Agreement with the 18-digit path, bounded length, and text that parses
// back to the value to 15 significant digits, over three kinds of input:
// random bit patterns (every exponent, subnormals, NaN, infinities), short
// decimals as they arrive from text sources, and values a few ulps either
// side of a 15-digit half-way point, where the shortest digits are least
// trustworthy.
TEST(FormatNumber, AgreesWithTheEighteenDigitPath) {
    std::mt19937_64 random(0x5eed'2024'0001ULL);
    const auto check = [](double value) -> bool {
        const std::string text = Format(value);
        EXPECT_EQ(text, FormatExact(value))
            << value << " bits 0x" << std::hex << std::bit_cast<std::uint64_t>(value);
        if (std::isnormal(value) && std::fabs(value) < 1.7976931348623e308) {
            // Above that the 15-digit text lies beyond the largest double.
            const double back = Parse(text);
            EXPECT_LE(std::fabs(back - value), 5.2e-15 * std::fabs(value))
                << value << " -> " << text;
        }
        return !::testing::Test::HasFailure();
    };
    // Text of "<digits>e<exponent>".
    const auto decimal = [](std::uint64_t digits, int exponent) {
        char text[48];
        char *p = std::to_chars(text, text + 24, digits).ptr;
        *p++ = 'e';
        p = std::to_chars(p, text + sizeof text, exponent).ptr;
        return Parse(std::string_view(text, static_cast<std::size_t>(p - text)));
    };

    for (int i = 0; i < 200000; ++i) {
        ASSERT_TRUE(check(std::bit_cast<double>(random())));
    }

    std::uniform_int_distribution<int> digit_count(1, 15);
    std::uniform_int_distribution<int> exponent(-300, 290);
    for (int i = 0; i < 100000; ++i) {
        std::uint64_t limit = 1;
        for (int n = digit_count(random); n > 0; --n) limit *= 10;
        const std::uint64_t digits = random() % limit;
        const double value = decimal(digits, exponent(random));
        ASSERT_TRUE(check(value));
        // Up to 15 digits survive the trip through text exactly.
        ASSERT_EQ(Parse(Format(value)), value) << value;
        ASSERT_TRUE(check(-value));
    }

    std::uniform_int_distribution<std::uint64_t> prefix(100000000000000ULL, 999999999999999ULL);
    std::uniform_int_distribution<int> wide_exponent(-338, 290);
    std::uniform_int_distribution<int> step(-4, 4);
    for (int i = 0; i < 100000; ++i) {
        double value = decimal(prefix(random) * 10 + 5, wide_exponent(random));
        const double toward = step(random) < 0 ? 0.0 : 2 * value;
        for (int n = std::abs(step(random)); n > 0; --n) {
            value = std::nextafter(value, toward);
        }
        ASSERT_TRUE(check(value));
    }
}

#if defined(_WIN32) && defined(__i386__)
// The host sets the x87's precision of the thread that calls: 64 bits in a
// mingw or Delphi host, 53 in a Visual C++ one, 24 in a Direct3D one. The
// texts are the same in each.
TEST(FormatNumber, WritesTheSameTextAtEveryX87Precision) {
    std::vector<double> values;
    std::mt19937_64 random(0x5eed'2027'0103ULL);
    for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<double>(random()));
    for (std::uint64_t digits = 1; digits < 20000000; digits = digits * 7 + 3) {
        for (int exponent = -12; exponent <= 12; ++exponent) {
            values.push_back(static_cast<double>(digits) * std::pow(10.0, exponent));
        }
    }
    std::vector<std::string> expected;
    for (const double value : values) expected.push_back(FormatExact(value));
    const unsigned int saved = _controlfp(0, 0);
    for (const unsigned int precision : {_PC_64, _PC_53, _PC_24}) {
        SCOPED_TRACE(precision == _PC_64 ? "64 bits" : precision == _PC_53 ? "53 bits" : "24 bits");
        _controlfp(precision, _MCW_PC);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (Format(values[i]) != expected[i] && differ++ < 5) {
                ADD_FAILURE() << values[i] << ": " << Format(values[i]) << " for " << expected[i];
            }
        }
        EXPECT_EQ(differ, 0u);
    }
    _controlfp(saved, _MCW_PC);
}
#endif

TEST(FormatNumber, DecimalPointIgnoresTheLocale) {
    testing::CommaDecimalLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "no locale with a comma decimal separator";
    }
    EXPECT_EQ(Format(1234.5), "1234.5");
    EXPECT_EQ(Format(-1.25e-7), "-1.25E-7");
}

TEST(FormatInteger, WritesPlainDecimal) {
    const struct {
        std::int64_t value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {-7, "-7"},
        {1200, "1200"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto &c : cases) {
        char buffer[kMaxNumberText];
        EXPECT_EQ(std::string(buffer, FormatInteger(c.value, buffer)), c.text);
    }
}

TEST(Append, AddsToTheEndOfExistingText) {
    std::string text = "Pen (";
    AppendInteger(text, -12);
    text += ',';
    AppendNumber(text, 0.5027932960893855);
    text += ',';
    AppendNumber(text, -1.5e20);
    EXPECT_EQ(text, "Pen (-12,0.502793296089386,-1.5E20");
}

}  // namespace
}  // namespace pointwright::interchange
