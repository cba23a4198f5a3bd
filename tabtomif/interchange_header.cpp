#include "tabtomif/interchange_header.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "tabtomif/ascii.h"

namespace pointwright::tabtomif {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The bytes that end a name in a column declaration ("Depth Char(23)").
// Trail bytes of double-byte characters are 0x40 or above, so none of
// these can be part of one.
bool EndsName(char c) { return IsBlank(c) || c == '(' || c == ')' || c == ','; }

std::string_view SkipBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    return s;
}

// The first blank-separated word of line and what follows it.
std::string_view FirstWord(std::string_view line, std::string_view *rest) {
    line = SkipBlanks(line);
    std::size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    if (rest) *rest = SkipBlanks(line.substr(end));
    return line.substr(0, end);
}

// Reads one line without its CR LF (or LF); false at end of file or on a
// read error.
bool ReadLine(std::FILE *file, std::string &line) {
    line.clear();
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && (line.empty() || std::ferror(file))) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

bool ReadInterchangeHeader(const std::string &mifPath, InterchangeHeader &header) {
    header = {};
    const File file(std::fopen(mifPath.c_str(), "rb"));
    if (!file) return false;

    std::string line;
    while (ReadLine(file.get(), line)) {
        std::string_view rest;
        const std::string_view keyword = FirstWord(line, &rest);
        if (EqualsAsciiNoCase(keyword, "Data")) break;
        if (EqualsAsciiNoCase(keyword, "Charset")) {
            std::string_view value = FirstWord(rest, nullptr);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            header.charset.assign(value);
        } else if (EqualsAsciiNoCase(keyword, "Columns")) {
            const std::string_view countText = FirstWord(rest, nullptr);
            std::size_t count = 0;
            const auto [end, ec] =
                std::from_chars(countText.data(), countText.data() + countText.size(), count);
            if (ec != std::errc() || end != countText.data() + countText.size()) return false;
            header.columnNames.clear();
            for (std::size_t i = 0; i < count; ++i) {
                if (!ReadLine(file.get(), line)) return false;
                const std::string_view decl = SkipBlanks(line);
                std::size_t nameEnd = 0;
                while (nameEnd < decl.size() && !EndsName(decl[nameEnd])) ++nameEnd;
                if (nameEnd == 0) return false;
                header.columnNames.emplace_back(decl.substr(0, nameEnd));
            }
            return true;
        }
    }
    return false;
}

}  // namespace pointwright::tabtomif
