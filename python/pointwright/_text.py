"""Text to the charset an export declares, with Python's codec for it. Code
page 936 (WindowsSimpChinese, the default) is encoded byte for byte as the
command-line host recodes it (glibc's CP936): Python's GBK codec plus the two
places where glibc differs (the euro sign is 0x80; the Unicode tag
characters U+E0000 to U+E007F are dropped). A character the charset cannot
hold becomes "_"; a charset that recodes nothing (Neutral) takes UTF-8."""

import codecs
import ctypes
import os
import sys
import threading
import warnings

import numpy as np

from . import _charsets

_lost = threading.local()
_PACKAGE = os.path.dirname(os.path.abspath(__file__))


def _replace(error):
    character = error.object[error.start]
    if character == "\u20ac":
        return b"\x80", error.start + 1
    if "\U000e0000" <= character <= "\U000e007f":
        return b"", error.start + 1
    _lost.characters.append(character)
    return b"_", error.start + 1


def _replace_any(error):
    _lost.characters.append(error.object[error.start])
    return b"_", error.start + 1


codecs.register_error("pointwright-cp936", _replace)
codecs.register_error("pointwright-lost", _replace_any)


class Encoding:
    """How an export's text becomes bytes: its charset's codec, and what
    becomes of a character the codec cannot hold."""

    __slots__ = ("charset", "codec", "errors", "lost")

    def __init__(self, charset=_charsets.DEFAULT):
        self.charset = _charsets.find(charset)
        self.codec = self.charset.codec or "utf-8"
        self.errors = "pointwright-cp936" if self.codec == "gbk" else "pointwright-lost"
        self.lost = False  # whether any text lost a character

    def encode(self, text):
        """(bytes, the characters that became "_")."""
        _lost.characters = []
        if text.isascii():
            return text.encode("ascii"), []
        data = text.encode(self.codec, errors=self.errors)
        if self.charset.codec and not self._reads_back(data, text):
            # Some character has no form, or none that reads back as itself:
            # Python's codecs for code pages 932 and 950 map a few characters
            # they lack onto look-alikes ("〜" onto "～" in 932, "¥" onto "￥" in 950).
            _lost.characters = []
            data = b"".join(self._character(c) for c in text)
        self.lost = self.lost or bool(_lost.characters)
        return data, _lost.characters

    def _reads_back(self, data, text):
        try:
            return data.decode(self.codec) == text
        except UnicodeDecodeError:
            return False

    def _character(self, character):
        try:
            data = character.encode(self.codec)
        except UnicodeEncodeError:
            return character.encode(self.codec, errors=self.errors)
        if self._reads_back(data, character):
            return data
        _lost.characters.append(character)
        return b"_"


def charset_keeping(texts):
    """A charset whose codec holds every character of texts (an iterable of
    str): the Windows code pages first, then the others in the table's
    order, none that passes bytes unchanged; None when none holds them all.
    The command-line host names one the same way (cli/text_encoding.cpp)."""
    characters = "".join(sorted({c for text in texts if not text.isascii() for c in text}))
    candidates = [c for c in _charsets.charsets() if c.codec]
    candidates.sort(key=lambda c: not c.name.startswith("Windows"))
    for charset in candidates:
        try:
            if characters.encode(charset.codec).decode(charset.codec) != characters:
                continue
        except UnicodeError:
            continue
        return charset
    return None


DEFAULT = Encoding()  # its lost flag is never read


def caller_level():
    """The stack level of the first caller outside this package, for
    warnings.warn."""
    frame, level = sys._getframe(1), 1
    while frame is not None and os.path.dirname(frame.f_code.co_filename) == _PACKAGE:
        frame, level = frame.f_back, level + 1
    return level


def _warn(what, lost, encoding):
    shown = "".join(dict.fromkeys(lost))[:20]
    warnings.warn(f"{what}: {len(lost)} character(s) that {encoding.charset.describe()} cannot "
                  f"hold became '_' ({shown!r})", UnicodeWarning, stacklevel=caller_level())


def encode_name(name, encoding=DEFAULT):
    """A column name as bytes of the charset (bytes pass unchanged)."""
    if isinstance(name, bytes):
        return name
    if not isinstance(name, str):
        raise TypeError(f"a column name must be str, not {type(name).__name__}")
    data, lost = encoding.encode(name)
    if lost:
        _warn(f"column name {name!r}", lost, encoding)
    return data


