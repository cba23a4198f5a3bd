// Bounds for a table's coordinate grid.
//
// A .map stores each coordinate as a 32-bit integer: GDAL maps the bounds
// onto -1e9..1e9, so the grid step is (max - min) / 2e9 on each axis and a
// point moves by up to half a step. GDAL's default bounds for longitude and
// latitude (-180..180, -90..90) move points by up to ~1e-7 degrees; bounds
// fitted to the layer's extent make the step as fine as the extent allows.
#pragma once

#include <optional>

namespace pointwright::tabtomif {

struct Extent {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;

    void Add(double x0, double y0, double x1, double y1);
};

struct GridBounds {
    double minX, minY, maxX, maxY;
};

// Bounds enclosing extent with a small margin, so that rounding in GDAL's
// scaling can never put a point outside the grid (GDAL would then clamp it
// onto the edge). An axis on which every point has the same coordinate gets
// a box of a millionth of that coordinate (at least 1e-6) on each side.
// Nothing for an empty extent (GDAL's defaults for the coordinate system
// then apply) or for one no grid can span (the range overflows a double).
std::optional<GridBounds> FitGridBounds(const Extent &extent);

}  // namespace pointwright::tabtomif
