"""Each export's charset, coordinate system, bounds and symbol: through
open_export, and write_layer keeping a frame's CRS, read back with GDAL."""

import sys
import warnings
from pathlib import Path

import geopandas as gpd
import numpy as np
import pytest
from osgeo import ogr, osr
from shapely.geometry import Point

import pointwright as pw
from conftest import pair_bytes

CITIES = Path("/usr/lib/python3/dist-packages/geopandas/datasets/naturalearth_cities/"
              "naturalearth_cities.shp")


def clause(stem):
    mif = pair_bytes(stem)[0].decode("ascii", errors="replace")
    return next(line for line in mif.split("\r\n") if line.startswith("CoordSys "))[9:]


def read_back(path):
    """(GDAL's SRS in GIS order, the points) of a pair or table."""
    source = ogr.Open(str(path))  # the layer lives as long as its source
    layer = source.GetLayer(0)
    srs = layer.GetSpatialRef().Clone()
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    points = [(f.GetGeometryRef().GetX(), f.GetGeometryRef().GetY()) for f in layer]
    return srs, np.array(points)


def epsg(code):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(code)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    return srs


def caught_messages(function, *arguments, **keywords):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = function(*arguments, **keywords)
    return result, [str(w.message) for w in caught]


def test_open_export_declares_each_option(out):
    with pw.open_export(out / "utm", [pw.Char("name", 10)], charset="windowslatin1",
                        coordsys='Earth Projection 8, 104, "m", 117, 0, 0.9996, 500000, 0',
                        bounds=(400000, 3000000, 600000, 5000000), symbol=(34, 12)) as ex:
        ex.write((500000, 4000000), values=["Zürich"])
        ex.write_many(np.array([[443000.5, 4418000.25]]), values=[["São Tomé"]])
        with pytest.raises(pw.ExportError) as outside:
            ex.write((399999, 4000000), values=["out"])
        ex.commit()
    assert outside.value.code == 87
    mif, mid = pair_bytes(out / "utm")
    assert b'Charset "WindowsLatin1"' in mif and b"Symbol (34, 0, 12)" in mif
    assert clause(out / "utm") == ('Earth Projection 8, 104, "m", 117, 0, 0.9996, 500000, 0 '
                                   "Bounds (400000, 3000000) (600000, 5000000)")
    assert mid == '"Zürich"\r\n"São Tomé"\r\n'.encode("cp1252")
    for file in ("utm.mif", "utm.tab"):
        srs, points = read_back(out / file)
        assert srs.IsSame(epsg(32650)), file
        assert np.allclose(points, [(500000, 4000000), (443000.5, 4418000.25)], atol=1e-3)
        source = ogr.Open(str(out / file))
        assert [f.GetField(0) for f in source.GetLayer(0)] == ["Zürich", "São Tomé"]


@pytest.mark.parametrize("keywords, message", [
    ({"charset": "Latin1"}, "charset 'Latin1' is not a MapInfo charset"),
    ({"coordsys": "Earth Projection 35, 104"}, "CoordSys"),
    ({"coordsys": 'NonEarth Units "m"'}, "NonEarth needs Bounds"),
    ({"bounds": (0, 0, 0, 1)}, "each minimum must be below its maximum"),
    ({"coordsys": 'NonEarth Units "m" Bounds (0, 0) (1, 1)', "bounds": (0, 0, 2, 2)},
     "coordsys already declares Bounds"),
    ({"symbol": (30, 8)}, "symbol shape must be an int from 31 to 67"),
    ({"symbol": (35, 49)}, "symbol size must be an int from 1 to 48"),
])
def test_a_bad_option_creates_nothing(out, keywords, message):
    with pytest.raises((ValueError, pw.ExportError), match=message) as error:
        pw.open_export(out / "bad", [pw.Integer("n")], **keywords)
    if isinstance(error.value, pw.ExportError):
        assert error.value.code == 87
    assert list(out.iterdir()) == []


def test_text_is_encoded_with_the_charsets_codec(out):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pw.open_export(out / "ru", [pw.Char("город", 8)], charset="WindowsCyrillic") as ex:
            ex.write((37.6, 55.75), values=["Москва"])
            ex.write_many(np.zeros((1, 2)), values=[["Київ 北"]])
            ex.commit()
    mif, mid = pair_bytes(out / "ru")
    assert "  город Char(8)".encode("cp1251") in mif
    assert mid == '"Москва"\r\n"Київ _"\r\n'.encode("cp1251")
    assert [str(w.message) for w in caught] == [
        "column 'город': 1 character(s) that code page 1251 (WindowsCyrillic) cannot hold "
        "became '_' ('北')"]


def test_a_character_written_as_a_look_alike_counts_as_lost(out):
    # Python's codec for code page 932 writes "〜" as "～" and "¬" as "￢".
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pw.open_export(out / "jp", [pw.Char("t", 12)], charset="WindowsJapanese") as ex:
            ex.write((139.7, 35.7), values=["〜東京¬"])
            ex.write_many(np.zeros((1, 2)), values=[["大阪 〜"]])
            ex.commit()
    assert pair_bytes(out / "jp")[1] == '"_東京_"\r\n"大阪 _"\r\n'.encode("cp932")
    assert len(caught) == 2 and "became '_'" in str(caught[0].message)


def frame_in(code, points):
    return gpd.GeoDataFrame({"n": np.arange(len(points))},
                            geometry=[Point(p) for p in points], crs=f"EPSG:{code}")


