"""write_layer: a GeoDataFrame of points to a MapInfo table in one call."""

import collections
import logging
import os
import warnings

import numpy as np

from . import _crs
from ._export import CHAR, DATE, FLOAT, INTEGER, LOGICAL, MAX_WIDTH, Column, Export
from ._geometry import layout
from ._palette import MAX_COLORS, reduce_colors as _reduce_colors
from ._text import Encoding, caller_level, charset_keeping, encode_column

WriteResult = collections.namedtuple("WriteResult", "points skipped paths")
WriteResult.__doc__ = """What write_layer did: points written, features skipped
(not points, with skip_non_points), and the files made (none on a dry run)."""

# Notes: what write_layer chose where no warning is due.
_log = logging.getLogger("pointwright")
_EXTENSIONS = (".tab", ".dat", ".map", ".id", ".mif", ".mid")
_INT32 = (-2**31, 2**31 - 1)


def _change_extension(path, extension):
    """The library's rule: the extension (from the last "." of the last
    component) is replaced."""
    folder, name = os.path.split(path)
    stem = name[:name.rfind(".")] if "." in name else name
    return os.path.join(folder, stem + extension)


def _missing_folders(target):
    missing = []
    folder = os.path.dirname(target)
    while folder and folder != os.path.dirname(folder) and not os.path.exists(folder):
        missing.append(folder)
        folder = os.path.dirname(folder)
    return missing


def _remove_empty(folders):
    for folder in folders:
        try:
            os.rmdir(folder)
        except OSError:
            pass


def _warn(message):
    warnings.warn(message, UserWarning, stacklevel=caller_level())


