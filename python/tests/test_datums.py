"""Frames on datums GDAL's clause has as WGS 84 (MapInfo datum 104): write_layer
declares MapInfo's datum for them, or a custom one with the frame's ellipsoid
and shifts, as the command-line host does."""

import logging
import math
import struct
import subprocess

import numpy as np
import pytest
from osgeo import osr

import pointwright as pw
from test_options import caught_messages, clause, epsg, frame_in, read_back

# EPSG code, points, the .map header's datum (0x16A), ellipsoid (0x16E) and
# values (0x1C0 dx, dy, dz; 0x1D8 rx, ry, rz, scale, prime meridian), the
# start of the one message, and the metres within which PROJ's
# transformation to WGS 84 of the frame and of the header's datum place the
# points (MapInfo's reading), and within which GDAL 3.6 places them, table
# and pair, where it reads the datum as MapInfo does (None where it reads it
# otherwise, more than 5 m from there).
SYSTEMS = [
    (31467, [(3456933, 5497868), (3500423.5, 5671670.5), (3541795.5, 5758850)],
     (1000, 10, (582, 105, 414, -1.04, -0.35, 3.08, 8.3, 0)),
     "warning: 'Deutsches Hauptdreiecksnetz' of DHDN / 3-degree Gauss-Kruger zone 3 "
     "(EPSG:31467) is declared as MapInfo datum 1000 (DHDN_Potsdam_Rauenberg), not as WGS 84",
     (1.5, None, None)),
    (31287, [(285552, 366277), (401307, 423398), (515348.5, 453661.5)],
     (9999, 10, (577.326, 90.129, 463.919, -5.137, -1.474, -5.297, 2.4232, 0)),
     "warning: 'Militar-Geographische Institut' of MGI / Austria Lambert (EPSG:31287) is "
     "declared as a custom datum (9999, 10, 577.326, 90.129, 463.919, -5.137, -1.474, -5.297, "
     "2.4232, 0) on Bessel 1841",
     (0.01, None, 0.01)),
    (28992, [(87072.5, 405585), (142892, 470784), (197542.5, 503776.5)],
     (109, 10, (593, 26, 478, 0, 0, 0, 0, 0)),
     "warning: 'Amersfoort' of Amersfoort / RD New (EPSG:28992) is declared as MapInfo datum "
     "109 (Netherlands_Bessel)",
     (1.5, None, None)),
    (22992, [(572724, 315699.5), (677352.5, 577944.5), (779285.5, 710069)],
     (76, 22, (-130, 110, -13, 0, 0, 0, 0, 0)),
     "warning: 'Egypt 1907' of Egypt 1907 / Red Belt (EPSG:22992) is declared as MapInfo datum "
     "76 (Egypt_1907)",
     (4, 0.01, 0.01)),
    (24378, [(3294810, 680383.5), (3499106, 860277), (3704024.5, 961333)],
     (999, 39, (295, 736, 257, 0, 0, 0, 0, 0)),
     "note: 'Kalianpur 1975' of Kalianpur 1975 / India zone I (EPSG:24378) is declared as a "
     "custom datum (999, 39, 295, 736, 257) on Everest (Brunei and East Malaysia)",
     (0.2, 0.2, 0.2)),
    # PROJ has several transformations for it and no single TOWGS84: the
    # three shifts that fit its transformation over the area.
    (2039, [(163982, 501123.5), (193346, 585940.5), (222257, 628375.5)],
     (999, 0, (-55.436, 41.795, 35.334, 0, 0, 0, 0, 0)),
     "note: 'Israel 1993' of Israel 1993 / Israeli TM Grid (EPSG:2039) is declared as a custom "
     "datum (999, 0, -55.436, 41.795, 35.334) on GRS 80 with the shifts that fit",
     (1.5, 1.5, 1.5)),
    # Hayford, of International 1924's axes: GDAL 3.6 reads a table's 9999 on
    # International 1924 (4) as Luxembourg 1930.
    (2326, [(816491.5, 814032.5), (831955, 823987), (847401.5, 828973.5)],
     (9999, 5, (-162.619, -276.959, -161.764, -0.067753, 2.243648, 1.158828, -1.094246, 0)),
     "note: 'Hong Kong 1980' of Hong Kong 1980 Grid System (EPSG:2326) is declared as a "
     "custom datum (9999, 5, -162.619, -276.959, -161.764, -0.067753, 2.243648, 1.158828, "
     "-1.094246, 0) on Hayford",
     (0.01, 0.01, 0.01)),
]

