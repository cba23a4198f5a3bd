"""Typed columns and one open export over the handle interface."""

import ctypes
import datetime as _datetime
import numbers
import os
import warnings

import numpy as np

from . import _library
from ._library import ExportError, TColumn, TExportOptions, TMapPoint, check
from ._text import Encoding, caller_level, encode_column, encode_name, encode_value

CHAR, INTEGER, FLOAT, DATE, LOGICAL = 0, 1, 4, 5, 6
KIND_NAMES = {CHAR: "char", INTEGER: "integer", FLOAT: "float", DATE: "date", LOGICAL: "logical"}
MAX_WIDTH = 254

# Rows handed to the library per WriteMany call, so that the matrices of a
# large batch stay small.
CHUNK = 1 << 18


class Column:
    """One column: a name (str, or bytes already in the export's charset), a
    kind and, for char, a width in bytes from 1 to 254."""

    __slots__ = ("name", "kind", "width")

    def __init__(self, name, kind, width=0):
        if kind not in KIND_NAMES:
            raise ValueError(f"unknown column kind {kind!r}")
        if not isinstance(name, (str, bytes)):
            raise TypeError(f"a column name must be str, not {type(name).__name__}")
        if kind == CHAR:
            if isinstance(width, bool) or not isinstance(width, numbers.Integral):
                raise TypeError(f"the width of char column {name!r} must be an int")
            if not 1 <= width <= MAX_WIDTH:
                raise ValueError(f"the width of char column {name!r} must be from 1 to "
                                 f"{MAX_WIDTH} bytes, not {width}")
            width = int(width)
        else:
            width = 0
        self.name, self.kind, self.width = name, kind, width

    def __repr__(self):
        helper = KIND_NAMES[self.kind].capitalize()
        return f"{helper}({self.name!r}, {self.width})" if self.kind == CHAR else \
            f"{helper}({self.name!r})"

    def __eq__(self, other):
        return isinstance(other, Column) and \
            (self.name, self.kind, self.width) == (other.name, other.kind, other.width)


def Char(name, width):
    """A text column of ``width`` bytes of the export's charset (1 to
    254)."""
    return Column(name, CHAR, width)


def Integer(name):
    """A 32-bit integer column."""
    return Column(name, INTEGER)


def Float(name):
    """A floating-point column."""
    return Column(name, FLOAT)


def Date(name):
    """A date column: datetime.date, numpy.datetime64, pandas.Timestamp, or
    an int YYYYMMDD."""
    return Column(name, DATE)


def Logical(name):
    """A true/false column."""
    return Column(name, LOGICAL)


def host_colors(rgb):
    """0xRRGGBB (int or array) as the library's 0x00BBGGRR."""
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)


def _color(color):
    if isinstance(color, bool) or not isinstance(color, numbers.Integral):
        raise TypeError(f"a colour must be an int 0xRRGGBB, not {type(color).__name__}")
    if not 0 <= color <= 0xFFFFFF:
        raise ValueError(f"a colour must be from 0x000000 to 0xFFFFFF, not {color:#x}")
    return host_colors(int(color))


def _date_number(value, column):
    """One date value as the number YYYYMMDD (NaN for no value)."""
    if value is None:
        return float("nan")
    if isinstance(value, _datetime.datetime):
        value = value.date()
    if isinstance(value, _datetime.date):
        return float(value.year * 10000 + value.month * 100 + value.day)
    if isinstance(value, np.datetime64):
        return float(_date_numbers(np.array([value]), column)[0])
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        return float(value)
    try:
        import pandas as pd
        if value is pd.NaT:
            return float("nan")
    except ImportError:  # pragma: no cover
        pass
    raise TypeError(f"column {column!r} is date: expected a date or an int YYYYMMDD, "
                    f"not {type(value).__name__}")


def _number(value, column):
    if value is None:
        return float("nan")
    if isinstance(value, (numbers.Real, np.bool_)):
        return float(value)
    raise TypeError(f"column {column.name!r} is {KIND_NAMES[column.kind]}: expected a "
                    f"number, not {type(value).__name__}")


