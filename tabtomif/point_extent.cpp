#include "tabtomif/point_extent.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "tabtomif/ascii.h"

namespace pointwright::tabtomif {
namespace {

constexpr std::size_t kChunk = 1 << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next blank-separated word of rest.
std::string_view NextWord(std::string_view &rest) {
    std::size_t begin = 0;
    while (begin < rest.size() && IsBlank(rest[begin])) ++begin;
    std::size_t end = begin;
    while (end < rest.size() && !IsBlank(rest[end])) ++end;
    const std::string_view word = rest.substr(begin, end - begin);
    rest.remove_prefix(end);
    return word;
}

bool ParseFinite(std::string_view word, double &value) {
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

// Feeds the lines of the Data section to the extent; false for a line the
// scan cannot vouch for.
class Scanner {
public:
    bool Line(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // GDAL ends a line at a lone CR too.
        if (line.find('\r') != std::string_view::npos) return false;
        if (!inData_) {
            // GDAL's reader ends the header at the first line starting with
            // "Data".
            inData_ = line.size() >= 4 && EqualsAsciiNoCase(line.substr(0, 4), "Data");
            return true;
        }
        std::string_view rest = line;
        const std::string_view keyword = NextWord(rest);
        if (keyword.empty()) return true;
        if (EqualsAsciiNoCase(keyword, "Point")) {
            double x, y;
            if (!ParseFinite(NextWord(rest), x) || !ParseFinite(NextWord(rest), y) ||
                !NextWord(rest).empty())
                return false;
            extent_.Add(x, y, x, y);
            return true;
        }
        // A point's symbol clause: "Symbol (shape,color,size)".
        return keyword.size() >= 6 && EqualsAsciiNoCase(keyword.substr(0, 6), "Symbol");
    }

    bool InData() const { return inData_; }
    const Extent &Result() const { return extent_; }

private:
    bool inData_ = false;
    Extent extent_;
};

}  // namespace

std::optional<Extent> ScanPointExtent(const std::string &mifPath) {
    const File file(std::fopen(mifPath.c_str(), "rb"));
    if (!file) return std::nullopt;

    Scanner scanner;
    std::vector<char> buffer(kChunk);
    std::string carried;  // the start of a line that crosses a chunk's end
    std::size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        const char *begin = buffer.data();
        const char *const end = begin + got;
        while (const char *newline =
                   static_cast<const char *>(std::memchr(begin, '\n', end - begin))) {
            bool understood;
            if (carried.empty()) {
                understood = scanner.Line(std::string_view(begin, newline - begin));
            } else {
                carried.append(begin, newline);
                understood = scanner.Line(carried);
                carried.clear();
            }
            if (!understood) return std::nullopt;
            begin = newline + 1;
        }
        carried.append(begin, end);
    }
    if (std::ferror(file.get())) return std::nullopt;
    if (!carried.empty() && !scanner.Line(carried)) return std::nullopt;
    if (!scanner.InData()) return std::nullopt;
    return scanner.Result();
}

}  // namespace pointwright::tabtomif
