// Field-type codes of the column declarations. The vocabulary's field-kind
// names and declaration formats are indexed by the same enumeration.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pointwright {

enum class TFieldKind : std::uint8_t {
    Char = 0,
    Integer = 1,
    Smallint = 2,
    Decimal = 3,
    Float = 4,
    Date = 5,
    Logical = 6,
    Binary = 7,
};

inline constexpr std::size_t kFieldKindCount = 8;

}  // namespace pointwright
