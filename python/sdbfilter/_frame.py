"""Records as pandas DataFrames: sdbfilter.read_sdb().

Numbers are float64, dates datetime64[ns] (the day; with dates="date"
object columns of datetime.date), times timedelta64[ns] (the time since
midnight, to the second), texts object columns of str (bytes with encoding
"raw"); a missing value is NaN, NaT or None.  Only the
columns asked for are taken from the host library.
"""

import ctypes
import datetime
import queue
import threading
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

from . import _library as lib
from . import _optional, _values
from ._errors import OutOfRangeWarning
from ._reader import Database, PathType, Reader, report, split_texts

if TYPE_CHECKING:
    import pandas

# Records per read of the host library: as many as a header announces, so
# that a file is read in one call, which lets the other threads of
# read_many() run for all of its length.
FRAME_BATCH = lib.MOST_RECORDS

# Records per read of the host library when a reading is long enough to be
# taken a step at a time, the next step read while the texts of the one
# before are made (Gathered.read_ahead).
READ_AHEAD_STEP = 8192

_NAT = -(1 << 63)  # NaT, as the host library gives a missing or out-of-range date or time
_ROWS_NAMED = 10  # in a warning's text; the warning's rows holds them all

Column = Tuple[str, int, str]  # name, value index, kind


def _modules():
    pandas = _optional.require("pandas", "sdbfilter.read_sdb")
    return pandas, _optional.require("numpy", "sdbfilter.read_sdb")


_ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")


def select(database: Database, columns: Optional[Sequence[str]], dates: str = "datetime64") -> List[Column]:
    """The columns to take, in the order asked for (all, in file order, for
    None), a date column of the kind dates= asks for.  A name asked for matches a column's name as sdbdump's --columns
    matches it: the letters A to Z the same as a to z, the last column of
    that name when two are."""
    day = _values.date_kind(dates)
    kinds = [day if kind == _values.DATE else kind for kind in database.kinds]
    everything = list(zip(database.columns, range(len(database.columns)), kinds))
    if columns is None:
        return everything
    if isinstance(columns, (str, bytes)) or not all(isinstance(c, str) for c in columns):
        raise TypeError("columns must be a list of column names")
    by_key = {column[0].translate(_ASCII_LOWER): column for column in everything}
    unknown = [c for c in columns if c.translate(_ASCII_LOWER) not in by_key]
    if unknown:
        raise ValueError(f"{database.path} has no column {', '.join(map(repr, unknown))}; its columns: "
                         f"{', '.join(map(repr, database.columns))}")
    chosen = [by_key[c.translate(_ASCII_LOWER)] for c in columns]
    names = [name for name, _, _ in chosen]
    repeated = sorted({name for name in names if names.count(name) > 1})
    if repeated:
        raise ValueError(f"columns names {', '.join(map(repr, repeated))} more than once")
    return chosen


def empty_columns(np, selected: List[Column], rows: int) -> list:
    """Arrays of the given length for the columns, of the dtypes the
    DataFrame has (their contents not yet set)."""
    return [np.empty(rows, _values.KINDS[kind].dtype) for _, _, kind in selected]


class Fetch(NamedTuple):
    """What one read of the host library gave: its first row, its number of
    records, and of each column its texts (those of a text column, laid out
    one after another, the last one's zero byte left off; in the session
    until its next read, or copied out of it), their count, and its values
    out of range."""

    rows: int
    count: int
    texts: list
    made: List[int]
    out_of_range: List[int]


