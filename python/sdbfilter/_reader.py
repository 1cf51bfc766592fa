"""A database file read through the host library: sessions, the schema,
sequential reading a batch at a time, and direct reads."""

import codecs
import contextlib
import ctypes
import errno
import operator
import os
import stat
import threading
import warnings
import weakref
from typing import Any, ContextManager, Iterator, List, NamedTuple, Optional, Tuple, Type, Union

from . import _library as lib
from . import _report, _rows, _values
from ._errors import (DamagedFileWarning, FileReadError, FormatError, LibraryError, TruncatedFileWarning,
                      error_of)
from ._errors import SalvageWarning, WeakEncodingWarning

PathType = Union[str, os.PathLike]

# Records taken from the host library per call by the record iteration.
BATCH_RECORDS = 512



def _encodings_known(host) -> str:
    """The encodings for a message, as the host library lists them: "437,
    737, ..., koi8-u or raw"."""
    return host.SdbEncodingChoices().decode("ascii")


def _python_codec(name: str) -> Optional[str]:
    """The name Python's codecs give an encoding's name, or None for one they
    do not know."""
    try:
        return codecs.lookup(name).name
    except LookupError:
        return None


def encoding_code(host, name: str) -> Optional[int]:
    """The SdbEncoding of a name: one the host library takes, or any
    spelling Python's codecs take for one of its encodings ("latin-1",
    "ISO8859-1", "437", "windows-1252"); None for another."""
    code = ctypes.c_int()
    if host.SdbEncodingFromName(name.encode("utf-8"), ctypes.byref(code)):
        return code.value
    wanted = _python_codec(name)
    if wanted is None:
        return None
    for encoding in host.encodings:
        names = [encoding.name] + [a for a in encoding.aliases if a is not None]
        if any(_python_codec(n.decode("ascii")) == wanted for n in names):
            return encoding.encoding
    return None


class EncodingChoice(NamedTuple):
    """How a Database came to its encoding: the one it decodes with (its
    name, as ``Database.encoding``), whether it was found from the file's own
    text or given, whether that text was ASCII alone, the page that came next
    and reads the text otherwise (the encoding itself when there is none), a
    confidence from 0 to 1, whether the choice is weak (then name the
    encoding to be sure), and the text bytes it was made from and of them
    those from 0x80 up."""

    encoding: str
    found: bool
    ascii: bool
    runner_up: str
    confidence: float
    weak: bool
    text_bytes: int
    high_bytes: int
    code: int


def _encoding_choice(host, handle) -> EncodingChoice:
    c = lib.SdbEncodingChoice()
    host.SdbSessionEncodingChoice(handle, ctypes.byref(c))
    return EncodingChoice(host.SdbEncodingName(c.encoding).decode("ascii"), bool(c.found), bool(c.ascii),
                          host.SdbEncodingName(c.runnerUp).decode("ascii"), c.confidence, bool(c.weak), c.textBytes,
                          c.highBytes, c.encoding)


class Field(NamedTuple):
    """One field of the file, as its description says.

    column is the field's index in every record, or None for a field whose
    type code (outside the host library's field types) never gives it a
    value.
    """

    name: str
    type: int
    width: int
    display_width: int
    column: Optional[int]


