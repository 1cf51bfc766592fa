"""The shared host library (libsdbhost.so, sdbhost.dll) through ctypes.

The host library is the project's reference host as a C API: it loads the
filter library, hands it the file, and collects what the filter reports.  This
module finds it, declares the C signatures, and mirrors the structures the
package reads.
"""

import contextlib
import ctypes
import ctypes.util
import os
import sys
import threading
from pathlib import Path
from typing import Dict, Iterator, List, Optional, Tuple, Union

from ._errors import LibraryError

HOST_LIBRARY_STEM = "sdbhost"
if sys.platform == "win32":
    HOST_LIBRARY_NAME = "sdbhost.dll"
    FILTER_LIBRARY_NAME = "sdbfilter.dll"
else:
    HOST_LIBRARY_NAME = "libsdbhost.so"
    FILTER_LIBRARY_NAME = "libsdbfilter.so"
# The versions an installed host library's file name may carry
# (libsdbhost.so.1): those of the C API this package is written for.
HOST_LIBRARY_VERSIONS = ("1", "0")

# A folder that holds the host library and the filter library.
LIBRARY_DIR_VARIABLE = "SDBFILTER_LIB_DIR"

_PACKAGE_DIR = Path(__file__).resolve().parent

# SdbResult
SDB_OK = 0
SDB_ERROR_ARGUMENT = 1
SDB_ERROR_FILE = 2
SDB_ERROR_FILTER = 3
SDB_ERROR_MEMORY = 4
SDB_ERROR_FORMAT = 5

# SdbStatus
STATUS_READY = 0
STATUS_STOPPED = 1
STATUS_COMPLETE = 2
STATUS_TRUNCATED = 3
STATUS_READ_ERROR = 4
STATUS_NO_MEMORY = 5

# SdbEncoding
ENCODING_RAW = 4
ENCODING_AUTO = -1  # SDB_ENCODING_AUTO: chosen from the file's own text

# SdbColumnKind
COLUMN_DOUBLES = 0
COLUMN_NANOSECONDS = 1
COLUMN_TEXTS = 2
COLUMN_CALENDAR = 3

# SdbValueMeaning
MEANING_NONE = 0
MEANING_TEXT = 1
MEANING_NUMBER = 2
MEANING_DATE = 3
MEANING_TIME = 4

ENCODING_ALIASES = 8  # SDB_ENCODING_ALIASES
MOST_RECORDS = 65535  # SDB_MOST_RECORDS: the most records a file holds

_U8, _I16, _I32, _U32, _I64 = ctypes.c_uint8, ctypes.c_int16, ctypes.c_int32, ctypes.c_uint32, ctypes.c_int64
_ENUM = ctypes.c_int
_PTR = ctypes.c_void_p
_TEXT = ctypes.c_char_p


# The structures of session.h (and host_abi.h's FieldInfoRecord), field by
# field; tests/python checks them against the C compiler's layout.
class FieldInfoRecord(ctypes.Structure):
    _fields_ = [("size", _U32), ("displayWidth", _I32), ("name", ctypes.c_char * 40), ("valueKind", _U32),
                ("valueSubKind", _U32), ("valueFlags", _U32), ("valueParameter", _I32), ("valueClass", _U32)]


class SdbField(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char * 41), ("nameLength", _U32), ("type", _U8), ("width", _I16),
                ("displayWidth", _I32), ("valueIndex", _I32), ("info", FieldInfoRecord)]


class SdbSessionOptions(ctypes.Structure):
    _fields_ = [("filterPath", _TEXT), ("bufferKb", _I64), ("encoding", _ENUM), ("trace", _PTR),
                ("traceContext", _PTR)]


class SdbColumnTarget(ctypes.Structure):
    _fields_ = [("column", _U32), ("kind", _I32), ("values", _PTR), ("missing", _PTR), ("missingCount", _U32),
                ("outOfRange", _U32), ("textCount", _U32), ("texts", _PTR), ("textsSize", ctypes.c_size_t)]


class SdbTypeInfo(ctypes.Structure):
    _fields_ = [("code", _U8), ("word", _TEXT), ("meaning", _TEXT), ("valueMeaning", _ENUM)]