@pytest.mark.parametrize("code, points, declared, read_as, warning", [
    (32650, [(500000, 4000000), (443000.25, 4418000.75)],
     'Earth Projection 8, 104, "m", 117, 0, 0.9996, 500000, 0', 32650, None),
    (27700, [(530000, 180000), (326000.5, 673000.5)],
     'Earth Projection 8, 79, "m", -2, 49, 0.9996012717, 400000, -100000', 27700, None),
    (4527, [(39500000, 4300000), (39412166.5, 4207969.5)],
     'Earth Projection 8, 104, "m", 117, 0, 1, 39500000, 0', None, None),
    (3031, [(-1900487.5, -1289201.5), (1089179.5, 1638783.25)],
     'Earth Projection 20, 104, "m", 0, -90, 0.972769012891797, 0, 0', None, None),
    (8857, [(1000000, 4000000), (-2000000, 3000000)], "Earth Projection 1, 104", 4326,
     "MapInfo has no coordinate system for WGS 84 / Equal Earth Greenwich (EPSG:8857); the "
     "points are reprojected to WGS 84 longitude/latitude"),
    # GDAL's clause for it drops the false origin, which would move every point.
    (3035, [(3974432.5, 3519463.75), (4321000, 3210000)], "Earth Projection 1, 104", 4326,
     "MapInfo has no coordinate system for ETRS89-extended / LAEA Europe (EPSG:3035); the "
     "points are reprojected to WGS 84 longitude/latitude"),
])
def test_write_layer_keeps_the_frames_crs(out, code, points, declared, read_as, warning):
    result, messages = caught_messages(pw.write_layer, frame_in(code, points), out / "p")
    assert result.points == len(points)
    assert messages == ([] if warning is None else [m for m in messages if m.startswith(warning)])
    assert len(messages) == (warning is not None)
    assert clause(out / "p") == declared
    expected = epsg(read_as) if read_as else osr.SpatialReference()
    if not read_as:
        expected.ImportFromMICoordSys(declared)
    source = epsg(code)
    for file in ("p.mif", "p.tab"):
        srs, back = read_back(out / file)
        assert srs.IsSame(expected), file
        # Back in the frame's system, every point is where it was.
        transform = osr.CoordinateTransformation(srs, source)
        xy = np.array(transform.TransformPoints(back))[:, :2]
        assert np.allclose(xy, points, atol=1e-2), file


def test_without_osgeo_a_frame_is_reprojected_with_a_warning(out, monkeypatch):
    monkeypatch.setitem(sys.modules, "osgeo", None)
    frame = frame_in(32650, [(500000, 4000000)])
    _, messages = caught_messages(pw.write_layer, frame, out / "p")
    assert len(messages) == 1 and messages[0].startswith(
        "osgeo (GDAL's Python bindings) is not installed, so the frame's CRS WGS 84 / UTM zone "
        "50N (EPSG:32650) cannot be declared: its points are reprojected to WGS 84 "
        "longitude/latitude. Install GDAL's bindings (Debian: python3-gdal)")
    monkeypatch.undo()
    assert clause(out / "p") == "Earth Projection 1, 104"
    srs, back = read_back(out / "p.tab")
    assert srs.IsSame(epsg(4326))
    assert np.allclose(back, [(117, 36.1447180988178)], atol=1e-7)


def test_a_local_grid_gets_its_extent_as_bounds_and_the_symbol_asked(out):
    frame = gpd.GeoDataFrame({"hole": ["A1", "B7", "C3"]},
                             geometry=[Point(1000.5, 2000.25), Point(1500, 2600),
                                       Point(1200, 2300)])
    _, messages = caught_messages(pw.write_layer, frame, out / "grid",
                                  coordsys='NonEarth Units "m"', symbol=(34, 12))
    assert messages == []
    assert clause(out / "grid") == 'NonEarth Units "m" Bounds (1000.5, 2000.25) (1500, 2600)'
    assert pair_bytes(out / "grid")[0].count(b"Symbol (34, 0, 12)") == 3
    for file in ("grid.mif", "grid.tab"):
        srs, back = read_back(out / file)
        assert srs.IsLocal() and srs.GetLinearUnits() == 1.0
        assert np.allclose(back, [(1000.5, 2000.25), (1500, 2600), (1200, 2300)], atol=1e-6)

    # Edges of 17 digits, which the pair writes with 15 (0.3, 10): the
    # bounds reach to them, and every point is written and committed.
    edges = gpd.GeoDataFrame(geometry=[Point(0.30000000000000004, 1), Point(2, 9.9999999999999982)])
    pw.write_layer(edges, out / "edges", coordsys='NonEarth Units "m"')
    assert clause(out / "edges") == 'NonEarth Units "m" Bounds (0.3, 1) (2, 10)'
    assert len(read_back(out / "edges.tab")[1]) == 2


@pytest.mark.skipif(not CITIES.is_file(), reason="Debian's python3-geopandas ships the cities")
def test_natural_earth_cities_keep_every_name_in_windows_latin1(out):
    cities = gpd.read_file(CITIES)
    _, lossy = caught_messages(pw.write_layer, cities, out / "lossy")
    assert len(lossy) == 2 and "code page 936 (WindowsSimpChinese) cannot hold" in lossy[0]
    assert lossy[1] == "charset='WindowsLatin1' keeps every name and value of the frame"
    _, messages = caught_messages(pw.write_layer, cities, out / "cities", charset="WindowsLatin1")
    assert messages == []
    for file in ("cities.mif", "cities.tab"):
        back = gpd.read_file(out / file)
        assert back["name"].tolist() == cities["name"].tolist(), file
