// The .map and .id of a point table.
//
// The points go onto an integer grid over the Bounds of the pair's
// coordinate system, or fitted to the layer's extent without them, then
// into object blocks in the order of a Hilbert curve over that grid, so
// that each block covers a small area; a packed R-tree, built bottom-up
// over the blocks, indexes them. A query for a small window then reads a
// few blocks and a few index blocks on the way to them. The .id keeps the
// records in the pair's order: entry k gives record k's place in the .map.
//
// Memory: the sort reuses the 16 bytes per point the coordinates were read
// into (the grid coordinates take the first half, the sort keys the
// second), and the symbol numbers stay where they were read, 1 byte per
// point; nothing else grows with the layer.
#pragma once

#include <cstdint>
#include <string>

#include "mapinfo/coordsys.h"
#include "tabtomif/files.h"
#include "tabtomif/interchange.h"

namespace pointwright::tabtomif {

// Sizes of the .map and the index, known before any byte is written.
struct MapPlan {
    std::uint64_t points = 0;
    std::uint64_t objectBlocks = 0;
    std::uint64_t indexBlocks = 0;
    int indexLevels = 0;
    std::uint64_t toolBlocks = 0;
    std::uint64_t Bytes() const;
};

MapPlan PlanMap(std::uint64_t points, std::size_t symbols);

// Writes the .map and the .id of points (whose coordinate words it reuses:
// afterwards they hold no coordinates) in coordSys. Fails for a point
// outside coordSys's Bounds, naming its record.
void WriteMapAndId(PointSet &points, const mapinfo::CoordSys &coordSys, const MapPlan &plan,
                   FileWriter &map, FileWriter &id);

// The coordinate grid's scale and displacement for each axis: grid x is
// round(x * xScale + xDispl).
struct Grid {
    double xScale, yScale, xDispl, yDispl;
};

}  // namespace pointwright::tabtomif
