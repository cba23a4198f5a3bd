/*
 * Turns the text of a .mif into a header and a compact set of points, and splits .mid rows into
 * values. ReadHeader must run first on a reader: it stops just past the Data line, where
 * ReadPoints carries on with the same LineReader. ReadPoints tries strict fast parsers, then a
 * general path that accepts more spellings and words the refusals. A point is held back until a
 * later line, or the end, settles its symbol, and then enters PointSet. Malformed .mif text ends
 * the conversion through FailAt; RowSplitter instead returns false with a reason.
 */
#include "tabtomif/interchange.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mapinfo/reasons.h"
#include "tabtomif/ascii.h"
#include "tabtomif/failure.h"

namespace pointwright::tabtomif {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the next word of rest: bytes up to a blank or one of stops.
std::string_view NextWord(std::string_view &rest, std::string_view stops = {}) {
    // A stop byte is left at the front of rest for the caller to take: with "(" as stop, "Depth
    // Char(23)" gives "Depth", then "Char", and leaves "(23)". An empty word means rest is used up
    // or a stop comes next.
    std::size_t begin = 0;
    while (begin < rest.size() && IsBlank(rest[begin])) ++begin;
    std::size_t end = begin;
    while (end < rest.size() && !IsBlank(rest[end]) && stops.find(rest[end]) == stops.npos) ++end;
    const std::string_view word = rest.substr(begin, end - begin);
    rest.remove_prefix(end);
    return word;
}

// Skips blanks, then takes c if it comes next.
bool Take(std::string_view &rest, char c) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    // On a miss the blanks are gone but the byte that was there stays, so a caller can go on to
    // try another one.
    if (rest.empty() || rest.front() != c) return false;
    rest.remove_prefix(1);
    return true;
}

// Stops at the first byte that is not part of the number, so "10.5" leaves ".5" and callers must
// check what follows. A number too large for Int is refused, as is a minus sign when Int is
// unsigned.
template <typename Int>
bool TakeInt(std::string_view &rest, Int &value) {
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    const char *begin = rest.data();
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (!rest.empty() && rest.front() == '+') ++begin;
    const auto [end, ec] = std::from_chars(begin, rest.data() + rest.size(), value);
    if (ec != std::errc() || end == begin) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
}

// A quoted word ("WindowsSimpChinese"), or a bare one.
std::string_view Unquote(std::string_view word) {
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
        return word.substr(1, word.size() - 2);
    return word;
}

// The line, cut short enough for a reason.
std::string Quoted(std::string_view line) { return mapinfo::Shown(TrimBlanks(line), 40); }

[[noreturn]] void FailAt(const LineReader &file, const std::string &what) {
    // The number is that of the line read last, so a check must fail before the next line is
    // fetched to name the right one.
    Fail(kInvalidData, "line " + std::to_string(file.LineNumber()) + " of the " + file.Label() +
                           ": " + what);
}

void ReadCoordSys(const LineReader &mif, std::string_view line, PairHeader &header) {
    std::string_view rest = line;
    NextWord(rest);  // CoordSys
    std::string reason;
    if (!mapinfo::ParseCoordSys(rest, header.coordSys, reason)) FailAt(mif, "CoordSys: " + reason);
}