def _date_numbers(values, column):
    """An array of dates as float64 YYYYMMDD, NaT as NaN."""
    array = values
    if array.dtype.kind == "M":
        days = array.astype("datetime64[D]")
        missing = np.isnat(days)
        years = days.astype("datetime64[Y]").astype(np.int64) + 1970
        months = days.astype("datetime64[M]").astype(np.int64) % 12 + 1
        day = (days - days.astype("datetime64[M]")).astype(np.int64) + 1
        result = (years * 10000 + months * 100 + day).astype(np.float64)
        result[missing] = np.nan
        return result
    if array.dtype.kind in "iuf":
        return array.astype(np.float64)
    if array.dtype.kind == "O":
        return np.array([_date_number(v, column) for v in array.tolist()], dtype=np.float64)
    raise TypeError(f"column {column!r} is date: cannot take an array of {array.dtype}")


def _numeric_array(values, column, count):
    """A column's values as float64 (NaN for no value), one per point."""
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover
        pd = None
    if pd is not None and isinstance(values, (pd.Series, pd.Index)):
        dtype = values.dtype
        if isinstance(dtype, pd.DatetimeTZDtype):
            values = values.dt.tz_localize(None)  # the date where the value is
        elif pd.api.types.is_numeric_dtype(dtype) or pd.api.types.is_bool_dtype(dtype):
            # Numbers, nullable ones too (Int64, boolean): NA becomes NaN.
            values = values.to_numpy(dtype=np.float64, na_value=np.nan)
        values = np.asarray(values.to_numpy() if hasattr(values, "to_numpy") else values)
    array = np.asarray(values)
    if array.ndim != 1 or len(array) != count:
        raise ValueError(f"column {column.name!r}: expected {count} values, got shape "
                         f"{array.shape}")
    if column.kind == DATE:
        return _date_numbers(array, column.name)
    if array.dtype.kind in "iufb":
        return array.astype(np.float64, copy=False)
    if array.dtype.kind == "O":
        return np.array([_number(v, column) for v in array.tolist()], dtype=np.float64)
    raise TypeError(f"column {column.name!r} is {KIND_NAMES[column.kind]}: cannot take an "
                    f"array of {array.dtype}")


def _columns(columns):
    columns = list(columns)
    for column in columns:
        if not isinstance(column, Column):
            raise TypeError("columns must be made with pointwright.Char, Integer, Float, "
                            f"Date or Logical, not {type(column).__name__}")
    return columns


