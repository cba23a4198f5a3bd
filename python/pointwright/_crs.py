"""The coordinate system write_layer declares for a frame, as the
command-line host decides it: the clause GDAL writes for the frame's CRS
(through osgeo.osr), polar stereographic as MapInfo's stereographic at the
pole, and WGS 84 longitude/latitude, with a warning, for a CRS MapInfo has no
form for or when osgeo is not installed."""

import math

from . import _datums
from ._datums import _quiet

LONLAT_WGS84 = "Earth Projection 1, 104"


class Decision:
    """clause: what follows "CoordSys " ("" for the library's default);
    to_crs: the CRS to reproject the frame to first, or None; warnings; notes
    (what was chosen where no warning is due)."""

    def __init__(self, clause, to_crs=None, warnings=(), notes=()):
        self.clause, self.to_crs = clause, to_crs
        self.warnings, self.notes = list(warnings), list(notes)


def _name(crs):
    epsg = crs.to_epsg()
    return f"{crs.name} (EPSG:{epsg})" if epsg else crs.name


def _polar_stereographic(srs):
    """Polar stereographic (EPSG methods 9810, 9829), which GDAL 3.6 cannot
    declare, as type 20 with its origin at the pole and the scale there; the
    command-line host makes the same clause (cli/output_system.cpp)."""
    proj = _quiet(srs.ExportToProj4) or ""
    p = {}
    for word in proj.split():
        if word.startswith("+"):
            key, _, value = word[1:].partition("=")
            p[key] = value
    number = lambda key, default: float(p[key]) if key in p else default  # noqa: E731
    if p.get("proj") != "stere" or abs(number("lat_0", 0)) != 90:
        return None
    if "pm" in p or p.get("units", "m") != "m" or number("to_meter", 1) != 1:
        return None
    lat0 = number("lat_0", 0)
    scale = number("k_0", number("k", 1))
    if "lat_ts" in p:
        lat_ts = number("lat_ts", 0)
        if lat_ts * lat0 <= 0:
            return None
        inverse = srs.GetInvFlattening()
        f = 1 / inverse if inverse else 0.0  # a sphere has no flattening
        e = math.sqrt(f * (2 - f))
        phi = math.radians(abs(lat_ts))
        m = math.cos(phi) / math.sqrt(1 - (e * math.sin(phi)) ** 2)
        t = math.tan(math.pi / 4 - phi / 2) / \
            ((1 - e * math.sin(phi)) / (1 + e * math.sin(phi))) ** (e / 2)
        scale *= m * math.sqrt((1 + e) ** (1 + e) * (1 - e) ** (1 - e)) / (2 * t)
    from osgeo import osr
    geographic = osr.SpatialReference()
    geographic.CopyGeogCSFrom(srs)
    lonlat = _quiet(geographic.ExportToMICoordSys) or ""
    prefix = "Earth Projection 1, "
    if not lonlat.startswith(prefix):
        return None
    values = [number("lon_0", 0), lat0, scale, number("x_0", 0), number("y_0", 0)]
    return "Earth Projection 20, " + lonlat[len(prefix):] + ', "m", ' + \
        ", ".join(format(v, ".15g") for v in values)


def _projected(srs, lon, lat):
    """Where the projection of srs puts a place, in metres, from longitude
    and latitude on its own datum; None when it cannot."""
    from osgeo import osr
    projected = srs.Clone()
    projected.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    geographic = projected.CloneGeogCS()
    geographic.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    transform = _quiet(osr.CoordinateTransformation, geographic, projected)
    point = _quiet(transform.TransformPoint, lon, lat) if transform else None
    if not point or not all(math.isfinite(v) for v in point[:2]):
        return None
    metres = projected.GetLinearUnits()
    return point[0] * metres, point[1] * metres


def _without_shifts(srs):
    """srs without its TOWGS84, for comparing projections: a system bound to
    WGS 84 by one (a PROJ string's +towgs84, GDAL's reading of a 999 or 9999
    clause) takes no other geographic system in its place."""
    from osgeo import osr
    if "TOWGS84" not in (srs.ExportToWkt() or ""):
        return srs
    proj = _quiet(srs.ExportToProj4)
    stripped = osr.SpatialReference()
    if not proj or _quiet(stripped.ImportFromProj4, " ".join(
            w for w in proj.split() if not w.startswith("+towgs84="))) != 0:
        return srs
    return stripped


