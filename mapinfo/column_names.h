// The column names a table holds: the converter gives them to a table from
// the names of its pair, and the handle interface declares them in the pair
// already, so that both files name each column alike. Names are bytes in
// the charset, whose byte rule tells where a character ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mapinfo/charsets.h"

namespace pointwright::mapinfo {

// Longest column name a .tab holds.
inline constexpr std::size_t kTableNameLimit = 31;
// Longest column name the .dat header holds (11 bytes with the NUL).
inline constexpr std::size_t kDatNameLimit = 10;

// The longest start of name within limit bytes that ends between
// characters.
std::string CutName(std::string_view name, std::size_t limit, ByteRule rule);

// Names for the table's columns: each name cut to kTableNameLimit bytes,
// with the bytes the .tab header syntax cannot hold (blanks, control bytes
// and ( ) , ; ") made "_", and so is a lead byte without its trail byte,
// which would otherwise take the byte after it into a character.
//
// Column names of a table are compared without regard to ASCII case, so
// names that end up equal would make the table ambiguous. The first column
// keeps its name; each later one is cut further and gets "_1", "_2", ...:
// the lowest number that makes a name no other column has or will have.
// Renaming rather than failing keeps a host's long, similar names (which
// only differ after 31 bytes) convertible.
std::vector<std::string> TableColumnNames(const std::vector<std::string> &names, ByteRule rule);

}  // namespace pointwright::mapinfo