class SdbEncodingInfo(ctypes.Structure):
    _fields_ = [("encoding", _ENUM), ("name", _TEXT), ("title", _TEXT), ("aliases", _TEXT * ENCODING_ALIASES)]


# What a session's reading found wrong (session.h, "Damage").
DAMAGE_KINDS = 9


class SdbDamage(ctypes.Structure):
    _fields_ = [("offset", _I64), ("kind", _I32), ("record", _U32), ("field", _I32), ("message", _TEXT)]


class SdbSalvageNote(ctypes.Structure):
    _fields_ = [("offset", _I64), ("length", _I64), ("kind", _I32), ("reason", _TEXT)]


SALVAGE_LOST = 0
SALVAGE_MENDED = 1

class SdbEncodingChoice(ctypes.Structure):
    _fields_ = [("encoding", _ENUM), ("found", _I32), ("ascii", _I32), ("runnerUp", _ENUM),
                ("confidence", ctypes.c_double), ("weak", _I32), ("textBytes", ctypes.c_uint64),
                ("highBytes", ctypes.c_uint64)]


_S = _PTR  # SdbSession*
_BUF = _PTR  # a caller's buffer
_SIZE = ctypes.c_size_t

# The functions the package calls.
_PROTOTYPES = {
    "SdbSessionOptionsInit": (None, [ctypes.POINTER(SdbSessionOptions)]),
    "SdbSessionOpen": (_ENUM, [_TEXT, ctypes.POINTER(SdbSessionOptions), ctypes.POINTER(_PTR), _TEXT, _SIZE]),
    "SdbSessionClose": (None, [_S]),
    "SdbSessionFieldCount": (_U32, [_S]),
    "SdbSessionField": (ctypes.POINTER(SdbField), [_S, _U32]),
    "SdbSessionColumnName": (_TEXT, [_S, _U32]),
    "SdbSessionFindRecord": (_I32, [_S, _U32, ctypes.POINTER(_U32), ctypes.POINTER(_U32)]),
    "SdbSessionAnnouncedRecords": (_U32, [_S]),
    "SdbSessionFixedLayout": (_I32, [_S]),
    "SdbSessionFileSize": (_I64, [_S]),
    "SdbSessionReadBatch": (_U32, [_S, _U32]),
    "SdbSessionReadColumns": (_ENUM, [_S, _U32, _BUF, _U32, ctypes.POINTER(_U32)]),
    "SdbSessionStatus": (_ENUM, [_S]),
    "SdbSessionRecordsRead": (_U32, [_S]),
    "SdbSessionStatusMessage": (_SIZE, [_S, _TEXT, _SIZE]),
    "SdbSessionReadAt": (_PTR, [_S, _U32]),
    "SdbSessionDecodeText": (_SIZE, [_S, _BUF, _SIZE, _BUF, _SIZE]),
    "SdbSessionEncodingChoice": (_I32, [_S, ctypes.POINTER(SdbEncodingChoice)]),
    "SdbEncodingFromName": (_I32, [_TEXT, ctypes.POINTER(_ENUM)]),
    "SdbEncodingName": (_TEXT, [_ENUM]),
    "SdbEncodingCount": (_U32, []),
    "SdbEncodingAt": (ctypes.POINTER(SdbEncodingInfo), [_U32]),
    "SdbEncodingChoices": (_TEXT, []),
    "SdbTypeCount": (_U32, []),
    "SdbTypeAt": (ctypes.POINTER(SdbTypeInfo), [_U32]),
    "SdbSessionBatchPositions": (_U32, [_S, _BUF, _U32]),
    "SdbSessionBatchMissing": (_U32, [_S, _U32, _BUF, _U32]),
    "SdbSessionBatchTexts": (_SIZE, [_S, _U32, _BUF, _SIZE]),
    "SdbSessionBatchDoubles": (_U32, [_S, _U32, _BUF, _U32]),
    "SdbSessionBatchCalendar": (_U32, [_S, _U32, _BUF, _U32]),
    "SdbSessionOpenSibling": (_ENUM, [_S, ctypes.POINTER(SdbSessionOptions), ctypes.POINTER(_PTR), _TEXT, _SIZE]),
    "SdbSessionDamageCount": (_U32, [_S]),
    "SdbSessionDamageAt": (_I32, [_S, _U32, ctypes.POINTER(SdbDamage)]),
    "SdbSessionDamageKindCount": (_U32, [_S, _I32]),
    "SdbDamageKindName": (_TEXT, [_I32]),
    "SdbSessionDamageSummary": (_SIZE, [_S, _I32, _U32, _TEXT, _SIZE]),
    "SdbSessionIncompleteRecord": (_I32, [_S]),
    "SdbSessionFileBytes": (_I64, [_S, _I64, _BUF, _SIZE]),
    "SdbSessionReplacementCount": (ctypes.c_uint64, [_S]),
}
_PROTOTYPES.update({
    "SdbSessionSalvage": (_ENUM, [_S, _TEXT, _SIZE]),
    "SdbSessionSalvagedRecords": (_U32, [_S]),
    "SdbSessionSalvageNoteCount": (_U32, [_S]),
    "SdbSessionSalvageNoteAt": (ctypes.POINTER(SdbSalvageNote), [_S, _U32]),
})