// Finds the kind by name, then reads as many arguments as that kind takes: "Depth Decimal(10, 2)"
// gives width 10 and decimals 2. The name is copied because line dies with the next read.
void ReadColumn(const LineReader &mif, std::string_view line, Column &column) {
    std::string_view rest = line;
    const std::string_view name = NextWord(rest, "(");
    const std::string_view type = NextWord(rest, "(");
    column.name.assign(name);
    const struct {
        const char *name;
        ColumnKind kind;
        int arguments;
    } kinds[] = {{"Char", ColumnKind::kChar, 1},       {"Integer", ColumnKind::kInteger, 0},
                 {"SmallInt", ColumnKind::kSmallInt, 0}, {"Float", ColumnKind::kFloat, 0},
                 {"Decimal", ColumnKind::kDecimal, 2},   {"Date", ColumnKind::kDate, 0},
                 {"Logical", ColumnKind::kLogical, 0}};
    // -1 marks a type not found in the list; 0 is a known kind without arguments.
    int arguments = -1;
    for (const auto &kind : kinds) {
        if (EqualsAsciiNoCase(type, kind.name)) {
            column.kind = kind.kind;
            arguments = kind.arguments;
        }
    }
    if (name.empty() || arguments < 0)
        FailAt(mif, Quoted(line) + " declares no column of a kind a table holds");
    bool parsed = true;
    if (arguments > 0) {
        parsed = Take(rest, '(') && TakeInt(rest, column.width);
        if (parsed && arguments == 2) parsed = Take(rest, ',') && TakeInt(rest, column.decimals);
        parsed = parsed && Take(rest, ')');
    }
    // Also catches arguments on a kind that takes none: "Integer(4)" leaves "(4)" in rest.
    if (!parsed || !TrimBlanks(rest).empty())
        FailAt(mif, Quoted(line) + " is not a column declaration");
    if (column.kind == ColumnKind::kChar && (column.width < 1 || column.width > 254))
        FailAt(mif, "a Char column is 1 to 254 bytes wide");
    if (column.kind == ColumnKind::kDecimal &&
        (column.width < 1 || column.width > 254 || column.decimals < 0 ||
         column.decimals >= column.width))
        FailAt(mif, "a Decimal column is 1 to 254 wide with fewer decimals than its width");
}

// The whole word must be a number, so "12x" fails. from_chars also accepts "inf" and "nan", which
// is why the caller tests for finite values afterwards.
bool ParseCoordinate(std::string_view word, double &value) {
    const char *begin = word.data();
    const char *const end = begin + word.size();
    if (begin != end && *begin == '+') ++begin;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && begin != end;
}

}  // namespace

// Header lines may come in any order, but CoordSys and Columns must both have been seen when Data
// is reached. On return the next line of mif is the first one of the Data section.
void ReadHeader(LineReader &mif, PairHeader &header) {
    header = {};
    bool coordSys = false, columns = false;
    std::string_view line;
    while (mif.Next(line)) {
        std::string_view rest = line;
        const std::string_view keyword = NextWord(rest);
        if (keyword.empty()) continue;
        if (EqualsAsciiNoCase(keyword, "Data")) {
            if (!coordSys) FailAt(mif, "the header declares no coordinate system");
            if (!columns) FailAt(mif, "the header declares no columns");
            return;
        }
        if (EqualsAsciiNoCase(keyword, "Version")) {
            // The number is checked for form and then dropped; nothing later depends on it.
            int version = 0;
            if (!TakeInt(rest, version) || !TrimBlanks(rest).empty())
                FailAt(mif, Quoted(line) + " is not a version");
        } else if (EqualsAsciiNoCase(keyword, "Charset")) {
            const std::string_view charset = Unquote(TrimBlanks(rest));
            header.charset = mapinfo::FindCharset(charset);
            if (!header.charset)
                FailAt(mif, "charset " + Quoted(charset) + " is not one this converter writes");
        } else if (EqualsAsciiNoCase(keyword, "Delimiter")) {
            const std::string_view word = TrimBlanks(rest);
            const std::string_view delimiter = Unquote(word);
            // The length of 3 is what demands the quotes, since Unquote would let a bare semicolon
            // through. A quote as delimiter is refused because RowSplitter takes it as the start
            // of quoted text. A tab survives the trimming because it stands between quotes.
            if (delimiter.size() != 1 || delimiter == "\"" || word.size() != 3)
                FailAt(mif, Quoted(line) + " is not a delimiter of one byte in quotes");
            header.delimiter = delimiter.front();
        } else if (EqualsAsciiNoCase(keyword, "CoordSys")) {
            if (coordSys) FailAt(mif, "a second CoordSys line");
            ReadCoordSys(mif, line, header);
            coordSys = true;
        } else if (EqualsAsciiNoCase(keyword, "Columns")) {
            std::size_t count = 0;
            // The count is unsigned, so a negative one fails in TakeInt.
            if (columns || !TakeInt(rest, count) || !TrimBlanks(rest).empty())
                FailAt(mif, Quoted(line) + " is not a count of columns");
            // The .dat header's size (a 32-byte descriptor per column) is
            // an int16.
            constexpr std::size_t kMaxColumns = 1022;
            // Tested before the resize, so an absurd count allocates nothing. 1022 descriptors
            // take 32704 bytes, 63 below the int16 maximum of 32767.
            if (count > kMaxColumns)
                FailAt(mif, std::to_string(count) + " columns, a table holds at most 1022");
            header.columns.resize(count);
            for (Column &column : header.columns) {
                // Overwrites line, so rest must not be used from here on. Blank lines are not
                // skipped here as they are between header lines: one stands for a declaration and
                // is refused.
                if (!mif.Next(line)) FailAt(mif, "the file ends inside the columns");
                ReadColumn(mif, line, column);
            }
            columns = true;
        } else {
            FailAt(mif, Quoted(line) + " is not a header line this converter reads");
        }
    }
    FailAt(mif, "the file ends before its Data line");
}

