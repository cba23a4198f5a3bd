// MapInfo's coordinate systems: the clause a .mif declares after
// "CoordSys ", and the tables of facts behind it (projection types with
// their parameter counts, units, datums and ellipsoids), with the values
// each contributes to a table's .map header.
//
// The grammar read here:
//
//   Earth Projection <type>, <datum>[, <custom datum fields>][, "<unit>"][, <p1>, ...]
//       [Bounds (<xmin>, <ymin>) (<xmax>, <ymax>)]
//   NonEarth Units "<unit>" Bounds (<xmin>, <ymin>) (<xmax>, <ymax>)
//
// Keywords in any case, items separated by commas (blanks around them
// optional), numbers in C form. Type 1 (longitude/latitude) takes neither
// unit nor parameters; every other type a unit and exactly its count of
// parameters. Datum 999 is followed by <ellipsoid>, <dx>, <dy>, <dz>;
// 9999 by those and <rx>, <ry>, <rz>, <scale ppm>, <prime meridian>.
// Refused, with a reason: types 0, 34 and above (readers take 34 and later
// for longitude/latitude), unknown datums, ellipsoids and units, Affine
// (no reader applies it), NonEarth without Bounds, and Bounds whose
// minimum is not below their maximum or whose span no grid of 2e9 steps
// covers in doubles.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pointwright::mapinfo {

struct ProjectionType {
    int type;          // 0x16D
    int parameters;    // how many follow the unit
    int falseEasting;  // its index among them, the false northing's next; -1 for none
    std::string_view name;
};
// Types 1 to 33; nullptr for any other.
const ProjectionType *FindProjection(int type);
std::span<const ProjectionType> Projections();

struct Unit {
    std::string_view name;  // as a clause quotes it: "m", "survey ft"
    int id;                 // 0x16F
    double metres;
};
// By the name a clause quotes (exact, as MapInfo writes it; "survey foot"
// is read as "survey ft"); nullptr when unknown.
const Unit *FindUnit(std::string_view name);
const Unit *FindUnitById(int id);
std::span<const Unit> Units();
// The id a header stores for longitude and latitude (degrees).
inline constexpr int kDegreesUnitId = 13;

struct Ellipsoid {
    int id;  // 0x16E
    double semiMajor;
    double inverseFlattening;  // 0 for a sphere
    std::string_view name;
};
const Ellipsoid *FindEllipsoid(int id);
std::span<const Ellipsoid> Ellipsoids();

struct Datum {
    int number;  // 0x16A
    int ellipsoid;
    double shift[3];       // dx, dy, dz in metres (0x1C0)
    double parameters[5];  // rx, ry, rz (arc seconds), scale (ppm), prime meridian (0x1D8)
    std::string_view name;
    std::string_view epsg;  // the EPSG datum codes it stands for, "6171,6619"; "" for none
};
// A numbered datum; nullptr for 999, 9999 (custom datums, which carry their
// values in the clause) and numbers without a row.
const Datum *FindDatum(int number);
std::span<const Datum> Datums();
inline constexpr int kCustomDatum = 999;
inline constexpr int kCustomDatumWithParameters = 9999;

struct Bounds {
    double xmin, ymin, xmax, ymax;
};

// A parsed clause: the values of the .map header's coordinate system
// fields. NonEarth has projection 0, datum 104 and ellipsoid 28 (WGS 84,
// what tables hold there; readers look at neither).
struct CoordSys {
    bool earth = true;
    int projection = 1;                 // 0x16D; 0 for NonEarth
    // 0x16A: the clause's number, 999 and 9999 included, but for a custom
    // datum equal to one MapInfo numbers, which is that number.
    int datum = 0;
    int ellipsoid = 29;                 // 0x16E: the datum's, or the clause's for 999/9999
    double shift[3] = {};               // 0x1C0: dx, dy, dz
    double datumParams[5] = {};         // 0x1D8: rx, ry, rz, scale ppm, prime meridian
    int unitId = kDegreesUnitId;        // 0x16F
    std::array<double, 6> params = {};  // projection parameters in clause order, zeros after
    std::optional<Bounds> bounds;
};

// The six parameters a table's header holds at 0x190: the clause's, and
// for Mercator (type 10) the scale factor 1 in the third place, as tables
// hold it (readers ignore both the second and the third).
std::array<double, 6> HeaderParameters(const CoordSys &coordSys);

// The grid readers give a table of this system when neither its clause
// nor its data bound it: +-1000 degrees for longitude/latitude, else 3e7 by
// 1.5e7 units on each side of the false origin (of 0 for NonEarth and for
// types without one).
Bounds DefaultBounds(const CoordSys &coordSys);

// Parses the clause that follows "CoordSys " in a .mif (leading and
// trailing blanks allowed, e.g. " Earth Projection 1, 0"). On failure
// returns false and sets reason to a short text without a trailing
// period, e.g. "NonEarth needs Bounds", "projection type 35 is not
// supported", "unknown datum 1234", "Affine is not supported", "Bounds
// minimum not below maximum"; out is then unspecified.
bool ParseCoordSys(std::string_view clause, CoordSys &out, std::string &reason);

}  // namespace pointwright::mapinfo
