"""The datum write_layer declares where GDAL's clause has WGS 84 (MapInfo
datum 104) for a frame on another datum, by the command-line host's rule
(cli/datum_declaration.h): the frame's places are put on WGS 84 by PROJ's
transformation, through osgeo.osr, and the declaration is the first of
MapInfo's datum of the frame's own EPSG code or name, within 5 m of PROJ;
a custom datum (999 or 9999) of the frame's shifts to WGS 84 (its TOWGS84,
or the single one PROJ's database gives) on MapInfo's ellipsoid nearest the
frame's, declared by MapInfo's number where one of its datums has the same
values; without such shifts, MapInfo's datum on that ellipsoid nearest
PROJ, within 1 m, else a custom datum (999) of the three shifts that fit
PROJ's transformation over the area. The tables are the ones the library is built with
(mapinfo/datums.inc, ellipsoids.inc, gdal_table_datums.inc: installed
beside this module, or in the checkout around it)."""

import math
import re
from pathlib import Path

WGS84_REACH = 0.01  # metres
OWN_DATUM_REACH = 5
OTHER_DATUM_REACH = 1
READINGS_APART = 1
CUSTOM, CUSTOM_WITH_PARAMETERS = 999, 9999
_WGS84_AXES = (6378137.0, 298.257223563)

_NUMBER = r"(-?[\d.]+(?:e[-+]?\d+)?)"
_DATUM = re.compile(r'^\{(\d+), (\d+), \{([^}]*)\}, \{([^}]*)\}, "([^"]*)", "([^"]*)"\},',
                    re.MULTILINE)
_ELLIPSOID = re.compile(r'^\{(\d+), ' + _NUMBER + ", " + _NUMBER + r', "([^"]*)"\},',
                        re.MULTILINE)
_GDAL_TABLE = re.compile(r'^\{(\d+), \{([^}]*)\}, \{([^}]*)\}, "([^"]*)"\},', re.MULTILINE)


def _table(name):
    here = Path(__file__).resolve().parent
    for path in (here / name, here.parent.parent / "mapinfo" / name):
        if path.is_file():
            return path.read_text()
    raise ImportError(f"pointwright: the table {name} is neither beside the module nor in the "
                      f"checkout around it ({here})")


def _numbers(text):
    return [float(v) for v in text.split(",")]


class Declaration:
    """A datum as a clause declares it: MapInfo's number, or 999 and 9999
    with their values; parameters in MapInfo's signs."""

    def __init__(self, number, ellipsoid, shift=(0, 0, 0), parameters=(0, 0, 0, 0, 0), name="",
                 epsg=()):
        self.number, self.ellipsoid, self.name, self.epsg = number, ellipsoid, name, epsg
        self.shift, self.parameters = list(shift), list(parameters)

    def text(self):
        if self.number not in (CUSTOM, CUSTOM_WITH_PARAMETERS):
            return str(self.number)
        values = self.shift + (self.parameters if self.number == CUSTOM_WITH_PARAMETERS else [])
        return ", ".join([str(self.number), str(self.ellipsoid)] +
                         [format(v, ".15g") for v in values])


DATUMS = [Declaration(int(n), int(e), _numbers(s), _numbers(p), name,
                      tuple(code for code in codes.split(",") if code))
          for n, e, s, p, name, codes in _DATUM.findall(_table("datums.inc"))]
ELLIPSOIDS = {int(i): (float(a), float(f), name)
              for i, a, f, name in _ELLIPSOID.findall(_table("ellipsoids.inc"))}
GDAL_TABLE_DATUMS = {int(e): (_numbers(s), _numbers(p), name)
                     for e, s, p, name in _GDAL_TABLE.findall(_table("gdal_table_datums.inc"))}


def _b(axes):
    a, inverse = axes
    return a if inverse == 0 else a * (1 - 1 / inverse)


def _same_axes(x, y):
    return abs(x[0] - y[0]) < 1e-3 and abs(_b(x) - _b(y)) < 1e-3


def _axes_of(ellipsoid):
    found = ELLIPSOIDS.get(ellipsoid)
    return (found[0], found[1]) if found and found[0] > 0 else None


