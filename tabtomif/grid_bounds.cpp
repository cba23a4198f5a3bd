#include "tabtomif/grid_bounds.h"

#include <algorithm>
#include <cmath>

namespace pointwright::tabtomif {
namespace {

// The margin on each side, as a share of the range. It widens the step by
// two millionths, far below what any test of the step can see, and is
// thousands of grid units: well beyond the rounding of the scaling.
constexpr double kRangeMargin = 1e-6;
// The margin as a share of the coordinates' magnitude. Rounding in the
// scaling grows with the magnitude, not the range; this keeps the margin
// above it (a double carries ~16 digits) when the points lie close together
// far from zero.
constexpr double kMagnitudeMargin = 1e-12;
// The half-width of the box around a single coordinate, as a share of it.
constexpr double kPointBox = 1e-6;

struct Axis {
    double min, max;
};

std::optional<Axis> FitAxis(double min, double max) {
    const double magnitude = std::max(std::fabs(min), std::fabs(max));
    const double range = max - min;
    const double margin = range > 0 ? std::max(range * kRangeMargin, magnitude * kMagnitudeMargin)
                                    : std::max(magnitude, 1.0) * kPointBox;
    const Axis axis{min - margin, max + margin};
    if (!std::isfinite(axis.min) || !std::isfinite(axis.max) ||
        !std::isfinite(axis.max - axis.min) || !(axis.min < min) || !(axis.max > max))
        return std::nullopt;
    return axis;
}

}  // namespace

void Extent::Add(double x0, double y0, double x1, double y1) {
    if (empty) {
        minX = x0, minY = y0, maxX = x1, maxY = y1;
        empty = false;
        return;
    }
    minX = std::min(minX, x0);
    minY = std::min(minY, y0);
    maxX = std::max(maxX, x1);
    maxY = std::max(maxY, y1);
}

std::optional<GridBounds> FitGridBounds(const Extent &extent) {
    if (extent.empty) return std::nullopt;
    const auto x = FitAxis(extent.minX, extent.maxX);
    const auto y = FitAxis(extent.minY, extent.maxY);
    if (!x || !y) return std::nullopt;
    return GridBounds{x->min, y->min, x->max, y->max};
}

}  // namespace pointwright::tabtomif
