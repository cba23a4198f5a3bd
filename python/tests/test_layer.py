"""write_layer: kinds from dtypes, reprojection, MultiPoints, refused
geometries, colours, dry runs."""

import os
import warnings

import geopandas as gpd
import numpy as np
import pandas as pd
import pytest
from shapely.geometry import LineString, MultiPoint, Point

import pointwright as pw
from conftest import columns_section, pair_bytes

LONLAT = [(116.391, 39.907), (121.473, 31.230), (113.264, 23.129), (104.066, 30.573)]


def stations(crs="EPSG:4326", points=LONLAT):
    count = len(points)
    return gpd.GeoDataFrame({
        "站名": ["北京", "上海", "广州", "成都"][:count],
        "code": ["A1", "B22", None, "D4444"][:count],
        "elev": np.array([44, 4, 21, 500][:count], dtype=np.int32),
        "big": np.array([1, 2, 3, 2**40][:count], dtype=np.int64),
        "temp": [12.5, 16.1, np.nan, 16.3][:count],
        "open": [True, False, True, True][:count],
        "built": pd.to_datetime(["1950-01-01", "1960-05-04", None, "2001-12-31"][:count]),
        "seen": pd.to_datetime(["2026-01-01 08:30", "2026-01-02", None,
                                "2026-01-04 23:59:59.25"][:count]),
        "colour": ["#FF0000", "#00ff00", None, "#0000FF"][:count],
    }, geometry=[Point(p) for p in points], crs="EPSG:4326").to_crs(crs)


def test_a_utm_frame_keeps_its_system_with_names_and_kinds(out):
    frame = stations("EPSG:32650")  # UTM zone 50N
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = pw.write_layer(frame, out / "stations", color_column="colour", color=0x808080)
    assert [str(w.message) for w in caught] == [
        "column 'big': values beyond 32 bits (from 1 to 1099511627776), written as float"]
    assert result.points == 4 and result.skipped == 0
    assert [os.path.basename(p) for p in result.paths] == [
        "stations.tab", "stations.dat", "stations.map", "stations.id", "stations.mif",
        "stations.mid"]
    assert columns_section(pair_bytes(out / "stations")[0]) == [
        "站名 Char(4)".encode("gbk"), b"code Char(5)", b"elev Integer", b"big Float",
        b"temp Float", b"open Logical", b"built Date", b"seen Char(23)"]

    back = gpd.read_file(out / "stations.tab")
    assert list(back.columns) == ["站名", "code", "elev", "big", "temp", "open", "built", "seen",
                                  "geometry"]
    assert back["站名"].tolist() == ["北京", "上海", "广州", "成都"]
    assert back["code"].tolist() == ["A1", "B22", "", "D4444"]
    assert back["elev"].dtype == np.int64 and back["elev"].tolist() == [44, 4, 21, 500]
    assert back["big"].tolist() == [1, 2, 3, 2**40]
    assert back["temp"].tolist()[:2] == [12.5, 16.1] and np.isnan(back["temp"][2])
    assert back["open"].tolist() == ["T", "F", "T", "T"]
    assert [None if pd.isna(v) else str(v) for v in back["built"]] == [
        "1950-01-01", "1960-05-04", None, "2001-12-31"]
    assert back["seen"].tolist() == ["2026-01-01T08:30:00", "2026-01-02T00:00:00", "",
                                     "2026-01-04T23:59:59.250"]
    assert back.crs.equals("EPSG:32650")
    assert np.allclose(np.c_[back.geometry.x, back.geometry.y],
                       np.c_[frame.geometry.x, frame.geometry.y], atol=1e-3)
    symbols = (out / "stations.mif").read_bytes().count
    assert [symbols(f"Symbol (39, {c}, 8)".encode()) for c in
            (0xFF0000, 0x00FF00, 0x808080, 0x0000FF)] == [1, 1, 1, 1]