# The calls that take long enough to let other threads run meanwhile.
_LETTING_OTHERS_RUN = frozenset(("SdbSessionOpen", "SdbSessionClose", "SdbSessionReadBatch", "SdbSessionReadColumns",
                                 "SdbSessionFindRecord", "SdbSessionReadAt"))
_LETTING_OTHERS_RUN |= {"SdbSessionOpenSibling"}  # it loads the filter and reads the schema, as an open does
_LETTING_OTHERS_RUN |= frozenset(("SdbSessionSalvage",))  # a scan of the whole file
_LETTING_OTHERS_RUN |= frozenset(("SdbSessionFileBytes",))  # a copy of the file, digested on a thread of its own


class SameSettingLock:
    """Lets holders of one setting in together and keeps holders of another
    out until they have left: opens of the host library that set the
    process-wide buffer option alike run at once."""

    def __init__(self) -> None:
        self._changed = threading.Condition()
        self._setting: object = None
        self._holders = 0

    @contextlib.contextmanager
    def held(self, setting: object) -> Iterator[None]:
        with self._changed:
            while self._holders and self._setting != setting:
                self._changed.wait()
            self._setting = setting
            self._holders += 1
        try:
            yield
        finally:
            with self._changed:
                self._holders -= 1
                if not self._holders:
                    self._changed.notify_all()


class HostLibrary:
    """The loaded host library: its functions as attributes, and where it lies."""

    def __init__(self, path: Union[str, Path], by_name: bool = False) -> None:
        try:
            self._dll = ctypes.CDLL(str(path))
        except OSError as error:
            raise LibraryError(f"cannot load the host library {path}: {error}", path) from None
        # Calls that read or open let the other threads run (ctypes.CDLL);
        # the others are quicker than handing the interpreter's lock over and
        # taking it back (ctypes.PyDLL keeps it).
        keeping = ctypes.PyDLL(str(path), handle=self._dll._handle)
        for name, (restype, argtypes) in _PROTOTYPES.items():
            try:
                function = getattr(self._dll if name in _LETTING_OTHERS_RUN else keeping, name)
            except AttributeError:
                raise LibraryError(f"the host library {path} lacks {name}: it is not this package's version",
                                   path) from None
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)
        self.path = _loaded_from(self._dll, self.SdbSessionOpen) if by_name else Path(path)
        # What the library lists: the field types (code: SdbValueMeaning)
        # and the encodings.
        self.value_meanings: Dict[int, int] = {
            t.code: t.valueMeaning for t in (self.SdbTypeAt(i).contents for i in range(self.SdbTypeCount()))}
        self.encodings: List[SdbEncodingInfo] = [self.SdbEncodingAt(i).contents for i in range(self.SdbEncodingCount())]
        # The filter's input buffer size is one host option for the whole
        # process, set (or cleared) by every open.
        self.open_lock = SameSettingLock()


class _DlInfo(ctypes.Structure):
    _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p), ("dli_sname", ctypes.c_char_p),
                ("dli_saddr", ctypes.c_void_p)]