def _geocentric(axes, lon, lat):
    a, inverse = axes
    f = 1 / inverse if inverse else 0.0
    e2 = f * (2 - f)
    lon, lat = math.radians(lon), math.radians(lat)
    n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
    return (n * math.cos(lat) * math.cos(lon), n * math.cos(lat) * math.sin(lon),
            n * (1 - e2) * math.sin(lat))


def _geodetic(axes, xyz):
    a, inverse = axes
    f = 1 / inverse if inverse else 0.0
    e2 = f * (2 - f)
    p = math.hypot(xyz[0], xyz[1])
    lat = math.atan2(xyz[2], p * (1 - e2))
    for _ in range(8):
        n = a / math.sqrt(1 - e2 * math.sin(lat) ** 2)
        h = p / math.cos(lat) - n
        lat = math.atan2(xyz[2], p * (1 - e2 * n / (n + h)))
    return math.degrees(math.atan2(xyz[1], xyz[0])), math.degrees(lat)


def _on_wgs84(axes, d, lon, lat):
    """MapInfo's reading of a place with the datum's values: the seven
    parameters as TOWGS84 has them (position vector; MapInfo's rotations
    have the opposite signs)."""
    x, y, z = _geocentric(axes, lon, lat)
    second = math.pi / 180 / 3600
    rx, ry, rz = (-r * second for r in d.parameters[:3])
    s = 1 + d.parameters[3] * 1e-6
    moved = (d.shift[0] + s * (x - rz * y + ry * z), d.shift[1] + s * (rz * x + y - rx * z),
             d.shift[2] + s * (-ry * x + rx * y + z))
    return _geodetic(_WGS84_AXES, moved)


def _apart(p, q):
    return math.hypot((p[0] - q[0]) * math.cos(math.radians(p[1])) * 111320,
                      (p[1] - q[1]) * 110574)


def _furthest(xs, ys):
    return max((_apart(p, q) for p, q in zip(xs, ys)), default=0.0)


def _metres(value):
    return f"{value:.2f} m" if value < 1 else f"{value:.1f} m" if value < 10 else f"{value:.0f} m"


def _folded(name):
    return "".join(c for c in name.lower() if c.isalnum())


def _quiet(function, *arguments):
    from osgeo import gdal
    gdal.PushErrorHandler("CPLQuietErrorHandler")
    try:
        return function(*arguments)
    except RuntimeError:
        return None
    finally:
        gdal.PopErrorHandler()


def _wgs84():
    from osgeo import osr
    wgs84 = osr.SpatialReference()
    wgs84.SetWellKnownGeogCS("WGS84")
    wgs84.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return wgs84


def _between(source, target):
    from osgeo import osr
    source, target = source.Clone(), target.Clone()
    source.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    target.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return _quiet(osr.CoordinateTransformation, source, target)


def _moved(transform, points):
    moved = []
    for x, y in points:
        point = _quiet(transform.TransformPoint, x, y)
        if not point or not all(math.isfinite(v) for v in point[:2]):
            return None
        moved.append(point[:2])
    return moved


