"""The shared host library (libsdbhost.so, sdbhost.dll) through ctypes.

The host library is the project's reference host as a C API: it loads the
filter library, hands it the file, and collects what the filter reports.  This
module finds it, declares the C signatures, and mirrors the structures the
package reads.
"""

import ctypes
import os
import sys
import threading
from pathlib import Path

from ._errors import LibraryError

if sys.platform == "win32":
    HOST_LIBRARY_NAME = "sdbhost.dll"
    FILTER_LIBRARY_NAME = "sdbfilter.dll"
else:
    HOST_LIBRARY_NAME = "libsdbhost.so"
    FILTER_LIBRARY_NAME = "libsdbfilter.so"

# A folder that holds the host library and the filter library.
LIBRARY_DIR_VARIABLE = "SDBFILTER_LIB_DIR"

_PACKAGE_DIR = Path(__file__).resolve().parent

# SdbResult
SDB_OK = 0
SDB_ERROR_ARGUMENT = 1
SDB_ERROR_FILE = 2
SDB_ERROR_FILTER = 3
SDB_ERROR_MEMORY = 4

# SdbStatus
STATUS_READY = 0
STATUS_STOPPED = 1
STATUS_COMPLETE = 2
STATUS_TRUNCATED = 3
STATUS_READ_ERROR = 4
STATUS_NO_MEMORY = 5

ENCODING_RAW = 4


class FieldInfoRecord(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("displayWidth", ctypes.c_int32),
        ("name", ctypes.c_char * 40),
        ("valueKind", ctypes.c_uint32),
        ("valueSubKind", ctypes.c_uint32),
        ("valueFlags", ctypes.c_uint32),
        ("valueParameter", ctypes.c_int32),
        ("valueClass", ctypes.c_uint32),
    ]


class SdbField(ctypes.Structure):
    _fields_ = [
        ("name", ctypes.c_char * 41),
        ("nameLength", ctypes.c_uint32),
        ("type", ctypes.c_uint8),
        ("width", ctypes.c_int16),
        ("displayWidth", ctypes.c_int32),
        ("valueIndex", ctypes.c_int32),
        ("info", FieldInfoRecord),
    ]


class SdbSessionOptions(ctypes.Structure):
    _fields_ = [
        ("filterPath", ctypes.c_char_p),
        ("bufferKb", ctypes.c_int64),
        ("encoding", ctypes.c_int),
        ("trace", ctypes.c_void_p),
        ("traceContext", ctypes.c_void_p),
    ]


_S = ctypes.c_void_p  # SdbSession*
_U32 = ctypes.c_uint32
_BUF = ctypes.c_void_p  # a caller's buffer

_PROTOTYPES = {
    "SdbSessionOptionsInit": (None, [ctypes.POINTER(SdbSessionOptions)]),
    "SdbSessionOpen": (
        ctypes.c_int,
        [ctypes.c_char_p, ctypes.POINTER(SdbSessionOptions), ctypes.POINTER(ctypes.c_void_p), ctypes.c_char_p,
         ctypes.c_size_t],
    ),
    "SdbSessionClose": (None, [_S]),
    "SdbSessionFieldCount": (_U32, [_S]),
    "SdbSessionField": (ctypes.POINTER(SdbField), [_S, _U32]),
    "SdbSessionValueFieldCount": (_U32, [_S]),
    "SdbSessionAnnouncedRecords": (_U32, [_S]),
    "SdbSessionHeaderComplete": (ctypes.c_int32, [_S]),
    "SdbSessionFixedLayout": (ctypes.c_int32, [_S]),
    "SdbSessionFileSize": (ctypes.c_int64, [_S]),
    "SdbSessionDateBase": (ctypes.c_int32, [_S]),
    "SdbSessionEncoding": (ctypes.c_int, [_S]),
    "SdbSessionReadBatch": (_U32, [_S, _U32]),
    "SdbSessionStatus": (ctypes.c_int, [_S]),
    "SdbSessionRecordsRead": (_U32, [_S]),
    "SdbSessionReadAt": (ctypes.c_void_p, [_S, _U32]),
    "SdbSessionDecodeText": (ctypes.c_size_t, [_S, _BUF, ctypes.c_size_t, _BUF, ctypes.c_size_t]),
    "SdbEncodingFromName": (ctypes.c_int32, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]),
    "SdbEncodingName": (ctypes.c_char_p, [ctypes.c_int]),
    "SdbTypeMeaning": (ctypes.c_char_p, [ctypes.c_uint8]),
    "SdbSessionBatchSize": (_U32, [_S]),
    "SdbSessionBatchPositions": (_U32, [_S, _BUF, _U32]),
    "SdbSessionBatchMissing": (_U32, [_S, _U32, _BUF, _U32]),
    "SdbSessionBatchTexts": (ctypes.c_size_t, [_S, _U32, _BUF, ctypes.c_size_t]),
    "SdbSessionBatchDoubles": (_U32, [_S, _U32, _BUF, _U32]),
    "SdbSessionBatchCalendar": (_U32, [_S, _U32, _BUF, _U32]),
}


