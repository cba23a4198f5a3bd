#!/usr/bin/python3
"""The command-line host against ogr2ogr, each making a MapInfo table from
one GeoPackage of points, or against another build of itself.

1. pointwright export in.gpkg out/pw: the committed export, pair and table
   (the default run), in the layer's own system.
2. ogr2ogr -f "MapInfo File" out/gdal.tab in.gpkg: GDAL's driver writing a
   table straight from the layer; with --baseline PROGRAM, that other build
   of pointwright exporting the same layer the same way instead.

Both are run as programs, their whole wall time measured (start, reading the
layer, writing, exit). Each round runs both, in alternating order; the
ratio is the median of the per-round ratios. The layer: --points points
(default 1,000,000) in --srs (default EPSG:32650, UTM zone 50N; EPSG:4326 for
longitude/latitude over the same area) with a text field of ASCII and Chinese
names, two real fields and an integer field, made once from a CSV and kept
in --dir (a tmpfs by default): a GeoPackage made with ogr2ogr, or with
--format csv the CSV itself (x, y, then the fields, every number of at most
15 significant digits, so that the host types each column as a number), which
the host types by its content.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np


def make_layer(path, count, srs, seed, csv_only=False):
    rng = np.random.default_rng(seed)
    lon = rng.uniform(114, 120, count)
    lat = rng.uniform(20, 50, count)
    if srs.upper() == "EPSG:4326":
        x, y = np.round(lon, 6), np.round(lat, 6)
    else:
        from osgeo import osr
        source, target = osr.SpatialReference(), osr.SpatialReference()
        source.ImportFromEPSG(4326)
        target.SetFromUserInput(srs)
        for s in (source, target):
            s.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        transform = osr.CoordinateTransformation(source, target)
        xy = np.array(transform.TransformPoints(np.c_[lon, lat]))[:, :2]
        x, y = np.round(xy[:, 0], 2), np.round(xy[:, 1], 2)
    prefixes = np.array(["station", "站点", "well", "观测井", "node"], dtype=object)
    names = prefixes[rng.integers(0, len(prefixes), count)] + "-" + \
        rng.integers(0, 10**6, count).astype(str).astype(object)
    depth = np.round(rng.uniform(0, 3000, count), 2)
    grade = rng.integers(1, 10, count)
    value = rng.normal(0, 1e6, count)
    if csv_only:
        # repr's 17 digits would keep the column as text.
        value = np.round(value, 3)
    csv = path.with_suffix(".csv")
    with open(csv, "w", encoding="utf-8") as out:
        out.write("x,y,name,depth,grade,value\n")
        for row in zip(x.tolist(), y.tolist(), names.tolist(), depth.tolist(), grade.tolist(),
                       value.tolist()):
            out.write("%r,%r,%s,%r,%d,%r\n" % row)
    if csv_only:
        return
    subprocess.run(["ogr2ogr", "-f", "GPKG", str(path), str(csv), "-nln", "points",
                    "-a_srs", srs, "-oo", "X_POSSIBLE_NAMES=x", "-oo", "Y_POSSIBLE_NAMES=y",
                    "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES",
                    "-oo", "AUTODETECT_SIZE_LIMIT=0"], check=True)
    csv.unlink()


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--srs", default="EPSG:32650")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=16)
    parser.add_argument("--dir", default="/dev/shm/pointwright-cli-bench")
    parser.add_argument("--program", default=str(Path(__file__).resolve().parent.parent /
                                                 "build" / "linux" / "pointwright"))
    parser.add_argument("--args", default="", help="more arguments for pointwright export")
    parser.add_argument("--format", choices=["gpkg", "csv"], default="gpkg")
    parser.add_argument("--baseline", help="another pointwright program, timed in place of "
                                           "ogr2ogr")
    arguments = parser.parse_args()

    folder = Path(arguments.dir)
    folder.mkdir(parents=True, exist_ok=True)
    layer = folder / (f"points-{arguments.points}-{arguments.srs.replace(':', '')}."
                      + arguments.format)
    if not layer.exists():
        make_layer(layer, arguments.points, arguments.srs, arguments.seed,
                   arguments.format == "csv")
    # A CSV declares no system: --srs names it.
    srs = ["--srs", arguments.srs] if arguments.format == "csv" else []
    out = folder / "out"

    def export(program, name):
        return timed([program, "export", str(layer), str(out / name), *srs,
                      *arguments.args.split()])

    def pointwright():
        return export(arguments.program, "pw")

    def gdal():
        return timed(["ogr2ogr", "-f", "MapInfo File", str(out / "gdal.tab"), str(layer)])

    if arguments.baseline:
        ways = {"pointwright export": pointwright,
                "baseline pointwright export": lambda: export(arguments.baseline, "base")}
    else:
        ways = {"pointwright export": pointwright, 'ogr2ogr -f "MapInfo File" .tab': gdal}
    times = {name: [] for name in ways}
    for round_ in range(arguments.rounds):
        order = list(ways) if round_ % 2 == 0 else list(reversed(ways))
        for name in order:
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir()
            times[name].append(ways[name]())
    shutil.rmtree(out, ignore_errors=True)

    print(f"{arguments.points} points in {arguments.srs}, {arguments.rounds} rounds, "
          f"in {folder}")
    for name, values in times.items():
        print(f"  {name:34s} {statistics.median(values):8.2f} s  (rounds: "
              + ", ".join(f"{v:.2f}" for v in values) + ")")
    ratios = [g / p for p, g in zip(*times.values())]
    if arguments.baseline:
        ratios = [p / b for p, b in zip(*times.values())]
        print(f"  pointwright / baseline, time: {statistics.median(ratios):.3f}  (rounds: "
              + ", ".join(f"{r:.3f}" for r in ratios) + ")")
    else:
        print(f"  ogr2ogr / pointwright, time: {statistics.median(ratios):.1f}x  (rounds: "
              + ", ".join(f"{r:.1f}x" for r in ratios) + ")")


if __name__ == "__main__":
    sys.exit(main())
