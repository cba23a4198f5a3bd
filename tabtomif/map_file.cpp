#include "tabtomif/map_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "tabtomif/failure.h"
#include "tabtomif/grid_bounds.h"

namespace pointwright::tabtomif {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kHeaderBytes = 1024;
constexpr std::size_t kObjectHeader = 20;
constexpr std::size_t kPointObject = 14;
constexpr std::size_t kPointsPerBlock = (kBlock - kObjectHeader) / kPointObject;  // 35
constexpr std::size_t kIndexHeader = 4;
constexpr std::size_t kIndexEntry = 20;
constexpr std::size_t kEntriesPerIndex = 25;
constexpr std::size_t kToolHeader = 8;
constexpr std::size_t kSymbolDefinition = 13;
constexpr std::size_t kSymbolsPerTool = (kBlock - kToolHeader) / kSymbolDefinition;  // 38

// The object length table at the head of every .map: a reader steps from
// object to object by it (entry & 0x7F is the size of an object of that
// type), so it must be exactly this.
constexpr unsigned char kObjectLengths[] = {
    0x00, 0x0a, 0x0e, 0x15, 0x0e, 0x16, 0x1b, 0xa2, 0xa6, 0xab, 0x1a, 0x2a, 0x2f, 0xa5, 0xa9,
    0xb5, 0xa7, 0xb5, 0xd9, 0x0f, 0x17, 0x23, 0x13, 0x1f, 0x2b, 0x0f, 0x17, 0x23, 0x4f, 0x57,
    0x63, 0x9c, 0xa4, 0xa9, 0xa0, 0xa8, 0xad, 0xa4, 0xa8, 0xad, 0x16, 0x1a, 0x39, 0x0d, 0x11,
    0x37, 0xa5, 0xa9, 0xb5, 0xa4, 0xa8, 0xad, 0xb2, 0xb6, 0xdc, 0xbd, 0xbd, 0xf4, 0x2b, 0x2f,
    0x55, 0xc8, 0xcc, 0xd8, 0xc7, 0xcb, 0xd0, 0xd3, 0xd7, 0xfd, 0xc2, 0xc2, 0xf9};

constexpr double kGridHalfRange = 1e9;

void Put16(char *at, std::int32_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>(v >> 8);
}

void Put32(char *at, std::int64_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutDouble(char *at, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) at[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

struct Box {
    std::int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;

    void Add(std::int32_t x, std::int32_t y) {
        minX = std::min(minX, x), minY = std::min(minY, y);
        maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
    void Add(const Box &box) {
        minX = std::min(minX, box.minX), minY = std::min(minY, box.minY);
        maxX = std::max(maxX, box.maxX), maxY = std::max(maxY, box.maxY);
    }
};

struct Entry {
    Box box;
    std::uint32_t offset;
};

// Round half away from zero, as GDAL rounds onto the grid. Every point is
// inside the grid's bounds, so a value beyond the grid's edge is rounding
// in the scaling (a point on the edge of the bounds can compute a hair
// past it): it goes onto the edge.
std::int32_t ToGrid(double value, double scale, double displacement) {
    const double scaled = value * scale + displacement;
    const double rounded = scaled < 0 ? std::ceil(scaled - 0.5) : std::floor(scaled + 0.5);
    return static_cast<std::int32_t>(std::clamp(rounded, -kGridHalfRange, kGridHalfRange));
}

std::string Shortest(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Position of (x, y) on a Hilbert curve over a 65536 by 65536 grid. Each
// step takes the quadrant's two bits, then turns the rest of the square as
// the curve turns there: flipped when the quadrant is the lower right, the
// axes swapped when it is on the bottom row. Without branches, which the
// quadrants of random points would mispredict half the time.
std::uint32_t HilbertIndex(std::uint32_t x, std::uint32_t y) {
    constexpr std::uint32_t kMask = (1u << 16) - 1;
    std::uint32_t d = 0;
    for (int level = 15; level >= 0; --level) {
        const std::uint32_t rx = (x >> level) & 1;
        const std::uint32_t ry = (y >> level) & 1;
        d += ((3 * rx) ^ ry) << (2 * level);
        const std::uint32_t flip = 0u - (rx & (ry ^ 1));
        x ^= flip & kMask;
        y ^= flip & kMask;
        const std::uint32_t swap = (x ^ y) & (0u - (ry ^ 1));
        x ^= swap;
        y ^= swap;
    }
    return d;
}

std::uint32_t HilbertCell(std::int32_t gridValue) {
    // 0 .. 2e9 onto 0 .. 61035.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(gridValue) + 1000000000) >> 15;
}

// The clause's Bounds are the table's coordinate space, where points
// added later must fit too; without them the grid fits the points, or,
// for a table without any, is the one readers give the system.
Grid GridFor(const PointSet &points, const std::uint64_t *words,
             const mapinfo::CoordSys &coordSys) {
    GridBounds bounds;
    if (coordSys.bounds) {
        const mapinfo::Bounds &b = *coordSys.bounds;
        for (std::size_t i = 0; i < points.Count(); ++i) {
            const double x = std::bit_cast<double>(words[2 * i]);
            const double y = std::bit_cast<double>(words[2 * i + 1]);
            if (!(x >= b.xmin && x <= b.xmax && y >= b.ymin && y <= b.ymax))
                Fail(kInvalidData, "record " + std::to_string(i + 1) + " is a point at " +
                                       Shortest(x) + " " + Shortest(y) +
                                       ", outside the Bounds of the pair's CoordSys");
        }
        bounds = {b.xmin, b.ymin, b.xmax, b.ymax};
    } else {
        Extent extent;
        for (std::size_t i = 0; i < points.Count(); ++i) {
            const double x = std::bit_cast<double>(words[2 * i]);
            const double y = std::bit_cast<double>(words[2 * i + 1]);
            extent.Add(x, y, x, y);
        }
        if (extent.empty) {
            const mapinfo::Bounds b = mapinfo::DefaultBounds(coordSys);
            bounds = {b.xmin, b.ymin, b.xmax, b.ymax};
        } else {
            const auto fitted = FitGridBounds(extent);
            if (!fitted) Fail(kInvalidData, "the points spread wider than a table's grid can span");
            bounds = *fitted;
        }
    }
    Grid grid;
    grid.xScale = 2 * kGridHalfRange / (bounds.maxX - bounds.minX);
    grid.yScale = 2 * kGridHalfRange / (bounds.maxY - bounds.minY);
    grid.xDispl = -grid.xScale * (bounds.maxX + bounds.minX) / 2;
    grid.yDispl = -grid.yScale * (bounds.maxY + bounds.minY) / 2;
    if (!std::isfinite(grid.xScale) || !std::isfinite(grid.yScale) ||
        !std::isfinite(grid.xDispl) || !std::isfinite(grid.yDispl))
        Fail(kInvalidData, "the points spread wider than a table's grid can span");
    return grid;
}

// Sorts keys whose low half (the record) already ascends: a stable radix
// sort on the high half alone gives the order of a full sort, in three
// passes over the keys instead of a comparison sort's many. The passes
// need a second buffer as large as the keys, for the sort's span only.
void SortKeys(std::uint64_t *keys, std::size_t n) {
    constexpr std::size_t kSmall = 4096;
    if (n < kSmall) {
        std::sort(keys, keys + n);
        return;
    }
    std::vector<std::uint64_t> other(n);
    std::uint64_t *from = keys, *to = other.data();
    constexpr int kShifts[] = {32, 43, 54};
    constexpr std::size_t kBuckets = 2048;
    std::vector<std::size_t> counts(kBuckets);
    for (const int shift : kShifts) {
        std::fill(counts.begin(), counts.end(), 0);
        for (std::size_t i = 0; i < n; ++i) ++counts[(from[i] >> shift) & (kBuckets - 1)];
        std::size_t at = 0;
        for (std::size_t &count : counts) {
            const std::size_t next = at + count;
            count = at;
            at = next;
        }
        for (std::size_t i = 0; i < n; ++i) to[counts[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    // Three passes: the sorted keys are in the second buffer.
    std::copy(from, from + n, keys);
}

// Entries spread evenly over as few blocks as hold them.
std::uint64_t NodesFor(std::uint64_t entries) {
    return (entries + kEntriesPerIndex - 1) / kEntriesPerIndex;
}

}  // namespace

std::uint64_t MapPlan::Bytes() const {
    return kHeaderBytes + (objectBlocks + indexBlocks + toolBlocks) * kBlock;
}

MapPlan PlanMap(std::uint64_t points, std::size_t symbols) {
    MapPlan plan;
    plan.points = points;
    plan.objectBlocks = (points + kPointsPerBlock - 1) / kPointsPerBlock;
    for (std::uint64_t entries = plan.objectBlocks; entries > 0;) {
        const std::uint64_t nodes = NodesFor(entries);
        plan.indexBlocks += nodes;
        ++plan.indexLevels;
        if (nodes == 1) break;
        entries = nodes;
    }
    plan.toolBlocks = (symbols + kSymbolsPerTool - 1) / kSymbolsPerTool;
    return plan;
}

void WriteMapAndId(PointSet &points, const mapinfo::CoordSys &coordSys, const MapPlan &plan,
                   FileWriter &map, FileWriter &id) {
    const std::size_t n = points.Count();
    std::uint64_t *words = points.Words();
    const Grid grid = GridFor(points, words, coordSys);

    // Grid coordinates into word i (x in the low half), forward: word i is
    // made from words 2i and 2i + 1, which no earlier step overwrote.
    Box all;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t x =
            ToGrid(std::bit_cast<double>(words[2 * i]), grid.xScale, grid.xDispl);
        const std::int32_t y =
            ToGrid(std::bit_cast<double>(words[2 * i + 1]), grid.yScale, grid.yDispl);
        all.Add(x, y);
        words[i] = static_cast<std::uint32_t>(x) | static_cast<std::uint64_t>(
                                                       static_cast<std::uint32_t>(y))
                                                       << 32;
    }
    // Sort keys in words n .. 2n - 1: the curve's position, then the record,
    // so that the order is the same on every platform.
    std::uint64_t *keys = words + n;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[i]));
        const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(words[i] >> 32));
        keys[i] = static_cast<std::uint64_t>(HilbertIndex(HilbertCell(x), HilbertCell(y))) << 32 |
                  i;
    }
    SortKeys(keys, n);

    const std::uint64_t firstIndex = kHeaderBytes + plan.objectBlocks * kBlock;
    const std::uint64_t firstTool = firstIndex + plan.indexBlocks * kBlock;
    const std::uint64_t root = plan.indexBlocks ? firstTool - kBlock : 0;

    // The header.
    std::array<char, kHeaderBytes> header{};
    std::memcpy(header.data(), kObjectLengths, sizeof kObjectLengths);
    Put32(&header[0x100], 42424242);
    Put16(&header[0x104], 500);
    Put16(&header[0x106], kBlock);
    PutDouble(&header[0x108], 1.0);
    if (n == 0) all = Box{-1000000000, -1000000000, 1000000000, 1000000000};
    Put32(&header[0x110], all.minX);
    Put32(&header[0x114], all.minY);
    Put32(&header[0x118], all.maxX);
    Put32(&header[0x11C], all.maxY);
    Put32(&header[0x130], static_cast<std::int64_t>(root));
    Put32(&header[0x138], plan.toolBlocks ? static_cast<std::int64_t>(firstTool) : 0);
    Put32(&header[0x13C], static_cast<std::int64_t>(n));
    header[0x15E] = 7;  // distance units: metres
    header[0x15F] = static_cast<char>(plan.indexLevels ? plan.indexLevels + 1 : 0);
    header[0x160] = 3;  // coordinate precision
    header[0x161] = 1;  // origin quadrant
    header[0x163] = 72;  // largest entry of the object length table
    header[0x166] = static_cast<char>(points.Symbols().size());
    header[0x168] = static_cast<char>(plan.toolBlocks);
    // The coordinate system. The datum's number, ellipsoid and shifts are
    // what MapInfo means by the number, written even where a reader goes by
    // number and ellipsoid alone.
    Put16(&header[0x16A], coordSys.datum);
    header[0x16D] = static_cast<char>(coordSys.projection);
    header[0x16E] = static_cast<char>(coordSys.ellipsoid);
    header[0x16F] = static_cast<char>(coordSys.unitId);
    PutDouble(&header[0x170], grid.xScale);
    PutDouble(&header[0x178], grid.yScale);
    PutDouble(&header[0x180], grid.xDispl);
    PutDouble(&header[0x188], grid.yDispl);
    const std::array<double, 6> params = mapinfo::HeaderParameters(coordSys);
    for (std::size_t i = 0; i < params.size(); ++i) PutDouble(&header[0x190 + 8 * i], params[i]);
    for (std::size_t i = 0; i < 3; ++i) PutDouble(&header[0x1C0 + 8 * i], coordSys.shift[i]);
    for (std::size_t i = 0; i < 5; ++i) PutDouble(&header[0x1D8 + 8 * i], coordSys.datumParams[i]);
    map.Write(header.data(), header.size());

    // Object blocks in curve order. Each record's coordinates are read once,
    // and its word then takes the offset of its object for the .id.
    const std::uint8_t *symbols = points.SymbolNumbers();
    std::vector<Entry> entries;
    entries.reserve(plan.objectBlocks);
    for (std::size_t first = 0; first < n; first += kPointsPerBlock) {
        const std::size_t count = std::min(kPointsPerBlock, n - first);
        const std::uint64_t blockOffset = kHeaderBytes + entries.size() * kBlock;
        std::array<char, kBlock> block{};
        Box box;
        for (std::size_t k = 0; k < count; ++k) {
            const auto record = static_cast<std::uint32_t>(keys[first + k]);
            const std::uint64_t word = words[record];
            const auto x = static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
            const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32));
            box.Add(x, y);
            const std::size_t at = kObjectHeader + k * kPointObject;
            block[at] = 0x02;  // a point with a symbol
            Put32(&block[at + 1], record + 1);
            Put32(&block[at + 5], x);
            Put32(&block[at + 9], y);
            block[at + 13] = static_cast<char>(symbols[record]);
            words[record] = blockOffset + at;
        }
        Put16(&block[0], 2);
        Put16(&block[2], static_cast<std::int32_t>(count * kPointObject));
        Put32(&block[4], (static_cast<std::int64_t>(box.minX) + box.maxX) / 2);
        Put32(&block[8], (static_cast<std::int64_t>(box.minY) + box.maxY) / 2);
        map.Write(block.data(), block.size());
        entries.push_back({box, static_cast<std::uint32_t>(blockOffset)});
    }

