"""The MapInfo charsets an export may declare, read from the table the
library and the converter are built with (mapinfo/charsets.inc: installed
beside this module, or in the checkout around it), each with the Python
codec its text is encoded with."""

import codecs
import re
from pathlib import Path

_ROW = re.compile(r'^\{"(\w+)", ByteRule::\w+, (\d+), "([^"]*)"\},', re.MULTILINE)
DEFAULT = "WindowsSimpChinese"


class Charset:
    """One charset: MapInfo's name, its Windows code page (0 for none) and
    the Python codec of its bytes (None where bytes pass unchanged)."""

    __slots__ = ("name", "code_page", "codec")

    def __init__(self, name, code_page, codec):
        self.name, self.code_page, self.codec = name, code_page, codec

    def __repr__(self):
        return f"Charset({self.name!r})"

    def describe(self):
        """"code page 1252 (WindowsLatin1)", for messages."""
        return f"code page {self.code_page} ({self.name})" if self.code_page else self.name


def _table_path():
    here = Path(__file__).resolve().parent
    for path in (here / "charsets.inc", here.parent.parent / "mapinfo" / "charsets.inc"):
        if path.is_file():
            return path
    raise ImportError("pointwright: the charset table charsets.inc is neither beside the module "
                      f"nor in the checkout around it ({here})")


def _load():
    table = {}
    for name, code_page, iconv_name in _ROW.findall(_table_path().read_text()):
        codec = codecs.lookup(iconv_name).name if iconv_name else None
        table[name.lower()] = Charset(name, int(code_page), codec)
    return table


_TABLE = _load()


def find(name):
    """The charset named name, in any case; ValueError naming the others
    when there is none."""
    if isinstance(name, Charset):
        return name
    if not isinstance(name, str):
        raise TypeError(f"charset must be a MapInfo charset name, not {type(name).__name__}")
    found = _TABLE.get(name.lower())
    if found is None:
        raise ValueError(f"charset {name!r} is not a MapInfo charset an export takes; one of: "
                         + ", ".join(c.name for c in _TABLE.values()))
    return found


def charsets():
    """Every charset, in the table's order."""
    return list(_TABLE.values())
