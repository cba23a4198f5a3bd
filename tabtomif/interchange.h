// Reading an interchange pair: the .mif's header and point objects, and
// the .mid's rows split into values.
//
// What is read is what a point table can hold faithfully, nothing more:
// the header lines Version, Charset (any the format module supports),
// Delimiter, CoordSys (any clause the format module reads), Columns and
// Data; columns of the kinds below; Point
// objects, each with at most one "Symbol (shape, colour, size)" line. Any
// other line ends the conversion with a reason naming it, so that nothing
// the pair says is silently lost from the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mapinfo/charsets.h"
#include "mapinfo/coordsys.h"
#include "tabtomif/files.h"

namespace pointwright::tabtomif {

enum class ColumnKind { kChar, kInteger, kSmallInt, kFloat, kDecimal, kDate, kLogical };

struct Column {
    std::string name;  // bytes as the .mif declares it
    ColumnKind kind = ColumnKind::kChar;
    int width = 0;     // Char and Decimal
    int decimals = 0;  // Decimal
};

struct PairHeader {
    // As the table declares it: the pair's, Neutral for a pair with none.
    // Its byte rule decides where text and names may be cut.
    const mapinfo::Charset *charset = mapinfo::FindCharset("Neutral");
    char delimiter = '\t';
    mapinfo::CoordSys coordSys;
    std::vector<Column> columns;
};

// Reads the .mif up to and including its Data line.
void ReadHeader(LineReader &mif, PairHeader &header);

struct Symbol {
    std::int16_t shape = 35;
    std::int16_t size = 12;
    std::uint32_t color = 0;  // 0xRRGGBB

    friend bool operator==(const Symbol &, const Symbol &) = default;
};

// The points of the pair in record order: coordinates as read, and the
// 1-based number of each one's symbol. The buffers grow in place (realloc,
// which large blocks move by remapping pages), so that reading a layer
// never holds two copies of it.
class PointSet {
public:
    // At most maxRecords points (at most kMaxRecords).
    explicit PointSet(std::size_t maxRecords) : maxRecords_(maxRecords) {}
    ~PointSet();
    PointSet(const PointSet &) = delete;
    PointSet &operator=(const PointSet &) = delete;

    void Add(double x, double y, const Symbol &symbol);
    std::size_t Count() const { return count_; }
    // Two 8-byte words per point, x then y as doubles; the map writer reuses
    // them for its own values.
    std::uint64_t *Words() { return words_; }
    const std::uint8_t *SymbolNumbers() const { return symbolNumbers_; }
    // The distinct symbols in order of first use, with how many points use
    // each. Only the first 255 are kept; DistinctSymbols counts them all.
    const std::vector<Symbol> &Symbols() const { return symbols_; }
    const std::vector<std::uint32_t> &SymbolUses() const { return uses_; }
    std::size_t DistinctSymbols() const { return distinct_; }

    static constexpr std::size_t kMaxSymbols = 255;
    // Object ids carry deletion flags in their top two bits.
    static constexpr std::size_t kMaxRecords = (std::size_t{1} << 30) - 1;

private:
    std::uint8_t NumberOf(const Symbol &symbol);
    void Grow();

    std::size_t maxRecords_;
    std::uint64_t *words_ = nullptr;
    std::uint8_t *symbolNumbers_ = nullptr;
    std::size_t count_ = 0, capacity_ = 0;
    std::vector<Symbol> symbols_;
    std::vector<std::uint32_t> uses_;
    std::unordered_map<std::uint64_t, std::uint8_t> numbers_;
    std::size_t distinct_ = 0;
    Symbol lastSymbol_{};
    std::uint8_t lastNumber_ = 0;
};

// Reads the Data section: every record's point and symbol.
void ReadPoints(LineReader &mif, PointSet &points);

// Splits .mid rows into their values: quoted text loses its quotes and has
// each doubled quote made one, and the blanks after a delimiter belong to
// the delimiter (the library writes ", " between values).
class RowSplitter {
public:
    explicit RowSplitter(char delimiter) : delimiter_(delimiter) {}
    // The values of line, valid until the next call; false with a reason in
    // *problem for a row no reader would split the same way.
    bool Split(std::string_view line, std::vector<std::string_view> &values, const char **problem);

private:
    char delimiter_;
    std::string unquoted_;
};

}  // namespace pointwright::tabtomif