ELLIPSOID_AXES = {0: (6378137, 298.257222101), 10: (6377397.155, 299.1528128), 22: (6378200, 298.3),
                  39: (6377298.556, 300.8017), 5: (6378388, 297)}


def header_datum(map_path):
    data = map_path.read_bytes()
    datum, = struct.unpack_from("<h", data, 0x16A)
    return datum, data[0x16E], struct.unpack_from("<8d", data, 0x1C0)


def on_wgs84(srs, points):
    wgs84 = epsg(4326)
    transform = osr.CoordinateTransformation(srs, wgs84)
    return [transform.TransformPoint(float(x), float(y))[:2] for x, y in points]


def furthest(a, b):
    return max(math.hypot((p[0] - q[0]) * math.cos(math.radians(p[1])) * 111320,
                          (p[1] - q[1]) * 110574) for p, q in zip(a, b))


@pytest.mark.parametrize("code, points, header, message, reach", SYSTEMS,
                         ids=[str(s[0]) for s in SYSTEMS])
def test_a_frames_datum_is_declared_by_its_identity(out, caplog, code, points, header, message,
                                                    reach):
    with caplog.at_level(logging.INFO, logger="pointwright"):
        _, warnings = caught_messages(pw.write_layer, frame_in(code, points), out / "p")
    said = [f"warning: {w}" for w in warnings] + [f"note: {r.message}" for r in caplog.records]
    assert len(said) == 1 and said[0].startswith(message), said

    datum, ellipsoid, values = header_datum(out / "p.map")
    assert (datum, ellipsoid) == header[:2]
    assert values == pytest.approx(header[2], abs=1e-9)

    # MapInfo's reading: the header's shifts on its ellipsoid, the rotations
    # in TOWGS84's signs, the opposite of MapInfo's.
    source = epsg(code)
    expected = on_wgs84(source, points)
    read = source.Clone()
    read.SetGeogCS("MapInfo", "MapInfo", "MapInfo", *ELLIPSOID_AXES[ellipsoid])
    read.SetTOWGS84(values[0], values[1], values[2], -values[3], -values[4], -values[5],
                    values[6])
    assert furthest(on_wgs84(read, points), expected) <= reach[0]

    for file, within in (("p.tab", reach[1]), ("p.mif", reach[2])):
        srs, back = read_back(out / file)
        # In the same datum, every point is where it was.
        assert np.allclose(back, points, atol=0.01), file
        off = furthest(on_wgs84(srs, back), expected)
        assert off > 5 if within is None else off <= within, (file, off)


@pytest.mark.parametrize("code, points", [(s[0], s[1]) for s in SYSTEMS],
                         ids=[str(s[0]) for s in SYSTEMS])
def test_write_layer_declares_the_datum_the_host_does(out, cli, code, points):
    frame = frame_in(code, points)
    caught_messages(pw.write_layer, frame, out / "p")
    frame.to_file(out / "in.gpkg", driver="GPKG")
    subprocess.run([cli, "export", str(out / "in.gpkg"), str(out / "host")], check=True,
                   capture_output=True)
    assert clause(out / "p") == clause(out / "host")


def test_a_towgs84_is_declared_with_its_own_scale(out):
    """GDAL 3.6's clause for a CRS bound to WGS 84 by a TOWGS84 has its scale
    with the sign turned; the table keeps the frame's system with the scale
    as it is."""
    import pyproj
    crs = pyproj.CRS.from_proj4(
        "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel "
        "+towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7 +units=m +no_defs")
    frame = frame_in(31467, [(3500423.5, 5671670.5), (3456933, 5497868)]).set_crs(
        crs, allow_override=True)
    _, warnings = caught_messages(pw.write_layer, frame, out / "p")
    assert len(warnings) == 1 and "not -6.7" in warnings[0], warnings
    words = clause(out / "p").replace(",", " ").split()
    assert words[3:5] == ["9999", "10"] and float(words[11]) == pytest.approx(6.7)
    assert header_datum(out / "p.map")[2][6] == pytest.approx(6.7)
    _, back = read_back(out / "p.tab")
    assert np.allclose(back, [(3500423.5, 5671670.5), (3456933, 5497868)], atol=0.01)
