// Text of a pair quoted in a reason: a reason stays one short line of
// printable ASCII whatever the pair holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pointwright::mapinfo {

// text in quotes, cut to its first limit bytes (then "..." inside the
// closing quote), each byte outside printable ASCII as "?".
std::string Shown(std::string_view text, std::size_t limit);

}  // namespace pointwright::mapinfo
