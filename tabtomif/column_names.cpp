/*
 * Makes table column names that fit kTableNameLimit bytes and differ from one another even when
 * case is ignored. Names are sanitized and cut before they are compared, since either step can
 * make two different names equal. Cutting and case folding step by whole characters, so a
 * double-byte character stays intact.
 */
#include "tabtomif/column_names.h"

#include <set>

#include "tabtomif/ascii.h"

namespace pointwright::tabtomif {
namespace {

bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// A lead byte that ends the text counts as one byte, so stepping never passes the end.
std::size_t CharLength(std::string_view text, std::size_t at) {
    return IsLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
}

bool IsUnsafeInHeader(unsigned char byte) {
    switch (byte) {
        case ' ':
        case '(':
        case ')':
        case ',':
        case ';':
        case '"':
        case 0x7F:
            return true;
        default:
            return byte < 0x20;
    }
}

// ASCII letters upper-cased, double-byte characters left as they are (their
// trail bytes can be letters).
std::string FoldCase(std::string_view name) {
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t length = CharLength(folded, i);
        if (length == 1) folded[i] = AsciiUpper(folded[i]);
        i += length;
    }
    return folded;
}

// Bytewise is enough: trail bytes in code page 936 start at 0x40 and skip 0x7F, so none is
// replaced.
std::string Sanitize(std::string_view name) {
    std::string clean(name);
    for (char &c : clean)
        if (IsUnsafeInHeader(static_cast<unsigned char>(c))) c = '_';
    return clean;
}

}  // namespace

// With limit 3, two double-byte characters are cut to 2 bytes.
std::string CutName(std::string_view name, std::size_t limit) {
    std::size_t end = 0;
    while (end < name.size()) {
        const std::size_t length = CharLength(name, end);
        if (end + length > limit) break;
        end += length;
    }
    return std::string(name.substr(0, end));
}

std::vector<std::string> TableColumnNames(const std::vector<std::string> &names) {
    std::vector<std::string> result;
    result.reserve(names.size());
    // Filled before any renaming, so a numbered name can't take one a later column already has: A,
    // a, A_1 becomes A, a_2, A_1.
    std::set<std::string> reserved;
    for (const std::string &name : names) {
        result.push_back(CutName(Sanitize(name), kTableNameLimit));
        reserved.insert(FoldCase(result.back()));
    }

    std::set<std::string> taken;
    for (std::string &name : result) {
        if (taken.insert(FoldCase(name)).second) continue;
        const std::string base = name;
        for (unsigned number = 1;; ++number) {
            std::string suffix(1, '_');
            suffix += std::to_string(number);
            // The base is cut again to leave room for the suffix.
            std::string candidate = CutName(base, kTableNameLimit - suffix.size()) + suffix;
            const std::string folded = FoldCase(candidate);
            if (reserved.count(folded) == 0 && taken.count(folded) == 0) {
                taken.insert(folded);
                name = std::move(candidate);
                break;
            }
        }
    }
    return result;
}

}  // namespace pointwright::tabtomif
