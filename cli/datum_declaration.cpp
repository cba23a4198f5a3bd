#include "cli/datum_declaration.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/output_system.h"
#include "mapinfo/coordsys.h"

namespace pointwright::cli {
namespace {

// How far, in metres, a declaration may place the layer's points from
// PROJ's transformation of them to WGS 84.
constexpr double kWgs84Reach = 0.01;
constexpr double kOwnDatumReach = 5;
constexpr double kOtherDatumReach = 1;
// Readings of MapInfo and GDAL 3.6 further apart than this are a warning.
constexpr double kReadingsApart = 1;

constexpr int kWgs84 = 104;
constexpr int kWgs84Ellipsoid = 28;

struct GdalTableDatum {
    int ellipsoid;
    double shift[3];
    double parameters[5];
    std::string_view name;
};
constexpr GdalTableDatum kGdalTableDatums[] = {
#include "mapinfo/gdal_table_datums.inc"
};

struct LonLat {
    double lon, lat;
};
using Places = std::vector<LonLat>;

struct Axes {
    double a, inverseFlattening;  // 0 for a sphere
    double b() const { return inverseFlattening == 0 ? a : a * (1 - 1 / inverseFlattening); }
};

// What a table declares: a numbered datum with its values, or a custom one.
struct Declaration {
    int number = kWgs84;
    int ellipsoid = kWgs84Ellipsoid;
    double shift[3] = {};
    double parameters[5] = {};  // MapInfo's signs
    std::string name;
};

OGRSpatialReference Wgs84() {
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return wgs84;
}

std::string Metres(double value) {
    char text[40];
    std::snprintf(text, sizeof text,
                  value < 1    ? "%.2f m"
                  : value < 10 ? "%.1f m"
                               : "%.0f m",
                  value);
    return text;
}

std::string Ppm(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.6g ppm", value);
    return text;
}

std::string Quoted(const std::string &text) { return "\"" + text + "\""; }

// Letters and digits only, in lower case: WKT 1 spells EPSG's
// "Militar-Geographische Institut" Militar_Geographische_Institut, MapInfo
// Militar-Geographische_Institut.
std::string Folded(std::string_view name) {
    std::string folded;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

bool ListsCode(std::string_view codes, std::string_view code) {
    while (!codes.empty()) {
        const std::size_t comma = codes.find(',');
        if (codes.substr(0, comma) == code) return true;
        codes = comma == std::string_view::npos ? std::string_view() : codes.substr(comma + 1);
    }
    return false;
}

// The EPSG code of the datum: the system's own, else that of the EPSG
// system of its code (WKT 2 names the datum without one).
std::string DatumCode(const OGRSpatialReference &srs) {
    if (const char *code = srs.GetAuthorityCode("DATUM")) return code;
    const char *authority = srs.GetAuthorityName(nullptr);
    const char *code = srs.GetAuthorityCode(nullptr);
    OGRSpatialReference defined;
    if (!authority || !code || std::string_view(authority) != "EPSG" ||
        defined.importFromEPSG(std::atoi(code)) != OGRERR_NONE)
        return "";
    const char *datum = defined.GetAuthorityCode("DATUM");
    return datum ? datum : "";
}

std::optional<Axes> AxesOf(int ellipsoid) {
    const mapinfo::Ellipsoid *found = mapinfo::FindEllipsoid(ellipsoid);
    if (!found || found->semiMajor <= 0) return std::nullopt;
    return Axes{found->semiMajor, found->inverseFlattening};
}

bool SameAxes(const Axes &x, const Axes &y) {
    return std::abs(x.a - y.a) < 1e-3 && std::abs(x.b() - y.b()) < 1e-3;
}

// The datum as a clause declares it: its number, or 999 and 9999 with
// their values.
std::string DatumText(const Declaration &d) {
    if (d.number != mapinfo::kCustomDatum && d.number != mapinfo::kCustomDatumWithParameters)
        return std::to_string(d.number);
    std::string text = std::to_string(d.number) + ", " + std::to_string(d.ellipsoid);
    for (const double value : d.shift) text += ", " + ClauseNumber(value);
    if (d.number == mapinfo::kCustomDatumWithParameters)
        for (const double value : d.parameters) text += ", " + ClauseNumber(value);
    return text;
}

// The clause with its datum, the items after the projection type (one, or
// five for 999 and ten for 9999 with their values), replaced.
std::string WithDatum(const std::string &clause, const Declaration &d) {
    const std::size_t type = clause.find(',');
    if (type == std::string::npos) return clause;
    const int number = std::atoi(clause.c_str() + type + 1);
    const int items = number == mapinfo::kCustomDatum                 ? 5
                      : number == mapinfo::kCustomDatumWithParameters ? 10
                                                                      : 1;
    std::size_t end = type;
    for (int i = 0; i < items && end != std::string::npos; ++i) end = clause.find(',', end + 1);
    return clause.substr(0, type + 1) + " " + DatumText(d) +
           (end == std::string::npos ? std::string() : clause.substr(end));
}

// Places on an ellipsoid and back, and the seven-parameter transformation
// between datums as TOWGS84 has it (position vector; MapInfo's rotations
// have the opposite signs), as MapInfo reads a datum's values.
std::array<double, 3> Geocentric(const Axes &axes, const LonLat &place) {
    const double f = axes.inverseFlattening == 0 ? 0 : 1 / axes.inverseFlattening;
    const double e2 = f * (2 - f);
    const double lon = place.lon * M_PI / 180, lat = place.lat * M_PI / 180;
    const double n = axes.a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    return {n * std::cos(lat) * std::cos(lon), n * std::cos(lat) * std::sin(lon),
            n * (1 - e2) * std::sin(lat)};
}

LonLat Geodetic(const Axes &axes, const std::array<double, 3> &xyz) {
    const double f = axes.inverseFlattening == 0 ? 0 : 1 / axes.inverseFlattening;
    const double e2 = f * (2 - f);
    const double p = std::hypot(xyz[0], xyz[1]);
    double lat = std::atan2(xyz[2], p * (1 - e2));
    for (int i = 0; i < 8; ++i) {
        const double n = axes.a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        const double h = p / std::cos(lat) - n;
        lat = std::atan2(xyz[2], p * (1 - e2 * n / (n + h)));
    }
    return {std::atan2(xyz[1], xyz[0]) * 180 / M_PI, lat * 180 / M_PI};
}

constexpr Axes kWgs84Axes{6378137, 298.257223563};

LonLat OnWgs84(const Axes &axes, const Declaration &d, const LonLat &place) {
    const std::array<double, 3> p = Geocentric(axes, place);
    constexpr double kArcSecond = M_PI / 180 / 3600;
    const double rx = -d.parameters[0] * kArcSecond, ry = -d.parameters[1] * kArcSecond,
                 rz = -d.parameters[2] * kArcSecond, scale = 1 + d.parameters[3] * 1e-6;
    const std::array<double, 3> moved = {d.shift[0] + scale * (p[0] - rz * p[1] + ry * p[2]),
                                         d.shift[1] + scale * (rz * p[0] + p[1] - rx * p[2]),
                                         d.shift[2] + scale * (-ry * p[0] + rx * p[1] + p[2])};
    return Geodetic(kWgs84Axes, moved);
}

// Metres between two places near each other.
double Apart(const LonLat &x, const LonLat &y) {
    const double lon = (x.lon - y.lon) * std::cos(x.lat * M_PI / 180) * 111320;
    const double lat = (x.lat - y.lat) * 110574;
    return std::hypot(lon, lat);
}

double Furthest(const Places &x, const Places &y) {
    double furthest = 0;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        furthest = std::max(furthest, Apart(x[i], y[i]));
    return furthest;
}

// Nine places over the layer's area of use (or around its projection's
// origin), their coordinates in the layer's system, and where PROJ's
// transformation puts them on WGS 84.
class Survey {
public:
    explicit Survey(const OGRSpatialReference &srs) : srs_(srs) {
        srs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        own_ = {srs_.GetSemiMajor(), srs_.GetInvFlattening()};
        std::unique_ptr<OGRSpatialReference> geographic(srs_.CloneGeogCS());
        if (!geographic) return;
        double west = 0, south = 0, east = 0, north = 0;
        const char *area = nullptr;
        if (!srs_.GetAreaOfUse(&west, &south, &east, &north, &area)) {
            west = srs_.GetNormProjParm(SRS_PP_CENTRAL_MERIDIAN, 0) - 0.5;
            east = west + 1;
            south = std::clamp(srs_.GetNormProjParm(SRS_PP_LATITUDE_OF_ORIGIN, 0), -89.0, 88.0);
            north = south + 1;
        }
        if (east < west) east += 360;
        const Transform project = QuietTransformation(*geographic, srs_);
        const Transform toWgs84 = QuietTransformation(srs_, Wgs84());
        if (!project || !toWgs84) return;
        for (const double u : {0.1, 0.5, 0.9}) {
            for (const double v : {0.1, 0.5, 0.9}) {
                double lon = west + (east - west) * u, lat = south + (north - south) * v;
                if (lon > 180) lon -= 360;
                double x = lon, y = lat, wx = 0, wy = 0;
                if (!project->Transform(1, &x, &y)) continue;
                wx = x, wy = y;
                if (!toWgs84->Transform(1, &wx, &wy)) continue;
                if (!std::isfinite(wx) || !std::isfinite(wy)) continue;
                coordinates_.push_back({x, y});
                places_.push_back({lon, lat});
                truth_.push_back({wx, wy});
            }
        }
    }

    bool Done() const { return !truth_.empty(); }

    // The mean of what PROJ's transformation moves the places by, in
    // geocentric metres, to the millimetre.
    std::array<double, 3> FittedShift() const {
        std::array<double, 3> sum{};
        for (std::size_t i = 0; i < places_.size(); ++i) {
            const std::array<double, 3> from = Geocentric(own_, places_[i]);
            const std::array<double, 3> to = Geocentric(kWgs84Axes, truth_[i]);
            for (std::size_t k = 0; k < 3; ++k) sum[k] += to[k] - from[k];
        }
        for (double &value : sum) value = std::round(value / places_.size() * 1000) / 1000;
        return sum;
    }
    const Axes &OwnAxes() const { return own_; }
    const Places &Truth() const { return truth_; }

    // Where MapInfo reads the layer's coordinates with the declaration:
    // on the declaration's ellipsoid, then by its values to WGS 84.
    std::optional<Places> FormatReading(const Declaration &d) {
        const std::optional<Axes> axes = AxesOf(d.ellipsoid);
        if (!axes) return std::nullopt;
        const Places *on = On(*axes);
        if (!on) return std::nullopt;
        Places read;
        for (const LonLat &place : *on) read.push_back(OnWgs84(*axes, d, place));
        return read;
    }

    // Where GDAL puts the layer's coordinates on WGS 84 with the system it
    // reads the clause as.
    std::optional<Places> GdalReading(const std::string &clause) const {
        OGRSpatialReference read;
        CPLPushErrorHandler(CPLQuietErrorHandler);
        const OGRErr error = read.importFromMICoordSys(("CoordSys " + clause).c_str());
        CPLPopErrorHandler();
        if (error != OGRERR_NONE) return std::nullopt;
        const Transform toWgs84 = QuietTransformation(read, Wgs84());
        if (!toWgs84) return std::nullopt;
        Places placed;
        for (const auto &[x0, y0] : coordinates_) {
            double x = x0, y = y0;
            if (!toWgs84->Transform(1, &x, &y)) return std::nullopt;
            placed.push_back({x, y});
        }
        return placed;
    }

private:
    // The layer's coordinates as longitude and latitude on other axes: the
    // same projection, inverted on them.
    const Places *On(const Axes &axes) {
        if (SameAxes(axes, own_) || srs_.IsGeographic()) return &places_;
        const auto key = std::make_pair(axes.a, axes.inverseFlattening);
        const auto found = onAxes_.find(key);
        if (found != onAxes_.end()) return found->second ? &*found->second : nullptr;
        std::optional<Places> &read = onAxes_[key];
        OGRSpatialReference other(srs_);
        other.SetGeogCS("MapInfo", "MapInfo", "MapInfo", axes.a, axes.inverseFlattening);
        std::unique_ptr<OGRSpatialReference> geographic(other.CloneGeogCS());
        if (!geographic) return nullptr;
        const Transform inverse = QuietTransformation(other, *geographic);
        if (!inverse) return nullptr;
        Places places;
        for (const auto &[x0, y0] : coordinates_) {
            double x = x0, y = y0;
            if (!inverse->Transform(1, &x, &y)) return nullptr;
            places.push_back({x, y});
        }
        read = std::move(places);
        return &*read;
    }

    OGRSpatialReference srs_;
    Axes own_{};
    std::vector<std::array<double, 2>> coordinates_;
    Places places_, truth_;
    std::map<std::pair<double, double>, std::optional<Places>> onAxes_;
};

Declaration Numbered(const mapinfo::Datum &datum) {
    Declaration d;
    d.number = datum.number;
    d.ellipsoid = datum.ellipsoid;
    std::copy(std::begin(datum.shift), std::end(datum.shift), d.shift);
    std::copy(std::begin(datum.parameters), std::end(datum.parameters), d.parameters);
    d.name = datum.name;
    return d;
}

// MapInfo's ellipsoid nearest the layer's axes.
std::optional<int> NearestEllipsoid(const Axes &own) {
    std::optional<int> nearest;
    double best = HUGE_VAL;
    for (const mapinfo::Ellipsoid &e : mapinfo::Ellipsoids()) {
        const std::optional<Axes> axes = AxesOf(e.id);
        if (!axes) continue;
        const double apart = std::abs(axes->a - own.a) + std::abs(axes->b() - own.b());
        if (apart < best) best = apart, nearest = e.id;
    }
    return nearest;
}

// The layer's transformation to WGS 84 as GDAL takes it: the system's own
// TOWGS84, else the one PROJ gives when its database has a single one.
std::optional<std::array<double, 7>> ShiftsToWgs84(const OGRSpatialReference &srs) {
    std::array<double, 7> values{};
    if (srs.GetTOWGS84(values.data(), 7) == OGRERR_NONE) return values;
    OGRSpatialReference guessed(srs);
    CPLPushErrorHandler(CPLQuietErrorHandler);
    const bool found = guessed.AddGuessedTOWGS84() == OGRERR_NONE &&
                       guessed.GetTOWGS84(values.data(), 7) == OGRERR_NONE;
    CPLPopErrorHandler();
    if (found) return values;
    return std::nullopt;
}

bool GdalReadsInPlace(int ellipsoid) {
    return std::any_of(std::begin(kGdalTableDatums), std::end(kGdalTableDatums),
                       [&](const GdalTableDatum &gdal) { return gdal.ellipsoid == ellipsoid; });
}

// A custom datum of the layer's TOWGS84: 999 where it only shifts, else
// 9999 with the rotations in MapInfo's signs, on an ellipsoid of the same
// axes that GDAL 3.6 reads a table's 9999 on (Hayford, 5, for
// International 1924, 4), where MapInfo has one.
Declaration Custom(const std::array<double, 7> &shifts, int ellipsoid) {
    Declaration custom;
    const bool rotated = shifts[3] != 0 || shifts[4] != 0 || shifts[5] != 0 || shifts[6] != 0;
    custom.number = rotated ? mapinfo::kCustomDatumWithParameters : mapinfo::kCustomDatum;
    custom.ellipsoid = ellipsoid;
    const std::optional<Axes> axes = AxesOf(ellipsoid);
    if (rotated && axes && GdalReadsInPlace(ellipsoid)) {
        for (const mapinfo::Ellipsoid &e : mapinfo::Ellipsoids()) {
            const std::optional<Axes> other = AxesOf(e.id);
            if (other && SameAxes(*other, *axes) && !GdalReadsInPlace(e.id)) {
                custom.ellipsoid = e.id;
                break;
            }
        }
    }
    for (int i = 0; i < 3; ++i) custom.shift[i] = shifts[i];
    if (rotated) {
        for (int i = 0; i < 3; ++i) custom.parameters[i] = -shifts[3 + i];
        custom.parameters[3] = shifts[6];
    }
    return custom;
}

bool SameValues(const mapinfo::Datum &datum, const Declaration &d) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(datum.shift[i] - d.shift[i]) > 1e-6) return false;
    for (int i = 0; i < 5; ++i)
        if (std::abs(datum.parameters[i] - d.parameters[i]) > 1e-6) return false;
    return true;
}

struct Choice {
    Declaration declaration;
    double off;
};

std::optional<Choice> Best(Survey &survey, const std::vector<Declaration> &candidates,
                           double reach) {
    std::optional<Choice> best;
    for (const Declaration &d : candidates) {
        const std::optional<Places> read = survey.FormatReading(d);
        if (!read) continue;
        const double off = Furthest(*read, survey.Truth());
        if (off <= reach && (!best || off < best->off)) best = Choice{d, off};
    }
    return best;
}

// The clause declaring choice, and the line that says so: a note where
// GDAL 3.6 reads the table and the pair as MapInfo does, else a warning
// that says how far from MapInfo's reading it places their points. GDAL
// reads a pair by its clause, and a table's 9999 on some ellipsoids as the
// custom datum of its own table it keeps for them.
std::string Declared(Survey &survey, const std::string &clause, const Choice &choice,
                     std::string line, std::vector<std::string> &warnings,
                     std::vector<std::string> &notes) {
    const std::string declared = WithDatum(clause, choice.declaration);
    line += ": MapInfo places them within " + Metres(choice.off) +
            " of PROJ's transformation to WGS 84";
    const Places format = *survey.FormatReading(choice.declaration);
    std::string tableClause = declared;
    if (choice.declaration.number == mapinfo::kCustomDatumWithParameters) {
        for (const GdalTableDatum &gdal : kGdalTableDatums) {
            if (gdal.ellipsoid != choice.declaration.ellipsoid) continue;
            Declaration substitute = choice.declaration;
            std::copy(std::begin(gdal.shift), std::end(gdal.shift), substitute.shift);
            std::copy(std::begin(gdal.parameters), std::end(gdal.parameters),
                      substitute.parameters);
            tableClause = WithDatum(clause, substitute);
        }
    }
    const std::optional<Places> pair = survey.GdalReading(declared);
    const std::optional<Places> table = survey.GdalReading(tableClause);
    const double pairApart = pair ? Furthest(*pair, format) : HUGE_VAL;
    const double tableApart = table ? Furthest(*table, format) : HUGE_VAL;
    if (pairApart <= kReadingsApart && tableApart <= kReadingsApart) {
        notes.push_back(line + "; GDAL 3.6 reads it the same");
        return declared;
    }
    auto where = [](double apart) {
        return apart == HUGE_VAL ? std::string("elsewhere")
                                 : "up to " + Metres(apart) + " from there";
    };
    line += "; GDAL 3.6 places the points of the table " + where(tableApart) +
            (std::abs(pairApart - tableApart) < 0.01 ? std::string(", and those of the pair too")
             : pairApart <= kReadingsApart ? std::string(", those of the pair as MapInfo does")
                                           : ", those of the pair " + where(pairApart));
    warnings.push_back(line);
    return declared;
}

}  // namespace

