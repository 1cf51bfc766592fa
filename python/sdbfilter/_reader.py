"""A database file read through the host library: schema, records, direct reads."""

import ctypes
import datetime
import errno
import operator
import os
import stat
import threading
import warnings
import weakref
from typing import NamedTuple, Optional

from . import _library as lib
from ._errors import FileReadError, LibraryError, TruncatedFileWarning

# Records taken from the host library per call.
BATCH_RECORDS = 512

_TEXT, _NUMBER, _DATE, _TIME = "text", "number", "date", "time"
_KIND_OF_TYPE = {1: _TEXT, 2: _TEXT, 3: _NUMBER, 4: _NUMBER, 5: _DATE, 6: _TIME}

_ENCODINGS_KNOWN = "cp437 (437), cp850 (850), cp1252 (1252), latin1 (iso-8859-1) or raw"


class Field(NamedTuple):
    """One field of the file, as its description says.

    column is the field's index in every record tuple, or None for a field
    whose type code (outside 1 to 6) never gives it a value.
    """

    name: str
    type: int
    width: int
    display_width: int
    column: Optional[int]


class _CalendarCache(dict):
    """Calendar numbers to date or time objects, made once each."""

    _LIMIT = 1 << 16

    def __init__(self, make, none_key):
        super().__init__()
        self._make = make
        self._none_key = none_key
        self[none_key] = None

    def __missing__(self, key):
        if len(self) >= self._LIMIT:
            self.clear()
            self[self._none_key] = None
        value = self._make(key)
        self[key] = value
        return value


