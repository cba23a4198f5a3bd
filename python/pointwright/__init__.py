"""Pointwright for Python: map points from NumPy arrays or a GeoDataFrame to
a MapInfo Interchange pair (.mif/.mid) and a native MapInfo table (.tab),
through libpointwright.so's handle interface (ctypes, no compiler needed).

    cols = [pointwright.Char("name", 20), pointwright.Float("depth")]
    with pointwright.open_export("out/wells", cols) as ex:
        ex.write((116.5, 39.9), color=0xFF0000, values=["W-1", 12.5])
        ex.commit()

    pointwright.write_layer(gdf, "out/stations", color_column="colour")
"""

from ._library import ExportError
from ._library import path as library_path
from ._export import Char, Column, Date, Export, Float, Integer, Logical, open_export
from ._layer import WriteResult, write_layer

__all__ = ["Char", "Column", "Date", "Export", "ExportError", "Float", "Integer", "Logical",
           "WriteResult", "library_path", "open_export", "write_layer"]
__version__ = "0.1.0"