    // The index, level by level from the leaves; the root comes last.
    std::uint64_t nextIndex = firstIndex;
    while (!entries.empty()) {
        const std::uint64_t nodes = NodesFor(entries.size());
        std::vector<Entry> parents;
        for (std::uint64_t node = 0; node < nodes; ++node) {
            const std::size_t begin = static_cast<std::size_t>(node * entries.size() / nodes);
            const std::size_t end = static_cast<std::size_t>((node + 1) * entries.size() / nodes);
            std::array<char, kBlock> block{};
            Put16(&block[0], 1);
            Put16(&block[2], static_cast<std::int32_t>(end - begin));
            Box box;
            for (std::size_t e = begin; e < end; ++e) {
                char *at = &block[kIndexHeader + (e - begin) * kIndexEntry];
                const Entry &entry = entries[e];
                Put32(at, entry.box.minX);
                Put32(at + 4, entry.box.minY);
                Put32(at + 8, entry.box.maxX);
                Put32(at + 12, entry.box.maxY);
                Put32(at + 16, entry.offset);
                box.Add(entry.box);
            }
            map.Write(block.data(), block.size());
            parents.push_back({box, static_cast<std::uint32_t>(nextIndex)});
            nextIndex += kBlock;
        }
        if (nodes == 1) break;
        entries = std::move(parents);
    }