def test_dtypes_to_kinds(out):
    frame = gpd.GeoDataFrame({
        "i8": np.array([1, -2], dtype=np.int8),
        "u16": np.array([1, 65535], dtype=np.uint16),
        "nullable": pd.array([1, None], dtype="Int64"),
        "f32": np.array([0.5, 1.5], dtype=np.float32),
        "flag": pd.array([True, None], dtype="boolean"),
        "cat": pd.Categorical(["ab", "abc"]),
        "mixed": ["x", 12],
        "day": pd.to_datetime(["2020-01-01", "2021-06-30"]).tz_localize("Asia/Shanghai"),
        "text": pd.array(["长", None], dtype="string"),
        "span": pd.to_timedelta([1, 2], unit="D"),
        "zoned": pd.to_datetime(["2020-01-01 10:00", "2020-01-01 10:00:00.5"]).tz_localize(
            "Asia/Shanghai"),
        "utc": pd.to_datetime(["2020-01-01 10:00", None]).tz_localize("UTC"),
    }, geometry=[Point(1, 2), Point(3, 4)])
    with pytest.warns(UserWarning, match="'span' has the dtype timedelta64"):
        pw.write_layer(frame, out / "kinds", columns=None)
    mif, mid = pair_bytes(out / "kinds")
    assert columns_section(mif) == [
        b"i8 Integer", b"u16 Integer", b"nullable Integer", b"f32 Float", b"flag Logical",
        b"cat Char(3)", b"mixed Char(2)", b"day Date", b"text Char(2)", b"zoned Char(29)",
        b"utc Char(20)"]
    assert mid.split(b"\r\n")[:2] == [
        b'1,1,1,0.5,T,"ab","x",20200101,' + '"长"'.encode("gbk") +
        b',"2020-01-01T10:00:00+08:00","2020-01-01T10:00:00Z"',
        b'-2,65535,,1.5,,"abc","12",20210630,"","2020-01-01T10:00:00.500+08:00",""']
    with pytest.raises(TypeError, match="span"):
        pw.write_layer(frame, out / "kinds", columns=["span"])
    with pytest.raises(KeyError, match="absent"):
        pw.write_layer(frame, out / "kinds", columns=["absent"])


def test_multipoints_are_exploded_and_other_geometries_refused(out):
    frame = gpd.GeoDataFrame({"name": ["one", "two", "line", "none", "empty"]}, geometry=[
        Point(1, 1), MultiPoint([(2, 2), (3, 3)]), LineString([(0, 0), (1, 1)]), None,
        Point()], crs="EPSG:4326")
    frame.index = [10, 11, 12, 13, 14]
    with pytest.raises(ValueError, match=r"row 2 \(index 12\) has a LineString"):
        pw.write_layer(frame, out / "mixed")
    assert not any(out.iterdir())
    result = pw.write_layer(frame, out / "mixed", skip_non_points=True, remove_interchange=True)
    assert (result.points, result.skipped) == (3, 3)
    back = gpd.read_file(out / "mixed.tab")
    assert back["name"].tolist() == ["one", "two", "two"]
    assert back.geometry.x.tolist() == [1, 2, 3]
    assert sorted(p.name for p in out.iterdir()) == ["mixed.dat", "mixed.id", "mixed.map",
                                                       "mixed.tab"]
    with pytest.raises(ValueError, match=r"row 0 \(index 'a'\) has no geometry"):
        pw.write_layer(gpd.GeoDataFrame({"v": [1]}, geometry=[None], index=["a"]), out / "x")


@pytest.mark.filterwarnings("ignore:column 'big'")
def test_dry_run_leaves_an_earlier_pair_and_table_alone(out):
    frame = stations()
    pw.write_layer(frame, out / "keep" / "layer", color_column="colour")
    before = {p.name: p.read_bytes() for p in (out / "keep").iterdir()}
    result = pw.write_layer(frame.iloc[:2], out / "keep" / "layer", dry_run=True)
    assert result == (2, 0, ())
    assert {p.name: p.read_bytes() for p in (out / "keep").iterdir()} == before
    result = pw.write_layer(frame, out / "new" / "deeper" / "layer", dry_run=True)
    assert result.points == 4 and not (out / "new").exists()