class _Survey:
    """Nine places over the system's area of use (or around its
    projection's origin), their coordinates in the system, and where PROJ's
    transformation puts them on WGS 84."""

    def __init__(self, srs):
        from osgeo import osr
        self.srs = srs.Clone()
        self.srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        self.own = (self.srs.GetSemiMajor(), self.srs.GetInvFlattening())
        self.coordinates, self.places, self.truth, self._on = [], [], [], {}
        area = self.srs.GetAreaOfUse()
        if area is not None:
            west, south = area.west_lon_degree, area.south_lat_degree
            east, north = area.east_lon_degree, area.north_lat_degree
        else:
            west = self.srs.GetNormProjParm(osr.SRS_PP_CENTRAL_MERIDIAN, 0) - 0.5
            east = west + 1
            south = min(max(self.srs.GetNormProjParm(osr.SRS_PP_LATITUDE_OF_ORIGIN, 0), -89.0),
                        88.0)
            north = south + 1
        if east < west:
            east += 360
        project = _between(self.srs.CloneGeogCS(), self.srs)
        to_wgs84 = _between(self.srs, _wgs84())
        if project is None or to_wgs84 is None:
            return
        for u in (0.1, 0.5, 0.9):
            for v in (0.1, 0.5, 0.9):
                lon, lat = west + (east - west) * u, south + (north - south) * v
                lon = lon - 360 if lon > 180 else lon
                xy = _moved(project, [(lon, lat)])
                wgs = _moved(to_wgs84, xy) if xy else None
                if wgs:
                    self.coordinates.append(xy[0])
                    self.places.append((lon, lat))
                    self.truth.append(wgs[0])

    def fitted_shift(self):
        """The mean of what PROJ's transformation moves the places by, in
        geocentric metres, to the millimetre."""
        sums = [0.0, 0.0, 0.0]
        for (lon, lat), (wlon, wlat) in zip(self.places, self.truth):
            before, after = _geocentric(self.own, lon, lat), _geocentric(_WGS84_AXES, wlon, wlat)
            sums = [s + b - a for s, a, b in zip(sums, before, after)]
        return [round(s / len(self.places), 3) for s in sums]

    def _read_on(self, axes):
        """The coordinates as longitude and latitude on other axes: the same
        projection, inverted on them."""
        if _same_axes(axes, self.own) or self.srs.IsGeographic():
            return self.places
        if axes not in self._on:
            other = self.srs.Clone()
            other.SetGeogCS("MapInfo", "MapInfo", "MapInfo", axes[0], axes[1])
            inverse = _between(other, other.CloneGeogCS())
            self._on[axes] = _moved(inverse, self.coordinates) if inverse else None
        return self._on[axes]

    def format_reading(self, d):
        axes = _axes_of(d.ellipsoid)
        on = self._read_on(axes) if axes else None
        return [_on_wgs84(axes, d, lon, lat) for lon, lat in on] if on else None

    def gdal_reading(self, clause):
        from osgeo import osr
        read = osr.SpatialReference()
        if _quiet(read.ImportFromMICoordSys, "CoordSys " + clause) != 0:
            return None
        transform = _between(read, _wgs84())
        return _moved(transform, self.coordinates) if transform else None


def _with_datum(clause, d):
    """The clause with its datum, the items after the projection type (one,
    or five for 999 and ten for 9999 with their values), replaced."""
    first = clause.find(",")
    if first < 0:
        return clause
    number = clause[first + 1:].split(",")[0].strip()
    items = {str(CUSTOM): 5, str(CUSTOM_WITH_PARAMETERS): 10}.get(number, 1)
    end = first
    for _ in range(items):
        end = clause.find(",", end + 1)
        if end < 0:
            break
    return clause[:first + 1] + " " + d.text() + ("" if end < 0 else clause[end:])


def _nearest_ellipsoid(own):
    best = None
    for i, (a, inverse, _) in ELLIPSOIDS.items():
        if a <= 0:
            continue
        apart = abs(a - own[0]) + abs(_b((a, inverse)) - _b(own))
        if best is None or apart < best[0]:
            best = (apart, i)
    return best[1] if best else None


def _shifts_to_wgs84(srs):
    """The transformation to WGS 84 as GDAL takes it: the system's own
    TOWGS84, else the one PROJ gives when its database has a single one."""
    if "TOWGS84" in (srs.ExportToWkt() or ""):
        return list(srs.GetTOWGS84())
    guessed = srs.Clone()
    if _quiet(guessed.AddGuessedTOWGS84) == 0 and "TOWGS84" in (guessed.ExportToWkt() or ""):
        return list(guessed.GetTOWGS84())
    return None


def _datum_code(srs):
    """The EPSG code of the datum: the system's own, else that of the EPSG
    system of its code (WKT 2 names the datum without one)."""
    from osgeo import osr
    code = srs.GetAuthorityCode("DATUM")
    if code or srs.GetAuthorityName(None) != "EPSG":
        return code or ""
    defined = osr.SpatialReference()
    if _quiet(defined.ImportFromEPSG, int(srs.GetAuthorityCode(None))) != 0:
        return ""
    return defined.GetAuthorityCode("DATUM") or ""