class _Session:
    """One session of the host library, released by close() or at the latest
    when it is garbage.  Calls go one at a time (its lock).

    Made from a path, or from a session already open (first): a sibling over
    the one file that session opened, never the path again."""

    def __init__(self, host, path, filter_file, encoding, buffer_kb, first: Optional["_Session"] = None,
                 salvage: bool = False):
        self.host = host
        options = lib.SdbSessionOptions()
        host.SdbSessionOptionsInit(ctypes.byref(options))
        options.filterPath = None if filter_file is None else os.fsencode(filter_file)
        options.bufferKb = -1 if buffer_kb is None else buffer_kb
        options.encoding = encoding
        handle = ctypes.c_void_p()
        message = ctypes.create_string_buffer(1024)
        with contextlib.ExitStack() as held:
            first_handle = None if first is None else held.enter_context(first.locked())
            held.enter_context(host.open_lock.held(options.bufferKb))
            if first is None:
                result = host.SdbSessionOpen(os.fsencode(path), ctypes.byref(options), ctypes.byref(handle), message,
                                             len(message))
            else:
                result = host.SdbSessionOpenSibling(first_handle, ctypes.byref(options), ctypes.byref(handle),
                                                    message, len(message))
        if result != lib.SDB_OK:
            text = message.value.decode("utf-8", "replace")
            if result == lib.SDB_ERROR_FORMAT:
                raise FormatError(f"{path}: {text}", path)
            if result == lib.SDB_ERROR_FILE:
                raise FileReadError(text, path)
            if result == lib.SDB_ERROR_FILTER:
                raise LibraryError(text, filter_file)
            if result == lib.SDB_ERROR_MEMORY:
                raise MemoryError(text)
            raise ValueError(text)  # SDB_ERROR_ARGUMENT: an option the host library refuses
        self.handle = handle.value
        self.lock = threading.Lock()
        self._release = weakref.finalize(self, host.SdbSessionClose, self.handle)
        self._replaced = 0  # SdbSessionReplacementCount at the close
        self.salvage_refusal: Optional[str] = self._salvage(path) if salvage else None

    def _salvage(self, path) -> Optional[str]:
        """Turns the session's reading into a salvage read; why it cannot when
        the field table is damaged (the session then reads as before)."""
        message = ctypes.create_string_buffer(1024)
        result = self.host.SdbSessionSalvage(self.handle, message, len(message))
        text = message.value.decode("utf-8", "replace")
        if result == lib.SDB_OK:
            return None
        if result == lib.SDB_ERROR_FORMAT:
            return text
        self._release()
        if result == lib.SDB_ERROR_MEMORY:
            raise MemoryError(text)
        raise FileReadError(f"{path}: {text}", path)

    @property
    def closed(self) -> bool:
        return not self._release.alive

    def close(self) -> None:
        with self.lock:
            if self._release.alive:
                self._replaced = self.host.SdbSessionReplacementCount(self.handle)
            self._release()

    @property
    def replacements(self) -> int:
        """The U+FFFD its decoding has made so far, of the field names and
        of the text values read; after the close, as it was then."""
        with self.lock:
            return self._replaced if self.closed else self.host.SdbSessionReplacementCount(self.handle)

    @contextlib.contextmanager
    def locked(self) -> Iterator[int]:
        """The session's handle, its lock held; ValueError once it is closed."""
        with self.lock:
            if self.closed:
                raise ValueError("the database is closed")
            yield self.handle


def split_texts(whole, raw: bool) -> list:
    """The texts the host library lays out one after another, each (decoded
    to UTF-8, or raw) followed by a zero byte, the last one's left off: str,
    or bytes for raw.  No text holds a zero byte."""
    return bytes(whole).split(b"\0") if raw else str(whole, "utf-8").split("\0")