PointSet::~PointSet() {
    // The buffers come from realloc, so they go back through free, which accepts the null pointers
    // of a set that never grew.
    std::free(words_);
    std::free(symbolNumbers_);
}

void PointSet::Grow() {
    // Starts at 4096 points and then grows by half: 4096, 6144, 9216.
    const std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_ + capacity_ / 2;
    void *words = std::realloc(words_, capacity * 2 * sizeof(std::uint64_t));
    // Each pointer is stored as soon as its realloc succeeds, because the old block may be gone by
    // then. If the second call fails, both members still point to live blocks and capacity_ keeps
    // the old, smaller value.
    if (words) words_ = static_cast<std::uint64_t *>(words);
    void *numbers = words ? std::realloc(symbolNumbers_, capacity) : nullptr;
    if (numbers) symbolNumbers_ = static_cast<std::uint8_t *>(numbers);
    if (!words || !numbers)
        Fail(kNotEnoughMemory, "not enough memory for " + std::to_string(capacity) + " points");
    capacity_ = capacity;
}

// Returns the symbol's 1-based number, or 0 for one past the first 255. Neighbouring points often
// share a symbol, and the last one is remembered to spare them the lookup.
std::uint8_t PointSet::NumberOf(const Symbol &symbol) {
    // lastSymbol_ starts out equal to the default symbol, so without the test of distinct_ a first
    // point with that symbol would get number 0 and never be registered.
    if (distinct_ > 0 && symbol == lastSymbol_) return lastNumber_;
    // Shape fills bits 0 to 15, size 16 to 31, colour 32 and up: shape 35, size 12, colour 0 give
    // 12 * 65536 + 35 = 786467. Going through uint16 keeps a negative value's sign bits out of the
    // other fields.
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint16_t>(symbol.shape)) |
                              static_cast<std::uint64_t>(static_cast<std::uint16_t>(symbol.size))
                                  << 16 |
                              static_cast<std::uint64_t>(symbol.color) << 32;
    // Past the limit the symbols are only counted, and only so far.
    constexpr std::size_t kCounted = 65536;
    std::uint8_t number = 0;
    const auto found = numbers_.find(key);
    if (found != numbers_.end()) {
        number = found->second;
    } else if (distinct_ < kCounted) {
        ++distinct_;
        if (distinct_ <= kMaxSymbols) {
            number = static_cast<std::uint8_t>(distinct_);
            symbols_.push_back(symbol);
            uses_.push_back(0);
        }
        // Numbers of 0 are stored too, so a symbol past the limit is counted once however many
        // points use it. At 65536 both the map and the count stop growing.
        numbers_.emplace(key, number);
    }
    lastSymbol_ = symbol;
    lastNumber_ = number;
    return number;
}

void PointSet::Add(double x, double y, const Symbol &symbol) {
    if (count_ == maxRecords_) {
        std::string limit = std::to_string(maxRecords_ + 1);
        // With the largest limit, 2^30 - 1, the message says "2^30" instead of 1073741824.
        if (maxRecords_ + 1 == std::size_t{1} << 30) limit = "2^30";
        Fail(kInvalidData, limit + " records or more, a table holds fewer");
    }
    if (count_ == capacity_) Grow();
    // Point n has x at word 2n and y at 2n + 1, kept as the bits of the doubles.
    words_[2 * count_] = std::bit_cast<std::uint64_t>(x);
    words_[2 * count_ + 1] = std::bit_cast<std::uint64_t>(y);
    const std::uint8_t number = NumberOf(symbol);
    symbolNumbers_[count_] = number;
    // Number 0 has no entry in uses_. NumberOf must have run first, since it adds the entry for a
    // new symbol.
    if (number) ++uses_[number - 1];
    ++count_;
}