def _custom(shifts, ellipsoid):
    """A custom datum of the TOWGS84: 999 where it only shifts, else 9999 with
    the rotations in MapInfo's signs, on an ellipsoid of the same axes that
    GDAL 3.6 reads a table's 9999 on (Hayford, 5, for International 1924, 4),
    where MapInfo has one."""
    rotated = any(shifts[3:7])
    parameters = [-r for r in shifts[3:6]] + [shifts[6], 0] if rotated else [0] * 5
    axes = _axes_of(ellipsoid)
    if rotated and axes and ellipsoid in GDAL_TABLE_DATUMS:
        ellipsoid = next((i for i in ELLIPSOIDS if i not in GDAL_TABLE_DATUMS and _axes_of(i)
                          and _same_axes(_axes_of(i), axes)), ellipsoid)
    return Declaration(CUSTOM_WITH_PARAMETERS if rotated else CUSTOM, ellipsoid, shifts[:3],
                       parameters)


def _same_values(x, y):
    return all(abs(a - b) <= 1e-6 for a, b in zip(x.shift + x.parameters, y.shift + y.parameters))


def _best(survey, candidates, reach):
    best = None
    for d in candidates:
        read = survey.format_reading(d)
        if read is None:
            continue
        off = _furthest(read, survey.truth)
        if off <= reach and (best is None or off < best[1]):
            best = (d, off)
    return best


def declare(srs, clause, system):
    """(clause, warnings, notes) for an osr.SpatialReference whose clause
    from GDAL is clause, system its name for messages."""
    words = clause.replace(",", " ").split()
    if len(words) < 4 or words[0].lower() != "earth":
        return clause, [], []
    # GDAL 3.6 writes the scale of a frame's TOWGS84 into its 9999 clause
    # with the sign turned, which MapInfo and GDAL then read as it stands.
    towgs84 = list(srs.GetTOWGS84()) if "TOWGS84" in (srs.ExportToWkt() or "") else None
    turned = (words[3] == str(CUSTOM_WITH_PARAMETERS) and len(words) > 11 and towgs84
              and towgs84[6] != 0 and abs(float(words[11]) + towgs84[6]) < 1e-6)
    if words[3] != "104" and not turned:
        return clause, [], []
    datum_name = (srs.GetAttrValue("DATUM") or "").replace("_", " ")
    subject = f"{datum_name or 'the frame datum'!r} of {system}"
    survey = _Survey(srs)
    if turned:
        mended = _custom(towgs84, int(words[4]))
        read = survey.format_reading(mended)
        if not survey.truth or not read:
            return _with_datum(clause, mended), [], []
        gdal = Declaration(CUSTOM_WITH_PARAMETERS, int(words[4]), mended.shift,
                           mended.parameters[:3] + [float(words[11]), 0])
        gdal_read = survey.format_reading(gdal)
        return _declared(survey, clause, mended, _furthest(read, survey.truth),
                         f"{subject} is declared as a custom datum ({mended.text()}) of the "
                         f"frame's TOWGS84, its scale {towgs84[6]:.6g} ppm, not "
                         f"{-towgs84[6]:.6g} ppm as GDAL's clause has it, which would put the "
                         "points up to "
                         f"{_metres(_furthest(gdal_read, survey.truth)) if gdal_read else 'far'}"
                         " off")
    if not survey.truth or float(srs.GetAttrValue("PRIMEM", 1) or 0) != 0:
        return clause, [f"{subject} is declared as WGS 84 (MapInfo datum 104), as GDAL's clause "
                        "has it: PROJ cannot place the system's area on WGS 84 to choose "
                        "another"], []
    wgs84_off = _furthest(survey.format_reading(Declaration(104, 28)), survey.truth)
    if wgs84_off < WGS84_REACH:
        return clause, [], [f"{subject} is declared as WGS 84 (MapInfo datum 104), which it "
                            "equals to within a centimetre in PROJ's transformation over the "
                            "system's area"]

    code = _datum_code(srs)
    folded = _folded(datum_name)
    ellipsoid = _nearest_ellipsoid(survey.own)
    nearest = _axes_of(ellipsoid) if ellipsoid is not None else None
    usable = [d for d in DATUMS
              if d.number != 104 and d.parameters[4] == 0 and _axes_of(d.ellipsoid)]
    own = [d for d in usable if (code and code in d.epsg) or _folded(d.name) == folded]
    others = [d for d in usable if nearest and _same_axes(_axes_of(d.ellipsoid), nearest)]
    choice = _best(survey, own, OWN_DATUM_REACH)
    what = None
    shifts = None if choice else _shifts_to_wgs84(srs)
    if choice is None and shifts and ellipsoid is not None:
        custom = _custom(shifts, ellipsoid)
        numbered = next((d for d in others if _same_values(d, custom)), None)
        declared = numbered or custom
        if numbered is None:
            what = (f"a custom datum ({custom.text()}) on {ELLIPSOIDS[custom.ellipsoid][2]} "
                    "with the frame's shifts to WGS 84")
        read = survey.format_reading(declared)
        off = _furthest(read, survey.truth) if read else math.inf
        choice = (declared, off) if off < wgs84_off else None
    # Without shifts of its own, the frame's datum is the one of MapInfo's
    # on its ellipsoid that places it closest, else a custom datum of the
    # three shifts that carry its places, on average, where PROJ puts them.
    if choice is None and not shifts:
        choice = _best(survey, others, OTHER_DATUM_REACH)
    if choice is None and not shifts and ellipsoid is not None:
        fitted = Declaration(CUSTOM, ellipsoid, survey.fitted_shift())
        read = survey.format_reading(fitted)
        off = _furthest(read, survey.truth) if read else math.inf
        if off < wgs84_off:
            choice = (fitted, off)
            what = (f"a custom datum ({fitted.text()}) on {ELLIPSOIDS[ellipsoid][2]} with the "
                    "shifts that fit PROJ's transformation over the system's area")
    if choice is None:
        return clause, [f"MapInfo has no datum for {subject}, nor a custom datum, that places "
                        "its points nearer PROJ's transformation to WGS 84: the table declares "
                        "WGS 84 (MapInfo datum 104) and keeps the coordinates as they are, which "
                        f"puts the points up to {_metres(wgs84_off)} off"], []
    declaration, off = choice
    if what is None:
        what = f"MapInfo datum {declaration.number} ({declaration.name})"
    return _declared(survey, clause, declaration, off,
                     f"{subject} is declared as {what}, not as WGS 84, which GDAL's clause has "
                     f"and which would put the points up to {_metres(wgs84_off)} off")


