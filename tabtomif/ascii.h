// Case rules for the ASCII words of MapInfo headers and file extensions,
// which readers match in any case. Bytes outside ASCII are left alone: in
// code page 936 they belong to double-byte characters.
#pragma once

#include <string>
#include <string_view>

namespace pointwright::tabtomif {

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiUpper(std::string_view text) {
    std::string upper(text);
    for (char &c : upper) c = AsciiUpper(c);
    return upper;
}

constexpr bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

constexpr bool EndsWithAsciiNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualsAsciiNoCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace pointwright::tabtomif