def _loaded_from(dll: ctypes.CDLL, function: object) -> Optional[Path]:
    """The file a library loaded by name came from (None when the system
    does not tell)."""
    try:
        if sys.platform == "win32":
            buffer = ctypes.create_unicode_buffer(32768)
            if ctypes.windll.kernel32.GetModuleFileNameW(ctypes.c_void_p(dll._handle), buffer, len(buffer)):
                return Path(buffer.value)
            return None
        dladdr = ctypes.CDLL(None).dladdr
        dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
        info = _DlInfo()
        if dladdr(ctypes.cast(function, ctypes.c_void_p), ctypes.byref(info)) and info.dli_fname:
            return Path(os.fsdecode(info.dli_fname)).resolve()
    except (AttributeError, OSError):
        pass
    return None


_loaded: Dict[str, HostLibrary] = {}
_loaded_lock = threading.Lock()


def _as_file(path: "os.PathLike[str] | str", name: str) -> Path:
    """A path that names a folder stands for the library of that name in it."""
    path = Path(os.fsdecode(os.fspath(path)))
    return path / name if path.is_dir() else path


def _candidates(library, filter_path) -> List[Path]:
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


def _system_names() -> List[str]:
    """The names the system's dynamic loader is asked for first, in turn: the
    plain name and the versioned names of an installed library."""
    names = [HOST_LIBRARY_NAME]
    if sys.platform != "win32":
        names += [f"{HOST_LIBRARY_NAME}.{version}" for version in HOST_LIBRARY_VERSIONS]
    return names


def _load_by_name() -> Optional[HostLibrary]:
    """The host library by the system's names, and last by what
    ctypes.util.find_library knows of (it searches the loader's cache and,
    on Windows, PATH; slow, so only when the names fail)."""
    tried = set()
    for name in _system_names():
        tried.add(name)
        try:
            return HostLibrary(name, by_name=True)
        except LibraryError:
            continue
    found = ctypes.util.find_library(HOST_LIBRARY_STEM)
    if found and found not in tried:
        try:
            return HostLibrary(found, by_name=True)
        except LibraryError:
            pass
    return None


def _shared(host: HostLibrary) -> HostLibrary:
    """One HostLibrary per library file."""
    key = str(host.path.resolve()) if host.path is not None else repr(host._dll)
    with _loaded_lock:
        return _loaded.setdefault(key, host)


def load(library=None, filter_path=None) -> Tuple[HostLibrary, Optional[Path]]:
    """The host library and the filter library's path for an open (None: the
    host library's own choice, the filter beside it).

    library: the host library's file, or a folder holding it; filter_path: the
    filter library's file, or a folder holding it.  Without library, the host
    library is looked for beside the filter (when given), in the folder
    SDBFILTER_LIB_DIR names, in the package's folder ("lib" inside it, then
    the folder itself), and last where the system's dynamic loader finds an
    installed one (libsdbhost.so, libsdbhost.so.1, ...; sdbhost.dll on PATH).
    Without filter_path, the filter is the one beside the host library.
    """
    candidates = _candidates(library, filter_path)
    path = next((candidate for candidate in candidates if candidate.is_file()), None)
    if path is None:
        if library is not None:
            raise LibraryError(f"cannot load the host library {candidates[0]}: no such file", candidates[0])
        host = _load_by_name()
        if host is None:
            looked = ", ".join(str(c) for c in candidates)
            raise LibraryError(
                f"cannot find the host library {HOST_LIBRARY_NAME}: looked at {looked} and where the system "
                f"looks for libraries; name its folder in {LIBRARY_DIR_VARIABLE} or pass library=", candidates[0])
        host = _shared(host)
        if filter_path is None:
            beside = host.path.parent / FILTER_LIBRARY_NAME if host.path is not None else None
            return host, beside if beside is not None and beside.is_file() else None
    else:
        key = str(path.resolve())
        with _loaded_lock:
            host = _loaded.get(key)
        if host is None:
            host = _shared(HostLibrary(path))
    if filter_path is None:
        filter_file = host.path.parent / FILTER_LIBRARY_NAME
    else:
        filter_file = _as_file(filter_path, FILTER_LIBRARY_NAME)
    if not filter_file.is_file():
        raise LibraryError(f"cannot load the filter library {filter_file}: no such file", filter_file)
    return host, filter_file