class BatchColumns:
    """The caller's buffers a batch of at most `size` records is taken into,
    a column at a time (column: a field's value index)."""

    def __init__(self, host, size: int) -> None:
        self.host = host
        self.size = size
        self._u32 = (ctypes.c_uint32 * size)()
        self._f64 = (ctypes.c_double * size)()
        self._i32 = (ctypes.c_int32 * size)()
        self._text = ctypes.create_string_buffer(64 * 1024)
        self.caches: dict = {}  # what a conversion keeps from batch to batch

    def missing(self, handle: int, column: int) -> List[int]:
        """The indexes (in the batch) of the records without a value in the column."""
        count = self.host.SdbSessionBatchMissing(handle, column, self._u32, self.size)
        return self._u32[:count] if count else []

    def texts(self, handle: int, column: int, raw: bool) -> list:
        """The texts of a text column, a missing one as the empty text: str,
        or bytes for raw."""
        size = self.host.SdbSessionBatchTexts(handle, column, self._text, len(self._text))
        if size > len(self._text):
            self._text = ctypes.create_string_buffer(max(size, 2 * len(self._text)))
            size = self.host.SdbSessionBatchTexts(handle, column, self._text, len(self._text))
        return split_texts(memoryview(self._text)[:max(size, 1) - 1], raw)

    def doubles(self, handle: int, column: int, count: int) -> List[float]:
        """An 8-byte column's values as doubles (0 for a missing one)."""
        self.host.SdbSessionBatchDoubles(handle, column, self._f64, self.size)
        return self._f64[:count]

    def calendar(self, handle: int, column: int, count: int) -> List[int]:
        """A date or time column as calendar numbers (SdbSessionBatchCalendar)."""
        self.host.SdbSessionBatchCalendar(handle, column, self._i32, self.size)
        return self._i32[:count]

    def positions(self, handle: int, count: int) -> List[int]:
        self.host.SdbSessionBatchPositions(handle, self._u32, self.size)
        return self._u32[:count]


class Reader:
    """Sequential reading on a session of its own, from the first record on,
    a batch at a time.  The batch's columns are taken inside locked(), which
    hands out the session's handle."""

    def __init__(self, database: "Database", batch_records: int = BATCH_RECORDS,
                 session: Optional[_Session] = None) -> None:
        self.database = database
        self.batch_records = batch_records
        # A session of its own, or the one given (the database's, for its
        # last reading: the reader's close then closes it).
        self._session = session if session is not None else database._new_session()
        self.host = self._session.host
        self._buffers: Optional[BatchColumns] = None
        self.count = 0
        self.closed = False
        # The database's last reading reports the file's digest, made a piece
        # at a time while the reading waits for the host library, or at its end.
        self.digest: Optional[_report.FileDigest] = None
        if self._session is database._session:
            self.digest = _report.FileDigest(self.host, self._session.handle, database.file_size)
        database._readers.add(self)

    def read_columns(self, targets, count: int, limit: int) -> int:
        """The next batch of at most `limit` records straight into the
        columns of the targets (an array of count SdbColumnTarget); its
        number of records, 0 exactly when reading has ended."""
        read = ctypes.c_uint32()
        with self.locked() as handle:
            result = self.host.SdbSessionReadColumns(handle, limit, targets, count, ctypes.byref(read))
        if result != lib.SDB_OK:
            raise ValueError("the host library cannot fill these columns")
        return read.value

    def read(self, limit: Optional[int] = None) -> int:
        """The next batch of at most `limit` records (the batch size by
        default); its number of records, 0 exactly when reading has ended
        (outcome() then tells how)."""
        limit = self.batch_records if limit is None else min(limit, self.batch_records)
        with self.locked() as handle:
            self.count = self.host.SdbSessionReadBatch(handle, limit)
            return self.count

    @property
    def buffers(self) -> BatchColumns:
        """The buffers of a batch's columns, made at the first use."""
        if self._buffers is None:
            self._buffers = BatchColumns(self.host, self.batch_records)
        return self._buffers

    def locked(self) -> ContextManager[int]:
        return self._session.locked()

    def positions(self) -> List[int]:
        with self.locked() as handle:
            return self.buffers.positions(handle, self.count)

    def outcome(self, records_written: int = 0) -> Optional[DamagedFileWarning]:
        """After the last batch: the warning of a damaged or truncated file,
        or None.  Raises what a failed read raises.  The database's report
        is then that of this reading, which gave records_written records."""
        host, handle = self.host, self._session.handle
        status = host.SdbSessionStatus(handle)
        if status in (lib.STATUS_COMPLETE, lib.STATUS_TRUNCATED):
            self.database._report = _report.reading_report(host, handle, self.database, records_written)
            if self.digest is not None:  # the database's last reading: its file goes with it
                self.database._report["sha256"] = self.digest.hexdigest()
        path = self.database.path
        lines = [f"{path}: {line}" for line in _report.damage_lines(host, handle)]
        counts = (path, host.SdbSessionRecordsRead(handle), host.SdbSessionAnnouncedRecords(handle),
                  _report.damage_places(host, handle))
        if status in (lib.STATUS_COMPLETE, lib.STATUS_READY, lib.STATUS_STOPPED):
            return DamagedFileWarning("\n".join(lines), *counts) if lines else None
        message = ctypes.create_string_buffer(256)
        host.SdbSessionStatusMessage(handle, message, len(message))
        what = f"{path}: {message.value.decode('utf-8', 'replace')}"
        if status == lib.STATUS_TRUNCATED:
            return TruncatedFileWarning("\n".join([what] + lines), *counts)
        if status == lib.STATUS_NO_MEMORY:
            raise MemoryError(what)
        raise FileReadError(what, path)

    def close(self) -> None:
        first = not self.closed
        self.closed = True
        self._session.close()
        if first and self._session is not self.database._session:
            self.database._readings_replaced += self._session.replacements - self.database._names_replaced


