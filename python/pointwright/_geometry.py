"""Coordinates of a GeoSeries of points, without a Python loop per point
where Shapely allows it.

Shapely 2 has vectorised functions. Shapely 1.8 (Debian 12) reads a
coordinate through Python objects (several microseconds a point), so the
points are handed to GEOS in one collection instead: one clone per point,
one WKB for the whole collection, read back as a NumPy record array. Layers
that are not all points take the general path, one geometry at a time."""

import ctypes

import numpy as np

POINT, MULTIPOINT = "Point", "MultiPoint"


class Layout:
    """What write_layer needs of the geometries: the coordinates of every
    point written, the feature each comes from, and the features that are
    not points (row positions, with their geometry type)."""

    def __init__(self, xy, rows, bad, bad_types):
        self.xy, self.rows, self.bad, self.bad_types = xy, rows, bad, bad_types


def layout(geometries):
    """geometries: an object array of Shapely geometries (or None)."""
    try:
        import shapely
        if int(shapely.__version__.split(".")[0]) >= 2:
            return _layout_shapely2(geometries)
    except ImportError:  # pragma: no cover
        pass
    fast = _points_through_geos(geometries)
    if fast is not None:
        return fast
    return _layout_general(geometries)


def _layout_shapely2(geometries):  # pragma: no cover - Debian 12 has Shapely 1.8
    import shapely
    types = shapely.get_type_id(geometries)
    empty = shapely.is_empty(geometries)
    point = (types == 0) & ~empty
    multi = (types == 4) & ~empty
    bad = np.flatnonzero(~(point | multi))
    bad_types = [_type_name(geometries[i]) for i in bad[:1]]
    good = np.flatnonzero(point | multi)
    parts, index = shapely.get_parts(geometries[good], return_index=True)
    xy = shapely.get_coordinates(parts)
    return Layout(np.ascontiguousarray(xy, dtype=np.float64), good[index], bad, bad_types)


def _type_name(geometry):
    if geometry is None:
        return "no geometry"
    if geometry.is_empty:
        return f"an empty {geometry.geom_type}"
    return f"a {geometry.geom_type}"


def _layout_general(geometries):
    xy, rows, bad = [], [], []
    for row, geometry in enumerate(geometries.tolist()):
        kind = None if geometry is None or geometry.is_empty else geometry.geom_type
        if kind == POINT:
            xy.append((geometry.x, geometry.y))
            rows.append(row)
        elif kind == MULTIPOINT:
            for part in geometry.geoms:
                xy.append((part.x, part.y))
                rows.append(row)
        else:
            bad.append(row)
    bad_types = [_type_name(geometries[bad[0]])] if bad else []
    return Layout(np.array(xy, dtype=np.float64).reshape(-1, 2), np.array(rows, dtype=np.int64),
                  np.array(bad, dtype=np.int64), bad_types)


_GEOS = None


def _geos():
    global _GEOS
    if _GEOS is None:
        try:
            from shapely.geos import lgeos
            library = ctypes.CDLL(lgeos._lgeos._name)
            handle = lgeos.geos_handle
        except (ImportError, AttributeError, OSError):
            _GEOS = False
            return None
        p = ctypes.c_void_p
        functions = {
            "GEOSGeom_clone_r": ([p, p], p),
            "GEOSGeom_createCollection_r": ([p, ctypes.c_int, p, ctypes.c_uint], p),
            "GEOSGeom_destroy_r": ([p, p], None),
            "GEOSWKBWriter_create_r": ([p], p),
            "GEOSWKBWriter_destroy_r": ([p, p], None),
            "GEOSWKBWriter_setOutputDimension_r": ([p, p, ctypes.c_int], None),
            "GEOSWKBWriter_setByteOrder_r": ([p, p, ctypes.c_int], None),
            "GEOSWKBWriter_write_r": ([p, p, p, ctypes.POINTER(ctypes.c_size_t)], p),
            "GEOSFree_r": ([p, p], None),
        }
        for name, (arguments, result) in functions.items():
            function = getattr(library, name)
            function.argtypes, function.restype = arguments, result
        _GEOS = (library, handle)
    return _GEOS or None


_WKB_POINT = np.dtype([("order", "u1"), ("type", "<u4"), ("x", "<f8"), ("y", "<f8")])


# Geometries cloned into one collection at a time: the clones' memory stays
# bounded whatever the size of the layer.
CHUNK = 1 << 18


def _points_through_geos(geometries):
    """The Layout when every geometry is a non-empty point, else None."""
    geos = _geos()
    if geos is None or len(geometries) == 0:
        return None
    try:
        pointers = [geometry._geom for geometry in geometries.tolist()]
    except AttributeError:  # None, or not a Shapely 1.8 geometry
        return None
    xy = np.empty((len(pointers), 2), dtype=np.float64)
    for start in range(0, len(pointers), CHUNK):
        if not _read_points(geos, pointers[start:start + CHUNK], xy[start:start + CHUNK]):
            return None
    if np.isnan(xy).any():  # GEOS writes an empty point as NaN NaN
        return None
    return Layout(xy, None, np.empty(0, dtype=np.int64), [])


def _read_points(geos, pointers, xy):
    """Fills xy with the coordinates of the geometries, one GEOS collection
    of clones written as one WKB; False when one is not a 2-D point."""
    library, handle = geos
    clone = library.GEOSGeom_clone_r
    clones = np.array([clone(handle, pointer) for pointer in pointers], dtype=np.uintp)
    if not clones.all():
        for pointer in clones[clones != 0].tolist():
            library.GEOSGeom_destroy_r(handle, pointer)
        return False
    # The collection owns the clones from here on.
    collection = library.GEOSGeom_createCollection_r(handle, 7, clones.ctypes.data, len(clones))
    if not collection:
        for pointer in clones.tolist():
            library.GEOSGeom_destroy_r(handle, pointer)
        return False
    writer = library.GEOSWKBWriter_create_r(handle)
    try:
        library.GEOSWKBWriter_setOutputDimension_r(handle, writer, 2)
        library.GEOSWKBWriter_setByteOrder_r(handle, writer, 1)  # little endian
        size = ctypes.c_size_t()
        buffer = library.GEOSWKBWriter_write_r(handle, writer, collection, ctypes.byref(size))
        if not buffer:
            return False
        try:
            data = ctypes.string_at(buffer, size.value)
        finally:
            library.GEOSFree_r(handle, buffer)
    finally:
        library.GEOSWKBWriter_destroy_r(handle, writer)
        library.GEOSGeom_destroy_r(handle, collection)
    # A collection header (9 bytes), then one 21-byte record per 2-D point.
    if len(data) != 9 + _WKB_POINT.itemsize * len(clones):
        return False
    records = np.frombuffer(data, dtype=_WKB_POINT, offset=9)
    if not ((records["type"] == 1).all() and (records["order"] == 1).all()):
        return False
    xy[:, 0] = records["x"]
    xy[:, 1] = records["y"]
    return True
