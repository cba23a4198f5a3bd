// The interchange text of a double computed the long way, with GMP and
// nothing of the library's: the exact decimal expansion of the bit pattern,
// rounded to nearest at 18 significant digits, then half up at 15, trailing
// zeros dropped, laid out in the fixed or scientific form.
#pragma once

#include <cstdint>
#include <string>

namespace pointwright::fuzz {

std::string ReferenceNumberText(std::uint64_t bits);

}  // namespace pointwright::fuzz