class Gathered:
    """Columns of consecutive records, read a batch at a time by the host
    library straight into their arrays (one call a batch, during which the
    other threads run): numbers as float64 with NaN, dates and times as the
    nanoseconds of datetime64[ns] and timedelta64[ns] with NaT, texts as
    codes into the batch's texts, each of which then becomes one str (bytes
    for raw) object, and None for a missing one.

    The columns go into arrays of their own, or, given targets, into
    targets[i][offset:offset + capacity] (read_many's arrays for all files).
    capacity is the most records there are (the header announces them);
    batch the most a read takes."""

    def __init__(self, selected: List[Column], raw: bool, np, capacity: int, batch: int,
                 targets: Optional[list] = None, offset: int = 0) -> None:
        self.selected = selected
        self.raw = raw
        self.rows = 0
        self.capacity = capacity
        self.unheld: Dict[str, List[int]] = {}  # the rows of values pandas cannot hold
        self._np = np
        self._fetched = 0  # the records the host library has read, some perhaps not yet taken
        if targets is None:
            targets, offset = empty_columns(np, selected, max(1, capacity)), 0
        self.out = [target[offset:offset + capacity] for target in targets]
        # What the host library writes besides the columns themselves: the
        # codes of the texts, and which dates and times are missing (to tell
        # them from those out of range), a row each.
        self._batch = max(1, min(batch, capacity))
        self._columns = columns = [_values.KINDS[kind].column for _, _, kind in selected]
        rows = max(1, capacity)
        # Texts' codes and calendar numbers, made objects after each read.
        self._codes = [np.empty(rows, "i4") if column in _OBJECT_COLUMNS else None for column in columns]
        self._missing = [np.empty(rows, np.bool_) if column in _CALENDAR_COLUMNS else None for column in columns]
        self._targets = (lib.SdbColumnTarget * len(selected))()
        for target, (_, index, _), column in zip(self._targets, selected, columns):
            target.column = index
            target.kind = column

    def read(self, reader: Reader, limit: int) -> int:
        """The next batch of at most limit records; how many it had, 0 exactly
        when reading has ended."""
        fetched = self.fetch(reader, limit)
        self.take_fetched(fetched)
        return fetched.count

    def fetch(self, reader: Reader, limit: int, copy: bool = False) -> Fetch:
        """The host library's part of read(): the values straight into the
        columns, the texts into the session (until its next read; copy: into
        bytes of their own).  take_fetched() then makes the batch's texts."""
        rows = self._fetched
        limit = min(limit, self.capacity - rows, self._batch)
        if limit <= 0:
            # Every record announced is here; a read of no column ends the reading.
            if reader.read_columns(None, 0, 1):
                raise RuntimeError("more records than the header announces")
            return Fetch(rows, 0, [], [], [])
        for target, out, codes, missing in zip(self._targets, self.out, self._codes, self._missing):
            values = out if codes is None else codes
            target.values = values.ctypes.data + rows * values.itemsize
            if missing is not None:
                target.missing = missing.ctypes.data + rows
        count = reader.read_columns(self._targets, len(self._targets), limit)
        self._fetched += count
        texts = [None if t.kind != lib.COLUMN_TEXTS or not t.textCount else
                 ctypes.string_at(t.texts, t.textsSize - 1) if copy else
                 (ctypes.c_char * (t.textsSize - 1)).from_address(t.texts) for t in self._targets]
        return Fetch(rows, count, texts, [t.textCount for t in self._targets],
                     [t.outOfRange for t in self._targets])

    def read_ahead(self, reader: Reader, limit: Optional[int], step: int) -> bool:
        """Reads until limit records are here (None: to the end) a step at a
        time, the host library reading the next step on a thread of its own
        while this one makes the texts of the step before (and, waiting for
        it, the file's digest for the reading's report); True when reading
        has ended."""
        ready: "queue.SimpleQueue" = queue.SimpleQueue()
        stopped = threading.Event()

        def fetching() -> None:
            try:
                left = limit
                while not stopped.is_set():
                    most = self._step(step)
                    fetched = self.fetch(reader, most if left is None else min(most, left), copy=True)
                    ready.put(fetched)
                    if left is not None:
                        left -= fetched.count
                    if not fetched.count or left == 0:
                        return
            except BaseException as error:  # raised again on the thread that takes the batches
                ready.put(error)

        worker = threading.Thread(target=fetching, name="sdbfilter-read", daemon=True)
        worker.start()
        digest = reader.digest
        try:
            while True:
                try:
                    fetched = ready.get(block=False)
                except queue.Empty:
                    if digest is not None and digest.advance():
                        continue  # a piece of the file's digest while the host library reads
                    fetched = ready.get()
                if isinstance(fetched, BaseException):
                    raise fetched
                self.take_fetched(fetched)
                if not fetched.count:
                    return True
                if limit is not None and self.rows >= limit:
                    return False
        finally:
            stopped.set()
            worker.join()

    def _step(self, step: int) -> int:
        """The records of the next step: `step`, and toward the end a quarter
        of those still to come (down to an eighth of a step), so that the
        texts of the last step, made once the reading has ended, are few."""
        return min(step, max((self.capacity - self._fetched) // 4, step // 8, 1))

    def take_fetched(self, fetched: Fetch) -> None:
        """The Python part of read(): the texts of a batch fetched, and the
        rows of values pandas cannot hold."""
        rows, count = fetched.rows, fetched.count
        if not count:
            return
        for i, (name, _, _) in enumerate(self.selected):
            codes = None if self._codes[i] is None else self._codes[i][rows:rows + count]
            if self._columns[i] == lib.COLUMN_TEXTS:
                self._texts(fetched.texts[i], fetched.made[i], codes, self.out[i][rows:rows + count])
                continue
            if self._columns[i] == lib.COLUMN_CALENDAR:
                self.out[i][rows:rows + count] = _days(self._np, codes)
            if fetched.out_of_range[i]:
                if self._columns[i] == lib.COLUMN_CALENDAR:
                    unheld = codes == 0
                else:
                    unheld = self.out[i][rows:rows + count].view(self._np.int64) == _NAT
                unheld &= ~self._missing[i][rows:rows + count]
                self.unheld.setdefault(name, []).extend((self._np.flatnonzero(unheld) + rows).tolist())
        self.rows = rows + count

    def _texts(self, texts, made: int, codes, out) -> None:
        """A text column's values from the batch's codes and texts."""
        np = self._np
        parts: list = []
        if made:
            parts = split_texts(texts, self.raw)
        if made == len(out):  # every record a text of its own, in order
            out[:] = _object_array(np, parts, made)
        else:
            parts.append(None)  # code -1's
            np.take(_object_array(np, parts, made + 1), codes, out=out, mode="wrap")

    def columns(self) -> list:
        """Every column's array, as long as the records read."""
        return [out[:self.rows] for out in self.out]

    def frame(self, pandas, first_row: int = 0):
        """The DataFrame, its index running from first_row, its columns in the
        order of the dict (pandas takes that order without the lookup of
        each name that a columns= argument costs)."""
        data = {name: values for (name, _, _), values in zip(self.selected, self.columns())}
        index = pandas.RangeIndex(first_row, first_row + self.rows)
        return pandas.DataFrame(data, index=index, copy=False)


_OBJECT_COLUMNS = (lib.COLUMN_TEXTS, lib.COLUMN_CALENDAR)
_CALENDAR_COLUMNS = (lib.COLUMN_NANOSECONDS, lib.COLUMN_CALENDAR)


def _days(np, ordinals):
    """datetime.date objects of the ordinals, None for 0 (no day), each day
    made once."""
    distinct, where = np.unique(ordinals, return_inverse=True)
    days = [None if n == 0 else datetime.date.fromordinal(n) for n in distinct.tolist()]
    return np.take(_object_array(np, days, len(days)), where)


def _object_array(np, items: list, count: int):
    """An object array of the items (numpy.fromiter takes a list faster than
    an array's assignment does; numpy before 1.23 cannot)."""
    try:
        return np.fromiter(items, object, count)
    except ValueError:
        array = np.empty(count, object)
        array[:] = items
        return array


def _unheld_warning(database: Database, kind: str, name: str, rows: List[int]) -> OutOfRangeWarning:
    shown = ", ".join(map(str, rows[:_ROWS_NAMED])) + (f", ... ({len(rows)} in all)" if len(rows) > _ROWS_NAMED else "")
    what = _values.KINDS[kind].unheld
    return OutOfRangeWarning(f"{database.path}: column {name!r}: {what}, in rows {shown}", database.path,
                             name, rows)


def reading_notes(database: Database, reader: Reader, gathered: Gathered, ended: bool, first_row: int = 0) -> list:
    """The warnings of a chunk read (first_row: its first row in the file),
    the truncation's first when reading has ended: a cut is why the last
    record's values are odd; then the values pandas cannot hold, a column at
    a time in the order of the columns."""
    kinds = {name: kind for name, _, kind in gathered.selected}
    notes = [reader.outcome(first_row + gathered.rows)] if ended else []
    notes += [_unheld_warning(database, kinds[name], name, [first_row + r for r in gathered.unheld[name]])
              for name, _, _ in gathered.selected if name in gathered.unheld]
    return [n for n in notes if n is not None]


def gather(database: Database, columns: Optional[Sequence[str]], chunk_rows: Optional[int],
           last_reading: bool = False, dates: str = "datetime64") -> Iterator[tuple]:
    """(Gathered, warnings) for every chunk of chunk_rows records (one for
    all of them with None).  The last pair carries the truncation warning;
    its Gathered is None when the last chunk had no records (a chunked
    reading only).  last_reading: the database is closed after this
    reading, which then takes the database's own session."""
    _, np = _modules()
    selected = select(database, columns, dates)
    database._check_open()
    batch = FRAME_BATCH if chunk_rows is None else min(FRAME_BATCH, chunk_rows)
    reader = Reader(database, batch, database._session if last_reading else None)
    # The header's count (at most lib.MOST_RECORDS) is the most records there are.
    capacity = len(database) if chunk_rows is None else min(chunk_rows, len(database))
    try:
        first_row = 0
        ended = False
        while not ended:
            gathered = Gathered(selected, database.raw_text, np, capacity, batch)
            if capacity > 2 * READ_AHEAD_STEP:
                ended = gathered.read_ahead(reader, chunk_rows, READ_AHEAD_STEP)
            while not ended and (chunk_rows is None or gathered.rows < chunk_rows):
                if not gathered.read(reader, batch if chunk_rows is None else chunk_rows - gathered.rows):
                    ended = True
            notes = reading_notes(database, reader, gathered, ended, first_row)
            if gathered.rows or chunk_rows is None:
                yield gathered, notes
            elif ended:
                yield None, notes
            first_row += gathered.rows
    finally:
        reader.close()


def frames(database: Database, columns: Optional[Sequence[str]], chunk_rows: Optional[int],
           last_reading: bool = False, dates: str = "datetime64") -> Iterator[tuple]:
    """(DataFrame, warnings) as gather() gives (Gathered, warnings)."""
    pandas, _ = _modules()
    first_row = 0
    for gathered, notes in gather(database, columns, chunk_rows, last_reading, dates):
        if gathered is None:
            yield None, notes
        else:
            yield gathered.frame(pandas, first_row), notes
            first_row += gathered.rows


def read_frame(database: Database, columns: Optional[Sequence[str]], last_reading: bool = False,
               dates: str = "datetime64"):
    """The whole file as one DataFrame, and the warnings of its reading."""
    return next(frames(database, columns, None, last_reading, dates))


def read_database(database: Database, columns: Optional[Sequence[str]], dates: str, stacklevel: int):
    frame, notes = read_frame(database, columns, dates=dates)
    frame.attrs["sdb"] = database.report
    for note in notes:
        report(note, database.strict, stacklevel + 1)
    return frame


class FrameChunks:
    """The DataFrames of sdbfilter.read_sdb(path, chunksize=N): N rows each
    (the last one may have fewer), their index running on from chunk to
    chunk.  Iterate over it, or use it as a context manager to release the
    file early; the file is released once the last chunk has been read."""

    def __init__(self, database: Database, columns: Optional[Sequence[str]], chunksize: int,
                 dates: str = "datetime64") -> None:
        self._database = database
        self._frames = frames(database, columns, chunksize, True, dates)

    def __iter__(self) -> "FrameChunks":
        return self

    def __next__(self):
        while True:
            try:
                frame, notes = next(self._frames)
                for note in notes:
                    report(note, self._database.strict, stacklevel=2)
            except BaseException:
                self.close()
                raise
            if frame is not None:
                return frame

    def close(self) -> None:
        """Releases the file; idempotent."""
        self._frames.close()
        self._database.close()

    def __enter__(self) -> "FrameChunks":
        return self

    def __exit__(self, *exc) -> bool:
        self.close()
        return False


def _check_chunksize(chunksize: object) -> None:
    if chunksize is None:
        return
    if isinstance(chunksize, bool) or not isinstance(chunksize, int):
        raise TypeError(f"chunksize must be an int or None, not {type(chunksize).__name__}")
    if chunksize < 1:
        raise ValueError(f"chunksize {chunksize}: a chunk holds at least one row")


def read_sdb(path: PathType, *, encoding: Optional[str] = None, columns: Optional[Sequence[str]] = None,
             chunksize: Optional[int] = None, strict: bool = False, dates: str = "datetime64",
             filter: Optional[PathType] = None, library: Optional[PathType] = None,
             salvage: bool = False) -> Union["pandas.DataFrame", FrameChunks]:
    """Reads a Smart DataBase file into a pandas.DataFrame.

    The columns are the fields that carry values, named as every tool of the
    project names them: numbers float64, dates datetime64[ns] (the day),
    times timedelta64[ns] (the time since midnight), texts object columns of
    str (bytes with encoding "raw"); a missing value is NaN, NaT or None.
    The index is a RangeIndex from 0.

    encoding: the code page of the texts and names as for sdbfilter.open():
    a name of the host library's list of encodings or one Python's codecs
    know it by; None or "auto" (the default): the one the file's text fits best.  columns: the names of the columns to read, in the order
    wanted, matched as sdbdump's --columns matches them (A to Z the same as
    a to z); the others are not taken from the host library.
    chunksize: an int N gives an iterator of DataFrames of N rows each
    (FrameChunks) in place of one DataFrame.  dates: "datetime64" (the
    default) makes a date column datetime64[ns]; "date" an object column of
    datetime.date, which holds every day of the years 1 to 9999 (as
    dbfread gives them); times stay timedelta64[ns] either way, which holds
    every time of day.  filter, library: as for sdbfilter.open().
    salvage=True: the records that still stand where the block chain
    breaks, to the end of the file (sdbfilter.open() tells more).

    A date that datetime64[ns] cannot hold (before 1677-09-22, after
    2262-04-11) and a time outside a day (0 to 1) become NaT, and with
    dates="date" a day outside the years 1 to 9999 None, with an
    OutOfRangeWarning that names their rows; a truncated file gives the
    records before the cut and a TruncatedFileWarning, a damaged one its
    records as the filter reads them and a DamagedFileWarning that lists
    every place found wrong.  With strict=True each of these raises instead
    (OutOfRangeError, TruncatedFileError, DamagedFileError).  The frame's
    attrs["sdb"] is the reading's report (Database.report).

    Raises the system's OSError (FileNotFoundError, PermissionError,
    IsADirectoryError, ...) for a file that cannot be opened, FormatError (a
    ValueError) for one that is not a Smart DataBase file, and
    ModuleNotFoundError when pandas is not installed.
    """
    _modules()
    _check_chunksize(chunksize)
    _values.date_kind(dates)
    database = Database(path, encoding=encoding, filter=filter, library=library, strict=strict, salvage=salvage)
    if chunksize is not None:
        try:
            select(database, columns, dates)
        except BaseException:
            database.close()
            raise
        return FrameChunks(database, columns, chunksize, dates)
    try:
        frame, notes = read_frame(database, columns, last_reading=True, dates=dates)
        frame.attrs["sdb"] = database.report
    finally:
        database.close()
    for note in notes:
        report(note, strict, stacklevel=2)
    return frame