def _declared(survey, clause, declaration, off, line):
    """(clause, warnings, notes) declaring declaration: a note where GDAL 3.6
    reads the table and the pair as MapInfo does, else a warning that says
    how far from MapInfo's reading it places their points. GDAL reads a
    pair by its clause, and a table's 9999 on some ellipsoids as the custom
    datum of its own table it keeps for them."""
    declared = _with_datum(clause, declaration)
    line += f": MapInfo places them within {_metres(off)} of PROJ's transformation to WGS 84"
    table_clause = declared
    substitute = GDAL_TABLE_DATUMS.get(declaration.ellipsoid)
    if declaration.number == CUSTOM_WITH_PARAMETERS and substitute:
        table_clause = _with_datum(clause, Declaration(
            CUSTOM_WITH_PARAMETERS, declaration.ellipsoid, substitute[0], substitute[1]))
    reading = survey.format_reading(declaration)
    pair, table = survey.gdal_reading(declared), survey.gdal_reading(table_clause)
    pair_apart = _furthest(pair, reading) if pair else math.inf
    table_apart = _furthest(table, reading) if table else math.inf
    if pair_apart <= READINGS_APART and table_apart <= READINGS_APART:
        return declared, [], [line + "; GDAL 3.6 reads it the same"]

    def where(apart):
        return "elsewhere" if apart == math.inf else f"up to {_metres(apart)} from there"

    line += f"; GDAL 3.6 places the points of the table {where(table_apart)}"
    if abs(pair_apart - table_apart) < 0.01:
        line += ", and those of the pair too"
    elif pair_apart <= READINGS_APART:
        line += ", those of the pair as MapInfo does"
    else:
        line += f", those of the pair {where(pair_apart)}"
    return declared, [line], []