def _points(points):
    array = np.asarray(points)
    if array.dtype.kind not in "iuf":
        raise TypeError(f"points must be numbers, not an array of {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(f"points must have the shape (N, 2), not {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def _colors(colors, count):
    if colors is None:
        return None
    array = np.asarray(colors)
    if array.dtype.kind not in "iu":
        raise TypeError(f"colors must be integers 0xRRGGBB, not an array of {array.dtype}")
    if array.shape != (count,):
        raise ValueError(f"colors must have the shape ({count},), not {array.shape}")
    if count and (array.min() < 0 or array.max() > 0xFFFFFF):
        raise ValueError("colors must be from 0x000000 to 0xFFFFFF")
    return np.ascontiguousarray(host_colors(array.astype(np.uint32)), dtype=np.uint32)


def bounds_clause(bounds):
    """(xmin, ymin, xmax, ymax) as the clause's " Bounds (...) (...)"."""
    try:
        xmin, ymin, xmax, ymax = (float(v) for v in bounds)
    except (TypeError, ValueError):
        raise TypeError(f"bounds must be four numbers (xmin, ymin, xmax, ymax), not "
                        f"{bounds!r}") from None
    if not all(np.isfinite([xmin, ymin, xmax, ymax])) or not (xmin < xmax and ymin < ymax):
        raise ValueError(f"bounds {bounds!r}: each minimum must be below its maximum")
    # Exact, so that a point on the edge of an extent stays inside it: the
    # shortest text that reads back as the value.
    x0, y0, x1, y1 = (_exact(v) for v in (xmin, ymin, xmax, ymax))
    return f" Bounds ({x0}, {y0}) ({x1}, {y1})"


def _exact(value):
    for digits in (15, 16, 17):
        text = format(value, f".{digits}g")
        if float(text) == value:
            return text
    return text


def _options(charset, coordsys, bounds, symbol):
    """The library's TExportOptions, or None when every option is the
    default (the export is then ExportToMapInfoOpen's, byte for byte)."""
    if charset is None and coordsys is None and bounds is None and symbol is None:
        return None, ()
    clause = coordsys
    if clause is not None and not isinstance(clause, str):
        raise TypeError(f"coordsys must be a str, the clause after CoordSys, not "
                        f"{type(clause).__name__}")
    if bounds is not None:
        if clause is not None and "bounds" in clause.lower():
            raise ValueError("coordsys already declares Bounds; give them there or with "
                             "bounds=, not both")
        clause = (clause if clause is not None else "Earth Projection 1, 0") + \
            bounds_clause(bounds)
    shape = size = 0
    if symbol is not None:
        try:
            shape, size = symbol
        except (TypeError, ValueError):
            raise TypeError(f"symbol must be (shape, size), not {symbol!r}") from None
        for what, value, low, high in (("shape", shape, 31, 67), ("size", size, 1, 48)):
            if isinstance(value, bool) or not isinstance(value, numbers.Integral) or \
                    not low <= value <= high:
                raise ValueError(f"symbol {what} must be an int from {low} to {high}, not "
                                 f"{value!r}")
    keep = []
    options = TExportOptions(ctypes.sizeof(TExportOptions))
    if charset is not None:
        keep.append(Encoding(charset).charset.name.encode("ascii"))
        options.Charset = keep[-1]
    if clause is not None:
        keep.append(clause.encode("ascii", errors="strict"))
        options.CoordSys = keep[-1]
    options.SymbolShape, options.SymbolSize = int(shape), int(size)
    return options, keep


class Export:
    """An open export; made by open_export. ``column_names``: each column's
    name as the pair and the table declare it (None from a library that
    cannot tell)."""

    def __init__(self, path, columns, charset=None, coordsys=None, bounds=None, symbol=None):
        self.columns = _columns(columns)
        self.path = os.fspath(path)
        self.encoding = Encoding() if charset is None else Encoding(charset)
        options, self._option_bytes = _options(charset, coordsys, bounds, symbol)
        names = [encode_name(column.name, self.encoding) for column in self.columns]
        table = (TColumn * max(len(self.columns), 1))()
        for i, (column, name) in enumerate(zip(self.columns, names)):
            table[i] = TColumn(name, column.kind, column.width)
        self._names = names  # the bytes live as long as the call needs them
        self._char = [i for i, c in enumerate(self.columns) if c.kind == CHAR]
        self._numeric = [i for i, c in enumerate(self.columns) if c.kind != CHAR]
        self.written = 0
        handle = ctypes.c_void_p()
        self._handle = None
        if options is None:
            check(_library.library.ExportToMapInfoOpen(
                os.fsencode(self.path), table, len(self.columns), ctypes.byref(handle)))
        else:
            if not hasattr(_library.library, "ExportToMapInfoOpenEx"):
                raise ExportError(120, f"the library {_library.path} has no "
                                       "ExportToMapInfoOpenEx: charset, coordsys, bounds and "
                                       "symbol need a newer one")
            check(_library.library.ExportToMapInfoOpenEx(
                os.fsencode(self.path), table, len(self.columns), ctypes.byref(options),
                ctypes.byref(handle)))
        self._handle = handle
        try:
            self.column_names = self._declared_names(names)
        except BaseException:
            self.rollback()
            raise

    def _declared_names(self, given):
        """Each column's name as the pair and the table declare it (the
        library cleans them, cuts them to 31 bytes and numbers those equal
        without regard to case), with a warning for each that is not the
        name given; None from a library that cannot tell."""
        name_of = getattr(_library.library, "ExportToMapInfoColumnName", None)
        if name_of is None:
            return None
        buffer = ctypes.create_string_buffer(32)
        declared = []
        for i, (column, name) in enumerate(zip(self.columns, given)):
            check(name_of(self._handle, i, buffer, len(buffer)))
            text = buffer.value.decode(self.encoding.codec, errors="replace")
            if buffer.value != name:
                warnings.warn(f"column {column.name!r} is named {text!r} in the pair and the "
                              "table (column names are cleaned, cut to 31 bytes and unique "
                              "without regard to case)", UserWarning, stacklevel=caller_level())
            declared.append(text)
        return tuple(declared)

    # The context manager: an export not ended in the block is rolled back.
    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        if self._handle is not None:
            self.rollback()
        return False

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            try:
                self.rollback()
            except Exception:
                pass

    @property
    def closed(self):
        return self._handle is None

    def _open_handle(self):
        if self._handle is None:
            raise ValueError("the export is closed (committed or rolled back)")
        return self._handle

    def write(self, point, color=0, values=()):
        """Writes one point (x, y) with its colour 0xRRGGBB and one value per
        column; a value the column refuses raises ExportError 87 and writes
        nothing of the record."""
        handle = self._open_handle()
        try:
            x, y = point
            xy = TMapPoint(float(x), float(y))
        except (TypeError, ValueError):
            raise TypeError(f"a point is a pair of numbers (x, y), not {point!r}") from None
        host = _color(color)
        values = list(values)
        if len(values) != len(self.columns):
            raise ValueError(f"expected {len(self.columns)} values, one per column, got "
                             f"{len(values)}")
        numbers_ = (ctypes.c_double * max(len(values), 1))()
        texts = (ctypes.c_char_p * max(len(values), 1))()
        for i, (column, value) in enumerate(zip(self.columns, values)):
            if column.kind == CHAR:
                texts[i] = encode_value(value, column.name, self.encoding).replace(b"\0", b" ")
            elif column.kind == DATE:
                numbers_[i] = _date_number(value, column.name)
            else:
                numbers_[i] = _number(value, column)
        check(_library.library.ExportToMapInfoWrite(
            handle, ctypes.byref(xy), host, numbers_, texts))
        self.written += 1

    def write_many(self, points, colors=None, values=None):
        """Writes N points at once: ``points`` an (N, 2) array, ``colors`` N
        ints 0xRRGGBB or None (black), ``values`` a list of per-column arrays
        in column order or a DataFrame with the columns by name. Every value
        is converted and checked before the library is called. Raises
        ExportError at the first record the library refuses; the records
        before it are written (see ``written``)."""
        handle = self._open_handle()
        xy = _points(points)
        count = len(xy)
        host = _colors(colors, count)
        arrays = self._value_arrays(values, count)
        numeric = {i: _numeric_array(arrays[i], self.columns[i], count) for i in self._numeric}
        texts, keep = {}, []
        for i in self._char:
            encoded = arrays[i]
            if not hasattr(encoded, "pointers"):  # an EncodedColumn
                encoded = encode_column(encoded, self.columns[i].name, self.encoding)
            if len(encoded) != count:
                raise ValueError(f"column {self.columns[i].name!r}: expected {count} "
                                 f"values, got {len(encoded)}")
            keep.append(encoded)
            texts[i] = encoded.pointers()
        self._write_chunks(handle, xy, host, numeric, texts)

    def _chunk(self, xy, host, numeric, texts, start, stop):
        """The library's arrays for rows start to stop: C-order matrices of
        one double and one char* per column."""
        width = len(self.columns)
        numbers_ = texts_ = None
        if numeric:
            numbers_ = np.zeros((stop - start, width), dtype=np.float64)
            for i, column in numeric.items():
                numbers_[:, i] = column[start:stop]
        if texts:
            texts_ = np.zeros((stop - start, width), dtype=np.uintp)
            for i, column in texts.items():
                texts_[:, i] = column[start:stop]
        return (xy[start:stop], None if host is None else host[start:stop], numbers_, texts_)

    def _write_chunks(self, handle, xy, host, numeric, texts):
        """WriteMany chunk after chunk; while the library writes one chunk
        (the call releases the interpreter), the next is assembled."""
        count = len(xy)
        starts = list(range(0, count, CHUNK))
        if len(starts) <= 1:
            self._write_one(handle, 0, self._chunk(xy, host, numeric, texts, 0, count))
            return
        from concurrent.futures import ThreadPoolExecutor
        with ThreadPoolExecutor(max_workers=1, thread_name_prefix="pointwright") as worker:
            pending = None
            for start in starts:
                chunk = self._chunk(xy, host, numeric, texts, start, min(start + CHUNK, count))
                if pending is not None:
                    pending.result()  # raises the previous chunk's error
                pending = worker.submit(self._write_one, handle, start, chunk)
            pending.result()

    def _write_one(self, handle, start, chunk):
        points_, host, numbers_, texts_ = chunk
        written = ctypes.c_int32()
        code = _library.library.ExportToMapInfoWriteMany(
            handle, len(points_), points_.ctypes.data,
            None if host is None else host.ctypes.data,
            None if numbers_ is None else numbers_.ctypes.data,
            None if texts_ is None else texts_.ctypes.data, ctypes.byref(written))
        self.written += written.value
        if code != 0:
            error = _library.thread_error()  # this thread's, right after the call
            raise ExportError(code, f"{error.message} (point {start + written.value} of the "
                                    "batch)")

    def _value_arrays(self, values, count):
        if not self.columns:
            if values not in (None, ()) and len(values) != 0:
                raise ValueError("the export has no columns, but values were given")
            return []
        if values is None:
            raise ValueError(f"values are needed: the export has {len(self.columns)} columns")
        try:
            import pandas as pd
        except ImportError:  # pragma: no cover
            pd = None
        if pd is not None and isinstance(values, pd.DataFrame):
            result = []
            for column in self.columns:
                name = column.name
                if name not in values.columns:
                    raise ValueError(f"the frame has no column {name!r} (it has "
                                     f"{list(values.columns)})")
                result.append(values[name])
            return result
        if isinstance(values, dict):
            raise TypeError("values must be a list of arrays in column order or a DataFrame")
        values = list(values)
        if len(values) != len(self.columns):
            raise ValueError(f"expected {len(self.columns)} value arrays, one per column, got "
                             f"{len(values)}")
        return values

    def commit(self, remove_interchange=False):
        """Ends the export and converts the pair to a table (.tab); with
        ``remove_interchange`` the pair is then deleted."""
        self._close(True, remove_interchange)

    def rollback(self):
        """Ends the export and deletes the pair."""
        self._close(False, False)

    def _close(self, commit, remove_interchange):
        handle = self._open_handle()
        self._handle = None
        check(_library.library.ExportToMapInfoClose(handle, commit, bool(remove_interchange)))


def open_export(path, columns, *, charset=None, coordsys=None, bounds=None, symbol=None):
    """Opens an export to ``path`` (its extension becomes .mif, the .mid goes
    beside it) with the given columns; use it in a ``with`` block, which rolls
    back unless commit() or rollback() was called.

    ``charset``: the MapInfo charset the files declare (default
    "WindowsSimpChinese"); names and text are encoded with Python's codec
    for it. ``coordsys``: the clause after "CoordSys " in the .mif (default
    " Earth Projection 1, 0", longitude/latitude), e.g.
    'Earth Projection 8, 104, "m", 117, 0, 0.9996, 500000, 0' or
    'NonEarth Units "m" Bounds (0, 0) (1000, 1000)'. ``bounds``: (xmin,
    ymin, xmax, ymax), appended to the clause as its Bounds. ``symbol``:
    (shape, size), 31 to 67 and 1 to 48 points (default (39, 8)). A bad
    option raises ExportError 87 naming it, before anything is created."""
    return Export(path, columns, charset=charset, coordsys=coordsys, bounds=bounds,
                  symbol=symbol)