def test_bad_colours_and_arguments(out):
    frame = stations()
    frame["colour"] = ["#FF0000", "red", None, "#0000FF"]
    with pytest.raises(ValueError, match="row 1: the colour 'red'"):
        pw.write_layer(frame, out / "c", color_column="colour")
    with pytest.raises(ValueError, match="color"):
        pw.write_layer(frame, out / "c", color=0x1000000)
    with pytest.raises(KeyError):
        pw.write_layer(frame, out / "c", color_column="absent")
    with pytest.raises(TypeError):
        pw.write_layer(pd.DataFrame({"a": [1]}), out / "c")
    with pytest.raises(ValueError, match="must name a file"):
        pw.write_layer(frame, out)
    assert not any(out.iterdir())


def test_more_colours_than_a_table_holds_are_refused_or_reduced(out):
    # A table refers to a point's symbol by a one-byte index: 256 colours
    # are too many, refused before anything is written.
    frame = gpd.GeoDataFrame({"colour": np.arange(256)},
                             geometry=[Point(i / 10, 1) for i in range(256)])
    with pytest.raises(ValueError, match="the frame has 256 distinct colours; a table holds at "
                                         r"most 255 \(reduce_colors=True maps them onto 255\)"):
        pw.write_layer(frame, out / "colours", color_column="colour")
    assert list(out.iterdir()) == []
    with pytest.warns(UserWarning, match="256 distinct colours reduced to 255 by median cut; the "
                                         "largest change: #"):
        pw.write_layer(frame, out / "colours", color_column="colour", reduce_colors=True)
    symbols = [line for line in (out / "colours.mif").read_bytes().split(b"\r\n")
               if line.strip().startswith(b"Symbol")]
    colours = [int(line.split(b",")[1]) for line in symbols]
    assert len(set(colours)) == 255
    assert max(abs(c - i) for i, c in enumerate(colours)) <= 1  # blue alone varies


def test_the_library_not_found_is_an_import_error_saying_where(tmp_path):
    import shutil
    import subprocess
    import sys
    package = os.path.dirname(pw.__file__)
    copy = tmp_path / "site" / "pointwright"
    shutil.copytree(package, copy, ignore=shutil.ignore_patterns("*.so", "__pycache__"))
    environment = {k: v for k, v in os.environ.items() if k != "POINTWRIGHT_LIBRARY"}
    run = subprocess.run([sys.executable, "-c", "import pointwright"], cwd=tmp_path,
                         env=dict(environment, PYTHONPATH=str(copy.parent)),
                         capture_output=True, text=True)
    assert run.returncode != 0 and "ImportError" in run.stderr
    assert str(copy / "libpointwright.so") in run.stderr
    assert str(tmp_path / "build" / "linux" / "libpointwright.so") in run.stderr
    run = subprocess.run([sys.executable, "-c", "import pointwright"], cwd=tmp_path,
                         env=dict(environment, PYTHONPATH=str(copy.parent),
                                  POINTWRIGHT_LIBRARY=str(tmp_path / "nowhere.so")),
                         capture_output=True, text=True)
    assert "ImportError" in run.stderr and str(tmp_path / "nowhere.so") in run.stderr
    assert "build" not in run.stderr.split("looked for")[1].split(".so")[0]


def test_coordinates_read_through_geos_are_shapelys(monkeypatch):
    from pointwright import _geometry
    monkeypatch.setattr(_geometry, "CHUNK", 100)  # several collections
    rng = np.random.default_rng(3)
    xy = rng.uniform(-180, 180, (1000, 2))
    geometries = gpd.GeoSeries([Point(x, y) for x, y in xy[:-1]] + [Point(*xy[-1], 7.5)]).values.data
    fast = _geometry.layout(geometries)
    general = _geometry._layout_general(geometries)
    assert fast.rows is None and len(fast.bad) == 0
    assert np.array_equal(fast.xy, general.xy) and np.array_equal(fast.xy, xy)