def report(warning: Optional[Warning], strict: bool, stacklevel: int) -> None:
    """A warning of how reading went: warned, or with strict raised as its
    error.  The warning names the line `stacklevel` frames above the caller."""
    if warning is None:
        return
    error = error_of(warning) if strict else None
    if error is not None:
        raise error
    warnings.warn(warning, stacklevel=stacklevel + 1)


def _records(reader: Reader, strict: bool) -> Iterator[tuple]:
    database = reader.database
    written = 0
    try:
        while reader.read():
            for row in _values.rows(reader, database):
                if reader.closed:  # by Database.close(), with rows of the batch still unread
                    raise ValueError("the database is closed")
                written += 1
                yield row
        report(reader.outcome(written), strict, stacklevel=2)
    finally:
        reader.close()


def _check_readable(path: str) -> None:
    """The system's own OSError for a file that is not there, cannot be
    opened or is a folder."""
    fd = os.open(path, os.O_RDONLY | getattr(os, "O_BINARY", 0))
    try:
        if stat.S_ISDIR(os.fstat(fd).st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
    finally:
        os.close(fd)


class Database:
    """A Smart DataBase file, open for reading.  Made by sdbfilter.open().

    ``len(db)`` is the number of records the header announces; ``fields``
    describes every field, ``columns`` names the columns of the records (the
    fields that carry values).  Iterating gives the records, from the first
    on each time, as named tuples of the class ``record_type`` (an attribute
    per column; ``_asdict()`` keys them by the column names): str for text
    (bytes with encoding "raw"), float for numbers, datetime.date and
    datetime.time for dates and times, None where a record has no value.  A
    date no calendar shows (outside the years 1 to 9999) and a time no clock
    shows (outside a day, 0 to 1) come as sdbdump shows them: a str, the 8
    bytes of the stored value in hex.

    A truncated file gives its records up to the cut and then a
    TruncatedFileWarning (a TruncatedFileError when opened with strict=True);
    a damaged one its records as the filter reads them and then a
    DamagedFileWarning (DamagedFileError), which lists every place found
    wrong.  ``report`` is the report of the last reading that went to the
    end, with the keys of ``sdbdump --report`` (None before one).

    Opened with salvage=True, every reading gives the records that still
    stand where the block chain breaks, to the end of the file whatever its
    record count, each read directly at its position (positions() gives
    them); ``len(db)`` is then their number, ``salvaged`` the same, and
    ``salvage_notes`` a list of dicts, one per range of the file the scan
    tells of, in file order: ``offset``, ``length``, ``kind`` ("lost": bytes
    from which no record came back; "mended": damage passed by without
    losing a record) and ``reason``.  The DamagedFileWarning lists them too.
    A damaged field table is not guessed: a SalvageWarning, and the file is
    read as without salvage.
    """

    def __init__(self, path: PathType, encoding: Optional[str] = None, filter: Optional[PathType] = None,
                 library: Optional[PathType] = None, buffer_kb: Optional[int] = None, *, strict: bool = False,
                 salvage: bool = False):
        self._readers: "weakref.WeakSet[Reader]" = weakref.WeakSet()
        self._session: Optional[_Session] = None
        self._names_replaced = 0  # U+FFFD in the field names, which every session counts at its open
        self._readings_replaced = 0  # U+FFFD in the text values of the readings closed
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        self.path: str = os.fspath(path)
        self._report: Optional[dict] = None
        if encoding is None:
            encoding = "auto"
        if not isinstance(encoding, str):
            raise TypeError(f"encoding must be a name, not {type(encoding).__name__}")
        if buffer_kb is not None:
            if isinstance(buffer_kb, bool) or not isinstance(buffer_kb, int):
                raise TypeError("buffer_kb must be an int or None")
            if buffer_kb < 0:  # (the host library checks the rest)
                raise ValueError(f"buffer_kb {buffer_kb}: a size in kilobytes, or None for the filter's own")
        self.strict = bool(strict)
        self.salvage = bool(salvage)
        _check_readable(self.path)
        host, filter_file = lib.load(library, filter)
        code = encoding_code(host, encoding)
        if code is None:
            raise LookupError(f"unknown encoding {encoding!r}: {_encodings_known(host)}")
        self._host = host
        self._filter_file = filter_file
        self._encoding_code = code
        self._buffer_kb = buffer_kb
        # None: the filter the host library takes by itself (beside it).
        self.filter_path: Optional[str] = None if filter_file is None else str(filter_file)
        self._session = self._new_session()
        self.encoding_choice: EncodingChoice = _encoding_choice(host, self._session.handle)
        if self.encoding_choice.weak:
            warnings.warn(WeakEncodingWarning(self.path, self.encoding_choice), stacklevel=2)
        # Every later session of this file reads it as the first chose.
        self._encoding_code = self.encoding_choice.code
        self.raw_text = self._encoding_code == lib.ENCODING_RAW
        self.encoding: str = self.encoding_choice.encoding
        self.encoding_chosen: str = "found" if self.encoding_choice.found else "given"
        self._read_schema()
        self._names_replaced = self._session.replacements
        self._read_salvage()
        self._direct = BatchColumns(host, 1)

    @property
    def replacements(self) -> int:
        """How many U+FFFD the decoding has made so far: one for each byte
        that the encoding leaves undefined (in a double-byte page, each lead
        byte without the trail byte it makes a character with), in the field
        names and in every text value read, each reading counting its own
        (iteration, records(), positions(), record_at(), to_pandas(); a
        column that to_pandas leaves out is not decoded and not counted).  0 with the
        encoding "raw" and for a page that defines every byte."""
        # The database's own session: the names, record_at() and a last
        # reading on it; every other reading less the names its open counted.
        readings = sum(r._session.replacements - self._names_replaced for r in list(self._readers)
                       if not r.closed and r._session is not self._session)
        return self._session.replacements + self._readings_replaced + readings

    def _new_session(self) -> _Session:
        """A session of its own for a reading: the first one opens the path,
        every further one the file that first session opened (a file
        replaced or deleted since is read as it was at open())."""
        return _Session(self._host, self.path, self._filter_file, self._encoding_code, self._buffer_kb,
                        first=self._session, salvage=self.salvage)

    def _read_salvage(self) -> None:
        """What the salvage scan of the schema's session found."""
        host, handle = self._host, self._session.handle
        self.salvaged: Optional[int] = None
        self.salvage_notes: List[dict] = []
        refusal = self._session.salvage_refusal
        if refusal is not None:
            warnings.warn(SalvageWarning(f"{self.path}: {refusal}", self.path), stacklevel=4)
        if not self.salvage or refusal is not None:
            return
        self.salvaged = host.SdbSessionSalvagedRecords(handle)
        for i in range(host.SdbSessionSalvageNoteCount(handle)):
            note = host.SdbSessionSalvageNoteAt(handle, i).contents
            self.salvage_notes.append({"offset": note.offset, "length": note.length,
                                       "kind": "lost" if note.kind == lib.SALVAGE_LOST else "mended",
                                       "reason": note.reason.decode("utf-8")})

    def _read_schema(self) -> None:
        host, handle = self._host, self._session.handle
        fields = []
        columns = []
        kinds = []
        text = ctypes.create_string_buffer(256)
        for i in range(host.SdbSessionFieldCount(handle)):
            f = host.SdbSessionField(handle, i).contents
            raw = f.name[:f.nameLength]
            if self.raw_text:
                name = raw.decode("latin-1")
            else:
                n = host.SdbSessionDecodeText(handle, raw, len(raw), text, len(text))
                name = text.raw[:n].decode("utf-8")
            column = f.valueIndex if f.valueIndex >= 0 else None
            fields.append(Field(name, f.type, f.width, f.displayWidth, column))
            if column is not None:
                columns.append(host.SdbSessionColumnName(handle, i).decode("utf-8"))
                kinds.append(_values.kind_of_type(host, f.type))
        self.fields: Tuple[Field, ...] = tuple(fields)
        self.columns: Tuple[str, ...] = tuple(columns)
        self.kinds: Tuple[str, ...] = tuple(kinds)
        self.record_type: Type[tuple] = _rows.row_class(self.columns)
        self.records_announced: int = host.SdbSessionAnnouncedRecords(handle)
        self.layout: str = "fixed" if host.SdbSessionFixedLayout(handle) else "packed"
        self.file_size: int = host.SdbSessionFileSize(handle)

    # -- life cycle --------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._session is None or self._session.closed

    def close(self) -> None:
        """Releases the file, the filter's instances and every reading still
        open; idempotent."""
        for reader in list(self._readers):
            reader.close()
        if self._session is not None:
            self._session.close()

    def __enter__(self) -> "Database":
        return self

    def __exit__(self, *exc: Any) -> bool:
        self.close()
        return False

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self.columns)} columns, {self.records_announced} records"
        return f"<sdbfilter.Database {self.path!r} ({self.encoding}, {state})>"

    @property
    def report(self) -> Optional[dict]:
        """The report of the last reading that went to the end: file, size,
        sha256, encoding and encoding_chosen ("given" or "found"),
        records_announced, records_read, records_written (the records that
        reading gave), incomplete (1 when the last record runs past the end),
        salvaged, damage (a list of offset, kind, message) and exit_status
        (what sdbdump exits with: 0, or 5 for a damaged or truncated file).
        None before a reading has ended.  The file's sha256 is made at the
        first look, from the bytes of the file the database holds open
        (None once it is closed)."""
        if self._report is None:
            return None
        if self._report["sha256"] is None and not self.closed:
            with self._session.locked() as handle:
                self._report["sha256"] = _report.file_sha256(self._host, handle, self.file_size)
        return dict(self._report)

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("the database is closed")

    # -- records -------------------------------------------------------------

    def __len__(self) -> int:
        """The number of records the header announces (a truncated file gives
        fewer); with salvage=True the number of records the scan found."""
        return self.salvaged if self.salvaged is not None else self.records_announced

    def __iter__(self) -> Iterator[tuple]:
        self._check_open()
        return _records(Reader(self), self.strict)

    def records(self) -> List[tuple]:
        """The records as a list."""
        return self._collect(lambda reader: _values.rows(reader, self))

    def positions(self) -> List[int]:
        """Every record's position, as its record break reports it: each reads
        that record again through record_at()."""
        return self._collect(Reader.positions)

    def _collect(self, take) -> list:
        """One reading from the first record to the end, with what take(reader)
        gives of each batch, as a list."""
        self._check_open()
        reader = Reader(self)
        try:
            out = []
            while reader.read():
                out.extend(take(reader))
            report(reader.outcome(len(out)), self.strict, stacklevel=3)  # past _collect, to the user's line
            return out
        finally:
            reader.close()

    def record_at(self, position: int) -> tuple:
        """The record that begins at a position (as positions() gives them),
        read directly.

        ValueError for a position where no record begins; its message names
        the nearest record positions below and above."""
        if isinstance(position, bool):
            raise TypeError("a position is an int, not a bool")
        position = operator.index(position)
        self._check_open()
        if not 0 <= position <= 0xFFFFFFFF:
            raise ValueError(f"position {position}: no record of {self.path} begins there (positions are 0 to "
                             f"{0xFFFFFFFF})")
        with self._session.locked() as handle:
            before, after = ctypes.c_uint32(), ctypes.c_uint32()
            found = self._host.SdbSessionFindRecord(handle, position, ctypes.byref(before), ctypes.byref(after))
            if found < 0:
                raise FileReadError(f"{self.path}: the record positions could not be read", self.path)
            if found == 0:
                nearest = [f"{which} {value.value}" for which, value in (("below", before), ("above", after))
                           if value.value != 0xFFFFFFFF]
                raise ValueError(f"position {position}: no record of {self.path} begins there (nearest record "
                                 f"positions: {', '.join(nearest) if nearest else 'none, the file has no records'})")
            if not self._host.SdbSessionReadAt(handle, position):
                raise FileReadError(f"{self.path}: the record at position {position} could not be read", self.path)
            return _values.row_of(self._direct, handle, self)

    def to_pandas(self, columns: Optional[List[str]] = None, dates: str = "datetime64"):
        """The records as a pandas.DataFrame, as sdbfilter.read_sdb() makes it
        (columns=, dates= as there).  Needs pandas."""
        from . import _frame

        return _frame.read_database(self, columns, dates, stacklevel=2)


