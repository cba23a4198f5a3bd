// Names and declaration formats of the column types in a table's field
// list, indexed by TFieldKind, and the texts of a logical value. Hosts refer
// to entries by position and may match the texts, so order and spelling are
// fixed.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "interchange/field_kind.h"

namespace pointwright::vocabulary {

static_assert(static_cast<std::size_t>(TFieldKind::Binary) + 1 == kFieldKindCount,
              "field-kind tables are indexed by every TFieldKind");

// Typed with kFieldKindCount and filled from a deduced list, so a missing or
// extra entry fails to compile instead of leaving an empty name.
inline constexpr std::array<std::string_view, kFieldKindCount> FieldKindNames =
    std::to_array<std::string_view>({
        "char",      // Char
        "integer",   // Integer
        "smallint",  // Smallint
        "decimal",   // Decimal
        "float",     // Float
        "date",      // Date
        "logical",   // Logical
        "binary",    // Binary
    });

// Formats of one line of a field declaration, taking the field name, the
// type name and then the widths the type carries.
inline constexpr std::array<std::string_view, kFieldKindCount> FieldDeclFormats =
    std::to_array<std::string_view>({
        "  %s %s(%d)",     // Char: width
        "  %s %s",         // Integer
        "  %s %s",         // Smallint
        "  %s %s(%d,%d)",  // Decimal: width, decimals
        "  %s %s",         // Float
        "  %s %s",         // Date
        "  %s %s",         // Logical
        "  %s %s(%d)",     // Binary: width
    });

// Indexed by the value: "False" first.
inline constexpr auto BooleanNames = std::to_array<std::string_view>({
    "False",
    "True",
});

// Kinds arrive from hosts as raw codes; an unknown one gives an empty text
// rather than a read past the table.
constexpr std::string_view FieldKindName(TFieldKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < FieldKindNames.size() ? FieldKindNames[index] : std::string_view{};
}

constexpr std::string_view FieldDeclFormat(TFieldKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    return index < FieldDeclFormats.size() ? FieldDeclFormats[index] : std::string_view{};
}

constexpr std::string_view BooleanName(bool value) { return BooleanNames[value ? 1 : 0]; }

// Present so that the load and unload sequence can treat every vocabulary
// unit alike; the tables need no preparation.
void InitializePropertyFields();
void FinalizePropertyFields();

}  // namespace pointwright::vocabulary