std::string DeclareDatum(const OGRSpatialReference &srs, const std::string &clause,
                         std::vector<std::string> &warnings, std::vector<std::string> &notes) {
    mapinfo::CoordSys parsed;
    std::string reason;
    if (!mapinfo::ParseCoordSys(clause, parsed, reason)) return clause;
    // GDAL 3.6 writes the scale of a layer's TOWGS84 into its 9999 clause
    // with the sign turned, which MapInfo and GDAL then read as it stands.
    std::array<double, 7> towgs84{};
    const bool turnedScale = parsed.datum == mapinfo::kCustomDatumWithParameters &&
                             srs.GetTOWGS84(towgs84.data(), 7) == OGRERR_NONE && towgs84[6] != 0 &&
                             std::abs(parsed.datumParams[3] + towgs84[6]) < 1e-6;
    if (parsed.datum != kWgs84 && !turnedScale) return clause;
    // WKT 1 spells the name with underscores (China_2000).
    std::string datumName = srs.GetAttrValue("DATUM") ? srs.GetAttrValue("DATUM") : "";
    std::replace(datumName.begin(), datumName.end(), '_', ' ');
    const std::string subject =
        Quoted(datumName.empty() ? "the layer's datum" : datumName) + " of " + SystemName(srs);

    Survey survey(srs);
    if (turnedScale) {
        const Declaration mended = Custom(towgs84, parsed.ellipsoid);
        const std::optional<Places> read = survey.FormatReading(mended);
        if (!survey.Done() || !read) return WithDatum(clause, mended);
        Declaration gdal = mended;
        gdal.ellipsoid = parsed.ellipsoid;
        gdal.parameters[3] = parsed.datumParams[3];
        const std::optional<Places> gdalRead = survey.FormatReading(gdal);
        return Declared(
            survey, clause, Choice{mended, Furthest(*read, survey.Truth())},
            subject + " is declared as a custom datum (" + DatumText(mended) +
                ") of the layer's TOWGS84, its scale " + Ppm(towgs84[6]) + ", not " +
                Ppm(-towgs84[6]) + " as GDAL's clause has it, which would put the points up to " +
                (gdalRead ? Metres(Furthest(*gdalRead, survey.Truth())) : "far") + " off",
            warnings, notes);
    }
    if (!survey.Done() || srs.GetPrimeMeridian() != 0) {
        warnings.push_back(subject +
                           " is declared as WGS 84 (MapInfo datum 104), as GDAL's clause has "
                           "it: PROJ cannot place the system's area on WGS 84 to choose "
                           "another (--t-srs reprojects the points)");
        return clause;
    }
    const double wgs84Off = Furthest(*survey.FormatReading(Declaration{}), survey.Truth());
    if (wgs84Off < kWgs84Reach) {
        notes.push_back(subject +
                        " is declared as WGS 84 (MapInfo datum 104), which it equals to within "
                        "a centimetre in PROJ's transformation over the system's area");
        return clause;
    }

    // The candidates: MapInfo's datums of the layer's code or name, on any
    // ellipsoid, and its datums on the layer's (nearest) ellipsoid.
    const std::string code = DatumCode(srs);
    const std::string folded = Folded(datumName);
    const std::optional<int> ellipsoid = NearestEllipsoid(survey.OwnAxes());
    const std::optional<Axes> nearest = ellipsoid ? AxesOf(*ellipsoid) : std::nullopt;
    std::vector<Declaration> own, others;
    for (const mapinfo::Datum &datum : mapinfo::Datums()) {
        if (datum.number == kWgs84 || datum.parameters[4] != 0) continue;
        const std::optional<Axes> axes = AxesOf(datum.ellipsoid);
        if (!axes) continue;
        if ((!code.empty() && ListsCode(datum.epsg, code)) || Folded(datum.name) == folded)
            own.push_back(Numbered(datum));
        if (nearest && SameAxes(*axes, *nearest)) others.push_back(Numbered(datum));
    }
    std::optional<Choice> choice = Best(survey, own, kOwnDatumReach);
    std::string what;
    const std::optional<std::array<double, 7>> shifts = choice ? std::nullopt : ShiftsToWgs84(srs);
    if (!choice && shifts && ellipsoid) {
        const Declaration custom = Custom(*shifts, *ellipsoid);
        // MapInfo's datum of the same values, where there is one.
        for (const mapinfo::Datum &datum : mapinfo::Datums()) {
            const std::optional<Axes> axes = AxesOf(datum.ellipsoid);
            if (datum.parameters[4] == 0 && axes && SameAxes(*axes, *nearest) &&
                SameValues(datum, custom)) {
                choice = Choice{Numbered(datum), 0};
                break;
            }
        }
        if (!choice) {
            choice = Choice{custom, 0};
            what = "a custom datum (" + DatumText(custom) + ") on " +
                   std::string(mapinfo::FindEllipsoid(custom.ellipsoid)->name) +
                   " with the layer's shifts to WGS 84";
        }
        const std::optional<Places> read = survey.FormatReading(choice->declaration);
        choice->off = read ? Furthest(*read, survey.Truth()) : HUGE_VAL;
        if (!(choice->off < wgs84Off)) choice.reset();
    }
    // Without shifts of its own, the layer's datum is the one of MapInfo's
    // on its ellipsoid that places it closest, else a custom datum of the
    // three shifts that carry its places, on average, where PROJ puts them.
    if (!choice && !shifts) choice = Best(survey, others, kOtherDatumReach);
    if (!choice && !shifts && ellipsoid) {
        Declaration fitted;
        fitted.number = mapinfo::kCustomDatum;
        fitted.ellipsoid = *ellipsoid;
        const std::array<double, 3> shift = survey.FittedShift();
        std::copy(shift.begin(), shift.end(), fitted.shift);
        const std::optional<Places> read = survey.FormatReading(fitted);
        const double off = read ? Furthest(*read, survey.Truth()) : HUGE_VAL;
        if (off < wgs84Off) {
            choice = Choice{fitted, off};
            what = "a custom datum (" + DatumText(fitted) + ") on " +
                   std::string(mapinfo::FindEllipsoid(*ellipsoid)->name) +
                   " with the shifts that fit PROJ's transformation over the system's area";
        }
    }
    if (choice && what.empty()) {
        what = "MapInfo datum " + std::to_string(choice->declaration.number) + " (" +
               choice->declaration.name + ")";
    }
    if (!choice) {
        warnings.push_back("MapInfo has no datum for " + subject +
                           ", nor a custom datum, that places its points nearer PROJ's "
                           "transformation to WGS 84: the table declares WGS 84 (MapInfo datum "
                           "104) and keeps the coordinates as they are, which puts the points "
                           "up to " +
                           Metres(wgs84Off) + " off (--t-srs reprojects them)");
        return clause;
    }

    return Declared(survey, clause, *choice,
                    subject + " is declared as " + what +
                        ", not as WGS 84, which GDAL's clause has and which would put the "
                        "points up to " +
                        Metres(wgs84Off) + " off",
                    warnings, notes);
}

}  // namespace pointwright::cli