def _declares_the_projection(srs, clause):
    """Whether the clause GDAL gives for the projected srs declares its
    projection: GDAL 3.6 drops what a MapInfo type cannot hold (the false
    origin of a Lambert azimuthal equal-area, EPSG:3035; Krovak's scale;
    Hotine's grid angle), and a table declaring that clause would move every
    point. The command-line host checks the same (cli/output_system.cpp):
    both on srs's datum, at two places near the middle of its area of use;
    feet Lambert conformal conic clauses, whose false origin GDAL reads as
    metres, are taken as they are."""
    from osgeo import osr
    if not srs.IsProjected():
        return True
    words = clause.replace(",", " ").split()
    if len(words) < 3 or words[0].lower() != "earth" or not words[2].isdigit():
        return True
    unit = clause.split('"')[1] if clause.count('"') >= 2 else None
    if int(words[2]) == 3 and unit != "m":
        return True
    declared = osr.SpatialReference()
    if _quiet(declared.ImportFromMICoordSys, "CoordSys " + clause) != 0 or \
            not declared.IsProjected():
        return True
    own, declared = _without_shifts(srs), _without_shifts(declared)
    declared.CopyGeogCSFrom(own)
    lon = srs.GetNormProjParm(osr.SRS_PP_CENTRAL_MERIDIAN,
                              srs.GetNormProjParm(osr.SRS_PP_LONGITUDE_OF_CENTER, 0))
    lat = srs.GetNormProjParm(osr.SRS_PP_LATITUDE_OF_ORIGIN,
                              srs.GetNormProjParm(osr.SRS_PP_LATITUDE_OF_CENTER, 0))
    area = srs.GetAreaOfUse()
    if area is not None:
        west, east = area.west_lon_degree, area.east_lon_degree
        lon = (west + (east + 360 if east < west else east)) / 2
        lon = lon - 360 if lon > 180 else lon
        lat = (area.south_lat_degree + area.north_lat_degree) / 2
    for step in (0.25, -0.5):
        at = min(max(lat + step, -89.0), 89.0)
        expected, got = _projected(own, lon + step, at), _projected(declared, lon + step, at)
        if expected is None or got is None:
            return True
        if abs(expected[0] - got[0]) > 0.01 or abs(expected[1] - got[1]) > 0.01:
            return False
    return True


def clause_of(srs):
    """The clause for an osr.SpatialReference, or None where MapInfo has
    none."""
    clause = _quiet(srs.ExportToMICoordSys)
    if clause and clause.lstrip().lower().startswith("nonearth") and not srs.IsLocal():
        clause = None
    if clause and not _declares_the_projection(srs, clause):
        return None
    if not clause and not srs.IsLocal() and not srs.IsGeocentric():
        clause = _polar_stereographic(srs)
    return clause


def decide(crs):
    """The Decision for a frame's pyproj CRS (not None)."""
    try:
        from osgeo import osr
    except ImportError:
        if crs.to_epsg() == 4326:
            return Decision(LONLAT_WGS84)
        return Decision(LONLAT_WGS84, 4326, [
            f"osgeo (GDAL's Python bindings) is not installed, so the frame's CRS "
            f"{_name(crs)} cannot be declared: its points are reprojected to WGS 84 "
            "longitude/latitude. Install GDAL's bindings (Debian: python3-gdal) to keep its "
            "system, or give its clause as coordsys="])
    srs = osr.SpatialReference()
    srs.ImportFromWkt(crs.to_wkt())
    clause = clause_of(srs)
    if clause is None:
        return Decision(LONLAT_WGS84, 4326, [
            f"MapInfo has no coordinate system for {_name(crs)}; the points are reprojected "
            "to WGS 84 longitude/latitude"])
    clause, warnings, notes = _datums.declare(srs, clause, _name(crs))
    return Decision(clause, None, warnings, notes)