    // The symbol definitions, 38 to a block, the blocks chained.
    const auto &definitions = points.Symbols();
    const auto &uses = points.SymbolUses();
    for (std::uint64_t t = 0; t < plan.toolBlocks; ++t) {
        std::array<char, kBlock> block{};
        const std::size_t begin = static_cast<std::size_t>(t * kSymbolsPerTool);
        const std::size_t end = std::min(definitions.size(), begin + kSymbolsPerTool);
        Put16(&block[0], 5);
        Put16(&block[2], static_cast<std::int32_t>((end - begin) * kSymbolDefinition));
        const bool last = t + 1 == plan.toolBlocks;
        Put32(&block[4], last ? 0 : static_cast<std::int64_t>(firstTool + (t + 1) * kBlock));
        for (std::size_t s = begin; s < end; ++s) {
            char *at = &block[kToolHeader + (s - begin) * kSymbolDefinition];
            const Symbol &symbol = definitions[s];
            at[0] = 4;  // a symbol definition
            Put32(at + 1, uses[s]);
            Put16(at + 5, symbol.shape);
            Put16(at + 7, symbol.size);
            at[9] = 0;  // style
            at[10] = static_cast<char>((symbol.color >> 16) & 0xFF);
            at[11] = static_cast<char>((symbol.color >> 8) & 0xFF);
            at[12] = static_cast<char>(symbol.color & 0xFF);
        }
        map.Write(block.data(), block.size());
    }

    // The .id, in record order.
    for (std::size_t i = 0; i < n; ++i) Put32(id.Reserve(4), static_cast<std::int64_t>(words[i]));
}

}  // namespace pointwright::tabtomif
