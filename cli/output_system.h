// The coordinate system an export declares, and what becomes of the
// layer's coordinates on the way: kept as they are where MapInfo can
// declare the layer's own system, else reprojected.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"

class OGRSpatialReference;
class OGRCoordinateTransformation;

namespace pointwright::cli {

// A transformation, destroyed as GDAL's own.
using Transform =
    std::unique_ptr<OGRCoordinateTransformation, void (*)(OGRCoordinateTransformation *)>;

// From one system to the other, both in GIS order (x = easting or
// longitude); null, and nothing said by GDAL, where PROJ has none.
Transform QuietTransformation(const OGRSpatialReference &from, const OGRSpatialReference &to);

// A number of a clause as GDAL writes it: 15 significant digits.
std::string ClauseNumber(double value);

struct OutputSystem {
    // What follows "CoordSys " in the .mif; "" for the library's default
    // (longitude/latitude), which a layer without a reference system gets.
    std::string clause;
    // From the layer's coordinates to those written; null when they are
    // written as they are.
    Transform transform{nullptr, nullptr};
    // For messages: the system transformed from, and the one written.
    std::string sourceName;
    std::string targetName;
    // The bounds points must lie within, when the clause declares them.
    std::optional<Extent> bounds;
    // What the run says of the system beside its warnings (a datum that
    // MapInfo and GDAL read alike, declared in place of GDAL's WGS 84).
    std::vector<std::string> notes;
};

// srs's name and code, for messages: "DHDN / 3-degree Gauss-Kruger zone 3
// (EPSG:31467)".
std::string SystemName(const OGRSpatialReference &srs);

// The clause GDAL writes for srs, or, where GDAL has none for an earth
// system, an equivalent of ours (polar stereographic as type 20); nothing
// when neither exists.
std::optional<std::string> MapInfoClause(const OGRSpatialReference &srs);

// Decides the system from the options and the layer's own (null when it
// declares none). extent gives the layer's extent when a NonEarth clause
// needs bounds. Throws Failure (kBadInput) for options that cannot be
// followed; warnings (a system reprojected, a datum declared as another)
// go to warnings, notes to the system's notes.
OutputSystem ChooseOutputSystem(const ExportOptions &options, const OGRSpatialReference *layerSrs,
                                const std::function<Extent()> &extent,
                                std::vector<std::string> &warnings);

}  // namespace pointwright::cli
