#include "cli/output_system.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "cli/datum_declaration.h"
#include "cli/failure.h"
#include "cli/gdal_messages.h"
#include "mapinfo/coordsys.h"

namespace pointwright::cli {
namespace {

void DestroyTransform(OGRCoordinateTransformation *transform) {
    OGRCoordinateTransformation::DestroyCT(transform);
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// Exact, so that a point on the edge of an extent stays inside it: the
// shortest text that reads back as value.
std::string ExactNumber(double value) {
    char text[40];
    for (const int digits : {15, 16, 17}) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// The value of the text with 15 significant digits that the pair holds
// for value.
double WrittenValue(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return std::strtod(text, nullptr);
}

std::string Name(const OGRSpatialReference &srs) { return SystemName(srs); }

bool StartsWithWord(const std::string &text, const char *word) {
    const std::size_t first = text.find_first_not_of(' ');
    return first != std::string::npos && EQUALN(text.c_str() + first, word, std::strlen(word)) &&
           (text.size() == first + std::strlen(word) || text[first + std::strlen(word)] == ' ');
}

bool HasBoundsWord(const std::string &clause) {
    return CPLString(clause).tolower().find("bounds") != std::string::npos;
}

std::string BoundsText(const Extent &bounds) {
    return " Bounds (" + ExactNumber(bounds.xmin) + ", " + ExactNumber(bounds.ymin) + ") (" +
           ExactNumber(bounds.xmax) + ", " + ExactNumber(bounds.ymax) + ")";
}

// GDAL's clause for srs, its warning ("No translation from ...") kept out
// of the run's output; nothing when it has none.
std::optional<std::string> GdalClause(const OGRSpatialReference &srs) {
    char *clause = nullptr;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr error = srs.exportToMICoordSys(&clause);
    CPLPopErrorHandler();
    std::optional<std::string> result;
    if (error == OGRERR_NONE && clause) result = clause;
    CPLFree(clause);
    return result;
}

// The PROJ string's parameters of srs, by name ("lat_0" -> "-90").
std::map<std::string, std::string> ProjParameters(const OGRSpatialReference &srs) {
    std::map<std::string, std::string> parameters;
    char *proj = nullptr;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr error = srs.exportToProj4(&proj);
    CPLPopErrorHandler();
    if (error == OGRERR_NONE && proj) {
        const CPLStringList words(CSLTokenizeString2(proj, " ", 0));
        for (int i = 0; i < words.size(); ++i) {
            std::string word = words[i];
            if (word.empty() || word[0] != '+') continue;
            const std::size_t equals = word.find('=');
            if (equals == std::string::npos) {
                parameters[word.substr(1)] = "";
            } else {
                parameters[word.substr(1, equals - 1)] = word.substr(equals + 1);
            }
        }
    }
    CPLFree(proj);
    return parameters;
}

// Polar stereographic, which GDAL 3.6 cannot declare, is MapInfo's
// stereographic (type 20) with its origin at the pole and the scale there.
// With a standard parallel (EPSG method 9829) that scale is the one that
// makes the scale true on the parallel (EPSG Guidance Note 7-2, 3.1.7.2).
std::optional<std::string> PolarStereographicClause(const OGRSpatialReference &srs) {
    std::map<std::string, std::string> p = ProjParameters(srs);
    auto number = [&](const char *name, double fallback) {
        const auto found = p.find(name);
        return found == p.end() ? fallback : CPLAtof(found->second.c_str());
    };
    if (p["proj"] != "stere" || std::fabs(number("lat_0", 0)) != 90) return std::nullopt;
    if (p.count("pm") || (p.count("units") && p["units"] != "m") ||
        (p.count("to_meter") && number("to_meter", 1) != 1)) {
        return std::nullopt;
    }
    const double lat0 = number("lat_0", 0);
    double scale = p.count("k_0") ? number("k_0", 1) : number("k", 1);
    if (p.count("lat_ts")) {
        const double latTs = number("lat_ts", 0);
        if (latTs * lat0 <= 0) return std::nullopt;
        // A sphere has no flattening (its inverse is given as 0).
        const double inverse = srs.GetInvFlattening();
        const double f = inverse == 0 ? 0 : 1 / inverse;
        const double e = std::sqrt(f * (2 - f));
        const double phi = std::fabs(latTs) * M_PI / 180;
        const double m = std::cos(phi) / std::sqrt(1 - e * e * std::sin(phi) * std::sin(phi));
        const double t = std::tan(M_PI / 4 - phi / 2) /
                         std::pow((1 - e * std::sin(phi)) / (1 + e * std::sin(phi)), e / 2);
        scale *= m * std::sqrt(std::pow(1 + e, 1 + e) * std::pow(1 - e, 1 - e)) / (2 * t);
    }
    // The datum as GDAL declares the geographic system.
    OGRSpatialReference geographic;
    if (geographic.CopyGeogCSFrom(&srs) != OGRERR_NONE) return std::nullopt;
    const std::optional<std::string> lonLat = GdalClause(geographic);
    const std::string prefix = "Earth Projection 1, ";
    if (!lonLat || lonLat->rfind(prefix, 0) != 0) return std::nullopt;
    return "Earth Projection 20, " + lonLat->substr(prefix.size()) + ", \"m\", " +
           ClauseNumber(number("lon_0", 0)) + ", " + ClauseNumber(lat0) + ", " +
           ClauseNumber(scale) + ", " + ClauseNumber(number("x_0", 0)) + ", " +
           ClauseNumber(number("y_0", 0));
}

// Reprojects from source to target, both in GIS order (x = easting or
// longitude).
Transform Transformation(const OGRSpatialReference &source, const OGRSpatialReference &target) {
    OGRSpatialReference from(source), to(target);
    from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    TakeGdalFailure();
    Transform transform(OGRCreateCoordinateTransformation(&from, &to), &DestroyTransform);
    if (!transform) {
        const std::string why = TakeGdalFailure();
        throw BadInput("cannot transform " + Name(source) + " to " + Name(target) +
                       (why.empty() ? std::string() : " (" + why + ")"));
    }
    return transform;
}

OGRSpatialReference FromUserInput(const std::string &option, const std::string &text) {
    OGRSpatialReference srs;
    TakeGdalFailure();
    if (srs.SetFromUserInput(text.c_str()) != OGRERR_NONE) {
        const std::string why = TakeGdalFailure();
        throw BadInput(option + " " + Quoted(text) + " is not a reference system GDAL knows" +
                       (why.empty() ? std::string() : " (" + why + ")"));
    }
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

bool IsWgs84(const OGRSpatialReference &srs) {
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    const char *criteria[] = {"CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
    return srs.IsSameGeogCS(&wgs84, criteria);
}

// The layer's extent as NonEarth bounds: a side of no length (one point,
// or points in a row) is widened by a unit either way, since bounds need
// their minimum below their maximum. The pair writes each coordinate with
// 15 significant digits, which can take a point on an edge across it
// (0.30000000000000004 as 0.3), so each side reaches to where its edge
// point is written, whichever way that value's last digit is rounded.
Extent Widened(Extent extent) {
    if (!(extent.xmin < extent.xmax)) extent.xmin -= 1, extent.xmax += 1;
    if (!(extent.ymin < extent.ymax)) extent.ymin -= 1, extent.ymax += 1;
    constexpr double kInfinity = HUGE_VAL;
    for (double *low : {&extent.xmin, &extent.ymin})
        *low = std::min(*low, WrittenValue(std::nextafter(*low, -kInfinity)));
    for (double *high : {&extent.xmax, &extent.ymax})
        *high = std::max(*high, WrittenValue(std::nextafter(*high, kInfinity)));
    return extent;
}

// Checks the clause as the library will, so that a bad one is refused
// before the layer is read, and returns its bounds.
std::optional<Extent> Checked(const std::string &clause, const std::string &what) {
    mapinfo::CoordSys parsed;
    std::string reason;
    if (!mapinfo::ParseCoordSys(clause, parsed, reason)) {
        throw BadInput(what + " " + Quoted(clause) +
                       " is not a clause a table can declare: " + reason);
    }
    if (!parsed.bounds) return std::nullopt;
    return Extent{parsed.bounds->xmin, parsed.bounds->ymin, parsed.bounds->xmax,
                  parsed.bounds->ymax};
}

// Where the projection of srs puts a place, in metres, from longitude and
// latitude on its own datum; nothing when it cannot.
std::optional<std::array<double, 2>> Projected(const OGRSpatialReference &srs, double lon,
                                               double lat) {
    OGRSpatialReference projected(srs);
    projected.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRSpatialReference> geographic(projected.CloneGeogCS());
    if (!geographic) return std::nullopt;
    geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const Transform forward = QuietTransformation(*geographic, projected);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    double x = lon, y = lat;
    const bool done = forward && forward->Transform(1, &x, &y);
    CPLPopErrorHandler();
    if (!done || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const double metres = projected.GetLinearUnits();
    return std::array<double, 2>{x * metres, y * metres};
}

// srs without its TOWGS84, for comparing projections: a system bound to
// WGS 84 by one (a PROJ string's +towgs84, GDAL's reading of a 999 or 9999
// clause) takes no other geographic system in its place.
OGRSpatialReference WithoutShifts(const OGRSpatialReference &srs) {
    double shifts[7];
    char *proj = nullptr;
    if (srs.GetTOWGS84(shifts, 7) != OGRERR_NONE || srs.exportToProj4(&proj) != OGRERR_NONE) {
        CPLFree(proj);
        return srs;
    }
    std::string kept;
    const CPLStringList words(CSLTokenizeString2(proj, " ", 0));
    CPLFree(proj);
    for (int i = 0; i < words.size(); ++i)
        if (!STARTS_WITH(words[i], "+towgs84=")) kept += std::string(words[i]) + " ";
    OGRSpatialReference stripped;
    if (stripped.importFromProj4(kept.c_str()) != OGRERR_NONE) return srs;
    return stripped;
}

// Whether the clause GDAL gives for the projected srs declares its
// projection: GDAL 3.6 drops what a MapInfo type cannot hold (the false
// origin of a Lambert azimuthal equal-area, EPSG:3035; Krovak's scale;
// Hotine's grid angle), and a table declaring that clause would move every
// point. Both are put on srs's datum, so that only the projections are
// compared, at two places near the middle of srs's area of use. GDAL reads
// the false origin of feet Lambert conformal conic clauses as metres; those
// clauses are right and are taken as they are.
bool DeclaresTheProjection(const OGRSpatialReference &srs, const std::string &clause) {
    if (!srs.IsProjected()) return true;
    mapinfo::CoordSys parsed;
    std::string reason;
    if (!mapinfo::ParseCoordSys(clause, parsed, reason)) return true;
    if (parsed.projection == 3 && parsed.unitId != 7) return true;
    OGRSpatialReference declared;
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const OGRErr imported = declared.importFromMICoordSys(("CoordSys " + clause).c_str());
    CPLPopErrorHandler();
    if (imported != OGRERR_NONE || !declared.IsProjected()) return true;
    const OGRSpatialReference own = WithoutShifts(srs);
    declared = WithoutShifts(declared);
    declared.CopyGeogCSFrom(&own);
    double west = 0, south = 0, east = 0, north = 0;
    const char *area = nullptr;
    double lon = srs.GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN,
                                     srs.GetNormProjParm(SRS_PP_LONGITUDE_OF_CENTER, 0));
    double lat = srs.GetNormProjParm(SRS_PP_LATITUDE_OF_ORIGIN,
                                     srs.GetNormProjParm(SRS_PP_LATITUDE_OF_CENTER, 0));
    if (srs.GetAreaOfUse(&west, &south, &east, &north, &area)) {
        lon = (west + (east < west ? east + 360 : east)) / 2;
        if (lon > 180) lon -= 360;
        lat = (south + north) / 2;
    }
    for (const double step : {0.25, -0.5}) {
        const double at = std::clamp(lat + step, -89.0, 89.0);
        const auto expected = Projected(own, lon + step, at);
        const auto got = Projected(declared, lon + step, at);
        if (!expected || !got) return true;
        if (std::abs((*expected)[0] - (*got)[0]) > 0.01 ||
            std::abs((*expected)[1] - (*got)[1]) > 0.01)
            return false;
    }
    return true;
}

}  // namespace

Transform QuietTransformation(const OGRSpatialReference &from, const OGRSpatialReference &to) {
    OGRSpatialReference source(from), target(to);
    source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    Transform transform(OGRCreateCoordinateTransformation(&source, &target), &DestroyTransform);
    CPLPopErrorHandler();
    return transform;
}

std::string ClauseNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string SystemName(const OGRSpatialReference &srs) {
    const char *name = srs.GetName();
    std::string text = name && *name ? name : "an unnamed reference system";
    const char *authority = srs.GetAuthorityName(nullptr);
    const char *code = srs.GetAuthorityCode(nullptr);
    if (authority && code) text += std::string(" (") + authority + ":" + code + ")";
    return text;
}

std::optional<std::string> MapInfoClause(const OGRSpatialReference &srs) {
    std::optional<std::string> clause = GdalClause(srs);
    if (clause && StartsWithWord(*clause, "NonEarth") && !srs.IsLocal()) clause.reset();
    if (clause && !DeclaresTheProjection(srs, *clause)) return std::nullopt;
    if (!clause && !srs.IsLocal() && !srs.IsGeocentric()) clause = PolarStereographicClause(srs);
    return clause;
}

OutputSystem ChooseOutputSystem(const ExportOptions &options, const OGRSpatialReference *layerSrs,
                                const std::function<Extent()> &extent,
                                std::vector<std::string> &warnings) {
    OutputSystem system;
    std::optional<OGRSpatialReference> given;
    if (!options.srs.empty()) given = FromUserInput("--srs", options.srs);
    const OGRSpatialReference *source = given ? &*given : layerSrs;

    // Bounds: the option's, else a NonEarth clause's need for some.
    auto withBounds = [&](std::string clause, const std::string &what) {
        if (options.bounds) {
            if (HasBoundsWord(clause)) {
                throw BadInput(what +
                               " already declares Bounds; give them there or with "
                               "--bounds, not both");
            }
            clause += BoundsText(*options.bounds);
        } else if (StartsWithWord(clause, "NonEarth") && !HasBoundsWord(clause)) {
            clause += BoundsText(Widened(extent()));
        }
        system.bounds = Checked(clause, what);
        return clause;
    };

    if (!options.coordsys.empty()) {
        system.clause = withBounds(options.coordsys, "--coordsys");
        return system;
    }
    if (!options.targetSrs.empty()) {
        const OGRSpatialReference target = FromUserInput("--t-srs", options.targetSrs);
        const std::optional<std::string> clause = MapInfoClause(target);
        if (!clause) {
            throw BadInput("--t-srs " + Quoted(options.targetSrs) + ": MapInfo has no " +
                           "coordinate system for " + Name(target));
        }
        if (!source) {
            throw BadInput(
                "--t-srs needs the layer's reference system, and the layer declares "
                "none: name it with --srs");
        }
        system.transform = Transformation(*source, target);
        system.sourceName = Name(*source);
        system.targetName = Name(target);
        const std::string declared =
            IsWgs84(target) ? *clause : DeclareDatum(target, *clause, warnings, system.notes);
        system.clause = withBounds(declared, "the clause of --t-srs");
        return system;
    }
    if (!source) {
        // Taken as longitude/latitude, as it always was; the extent warning
        // says what to do when it cannot be.
        if (options.bounds) system.clause = withBounds("Earth Projection 1, 0", "--bounds");
        return system;
    }
    std::optional<std::string> clause = MapInfoClause(*source);
    if (!clause) {
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        warnings.push_back("MapInfo has no coordinate system for " + Name(*source) +
                           "; the points are reprojected to WGS 84 longitude/latitude (--t-srs "
                           "chooses another system)");
        system.transform = Transformation(*source, wgs84);
        system.sourceName = Name(*source);
        system.targetName = "WGS 84 longitude/latitude";
        clause = "Earth Projection 1, 104";
    } else if (!IsWgs84(*source)) {
        clause = DeclareDatum(*source, *clause, warnings, system.notes);
    }
    system.clause = withBounds(*clause, "the layer's clause");
    return system;
}

}  // namespace pointwright::cli