// The forms the library writes, "Point 116.5 39.9 " and
// "  Symbol (39, 16711680, 8)", read without the general path's word
// splitting. False for anything else, which the general path then reads
// (or refuses) as it would without these.
bool FastPoint(std::string_view line, double &x, double &y) {
    constexpr std::string_view kPoint = "Point ";
    // Case and the single space must match exactly; "POINT" or a tab goes to the general path.
    if (line.size() <= kPoint.size() || line.compare(0, kPoint.size(), kPoint) != 0) return false;
    const char *at = line.data() + kPoint.size();
    const char *const end = line.data() + line.size();
    auto parsed = std::from_chars(at, end, x);
    if (parsed.ec != std::errc() || parsed.ptr == end || *parsed.ptr != ' ') return false;
    at = parsed.ptr;
    while (at != end && *at == ' ') ++at;
    parsed = std::from_chars(at, end, y);
    if (parsed.ec != std::errc()) return false;
    for (at = parsed.ptr; at != end; ++at)
        if (*at != ' ') return false;
    // Infinities and NaN are declined here so that the general path can refuse them with the
    // record's number.
    return std::isfinite(x) && std::isfinite(y);
}

// Moves at past the number and the spaces around it, leaving it on the separator or at end.
bool FastInt(const char *&at, const char *end, long long &value) {
    while (at != end && *at == ' ') ++at;
    const auto parsed = std::from_chars(at, end, value);
    if (parsed.ec != std::errc()) return false;
    at = parsed.ptr;
    while (at != end && *at == ' ') ++at;
    return true;
}

bool FastSymbol(std::string_view line, Symbol &symbol) {
    const char *at = line.data();
    const char *const end = at + line.size();
    while (at != end && *at == ' ') ++at;
    constexpr std::string_view kSymbol = "Symbol (";
    if (static_cast<std::size_t>(end - at) <= kSymbol.size() ||
        std::string_view(at, kSymbol.size()) != kSymbol)
        return false;
    at += kSymbol.size();
    long long shape, color, size;
    if (!FastInt(at, end, shape) || at == end || *at++ != ',' || !FastInt(at, end, color) ||
        at == end || *at++ != ',' || !FastInt(at, end, size) || at == end || *at++ != ')')
        return false;
    while (at != end && *at == ' ') ++at;
    // Values out of range are declined, not reported: the general path reads the line again and
    // words the refusal. symbol is written only after this test, so a declined line leaves it
    // unchanged.
    if (at != end || shape < 0 || shape > 32767 || size < 0 || size > 32767 || color < 0 ||
        color > 0xFFFFFF)
        return false;
    // The text has the colour second, the struct has it last: "(39, 16711680, 8)" becomes shape
    // 39, size 8, colour 0xFF0000.
    symbol = {static_cast<std::int16_t>(shape), static_cast<std::int16_t>(size),
              static_cast<std::uint32_t>(color)};
    return true;
}