def _time_of_second(second):
    return datetime.time(second // 3600, second // 60 % 60, second % 60)


class _Session:
    """One session of the host library, released by close() or at the latest
    when it is garbage.  Calls go one at a time (its lock)."""

    def __init__(self, host, path, filter_file, encoding, buffer_kb):
        self.host = host
        options = lib.SdbSessionOptions()
        host.SdbSessionOptionsInit(ctypes.byref(options))
        options.filterPath = os.fsencode(filter_file)
        options.bufferKb = -1 if buffer_kb is None else buffer_kb
        options.encoding = encoding
        handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(1024)
        with host.open_lock:
            result = host.SdbSessionOpen(os.fsencode(path), ctypes.byref(options), ctypes.byref(handle), message,
                                         len(message))
        if result != lib.SDB_OK:
            text = message.value.decode("utf-8", "replace")
            if result == lib.SDB_ERROR_FILE:
                raise FileReadError(text, path)
            if result == lib.SDB_ERROR_FILTER:
                raise LibraryError(text, filter_file)
            if result == lib.SDB_ERROR_MEMORY:
                raise MemoryError(text)
            raise LookupError(text)
        self.handle = handle.value
        self.lock = threading.Lock()
        self._release = weakref.finalize(self, host.SdbSessionClose, self.handle)

    @property
    def closed(self):
        return not self._release.alive

    def close(self):
        with self.lock:
            self._release()


class _Buffers:
    """The caller's buffers the batches are copied into, and the conversion
    of a batch into one list of Python values per column."""

    def __init__(self, records, raw_text):
        self.records = records
        self.raw_text = raw_text
        self._u32 = bytearray(4 * records)
        self.u32 = (ctypes.c_uint32 * records).from_buffer(self._u32)
        self.u32_view = memoryview(self._u32).cast("I")
        self._f64 = bytearray(8 * records)
        self.f64 = (ctypes.c_double * records).from_buffer(self._f64)
        self.f64_view = memoryview(self._f64).cast("d")
        self._i32 = bytearray(4 * records)
        self.i32 = (ctypes.c_int32 * records).from_buffer(self._i32)
        self.i32_view = memoryview(self._i32).cast("i")
        self._grow_text(64 * 1024)
        self.dates = _CalendarCache(datetime.date.fromordinal, 0)
        self.times = _CalendarCache(_time_of_second, -1)

    def _grow_text(self, size):
        self._text = bytearray(size)
        self.text = (ctypes.c_char * size).from_buffer(self._text)
        self.text_view = memoryview(self._text)
        self.text_size = size

    def columns(self, host, handle, count, kinds):
        """The batch of count records, one list per column."""
        out = []
        for index, kind in enumerate(kinds):
            missing_count = host.SdbSessionBatchMissing(handle, index, self.u32, self.records)
            if kind is _TEXT:
                size = host.SdbSessionBatchTexts(handle, index, self.text, self.text_size)
                if size > self.text_size:
                    self._grow_text(max(size, 2 * self.text_size))
                    size = host.SdbSessionBatchTexts(handle, index, self.text, self.text_size)
                # Every text ends in a zero byte, and no text holds one.
                if self.raw_text:
                    values = bytes(self.text_view[:size - 1]).split(b"\0")
                else:
                    values = str(self.text_view[:size - 1], "utf-8").split("\0")
            elif kind is _NUMBER:
                host.SdbSessionBatchDoubles(handle, index, self.f64, self.records)
                values = self.f64_view[:count].tolist()
            else:
                host.SdbSessionBatchCalendar(handle, index, self.i32, self.records)
                numbers = self.i32_view[:count].tolist()
                cache = self.dates if kind is _DATE else self.times
                values = list(map(cache.__getitem__, numbers))
                unshown = 0 if kind is _DATE else -1
                if numbers.count(unshown) > missing_count:
                    # A day no calendar shows, or a fraction that is not
                    # finite: the stored number as it is.
                    host.SdbSessionBatchDoubles(handle, index, self.f64, self.records)
                    doubles = self.f64_view[:count].tolist()
                    for i, number in enumerate(numbers):
                        if number == unshown:
                            values[i] = doubles[i]
            if missing_count:
                for i in self.u32_view[:missing_count].tolist():
                    values[i] = None
            out.append(values)
        return out


class _Reader:
    """Sequential reading of its own session, from the first record on."""

    def __init__(self, database):
        self._database = database
        self._session = database._new_session()
        self._host = self._session.host
        self._buffers = _Buffers(BATCH_RECORDS, database._raw_text)
        self._count = 0
        self.closed = False
        database._readers.add(self)

    def read(self):
        """The next batch; its number of records (0 at the end)."""
        session = self._session
        with session.lock:
            if session.closed:
                raise ValueError("the database is closed")
            self._count = self._host.SdbSessionReadBatch(session.handle, BATCH_RECORDS)
            return self._count

    def ended(self):
        status = self._host.SdbSessionStatus(self._session.handle)
        return self._count == 0 or status not in (lib.STATUS_READY, lib.STATUS_STOPPED)

    def columns(self):
        session = self._session
        with session.lock:
            if session.closed:
                raise ValueError("the database is closed")
            return self._buffers.columns(self._host, session.handle, self._count, self._database._kinds)

    def rows(self):
        columns = self.columns()
        if not columns:
            return [()] * self._count
        return zip(*columns)

    def positions(self):
        session = self._session
        with session.lock:
            if session.closed:
                raise ValueError("the database is closed")
            self._host.SdbSessionBatchPositions(session.handle, self._buffers.u32, BATCH_RECORDS)
            return self._buffers.u32_view[:self._count].tolist()

    def finish(self, stacklevel=3):
        """After the last batch: the warning or the error of how reading ended.
        The warning names the line `stacklevel` frames up: the user's line."""
        host, handle = self._host, self._session.handle
        status = host.SdbSessionStatus(handle)
        read = host.SdbSessionRecordsRead(handle)
        path = self._database.path
        if status == lib.STATUS_TRUNCATED:
            announced = host.SdbSessionAnnouncedRecords(handle)
            if not host.SdbSessionHeaderComplete(handle):
                what = f"{path}: the file ends inside its header; {read} records read"
            elif read < announced:
                what = f"{path}: the data ends before the {announced} records the header announces; {read} records read"
            else:
                what = f"{path}: the data ends inside the last record (record {read})"
            warnings.warn(TruncatedFileWarning(what), stacklevel=stacklevel)
        elif status == lib.STATUS_READ_ERROR:
            raise FileReadError(f"{path}: the file could not be read after {read} records", path)
        elif status == lib.STATUS_NO_MEMORY:
            raise MemoryError(f"out of memory after {read} records of {path}")

    def close(self):
        self.closed = True
        self._session.close()


def _records(reader):
    try:
        while True:
            if reader.read():
                for row in reader.rows():
                    if reader.closed:  # by Database.close(), with rows of the batch still unread
                        raise ValueError("the database is closed")
                    yield row
            if reader.ended():
                break
        reader.finish()
    finally:
        reader.close()


def _unique_columns(names):
    """Unique column names, as the dump tool makes its jsonl keys: an empty
    name becomes field_N (N counting the columns from 1), a name seen before
    gets _2, _3 and so on."""
    used = set()
    out = []
    for number, name in enumerate(names, 1):
        key = name if name else f"field_{number}"
        if key in used:
            n = 2
            while f"{key}_{n}" in used:
                n += 1
            key = f"{key}_{n}"
        used.add(key)
        out.append(key)
    return tuple(out)


class Database:
    """A Smart DataBase file, open for reading.  Made by sdbfilter.open().

    Iterating gives the records, from the first on each time, as tuples with
    one value per column: str for text (bytes with encoding "raw"), float for
    numbers, datetime.date and datetime.time for dates and times, None where a
    record has no value.  A date no calendar shows (outside the years 1 to
    9999) and a time that is not finite come as the stored float.
    """

    def __init__(self, path, encoding="cp437", filter=None, library=None, buffer_kb=None):
        self.path = os.fspath(path)
        st = os.stat(self.path)  # FileNotFoundError, PermissionError as the system says
        if stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), self.path)
        if not isinstance(encoding, str):
            raise TypeError(f"encoding must be a name, not {type(encoding).__name__}")
        if buffer_kb is not None:
            if isinstance(buffer_kb, bool) or not isinstance(buffer_kb, int):
                raise TypeError("buffer_kb must be an int or None")
            if not 0 <= buffer_kb <= 4194303:
                raise ValueError(f"buffer_kb {buffer_kb}: the filter takes 0 to 4194303 kilobytes")
        self._readers = weakref.WeakSet()
        self._session = None
        host, filter_file = lib.load(library, filter)
        code = ctypes.c_int()
        if not host.SdbEncodingFromName(encoding.encode("utf-8"), ctypes.byref(code)):
            raise LookupError(f"unknown encoding {encoding!r}: {_ENCODINGS_KNOWN}")
        self._host = host
        self._filter_file = filter_file
        self._encoding_code = code.value
        self._buffer_kb = buffer_kb
        self._raw_text = code.value == lib.ENCODING_RAW
        self.encoding = host.SdbEncodingName(code.value).decode("ascii")
        self.filter_path = str(filter_file)
        self._session = self._new_session()
        self._read_schema()
        self._direct = _Buffers(1, self._raw_text)

    def _new_session(self):
        return _Session(self._host, self.path, self._filter_file, self._encoding_code, self._buffer_kb)

    def _read_schema(self):
        host, handle = self._host, self._session.handle
        fields = []
        names = []
        kinds = []
        text = ctypes.create_string_buffer(256)
        for i in range(host.SdbSessionFieldCount(handle)):
            f = host.SdbSessionField(handle, i).contents
            raw = f.name[:f.nameLength]
            if self._raw_text:
                name = raw.decode("latin-1")
            else:
                n = host.SdbSessionDecodeText(handle, raw, len(raw), text, len(text))
                name = text.raw[:n].decode("utf-8")
            column = f.valueIndex if f.valueIndex >= 0 else None
            fields.append(Field(name, f.type, f.width, f.displayWidth, column))
            if column is not None:
                names.append(name)
                kinds.append(_KIND_OF_TYPE[f.type])
        self.fields = tuple(fields)
        self.columns = _unique_columns(names)
        self._kinds = tuple(kinds)
        self.records_announced = host.SdbSessionAnnouncedRecords(handle)
        self.layout = "fixed" if host.SdbSessionFixedLayout(handle) else "packed"
        self.file_size = host.SdbSessionFileSize(handle)

    # -- life cycle --------------------------------------------------------

    @property
    def closed(self):
        return self._session is None or self._session.closed

    def close(self):
        """Releases the file, the filter's instances and every reading still
        open; idempotent."""
        for reader in list(self._readers):
            reader.close()
        if self._session is not None:
            self._session.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        state = "closed" if self.closed else f"{len(self.columns)} columns"
        return f"<sdbfilter.Database {self.path!r} ({self.encoding}, {state})>"

    def _check_open(self):
        if self.closed:
            raise ValueError("the database is closed")

    # -- records -------------------------------------------------------------

    def __iter__(self):
        self._check_open()
        return _records(_Reader(self))

    def records(self):
        """The records as a list."""
        return self._collect(_Reader.rows)

    def positions(self):
        """Every record's position, as its record break reports it: each reads
        that record again through record_at()."""
        return self._collect(_Reader.positions)

    def _collect(self, take):
        """One reading from the first record to the end, with what take(reader)
        gives of each batch, as a list."""
        self._check_open()
        reader = _Reader(self)
        try:
            out = []
            while True:
                if reader.read():
                    out.extend(take(reader))
                if reader.ended():
                    break
            reader.finish(stacklevel=4)  # past _collect, to the user's line
            return out
        finally:
            reader.close()

    def record_at(self, position):
        """The record at a position that positions() gave, read directly.

        ValueError when the position lies outside the file or no record can be
        read there.  A position inside the file that no record begins at reads
        whatever lies there, as the filter reads it."""
        if isinstance(position, bool):
            raise TypeError("a position is an int, not a bool")
        position = operator.index(position)
        self._check_open()
        if not 0 <= position < min(self.file_size, 1 << 32):
            raise ValueError(f"position {position} lies outside {self.path} ({self.file_size} bytes)")
        session = self._session
        with session.lock:
            if session.closed:
                raise ValueError("the database is closed")
            if not self._host.SdbSessionReadAt(session.handle, position):
                raise ValueError(f"no record can be read at position {position} of {self.path}")
            columns = self._direct.columns(self._host, session.handle, 1, self._kinds)
        return tuple(column[0] for column in columns)

    def to_pandas(self):
        """The records as a pandas.DataFrame, one column per record column:
        numbers as float64 (NaN where missing), everything else as objects
        (None where missing).  Needs pandas."""
        try:
            import pandas
        except ImportError as error:
            raise ModuleNotFoundError(
                "to_pandas() needs pandas, which is not installed (Debian: apt-get install python3-pandas; "
                "elsewhere: pip install pandas)", name="pandas") from error
        self._check_open()
        reader = _Reader(self)
        try:
            columns = [[] for _ in self._kinds]
            while True:
                if reader.read():
                    for gathered, values in zip(columns, reader.columns()):
                        gathered.extend(values)
                if reader.ended():
                    break
            reader.finish()
        finally:
            reader.close()
        data = {}
        for name, kind, values in zip(self.columns, self._kinds, columns):
            dtype = "float64" if kind is _NUMBER else object
            data[name] = pandas.Series(values, dtype=dtype)
        return pandas.DataFrame(data, columns=list(self.columns))


def open(path, encoding="cp437", filter=None, library=None, buffer_kb=None):  # noqa: A001 - the package's verb
    """Opens a Smart DataBase file.

    path: the file.  encoding: the code page of its texts and names (cp437,
    cp850, cp1252, latin1, or raw for the bytes as they are).  filter: the
    filter library (a file, or a folder holding it); by default the one beside
    the host library.  library: the host library (a file or folder); by
    default found beside the filter, in the folder SDBFILTER_LIB_DIR names, or
    in the package's folder.  buffer_kb: the filter's input buffer in
    kilobytes; None leaves the filter's default.

    Raises FileNotFoundError when the file is not there, LibraryError (an
    OSError) when a library cannot be found or loaded, LookupError for an
    unknown encoding.
    """
    return Database(path, encoding=encoding, filter=filter, library=library, buffer_kb=buffer_kb)
