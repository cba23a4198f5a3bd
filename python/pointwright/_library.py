"""Finding and loading libpointwright.so, and the prototypes of its handle
interface (include/pointwright.h)."""

import ctypes
import os
from pathlib import Path

LIBRARY_NAME = "libpointwright.so"


class TMapPoint(ctypes.Structure):
    _fields_ = [("X", ctypes.c_double), ("Y", ctypes.c_double)]


class TColumn(ctypes.Structure):
    _fields_ = [("Name", ctypes.c_char_p), ("Kind", ctypes.c_int32), ("Width", ctypes.c_int32)]


class TExportOptions(ctypes.Structure):
    _fields_ = [("Size", ctypes.c_int32), ("Charset", ctypes.c_char_p),
                ("CoordSys", ctypes.c_char_p), ("SymbolShape", ctypes.c_int32),
                ("SymbolSize", ctypes.c_int32)]


class ExportError(Exception):
    """A call of the library failed: ``code`` is its Windows system error
    code (87 for a value the column's kind refuses), the text its message."""

    def __init__(self, code, message):
        super().__init__(f"{message} (code {code})")
        self.code = code
        self.message = message


def candidates():
    """The places the library is looked for, in order: POINTWRIGHT_LIBRARY
    (a file) alone when it is set; else beside this module (an installed
    module), then the build folder of the checkout it sits in."""
    override = os.environ.get("POINTWRIGHT_LIBRARY")
    if override:
        return [Path(override)]
    here = Path(__file__).resolve().parent
    return [here / LIBRARY_NAME, here.parent.parent / "build" / "linux" / LIBRARY_NAME]


def load():
    tried = []
    for path in candidates():
        if not path.is_file():
            tried.append(f"{path} (no such file)")
            continue
        try:
            library = ctypes.CDLL(str(path))
        except OSError as error:
            tried.append(f"{path} ({error})")
            continue
        try:
            _declare(library)
        except AttributeError as error:
            tried.append(f"{path} (lacks the handle interface: {error})")
            continue
        return library, path
    raise ImportError(
        "pointwright: cannot load the library " + LIBRARY_NAME + "; looked for "
        + "; ".join(tried)
        + ". Build it (cmake --preset linux && cmake --build --preset linux), install it "
        "beside the module, or set POINTWRIGHT_LIBRARY to its path.")


def _declare(library):
    i32, ptr = ctypes.c_int32, ctypes.c_void_p
    signatures = {
        "ExportToMapInfoOpen": [ctypes.c_char_p, ptr, i32, ptr],
        "ExportToMapInfoWrite": [ptr, ptr, ctypes.c_uint32, ptr, ptr],
        "ExportToMapInfoWriteMany": [ptr, i32, ptr, ptr, ptr, ptr, ptr],
        "ExportToMapInfoClose": [ptr, ctypes.c_uint8, ctypes.c_uint8],
        "ExportToMapInfoThreadError": [ctypes.c_char_p, i32],
    }
    for name, arguments in signatures.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = i32
    # Libraries before the export options lack it; open_export then takes
    # no options.
    if hasattr(library, "ExportToMapInfoOpenEx"):
        library.ExportToMapInfoOpenEx.argtypes = [ctypes.c_char_p, ptr, i32, ptr, ptr]
        library.ExportToMapInfoOpenEx.restype = i32
    # Libraries before it name every column as given, unnumbered.
    if hasattr(library, "ExportToMapInfoColumnName"):
        library.ExportToMapInfoColumnName.argtypes = [ptr, i32, ctypes.c_char_p, i32]
        library.ExportToMapInfoColumnName.restype = i32


library, path = load()


def thread_error():
    """The calling thread's most recent code and message, as ExportError."""
    buffer = ctypes.create_string_buffer(1024)
    code = library.ExportToMapInfoThreadError(buffer, len(buffer))
    return ExportError(code, buffer.value.decode("utf-8", errors="replace"))


def check(code):
    if code != 0:
        error = thread_error()
        if error.code != code:
            error = ExportError(code, error.message)
        raise error
