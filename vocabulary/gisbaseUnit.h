// Names shared with hosts for showing and entering map coordinates and for
// identifying layer themes. Hosts refer to entries by position and may match
// the texts, so order and spelling are fixed.
//
// Three texts - the degree-minute-second display format and the longitude
// and latitude edit masks - are not constant: InitializeGisbaseUnit builds
// them once when the library is loaded and FinalizeGisbaseUnit releases them
// when it is unloaded.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace pointwright::vocabulary {

// How a coordinate pair is shown: projected, decimal degrees, or degrees,
// minutes and seconds.
inline constexpr auto CoordDisplayNames = std::to_array<std::string_view>({
    "Easting-Northing",
    "Decimal Long-Lat",
    "D M S Long-Lat",
});

// Two per entry of CoordDisplayNames: the name of its first axis, then of its
// second.
inline constexpr auto AxisNames = std::to_array<std::string_view>({
    "Easting",
    "Northing",
    "Longitude",
    "Latitude",
    "Longitude",
    "Latitude",
});
static_assert(AxisNames.size() == 2 * CoordDisplayNames.size());

// West and east mark longitudes, south and north latitudes: each pair is the
// negative side, then the positive.
inline constexpr auto HemisphereLetters = std::to_array<std::string_view>({
    "W",
    "E",
    "S",
    "N",
});

// Parallel to HemisphereLetters: the axis each hemisphere letter belongs to.
inline constexpr auto AxisLetters = std::to_array<std::string_view>({
    "X",
    "X",
    "Y",
    "Y",
});
static_assert(AxisLetters.size() == HemisphereLetters.size());

// Entity identifiers of the layer themes, by theme kind: vector, raster,
// SP grid, symbol, huge vector, GPS vector.
inline constexpr auto LayerThemeIds = std::to_array<std::string_view>({
    "HLNR_Layer_Theme_Vector_ENTITY_ID",
    "HLNR_Layer_Theme_Raster_ENTITY_ID",
    "HLNR_Layer_Theme_SPGrid_ENTITY_ID",
    "HLNR_Layer_Theme_Symbol_ENTITY_ID",
    "HLNR_Layer_Theme_HugeVector_ENTITY_ID",
    "HLNR_Layer_Theme_GPSVector_ENTITY_ID",
});

// Builds the three texts below. Calling it again rebuilds them in place.
void InitializeGisbaseUnit();
// Empties the three texts and frees their memory. References obtained
// earlier must not be used afterwards.
void FinalizeGisbaseUnit();

// Display format of a degree-minute-second coordinate:
// %1C%d*%0.2d'%5.2f"  (marks after degrees, minutes and seconds).
const std::string &DmsDisplayFormat();
// Edit masks of a degree-minute-second longitude and latitude:
// !>L999*99'99.99";1;0  and  !>L99*99'99.99";1;0.
const std::string &LongitudeEditMask();
const std::string &LatitudeEditMask();
// Outside InitializeGisbaseUnit .. FinalizeGisbaseUnit all three are empty.

}  // namespace pointwright::vocabulary
