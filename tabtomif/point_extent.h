// The extent of a pair's points, read from the .mif's text.
//
// The table's bounds must be set before its first point is written, and
// reading the pair through GDAL once more only to learn them costs about a
// third of the whole conversion. The points the core writes are plain
// "Point x y" lines, which a scan of the text reads at a small fraction of
// that cost. The converter still checks every point GDAL reads against the
// scanned extent, so the scan only has to be right to be fast.
#pragma once

#include <optional>
#include <string>

#include "tabtomif/grid_bounds.h"

namespace pointwright::tabtomif {

// The extent of the points in the Data section of mifPath (empty when it
// has none). Nothing when the file cannot be read or when an object in it
// is anything but a point whose coordinates are finite numbers in the
// plain decimal form: what GDAL reads from such a file is not certain to be
// what the text says.
std::optional<Extent> ScanPointExtent(const std::string &mifPath);

}  // namespace pointwright::tabtomif
