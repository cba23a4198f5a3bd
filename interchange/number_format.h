// The text form of every double written to the interchange pair: at most
// 15 significant digits, fixed form for exponents from -3 to 15, scientific
// form (1.5E20, 1E-5) outside, "." as the decimal separator whatever the
// locale, "NAN", "INF", "-INF" and "0" for the special values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pointwright::interchange {

// Longest text FormatNumber writes: -4.94065645841247E-324.
inline constexpr std::size_t kMaxNumberText = 22;

// Writes the text of value to out (at least kMaxNumberText bytes, no NUL)
// and returns its length.
std::size_t FormatNumber(double value, char *out);

// Writes value in plain decimal, "-" for negatives; returns the length.
std::size_t FormatInteger(std::int64_t value, char *out);

// Appends the text of value to text.
void AppendNumber(std::string &text, double value);
void AppendInteger(std::string &text, std::int64_t value);

}  // namespace pointwright::interchange