def _iso_text(series):
    """Date-times as ISO 8601 text, as the command-line host writes the
    date-times it cannot keep as dates: 2024-01-31T08:30:00, with
    milliseconds in a value that has any, and the zone of a zoned value
    (Z, +08:00)."""
    import pandas as pd
    text = series.dt.strftime("%Y-%m-%dT%H:%M:%S")
    millis = ((series.dt.microsecond * 1000 + series.dt.nanosecond + 500_000) // 1_000_000)
    millis = millis.fillna(0).astype(np.int64).clip(upper=999)
    text = text.where(millis == 0, text + "." + millis.astype(str).str.zfill(3))
    if isinstance(series.dtype, pd.DatetimeTZDtype):
        offset = series.dt.strftime("%z")
        offset = offset.str.slice(0, 3) + ":" + offset.str.slice(3)
        text = text + offset.where(offset != "+00:00", "Z")
    return text.where(series.notna(), None)


def _plan(frame, name, explicit, encoding):
    """(Column, the values to write) for one column of the frame, or None
    (with a warning) for a dtype no kind can hold."""
    import pandas as pd
    series = frame[name]
    dtype = series.dtype
    if pd.api.types.is_bool_dtype(dtype):
        return Column(name, LOGICAL), series
    if pd.api.types.is_integer_dtype(dtype):
        low, high = series.min(), series.max()
        if series.notna().any() and (low < _INT32[0] or high > _INT32[1]):
            _warn(f"column {name!r}: values beyond 32 bits (from {low} to {high}), "
                  "written as float")
            return Column(name, FLOAT), series
        return Column(name, INTEGER), series
    if pd.api.types.is_float_dtype(dtype):
        return Column(name, FLOAT), series
    if pd.api.types.is_datetime64_any_dtype(dtype):
        naive = series.dt.tz_localize(None) if isinstance(dtype, pd.DatetimeTZDtype) else series
        present = naive.dropna()
        if (present == present.dt.normalize()).all():
            return Column(name, DATE), naive
        return _char(name, _iso_text(series), encoding)
    if isinstance(dtype, pd.CategoricalDtype):
        return _char(name, series.astype(object).where(series.notna(), None).map(
            lambda v: v if v is None or isinstance(v, str) else str(v)), encoding)
    if pd.api.types.is_string_dtype(dtype) or dtype == object:
        inferred = pd.api.types.infer_dtype(series, skipna=True)
        if inferred == "date":
            return Column(name, DATE), series
        if inferred == "bytes":
            message = f"column {name!r} holds bytes, which no column kind keeps"
            if explicit:
                raise TypeError(message)
            _warn(message + ": skipped")
            return None
        if inferred not in ("string", "empty"):
            series = series.map(lambda v: v if v is None or isinstance(v, str) or v != v
                                else str(v))
        return _char(name, series, encoding)
    message = f"column {name!r} has the dtype {dtype}, which no column kind keeps"
    if explicit:
        raise TypeError(message)
    _warn(message + ": skipped")
    return None


def _char(name, series, encoding):
    encoded = encode_column(series, name, encoding)
    longest = int(encoded.lengths.max()) if len(encoded) else 0
    if longest > MAX_WIDTH:
        cut = int((encoded.lengths > MAX_WIDTH).sum())
        _warn(f"column {name!r}: {cut} value(s) longer than {MAX_WIDTH} bytes are cut to "
              f"{MAX_WIDTH}")
    return Column(name, CHAR, min(max(longest, 1), MAX_WIDTH)), encoded


def _parse_color(value, row):
    if isinstance(value, str):
        text = value.strip()
        if len(text) == 7 and text[0] == "#":
            try:
                return int(text[1:], 16)
            except ValueError:
                pass
        raise ValueError(f"row {row}: the colour {value!r} is not #RRGGBB")
    if isinstance(value, (int, np.integer)) and not isinstance(value, bool) and \
            0 <= value <= 0xFFFFFF:
        return int(value)
    if isinstance(value, float) and value.is_integer() and 0 <= value <= 0xFFFFFF:
        return int(value)
    raise ValueError(f"row {row}: the colour {value!r} is not an int 0xRRGGBB or #RRGGBB")


def _colors(frame, color, color_column):
    """One colour 0xRRGGBB per feature, or None for black everywhere."""
    import pandas as pd
    default = 0
    if color is not None:
        default = _parse_color(color, "color=") if isinstance(color, str) else color
        if isinstance(default, bool) or not isinstance(default, (int, np.integer)) or \
                not 0 <= default <= 0xFFFFFF:
            raise ValueError(f"color must be an int 0xRRGGBB or '#RRGGBB', not {color!r}")
    if color_column is None:
        return None if color is None else np.full(len(frame), default, dtype=np.uint32)
    if color_column not in frame.columns:
        raise KeyError(f"the frame has no colour column {color_column!r}")
    series = frame[color_column]
    if pd.api.types.is_integer_dtype(series.dtype) and not series.isna().any():
        values = series.to_numpy(dtype=np.int64)
        bad = np.flatnonzero((values < 0) | (values > 0xFFFFFF))
        if len(bad):
            raise ValueError(f"row {bad[0]}: the colour {values[bad[0]]!r} is not an int "
                             "0xRRGGBB")
        return values.astype(np.uint32)
    result = np.full(len(series), default, dtype=np.uint32)
    for row, value in enumerate(series.tolist()):
        if value is None or (isinstance(value, float) and value != value) or value == "":
            continue
        result[row] = _parse_color(value, row)
    return result


def _nonearth_without_bounds(clause):
    text = clause.lstrip().lower()
    return text.startswith("nonearth") and "bounds" not in text


def _written(value):
    """The value of the text with 15 significant digits the pair holds."""
    return float(format(value, ".15g"))


def _extent_bounds(xy):
    """The points' extent as bounds, a side of no length widened by a unit
    either way (bounds need their minimum below their maximum). The pair
    writes each coordinate with 15 significant digits, which can take a
    point on an edge across it (0.30000000000000004 as 0.3), so each side
    reaches to where its edge point is written, whichever way that value's
    last digit is rounded."""
    finite = xy[np.isfinite(xy).all(axis=1)] if len(xy) else xy
    if not len(finite):
        return (-1.0, -1.0, 1.0, 1.0)
    xmin, ymin = (float(v) for v in finite.min(axis=0))
    xmax, ymax = (float(v) for v in finite.max(axis=0))
    if not xmin < xmax:
        xmin, xmax = xmin - 1, xmax + 1
    if not ymin < ymax:
        ymin, ymax = ymin - 1, ymax + 1
    low = [min(v, _written(np.nextafter(v, -np.inf))) for v in (xmin, ymin)]
    high = [max(v, _written(np.nextafter(v, np.inf))) for v in (xmax, ymax)]
    return (low[0], low[1], high[0], high[1])


def write_layer(gdf, path, *, columns=None, color=None, color_column=None,
                skip_non_points=False, remove_interchange=False, dry_run=False, charset=None,
                coordsys=None, bounds=None, symbol=None, reduce_colors=False):
    """Writes a GeoDataFrame of points to ``path``: the interchange pair
    (.mif/.mid) and, committed, the table (.tab, .dat, .map, .id).

    Every column but the geometry and the colour column is written (or the
    ``columns`` named), with a kind from its dtype. The table keeps the
    frame's CRS as GDAL declares it for MapInfo (through osgeo.osr; polar
    stereographic as MapInfo's stereographic at the pole), the points as
    they are; a CRS MapInfo has no form for, or any CRS but EPSG:4326 when
    osgeo is not installed, is reprojected to WGS 84 longitude/latitude with
    a warning, and a datum MapInfo has no number for (CGCS2000...) is
    declared as WGS 84 with a warning. ``coordsys`` declares a clause as
    given instead (the points as they are; a NonEarth clause without Bounds
    gets the points' extent), ``bounds`` (xmin, ymin, xmax, ymax) the
    table's coordinate space. ``charset`` is the MapInfo charset of names and
    text (default "WindowsSimpChinese"), ``symbol`` (shape, size) every
    point's symbol. A frame without a CRS is taken as longitude/latitude.

    A MultiPoint gives one point per member with the feature's row. Any
    other geometry, or none, raises ValueError naming the first such row,
    unless ``skip_non_points``. Colours come from ``color_column`` (ints
    0xRRGGBB or '#RRGGBB' text; an empty cell takes ``color``) or ``color``
    for every point, else black; more than 255 distinct colours raise
    ValueError before anything is written, unless ``reduce_colors``, which
    maps them onto 255 with median cut and warns with the largest change.
    ``dry_run`` writes everything under a temporary name beside ``path``
    and rolls it back, leaving what stands at ``path`` alone. Returns
    WriteResult(points, skipped, paths)."""
    import geopandas as gpd
    if not isinstance(gdf, gpd.GeoDataFrame):
        raise TypeError(f"write_layer takes a GeoDataFrame, not {type(gdf).__name__}")
    path = os.fspath(path)
    if not path or path.endswith(os.sep) or os.path.isdir(path):
        raise ValueError(f"path {path!r} must name a file, such as out/points")
    geometry_name = gdf.geometry.name
    if columns is None:
        names = [c for c in gdf.columns if c != geometry_name and c != color_column]
        explicit = False
    else:
        names = list(columns)
        for name in names:
            if name not in gdf.columns or name == geometry_name:
                raise KeyError(f"the frame has no column {name!r}")
        explicit = True
    colors = _colors(gdf, color, color_column)
    encoding = Encoding() if charset is None else Encoding(charset)

    frame = gdf
    clause = coordsys
    if coordsys is None and gdf.crs is not None:
        decision = _crs.decide(gdf.crs)
        for message in decision.warnings:
            _warn(message)
        for message in decision.notes:
            _log.info(message)
        clause = decision.clause
        if decision.to_crs is not None:
            frame = gdf.to_crs(decision.to_crs)
    geometries = frame.geometry.values
    places = layout(np.asarray(getattr(geometries, "data", geometries), dtype=object))
    if clause is not None and bounds is None and _nonearth_without_bounds(clause):
        bounds = _extent_bounds(places.xy)
    if gdf.crs is None and coordsys is None and len(places.xy):
        finite = places.xy[np.isfinite(places.xy).all(axis=1)]
        if len(finite) and (np.abs(finite[:, 0]).max() > 180 or np.abs(finite[:, 1]).max() > 90):
            _warn("the frame has no CRS and its coordinates cannot be degrees; they are "
                  "written as longitude/latitude")
    if len(places.bad) and not skip_non_points:
        row = int(places.bad[0])
        raise ValueError(f"row {row} (index {gdf.index[row]!r}) has {places.bad_types[0]}, "
                         "not a point; pass skip_non_points=True to skip such rows")

    plans = [plan for plan in (_plan(gdf, name, explicit, encoding) for name in names) if plan]
    if encoding.lost:
        texts = [name for name in names if isinstance(name, str)]
        for column, _ in plans:
            if column.kind == CHAR and column.name in gdf.columns:
                texts.extend(v for v in gdf[column.name].tolist() if isinstance(v, str))
        keeping = charset_keeping(texts)
        _warn(f"charset={keeping.name!r} keeps every name and value of the frame" if keeping
              else "no charset a table declares keeps every name and value of the frame")
    cols = [plan[0] for plan in plans]
    rows = places.rows
    values = []
    for column, data in plans:
        if rows is not None:
            if column.kind == CHAR:
                data = _Take(data, rows)
            else:
                data = np.asarray(_numeric(column, data))[rows]
        values.append(data)
    point_colors = colors if colors is None or rows is None else colors[rows]
    if point_colors is not None and len(point_colors):
        distinct = len(np.unique(point_colors))
        if distinct > MAX_COLORS:
            if not reduce_colors:
                raise ValueError(f"the frame has {distinct} distinct colours; a table holds at "
                                 f"most {MAX_COLORS} (reduce_colors=True maps them onto "
                                 f"{MAX_COLORS})")
            point_colors, before, after, change, (old, new) = _reduce_colors(point_colors)
            _warn(f"{before} distinct colours reduced to {after} by median cut; the largest "
                  f"change: #{old:06X} became #{new:06X} ({change:.1f} apart in RGB)")

    target = path
    if dry_run:
        folder = os.path.dirname(path)
        target = os.path.join(folder, f".pointwright-dry-run-{os.getpid()}.mif")
    created = _missing_folders(target)
    try:
        export = Export(target, cols, charset=charset, coordsys=clause, bounds=bounds,
                        symbol=symbol)
    except Exception:
        _remove_empty(created)
        raise
    try:
        export.write_many(places.xy, colors=point_colors, values=values)
    except BaseException:
        export.rollback()
        _remove_empty(created)
        raise
    if dry_run:
        export.rollback()
        _remove_empty(created)
        paths = ()
    else:
        export.commit(remove_interchange=remove_interchange)
        paths = tuple(p for p in (_change_extension(target, e) for e in _EXTENSIONS)
                      if os.path.exists(p))
    return WriteResult(export.written, int(len(places.bad)), paths)


def _numeric(column, data):
    from ._export import _numeric_array
    return _numeric_array(data, column, len(data))


class _Take:
    """An encoded column seen through a row selection (a MultiPoint's
    members share its row)."""

    def __init__(self, encoded, rows):
        self.encoded, self.rows = encoded, rows

    def __len__(self):
        return len(self.rows)

    def pointers(self):
        return self.encoded.pointers()[self.rows]
