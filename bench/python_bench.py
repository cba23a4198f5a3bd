#!/usr/bin/python3
"""The Python module against the C interface and against GeoPandas.

1. write_many: one open_export, write_many from NumPy arrays and a list of
   str (the conversion to the library's matrices, the text's encoding and
   the pointer array are inside the timed span), rollback.
2. C WriteMany: the same data already in the library's layout (an N x 5
   double matrix, an N x 5 char* matrix, 0x00BBGGRR colours), handed to
   ExportToMapInfoOpen, one ExportToMapInfoWriteMany call and
   ExportToMapInfoClose(0, 0) through ctypes: three foreign calls in all,
   so the time is the library's.
3. write_layer(dry_run=True), the pair alone, against
   gdf.to_file(driver="MapInfo File", FORMAT="MIF").
4. write_layer(remove_interchange=True), the committed table, against
   gdf.to_file(driver="MapInfo File") writing a .tab.

After one untimed round, ways 1 and 2 alternate over --rounds rounds (ratios are medians of the
per-round ratios); 3 and 4 run --layer-rounds rounds. The layer: points
over China with six decimals, 4 float columns (integers, short decimals,
ratios, full-precision reals), one char column of ASCII and Chinese names,
200 colours.
"""

import argparse
import ctypes
import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))
import pointwright  # noqa: E402
from pointwright import _library  # noqa: E402
from pointwright._export import host_colors  # noqa: E402


def make_layer(count, seed):
    rng = np.random.default_rng(seed)
    points = np.round(rng.uniform([73, 18], [135, 53], (count, 2)), 6)
    palette = rng.integers(0, 0xFFFFFF, 200)
    colors = palette[rng.integers(0, 200, count)].astype(np.uint32)
    values = [
        rng.integers(-10000, 10000, count).astype(np.float64),
        np.round(rng.uniform(-1000, 1000, count), 2),
        rng.integers(1, 1000, count) / rng.integers(1, 97, count),
        rng.normal(0, 1e6, count),
    ]
    prefixes = np.array(["station", "站点", "well", "观测井", "node"], dtype=object)
    names = (prefixes[rng.integers(0, len(prefixes), count)] + "-" +
             rng.integers(0, 10**6, count).astype(str).astype(object)).tolist()
    return points, colors, values, names


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def columns():
    return [pointwright.Float(f"v{i}") for i in range(4)] + [pointwright.Char("name", 24)]


def python_write_many(target, points, colors, values, names):
    with pointwright.open_export(target, columns()) as export:
        export.write_many(points, colors=colors, values=values + [names])
        export.rollback()


def c_arrays(points, colors, values, names):
    count = len(points)
    numbers = np.zeros((count, 5), dtype=np.float64)
    for i, column in enumerate(values):
        numbers[:, i] = column
    encoded = [name.encode("gbk") for name in names]
    keep = (ctypes.c_char_p * count)(*encoded)
    texts = np.zeros((count, 5), dtype=np.uintp)
    texts[:, 4] = np.frombuffer(keep, dtype=np.uintp)
    host = host_colors(colors).astype(np.uint32)
    return np.ascontiguousarray(points), host, numbers, texts, (keep, encoded)


def c_write_many(target, arrays):
    points, host, numbers, texts, _ = arrays
    library = _library.library
    table = (_library.TColumn * 5)(*[_library.TColumn(f"v{i}".encode(), 4, 0) for i in range(4)],
                                   _library.TColumn(b"name", 0, 24))
    handle = ctypes.c_void_p()
    written = ctypes.c_int32()
    _library.check(library.ExportToMapInfoOpen(os.fsencode(target), table, 5,
                                               ctypes.byref(handle)))
    code = library.ExportToMapInfoWriteMany(handle, len(points), points.ctypes.data,
                                            host.ctypes.data, numbers.ctypes.data,
                                            texts.ctypes.data, ctypes.byref(written))
    _library.check(library.ExportToMapInfoClose(handle, 0, 0))
    _library.check(code)


