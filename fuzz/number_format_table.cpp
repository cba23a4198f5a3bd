// The number format against a table of bit patterns and their expected
// texts, so that builds without GMP (the Windows one) are held to the same
// exact reference: each row is "<16 hex digits> <text>". Built with GMP,
// every row is also checked against the reference itself, so the table
// cannot drift from it, and --write regenerates the table.
//
//   number_format_table TABLE            check every row
//   number_format_table --write TABLE    (GMP builds) write the table anew
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "interchange/number_format.h"

#ifdef POINTWRIGHT_FUZZ_GMP
#include "fuzz/number_reference.h"
#endif

namespace {

std::string Format(std::uint64_t bits) {
    char text[pointwright::interchange::kMaxNumberText];
    return std::string(text,
                       pointwright::interchange::FormatNumber(std::bit_cast<double>(bits), text));
}

#ifdef POINTWRIGHT_FUZZ_GMP

std::uint64_t Bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Where the format is hardest: every power of ten and its neighbours (the
// fixed/scientific switch, carries such as 999999999999999.9), values
// next to a 15-digit half-way point (where the shortest digits mislead),
// both ends of the range and the subnormals, and random patterns.
std::vector<std::uint64_t> TablePatterns() {
    std::vector<std::uint64_t> patterns;
    const auto around = [&](double value, int ulps) {
        const std::uint64_t bits = Bits(value);
        for (int d = -ulps; d <= ulps; ++d)
            patterns.push_back(bits + static_cast<std::uint64_t>(d));
    };
    for (int p = -323; p <= 308; ++p) {
        const double power = std::strtod(("1e" + std::to_string(p)).c_str(), nullptr);
        around(power, p >= -6 && p <= 18 ? 2 : p % 8 == 0 ? 1 : 0);
    }
    std::mt19937_64 random(20261222);
    for (int i = 0; i < 200; ++i) {
        // d.dddddddddddddd5 x 10^p for a random 15-digit d.
        const std::uint64_t digits = 100000000000000 + random() % 900000000000000;
        const int p = static_cast<int>(random() % 600) - 300;
        const std::string text = std::to_string(digits) + "5e" + std::to_string(p - 15);
        around(std::strtod(text.c_str(), nullptr), 1);
    }
    for (const double value : {0.1, 1.0 / 3, 2.0 / 3, 0.5027932960893855, 2.6317500308555149e248,
                               1000000000000005.0, 10501 * 0x1p-20}) {
        around(value, 1);
    }
    around(1.7976931348623157e308, 2);
    around(2.2250738585072014e-308, 2);
    for (std::uint64_t m = 1; m < 4; ++m) patterns.push_back(m);
    for (int i = 0; i < 32; ++i) patterns.push_back(random() & ((std::uint64_t{1} << 52) - 1));
    for (int i = 0; i < 200; ++i) patterns.push_back(random());
    // Every sign of the special values; a sample of the others.
    const std::uint64_t sign = std::uint64_t{1} << 63;
    for (const std::uint64_t special :
         {std::uint64_t{0}, std::uint64_t{0x7FF0000000000000}, std::uint64_t{0x7FF8000000000000},
          std::uint64_t{0x7FF0000000000001}, std::uint64_t{1}}) {
        patterns.push_back(special | sign);
    }
    for (std::size_t i = 0; i < patterns.size(); i += 16) patterns.push_back(patterns[i] ^ sign);
    std::vector<std::uint64_t> unique;
    std::set<std::uint64_t> seen;
    for (const std::uint64_t bits : patterns) {
        if (seen.insert(bits).second) unique.push_back(bits);
    }
    return unique;
}

int Write(const char *path) {
    std::FILE *file = std::fopen(path, "wb");
    if (!file) return 1;
    std::fputs(
        "# Bit patterns of doubles and their interchange text, from the GMP reference.\n"
        "# Regenerate with: number_format_table --write <this file>\n",
        file);
    for (const std::uint64_t bits : TablePatterns()) {
        std::fprintf(file, "%016" PRIX64 " %s\n", bits,
                     pointwright::fuzz::ReferenceNumberText(bits).c_str());
    }
    return std::fclose(file) == 0 ? 0 : 1;
}

#endif

int Check(const char *path) {
    std::ifstream table(path);
    std::string line;
    int rows = 0;
    int failures = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        ++rows;
        char *end = nullptr;
        const std::uint64_t bits = std::strtoull(line.c_str(), &end, 16);
        const std::string expected = end && *end == ' ' ? std::string(end + 1) : std::string();
        const std::string text = Format(bits);
        if (expected.empty() || text != expected) {
            std::fprintf(stderr, "%016" PRIX64 ": FormatNumber gives %s, the table %s\n", bits,
                         text.c_str(), expected.c_str());
            ++failures;
        }
#ifdef POINTWRIGHT_FUZZ_GMP
        const std::string reference = pointwright::fuzz::ReferenceNumberText(bits);
        if (reference != expected) {
            std::fprintf(stderr, "%016" PRIX64 ": the reference gives %s, the table %s\n", bits,
                         reference.c_str(), expected.c_str());
            ++failures;
        }
#endif
    }
    std::printf("%d rows, %d failures\n", rows, failures);
    return rows > 0 && failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef POINTWRIGHT_FUZZ_GMP
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return Write(argv[2]);
#endif
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TABLE\n", argv[0]);
        return 2;
    }
    return Check(argv[1]);
}