def open(path: PathType, encoding: Optional[str] = None, filter: Optional[PathType] = None,  # noqa: A001
         library: Optional[PathType] = None, buffer_kb: Optional[int] = None, *, strict: bool = False,
         salvage: bool = False) -> Database:
    """Opens a Smart DataBase file.

    path: the file.  encoding: the code page of its texts and names (raw for
    the bytes as they are): a name of the host
    library's list of encodings, the one sdbdump --help, README and the
    LookupError of an unknown name give ("437", "1251", "932",
    "iso-8859-2", "koi8-r", ...), or any name Python's codecs know one by
    ("windows-1252", "latin-1", "shift_jis"); None or "auto" (the default):
    the one the file's own text fits best, as sdbdump finds it (db.encoding
    names it, db.encoding_choice tells what it was chosen over and how
    surely, and a weak choice warns with WeakEncodingWarning).  filter: the filter library (a file, or a folder holding it); by default
    the one beside the host library.  library: the host library (a file or
    folder); by default found beside the filter, in the folder
    SDBFILTER_LIB_DIR names, in the package's folder, or where the system
    finds installed libraries.  buffer_kb: the filter's input buffer in
    kilobytes; None leaves the filter's default.  strict: a truncated file
    raises TruncatedFileError at the end of its records instead of warning.
    salvage: read the records that still stand where the block chain breaks
    (Database tells more).

    Raises FileNotFoundError, PermissionError, IsADirectoryError (the
    system's OSErrors) when the file cannot be opened, FormatError (a
    ValueError) when it is not a Smart DataBase file, LibraryError (an
    OSError) when a library cannot be found or loaded, LookupError for an
    unknown encoding.
    """
    return Database(path, encoding=encoding, filter=filter, library=library, buffer_kb=buffer_kb, strict=strict,
                    salvage=salvage)