def remove(stem, extensions=(".mif", ".mid", ".tab", ".dat", ".map", ".id")):
    for extension in extensions:
        try:
            os.remove(stem + extension)
        except FileNotFoundError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--layer-rounds", type=int, default=1)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    parser.add_argument("--skip-geopandas", action="store_true",
                        help="ways 1 and 2 only")
    options = parser.parse_args()

    points, colors, values, names = make_layer(options.points, options.seed)
    folder = tempfile.mkdtemp(prefix="pointwright-python-bench-", dir=options.dir)
    try:
        run(options, points, colors, values, names, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run(options, points, colors, values, names, folder):
    stem = os.path.join(folder, "layer")
    n = options.points
    print(f"{n} points, 4 float columns and 1 char column, 200 colours, in {folder}")
    print(f"library {pointwright.library_path}")

    arrays = c_arrays(points, colors, values, names)
    # One untimed round first: the first call imports pandas and warms the
    # page cache of the folder.
    python_write_many(stem, points, colors, values, names)
    c_write_many(stem, arrays)
    python_times, c_times, ratios = [], [], []
    for round_ in range(options.rounds):
        ways = [("python", lambda: python_write_many(stem, points, colors, values, names)),
                ("c", lambda: c_write_many(stem, arrays))]
        if round_ % 2:
            ways.reverse()
        measured = {name: timed(way) for name, way in ways}
        python_times.append(measured["python"])
        c_times.append(measured["c"])
        ratios.append(measured["python"] / measured["c"])

    def line(label, seconds):
        print(f"  {label:<52} {n / seconds:>10.0f} points/s {seconds / n * 1e9:>9.1f} ns/point")

    print(f"write_many against the C WriteMany (median of {options.rounds} rounds):")
    line("1 write_many (NumPy arrays and a list of str)", statistics.median(python_times))
    line("2 C ExportToMapInfoWriteMany (one ctypes call)", statistics.median(c_times))
    print(f"  write_many / C: {statistics.median(ratios):.2f}x the time (goal: at most 1.5x; "
          f"rounds from {min(ratios):.2f}x to {max(ratios):.2f}x)")
    if options.skip_geopandas:
        return

    import geopandas as gpd
    import pandas as pd
    frame = gpd.GeoDataFrame(pd.DataFrame({f"v{i}": v for i, v in enumerate(values)} |
                                          {"name": names}),
                             geometry=gpd.points_from_xy(points[:, 0], points[:, 1]),
                             crs="EPSG:4326")
    rows = []
    for _ in range(options.layer_rounds):
        ours = timed(lambda: pointwright.write_layer(frame, stem, dry_run=True))
        theirs = timed(lambda: frame.to_file(stem + ".mif", driver="MapInfo File", FORMAT="MIF"))
        remove(stem)
        ours_table = timed(lambda: pointwright.write_layer(frame, stem, remove_interchange=True))
        remove(stem)
        theirs_table = timed(lambda: frame.to_file(stem + ".tab", driver="MapInfo File"))
        remove(stem)
        rows.append((ours, theirs, ours_table, theirs_table))
    ours, theirs, ours_table, theirs_table = (statistics.median(c) for c in zip(*rows))
    print(f"write_layer against GeoPandas {gpd.__version__} (median of {options.layer_rounds}):")
    line("3 write_layer, the pair (dry_run=True)", ours)
    line("  gdf.to_file(driver='MapInfo File', FORMAT='MIF')", theirs)
    print(f"  write_layer is {theirs / ours:.1f}x as fast (goal: at least 20x)")
    line("4 write_layer, the table (remove_interchange=True)", ours_table)
    line("  gdf.to_file(driver='MapInfo File'), a .tab", theirs_table)
    print(f"  write_layer is {theirs_table / ours_table:.1f}x as fast (goal: at least 5x)")


if __name__ == "__main__":
    main()
