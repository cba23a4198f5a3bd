#include "fuzz/number_reference.h"

#include <gmp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"

namespace pointwright::fuzz {

namespace {

// 5^k for every k a double's exponent needs (a subnormal is m x 2^-1074).
class PowersOfFive {
public:
    PowersOfFive() : powers_(1075) {
        mpz_init_set_ui(powers_[0].value, 1);
        for (std::size_t k = 1; k < powers_.size(); ++k) {
            mpz_init(powers_[k].value);
            mpz_mul_ui(powers_[k].value, powers_[k - 1].value, 5);
        }
    }
    const mpz_t &operator[](std::size_t k) const { return powers_[k].value; }

private:
    struct Power {
        mpz_t value;
        Power() = default;
        Power(const Power &) = delete;
        ~Power() { mpz_clear(value); }
    };
    std::vector<Power> powers_;
};

// A positive magnitude as 0.digits x 10^exponent.
struct Decimal {
    std::string digits;
    int exponent;
};

// The exact expansion: m x 2^e is m x 2^e when e >= 0, and m x 5^-e over
// 10^-e otherwise.
Decimal ExactExpansion(std::uint64_t mantissa, int binaryExponent) {
    static const PowersOfFive five;
    mpz_t value;
    mpz_init_set_ui(value, 0);
    mpz_import(value, 1, 1, sizeof mantissa, 0, 0, &mantissa);
    int shift = 0;
    if (binaryExponent >= 0) {
        mpz_mul_2exp(value, value, static_cast<mp_bitcnt_t>(binaryExponent));
    } else {
        mpz_mul(value, value, five[static_cast<std::size_t>(-binaryExponent)]);
        shift = -binaryExponent;
    }
    std::string digits(mpz_sizeinbase(value, 10) + 1, '\0');
    mpz_get_str(digits.data(), 10, value);
    digits.resize(digits.find('\0'));
    mpz_clear(value);
    const int count = static_cast<int>(digits.size());
    return Decimal{std::move(digits), count - shift};
}

// Adds one in the last digit; a carry out of the first gives "1" and raises
// the exponent.
void Increment(Decimal &d) {
    int i = static_cast<int>(d.digits.size()) - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
        d.digits[static_cast<std::size_t>(i)] = '0';
        --i;
    }
    if (i < 0) {
        d.digits = "1" + std::string(d.digits.size() - 1, '0');
        ++d.exponent;
    } else {
        ++d.digits[static_cast<std::size_t>(i)];
    }
}

enum class Tie { ToEven, AwayFromZero };

// Rounds to nearest at count digits.
Decimal RoundNearest(Decimal d, std::size_t count, Tie tie) {
    if (d.digits.size() <= count) return d;
    const std::string rest = d.digits.substr(count);
    d.digits.resize(count);
    bool up;
    if (rest[0] != '5') {
        up = rest[0] > '5';
    } else if (rest.find_first_not_of('0', 1) != std::string::npos) {
        up = true;
    } else {
        up = tie == Tie::AwayFromZero || (d.digits.back() - '0') % 2 == 1;
    }
    if (up) Increment(d);
    return d;
}

Decimal RoundHalfUp(Decimal d, std::size_t count) {
    if (d.digits.size() <= count) return d;
    const bool up = d.digits[count] >= '5';
    d.digits.resize(count);
    if (up) Increment(d);
    return d;
}

std::string Layout(bool negative, Decimal d) {
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    const std::string &digits = d.digits;
    const int n = static_cast<int>(digits.size());
    const int e = d.exponent;
    std::string text = negative ? "-" : "";
    if (e > 15 || e < -3) {
        text += digits[0];
        if (n > 1) text += "." + digits.substr(1);
        text += "E" + std::to_string(e - 1);
    } else if (e <= 0) {
        text += "0." + std::string(static_cast<std::size_t>(-e), '0') + digits;
    } else if (n <= e) {
        text += digits + std::string(static_cast<std::size_t>(e - n), '0');
    } else {
        text += digits.substr(0, static_cast<std::size_t>(e)) + "." +
                digits.substr(static_cast<std::size_t>(e));
    }
    return text;
}

}  // namespace

std::string ReferenceNumberText(std::uint64_t bits) {
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return fraction != 0 ? "NAN" : negative ? "-INF" : "INF";
    if (biased == 0 && fraction == 0) return "0";
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | std::uint64_t{1} << 52;
    const int exponent = (biased == 0 ? 1 : biased) - 1075;

    const Decimal exact = ExactExpansion(mantissa, exponent);
    // How a tie at the 18th digit breaks never reaches the 15th: a tie
    // changes the 18th digit by one, which carries into the 16th only
    // through a 9 in the 17th and an odd 9 in the 18th, and both rules
    // round that up. Both are computed, to hold this to the fact.
    const Decimal even = RoundHalfUp(RoundNearest(exact, 18, Tie::ToEven), 15);
    const Decimal away = RoundHalfUp(RoundNearest(exact, 18, Tie::AwayFromZero), 15);
    if (even.digits != away.digits || even.exponent != away.exponent) {
        Fail("the tie rule at 18 digits changed the 15-digit result", exact.digits);
    }
    return Layout(negative, even);
}

}  // namespace pointwright::fuzz