def encode_value(text, column, encoding=DEFAULT):
    """One char value as bytes of the charset; None is empty text."""
    if text is None:
        return b""
    if isinstance(text, bytes):
        return text
    if not isinstance(text, str):
        raise TypeError(f"column {column!r} is char: expected str, bytes or None, "
                        f"not {type(text).__name__}")
    data, lost = encoding.encode(text)
    if lost:
        _warn(f"column {column!r}", lost, encoding)
    return data


class EncodedColumn:
    """A column of text encoded once: every value followed by a NUL in one
    buffer, and where each starts. ``pointers()`` gives the addresses the
    library takes; the object keeps the buffer alive."""

    __slots__ = ("buffer", "starts", "lengths", "_array")

    def __init__(self, buffer, starts, lengths):
        self.buffer = buffer
        self.starts = starts
        self.lengths = lengths
        self._array = np.frombuffer(buffer, dtype=np.uint8) if buffer else None

    def __len__(self):
        return len(self.starts)

    def pointers(self):
        if self._array is None:  # b"": every value empty, all at the one NUL
            return np.full(len(self.starts), ctypes.cast(ctypes.c_char_p(self.buffer),
                                                         ctypes.c_void_p).value, dtype=np.uintp)
        return self.starts.astype(np.uintp) + np.uintp(self._array.ctypes.data)


def encode_column(values, column, encoding=DEFAULT):
    """A sequence of str (None or NaN: empty text; bytes: already in the
    charset) as an EncodedColumn, encoded in one pass over the joined
    text."""
    text = None
    if isinstance(values, list):
        try:
            text = "\0".join(values)  # a list of str: no pass of our own at all
        except TypeError:
            pass
    if text is None:
        values = _as_text_list(values, column)
        try:
            text = "\0".join(values)
        except TypeError:
            return _encode_mixed(values, column, encoding)
    joined, lost = encoding.encode(text)
    encoded = _split(joined, len(values))
    if encoded is None:
        # A NUL inside a value would end it early: it becomes a blank, as
        # the library makes every other control character.
        joined, lost = encoding.encode("\0".join(item.replace("\0", " ") for item in values))
        encoded = _split(joined, len(values))
    if lost:
        _warn(f"column {column!r}", lost, encoding)
    return encoded


def _encode_mixed(items, column, encoding):
    """str and bytes mixed; anything else is a TypeError naming its row."""
    for row, item in enumerate(items):
        if not isinstance(item, (str, bytes)):
            raise TypeError(f"column {column!r} is char: row {row} is "
                            f"{type(item).__name__}, not str")
    encoded = [encode_value(item, column, encoding) for item in items]
    return _split(b"\0".join(item.replace(b"\0", b" ") for item in encoded), len(items))


def _split(joined, count):
    """The values of NUL-separated text; None when it holds more NULs than
    separators. The last value ends at the NUL that follows the data of
    every bytes object."""
    array = np.frombuffer(joined, dtype=np.uint8)
    ends = np.flatnonzero(array == 0)
    if len(ends) != max(count - 1, 0):
        return None
    starts = np.empty(count, dtype=np.int64)
    if count:
        starts[0] = 0
        starts[1:] = ends + 1
    lengths = np.empty(count, dtype=np.int64)
    if count:
        lengths[:-1] = ends - starts[:-1]
        lengths[-1] = len(joined) - starts[-1]
    return EncodedColumn(joined, starts, lengths)


def _as_text_list(values, column):
    """values as a list of str (or bytes), missing values as ''."""
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover - pandas comes with GeoPandas
        pd = None
    if pd is not None and isinstance(values, (pd.Series, pd.Index, pd.Categorical)):
        values = np.asarray(values.astype(object) if not isinstance(values, pd.Categorical)
                            else values.astype(object))
    array = np.asarray(values, dtype=object) if not isinstance(values, np.ndarray) else values
    if array.ndim != 1:
        raise ValueError(f"column {column!r}: expected one value per point, got shape "
                         f"{array.shape}")
    if array.dtype.kind == "U":
        return array.tolist()
    if array.dtype.kind == "S":
        return array.tolist()
    if array.dtype.kind != "O":
        raise TypeError(f"column {column!r} is char: expected text, got an array of "
                        f"{array.dtype}")
    if pd is not None:
        missing = pd.isna(array)
    else:  # pragma: no cover
        missing = np.array([v is None or v != v for v in array.tolist()], dtype=bool)
    if missing.any():
        array = array.copy()
        array[missing] = ""
    return array.tolist()
