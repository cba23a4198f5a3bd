/*
 * Turns the column names of a pair into names a table can hold, all distinct when ASCII case is
 * ignored. TableColumnNames makes two passes. The first cleans and cuts each name and collects the
 * case-folded results; the second walks the columns in order and renames those whose folded name
 * an earlier column has taken. The first pass must finish before the second begins, since a
 * numbered name may not equal the name of a later column either.
 */
#include "mapinfo/column_names.h"

#include <set>

namespace pointwright::mapinfo {
namespace {

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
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
std::string FoldCase(std::string_view name, ByteRule rule) {
    std::string folded(name);
    for (std::size_t i = 0; i < folded.size();) {
        const std::size_t length = CharacterLength(rule, folded, i);
        if (length == 1) folded[i] = AsciiUpper(folded[i]);
        i += length;
    }
    return folded;
}

// No trail byte is unsafe (trail bytes start at 0x40): only single bytes
// are replaced.
std::string Sanitize(std::string_view name, ByteRule rule) {
    std::string clean(name);
    for (std::size_t i = 0; i < clean.size();) {
        const std::size_t length = CharacterLength(rule, clean, i);
        const auto byte = static_cast<unsigned char>(clean[i]);
        // A length of 1 at a lead byte means no valid trail byte follows, so the lone lead byte is
        // replaced too.
        if (length == 1 && (IsUnsafeInHeader(byte) || IsLeadByte(rule, byte))) clean[i] = '_';
        i += length;
    }
    return clean;
}

}  // namespace

std::string CutName(std::string_view name, std::size_t limit, ByteRule rule) {
    return std::string(name.substr(0, CutLength(rule, name, limit)));
}

std::vector<std::string> TableColumnNames(const std::vector<std::string> &names, ByteRule rule) {
    std::vector<std::string> result;
    result.reserve(names.size());
    std::set<std::string> reserved;
    for (const std::string &name : names) {
        result.push_back(CutName(Sanitize(name, rule), kTableNameLimit, rule));
        reserved.insert(FoldCase(result.back(), rule));
    }

    std::set<std::string> taken;
    for (std::string &name : result) {
        // The first column with a folded name gets it inserted and stays as it is.
        if (taken.insert(FoldCase(name, rule)).second) continue;
        const std::string base = name;
        for (unsigned number = 1;; ++number) {
            std::string suffix(1, '_');
            suffix += std::to_string(number);
            // Each try cuts the original base again, so suffixes never pile up: "_1" leaves 29
            // bytes for the base, "_10" leaves 28.
            std::string candidate = CutName(base, kTableNameLimit - suffix.size(), rule) + suffix;
            const std::string folded = FoldCase(candidate, rule);
            // For "Depth", "DEPTH", "Depth_1" the second column skips "DEPTH_1", reserved by the
            // third, and becomes "DEPTH_2".
            if (reserved.count(folded) == 0 && taken.count(folded) == 0) {
                taken.insert(folded);
                name = std::move(candidate);
                break;
            }
        }
    }
    return result;
}

}  // namespace pointwright::mapinfo