void ReadPoints(LineReader &mif, PointSet &points) {
    // A record's symbol is known once the line after its point is read.
    bool pending = false, symbolSeen = false;
    double x = 0, y = 0;
    Symbol symbol;
    std::string_view line;
    while (mif.Next(line)) {
        // A second Symbol line for the same point skips this branch and is refused further down.
        if (pending && !symbolSeen && FastSymbol(line, symbol)) {
            symbolSeen = true;
            continue;
        }
        // FastPoint may set x before it gives up on y, so it gets its own variables; x and y still
        // hold the pending point.
        double fastX, fastY;
        if (FastPoint(line, fastX, fastY)) {
            // The pending point must be added before x, y and symbol are overwritten with the new
            // one.
            if (pending) points.Add(x, y, symbol);
            x = fastX, y = fastY;
            pending = true;
            symbolSeen = false;
            // Back to the default, so a point without a Symbol line does not inherit the one
            // before it.
            symbol = Symbol{};
            continue;
        }
        std::string_view rest = line;
        const std::string_view keyword = NextWord(rest);
        if (keyword.empty()) continue;
        if (EqualsAsciiNoCase(keyword, "Point")) {
            if (pending) points.Add(x, y, symbol);
            const std::string_view xText = NextWord(rest), yText = NextWord(rest);
            if (!ParseCoordinate(xText, x) || !ParseCoordinate(yText, y) ||
                !TrimBlanks(rest).empty())
                FailAt(mif, Quoted(line) + " is not a point of two numbers");
            if (!std::isfinite(x) || !std::isfinite(y))
                FailAt(mif, "record " + std::to_string(points.Count() + 1) + " is a point at " +
                                std::string(std::isfinite(x) ? yText : xText) +
                                ", which a table cannot hold");
            pending = true;
            symbolSeen = false;
            symbol = Symbol{};
        } else if (EqualsAsciiNoCase(keyword.substr(0, 6), "Symbol") &&
                   (keyword.size() == 6 || keyword[6] == '(')) {
            // Starts again from the line because NextWord splits at blanks alone: in
            // "Symbol(39,16711680,8)" the keyword swallowed the arguments too. Exactly the six
            // letters are dropped instead.
            rest = line;
            while (IsBlank(rest.front())) rest.remove_prefix(1);
            rest.remove_prefix(6);
            if (!pending || symbolSeen) FailAt(mif, "a Symbol line that follows no point");
            int shape = 0, size = 0;
            long long color = 0;
            if (!Take(rest, '('))
                FailAt(mif, Quoted(line) + " is not a symbol");
            if (Take(rest, '"'))
                FailAt(mif, "custom (bitmap) symbols are not stored in this table");
            if (!TakeInt(rest, shape) || !Take(rest, ',') || !TakeInt(rest, color) ||
                !Take(rest, ',') || !TakeInt(rest, size))
                FailAt(mif, Quoted(line) + " is not a symbol of shape, colour and size");
            if (Take(rest, ','))
                FailAt(mif, "font symbols are not stored in this table");
            if (!Take(rest, ')') || !TrimBlanks(rest).empty())
                FailAt(mif, Quoted(line) + " is not a symbol of shape, colour and size");
            // Must come before the narrowing below, where a shape of 32768 would turn into -32768.
            if (shape < 0 || shape > 32767 || size < 0 || size > 32767 || color < 0 ||
                color > 0xFFFFFF)
                FailAt(mif, Quoted(line) + " has a shape, colour or size out of range");
            symbol = {static_cast<std::int16_t>(shape), static_cast<std::int16_t>(size),
                      static_cast<std::uint32_t>(color)};
            symbolSeen = true;
        } else {
            FailAt(mif, Quoted(line) + " is not a point or its symbol");
        }
    }
    // No later line follows the last point to trigger its Add.
    if (pending) points.Add(x, y, symbol);
}

bool RowSplitter::Split(std::string_view line, std::vector<std::string_view> &values,
                        const char **problem) {
    // Bare values are views into line, quoted ones views into unquoted_, so the caller must keep
    // line alive while it uses them. With a comma as delimiter, a row of "a ""b""", 7 yields a "b"
    // and 7.
    values.clear();
    unquoted_.clear();
    // Unquoted text is never longer than the line: the views into it stay
    // valid while it grows.
    unquoted_.reserve(line.size());
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        // Blanks before the first value follow no delimiter, so they stay part of it. A tab that
        // is itself the delimiter is not skipped, so two in a row enclose an empty value.
        if (!first)
            while (at < line.size() && IsBlank(line[at]) && line[at] != delimiter_) ++at;
        if (at < line.size() && line[at] == '"') {
            // Quoted values of a row share one buffer; this is where the current one starts.
            const std::size_t begin = unquoted_.size();
            ++at;
            for (;;) {
                // A quoted value has to close on its own line; the next line is never joined to
                // it.
                if (at == line.size()) {
                    *problem = "a quote that is never closed";
                    return false;
                }
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        unquoted_.push_back('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                unquoted_.push_back(line[at++]);
            }
            while (at < line.size() && IsBlank(line[at]) && line[at] != delimiter_) ++at;
            if (at < line.size() && line[at] != delimiter_) {
                *problem = "text after a closing quote";
                return false;
            }
            values.emplace_back(unquoted_.data() + begin, unquoted_.size() - begin);
        } else {
            // Quotes inside a bare value are ordinary bytes, and its trailing blanks are kept.
            const std::size_t begin = at;
            while (at < line.size() && line[at] != delimiter_) ++at;
            values.push_back(line.substr(begin, at - begin));
        }
        // Tested before stepping over the delimiter, so "7," goes round once more and yields "7"
        // and an empty value. An empty line yields one empty value.
        if (at == line.size()) return true;
        ++at;  // the delimiter
    }
}

}  // namespace pointwright::tabtomif