class HostLibrary:
    """The loaded host library: its functions as attributes, and where it lies."""

    def __init__(self, path):
        self.path = Path(path)
        try:
            self._dll = ctypes.CDLL(str(path))
        except OSError as error:
            raise LibraryError(f"cannot load the host library {path}: {error}", path) from None
        for name, (restype, argtypes) in _PROTOTYPES.items():
            try:
                function = getattr(self._dll, name)
            except AttributeError:
                raise LibraryError(f"the host library {path} lacks {name}: it is not this package's version",
                                   path) from None
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)
        # The filter's input buffer size is one host option for the whole
        # process, set by every open: opens go one at a time.
        self.open_lock = threading.Lock()


_loaded = {}
_loaded_lock = threading.Lock()


def _as_file(path, name):
    """A path that names a folder stands for the library of that name in it."""
    path = Path(os.fsdecode(os.fspath(path)))
    return path / name if path.is_dir() else path


def _candidates(library, filter_path):
    if library is not None:
        return [_as_file(library, HOST_LIBRARY_NAME)]
    found = []
    if filter_path is not None:
        found.append(_as_file(filter_path, FILTER_LIBRARY_NAME).parent / HOST_LIBRARY_NAME)
    folder = os.environ.get(LIBRARY_DIR_VARIABLE)
    if folder:
        found.append(Path(folder) / HOST_LIBRARY_NAME)
    found.append(_PACKAGE_DIR / "lib" / HOST_LIBRARY_NAME)
    found.append(_PACKAGE_DIR / HOST_LIBRARY_NAME)
    return found


def load(library=None, filter_path=None):
    """The host library and the filter library's path for an open.

    library: the host library's file, or a folder holding it; filter_path: the
    filter library's file, or a folder holding it.  Without library, the host
    library is looked for beside the filter (when given), in the folder
    SDBFILTER_LIB_DIR names, then in the package's folder ("lib" inside it,
    then the folder itself).  Without filter_path, the filter is the one
    beside the host library.
    """
    candidates = _candidates(library, filter_path)
    path = None
    for candidate in candidates:
        if candidate.is_file():
            path = candidate
            break
    if path is None:
        if library is not None:
            raise LibraryError(f"cannot load the host library {candidates[0]}: no such file", candidates[0])
        looked = ", ".join(str(c) for c in candidates)
        raise LibraryError(
            f"cannot find the host library {HOST_LIBRARY_NAME}: looked at {looked}; name its folder in "
            f"{LIBRARY_DIR_VARIABLE} or pass library=", candidates[0])
    key = str(path.resolve())
    with _loaded_lock:
        host = _loaded.get(key)
        if host is None:
            host = HostLibrary(path)
            _loaded[key] = host
    if filter_path is None:
        filter_file = path.parent / FILTER_LIBRARY_NAME
    else:
        filter_file = _as_file(filter_path, FILTER_LIBRARY_NAME)
    if not filter_file.is_file():
        raise LibraryError(f"cannot load the filter library {filter_file}: no such file", filter_file)
    return host, filter_file
