// The datum a table declares where GDAL's clause has WGS 84 (MapInfo datum
// 104) for a layer on another datum: the points keep their coordinates, so
// a table declaring WGS 84 would put them hundreds of metres off in every
// reader. The layer's places are put on WGS 84 by PROJ's transformation,
// and the declaration chosen is the first of these: MapInfo's datum of the
// layer's own EPSG code or name, where MapInfo places the points within
// 5 m of PROJ; a custom datum (999 or 9999) of the layer's shifts to WGS 84
// (its TOWGS84, or the single one PROJ's database gives) on MapInfo's
// ellipsoid nearest the layer's, declared by MapInfo's number where one of
// its datums has the same values; without such shifts, MapInfo's datum on
// that ellipsoid that places the points nearest, within 1 m, else a custom
// datum (999) of the three shifts that fit PROJ's transformation over the
// area. The Python
// module's write_layer follows the same rule (python/pointwright/_datums.py).
#pragma once

#include <string>
#include <vector>

class OGRSpatialReference;

namespace pointwright::cli {

// clause with its datum replaced as above where it declares 104 and srs's
// datum is not WGS 84 to within a centimetre over srs's area of use;
// clause as it is otherwise. What MapInfo and GDAL 3.6 make of the
// declaration goes to notes, or to warnings where the two readings lie
// more than a metre apart or the datum stays WGS 84 although it is not.
std::string DeclareDatum(const OGRSpatialReference &srs, const std::string &clause,
                         std::vector<std::string> &warnings, std::vector<std::string> &notes);

}  // namespace pointwright::cli
