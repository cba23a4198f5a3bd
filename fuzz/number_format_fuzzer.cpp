// The general number format on raw 64-bit patterns, against the GMP
// reference. The first 8 bytes of the input are the pattern from its top
// byte (sign and exponent) down; a shorter input leaves the low mantissa
// bytes zero, so that the short inputs libFuzzer favours are ordinary
// numbers with few mantissa bits rather than all subnormals. The
// same text from FormatNumber and from AppendNumber, never longer than
// kMaxNumberText, in a buffer of exactly that size.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/number_reference.h"
#include "interchange/number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace pointwright;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < size && i < 8; ++i) bits |= std::uint64_t{data[i]} << (56 - 8 * i);
    double value;
    std::memcpy(&value, &bits, sizeof value);

    const std::string expected = fuzz::ReferenceNumberText(bits);
    char pattern[19];
    std::snprintf(pattern, sizeof pattern, "0x%016" PRIX64, bits);
    // Exactly the documented size on the heap, so an overlong write is
    // caught by the address sanitizer rather than passing unseen.
    const auto buffer = std::make_unique<char[]>(interchange::kMaxNumberText);
    const std::size_t length = interchange::FormatNumber(value, buffer.get());
    if (length > interchange::kMaxNumberText)
        fuzz::Fail("text longer than kMaxNumberText", pattern);
    const std::string text(buffer.get(), length);
    if (text != expected) {
        fuzz::Fail("FormatNumber gave " + text + ", the exact reference " + expected, pattern);
    }
    std::string appended = "x";
    interchange::AppendNumber(appended, value);
    if (appended != "x" + expected) fuzz::Fail("AppendNumber gave " + appended.substr(1), pattern);
    return 0;
}
