// number_format_check: holds FormatNumber against the 18-digit path,
// detail::FormatNumberExact, byte for byte, over random 64-bit patterns and
// over the decimals the short-decimal path takes (and their neighbours a
// few ulps away, which it must refuse or get right).
//
//   number_format_check [--patterns N] [--decimals N] [--seed N]
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "interchange/number_format.h"

namespace pointwright::interchange::detail {
std::size_t FormatNumberExact(double value, char *out);
}  // namespace pointwright::interchange::detail

namespace {

using pointwright::interchange::FormatNumber;
using pointwright::interchange::kMaxNumberText;
using pointwright::interchange::detail::FormatNumberExact;

std::uint64_t mismatches = 0;

void Check(double value) {
    char fast[kMaxNumberText + 8];
    char exact[kMaxNumberText + 8];
    const std::size_t fastLength = FormatNumber(value, fast);
    const std::size_t exactLength = FormatNumberExact(value, exact);
    if (fastLength != exactLength || std::memcmp(fast, exact, fastLength) != 0) {
        if (++mismatches <= 20) {
            std::printf("mismatch: bits 0x%016llx: \"%.*s\" against \"%.*s\"\n",
                        static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)),
                        static_cast<int>(fastLength), fast, static_cast<int>(exactLength), exact);
        }
    }
}

std::uint64_t Count(const char *text) {
    std::uint64_t value = 0;
    const std::string_view view(text);
    const auto result = std::from_chars(view.data(), view.data() + view.size(), value);
    if (result.ec != std::errc() || result.ptr != view.data() + view.size()) {
        std::fprintf(stderr, "number_format_check: \"%s\" is not a count\n", text);
        std::exit(2);
    }
    return value;
}

}  // namespace

int main(int argc, char **argv) {
    std::uint64_t patterns = 100'000'000, decimals = 20'000'000, seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--patterns") {
            patterns = Count(argv[i + 1]);
        } else if (option == "--decimals") {
            decimals = Count(argv[i + 1]);
        } else if (option == "--seed") {
            seed = Count(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: number_format_check [--patterns N] [--decimals N]\n");
            return 2;
        }
    }
    std::mt19937_64 random(seed);

    for (std::uint64_t i = 0; i < patterns; ++i) Check(std::bit_cast<double>(random()));

    // Decimals m / 10^k of 1 to 15 digits with 0 to 9 places, then the
    // same values moved by 1 to 3 ulps either way.
    static const double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    std::uint64_t checked = 0;
    for (std::uint64_t i = 0; i < decimals; ++i) {
        std::uint64_t limit = 10;
        for (std::uint64_t n = random() % 15; n > 0; --n) limit *= 10;
        const double digits = static_cast<double>(random() % limit);
        double value = digits / kPowers[random() % 10];
        if (random() & 1) value = -value;
        Check(value);
        double neighbour = value;
        const double toward = random() & 1 ? INFINITY : -INFINITY;
        for (std::uint64_t n = 1 + random() % 3; n > 0; --n)
            neighbour = std::nextafter(neighbour, toward);
        Check(neighbour);
        checked += 2;
    }

    // Every power of ten the short-decimal path meets, and where its range
    // ends (1E-4 and 10^9), with their neighbours.
    std::uint64_t edges = 0;
    for (int exponent = -8; exponent <= 16; ++exponent) {
        const double base = std::pow(10.0, exponent);
        for (const double start : {base, 5 * base, 9.99999 * base, 1e9 - base, 1e-4 + base}) {
            double down = start, up = start;
            for (int n = 0; n < 64; ++n) {
                Check(down);
                Check(up);
                down = std::nextafter(down, 0.0);
                up = std::nextafter(up, INFINITY);
                edges += 2;
            }
        }
    }

    std::printf(
        "number_format_check: %llu random 64-bit patterns, %llu decimals and neighbours, "
        "%llu edge values: %llu mismatches\n",
        static_cast<unsigned long long>(patterns), static_cast<unsigned long long>(checked),
        static_cast<unsigned long long>(edges), static_cast<unsigned long long>(mismatches));
    return mismatches == 0 ? 0 : 1;
}
