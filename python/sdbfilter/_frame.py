"""Records as pandas DataFrames: sdbfilter.read_sdb().

Numbers are float64, dates datetime64[ns] (the day), times timedelta64[ns]
(the time since midnight, to the second), texts object columns of str
(bytes with encoding "raw"); a missing value is NaN, NaT or None.  Only the
columns asked for are taken from the host library.
"""

import datetime
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, Optional, Sequence, Tuple, Union

from . import _optional, _values
from ._errors import OutOfRangeWarning
from ._reader import Database, PathType, Reader, report

if TYPE_CHECKING:
    import pandas

# Records per batch taken from the host library.  Every batch is a handful of
# calls into the library, each of which gives up the interpreter's lock and
# takes it back; with several files read on threads at once those hand-overs,
# not the reading, set the pace below some ten thousand records a batch.
FRAME_BATCH = 16384

_NAT = -(1 << 63)
_NS_PER_SECOND = 1_000_000_000
_NS_PER_DAY = 86_400 * _NS_PER_SECOND
_EPOCH_ORDINAL = datetime.date(1970, 1, 1).toordinal()
# The days datetime64[ns] holds whole (its range runs from 1677-09-21
# 00:12:43.145224193 to 2262-04-11 23:47:16.854775807).
_FIRST_ORDINAL = datetime.date(1677, 9, 22).toordinal()
_LAST_ORDINAL = datetime.date(2262, 4, 11).toordinal()
_ROWS_NAMED = 10  # in a warning's text; the warning's rows holds them all

Column = Tuple[str, int, str]  # name, value index, kind
_DTYPES = {_values.NUMBER: "f8", _values.DATE: "M8[ns]", _values.TIME: "m8[ns]", _values.TEXT: object}


def _modules():
    pandas = _optional.require("pandas", "sdbfilter.read_sdb")
    return pandas, _optional.require("numpy", "sdbfilter.read_sdb")


def select(database: Database, columns: Optional[Sequence[str]]) -> List[Column]:
    """The columns to take, in the order asked for (all, in file order, for
    None)."""
    everything = list(zip(database.columns, range(len(database.columns)), database.kinds))
    if columns is None:
        return everything
    if isinstance(columns, (str, bytes)) or not all(isinstance(c, str) for c in columns):
        raise TypeError("columns must be a list of column names")
    by_name = {column[0]: column for column in everything}
    unknown = [c for c in columns if c not in by_name]
    if unknown:
        raise ValueError(f"{database.path} has no column {', '.join(map(repr, unknown))}; its columns: "
                         f"{', '.join(map(repr, database.columns))}")
    repeated = sorted({c for c in columns if list(columns).count(c) > 1})
    if repeated:
        raise ValueError(f"columns names {', '.join(map(repr, repeated))} more than once")
    return [by_name[c] for c in columns]


def empty_columns(np, selected: List[Column], rows: int) -> list:
    """Arrays of the given length for the columns, of the dtypes the
    DataFrame has (their contents not yet set)."""
    return [np.empty(rows, _DTYPES[kind]) for _, _, kind in selected]


class Gathered:
    """Columns of consecutive records, gathered a batch at a time with as
    little work as a batch allows (numbers straight into their array, dates
    and times as calendar numbers, texts as the host library gives them), and
    made whole once at the end: texts made str (bytes for raw) objects,
    dates and times datetime64[ns] and timedelta64[ns], missing values None,
    NaN or NaT.  Few and large operations leave the other threads of
    read_many() the most time.

    The columns go into arrays of their own, or, given targets, into
    targets[i][offset:offset + capacity] (read_many's arrays for all files),
    which then must hold every record read."""

    def __init__(self, selected: List[Column], raw: bool, np, capacity: int, targets: Optional[list] = None,
                 offset: int = 0) -> None:
        self.selected = selected
        self.raw = raw
        self.rows = 0
        self.whole = False
        self.unheld: Dict[str, List[int]] = {}  # when whole: the rows of values pandas cannot hold
        self._np = np
        self._fixed = targets is not None
        if targets is None:
            capacity = max(1, capacity)
            targets, offset = empty_columns(np, selected, capacity), 0
        self.out = [target[offset:offset + capacity] for target in targets]
        # What a batch goes into: numbers their array, dates and times
        # calendar numbers, texts a list of the host library's bytes.
        self.parts: List[Any] = [
            out if kind == _values.NUMBER else [] if kind == _values.TEXT else np.empty(len(out), "i4")
            for out, (_, _, kind) in zip(self.out, selected)]
        self.missing: List[list] = [[] for _ in selected]  # arrays of row numbers

    def _grow(self, rows: int) -> None:
        np = self._np
        if self._fixed:
            raise RuntimeError("more records than the header announces")
        size = max(rows, 2 * len(self.out[0]))
        for i, (_, _, kind) in enumerate(self.selected):
            out = np.empty(size, self.out[i].dtype)
            if kind == _values.NUMBER:
                out[:self.rows] = self.parts[i][:self.rows]
                self.parts[i] = out
            elif kind != _values.TEXT:
                calendar = np.empty(size, "i4")
                calendar[:self.rows] = self.parts[i][:self.rows]
                self.parts[i] = calendar
            self.out[i] = out

    def add_batch(self, reader: Reader) -> None:
        """The batch read last."""
        np, buffers, host, count, rows = self._np, reader.buffers, reader.host, reader.count, self.rows
        if self.out and rows + count > len(self.out[0]):
            self._grow(rows + count)
        with reader.locked() as handle:
            for i, (_, index, kind) in enumerate(self.selected):
                missing = buffers.missing(handle, index)
                if missing:
                    self.missing[i].append(np.array(missing, np.int64) + rows)
                if kind == _values.TEXT:
                    self.parts[i].append(buffers.text_bytes(handle, index))
                    continue
                values = self.parts[i]
                address = values.ctypes.data + rows * values.itemsize
                if kind == _values.NUMBER:
                    host.SdbSessionBatchDoubles(handle, index, address, count)
                else:
                    host.SdbSessionBatchCalendar(handle, index, address, count)
        self.rows += count

    def make_whole(self) -> "Gathered":
        """Every column one array as the DataFrame holds it."""
        if self.whole:
            return self
        np, rows = self._np, self.rows
        for i, (name, _, kind) in enumerate(self.selected):
            parts, out = self.parts[i], self.out[i][:rows]
            missing = np.concatenate(self.missing[i]) if self.missing[i] else None
            if kind == _values.TEXT:
                if rows:
                    text = parts[0] if len(parts) == 1 else b"".join(parts)
                    # Every text ends in a zero byte, and no text holds one.
                    whole = memoryview(text)[:-1]
                    out[:] = bytes(whole).split(b"\0") if self.raw else str(whole, "utf-8").split("\0")
                    if missing is not None:
                        out[missing] = None
            elif kind == _values.NUMBER:
                if missing is not None:
                    out[missing] = np.nan
            else:
                calendar, wide = parts[:rows], out.view(np.int64)
                if kind == _values.DATE:
                    held = (calendar >= _FIRST_ORDINAL) & (calendar <= _LAST_ORDINAL)
                    np.subtract(calendar, _EPOCH_ORDINAL, out=wide, dtype=np.int64)
                    wide *= _NS_PER_DAY
                else:
                    held = calendar >= 0
                    np.multiply(calendar, _NS_PER_SECOND, out=wide, dtype=np.int64)
                wide[~held] = _NAT
                if missing is not None:
                    held[missing] = True
                if not held.all():
                    self.unheld[name] = np.flatnonzero(~held).tolist()
            self.parts[i] = out
            self.missing[i] = []
        self.out = [out[:rows] for out in self.out]
        self.whole = True
        return self

    def frame(self, pandas, first_row: int = 0):
        """The DataFrame, its index running from first_row."""
        self.make_whole()
        data = {name: values for (name, _, _), values in zip(self.selected, self.out)}
        index = pandas.RangeIndex(first_row, first_row + self.rows)
        return pandas.DataFrame(data, index=index, columns=list(data), copy=False)


def _unheld_warning(database: Database, kind: str, name: str, rows: List[int]) -> OutOfRangeWarning:
    shown = ", ".join(map(str, rows[:_ROWS_NAMED])) + (f", ... ({len(rows)} in all)" if len(rows) > _ROWS_NAMED else "")
    if kind == _values.DATE:
        what = "dates outside the days datetime64[ns] holds (1677-09-22 to 2262-04-11)"
    else:
        what = "times that are not finite"
    return OutOfRangeWarning(f"{database.path}: column {name!r}: {what} made NaT, in rows {shown}", database.path,
                             name, rows)


def gather(database: Database, columns: Optional[Sequence[str]], chunk_rows: Optional[int],
           targets: Optional[list] = None, offset: int = 0) -> Iterator[tuple]:
    """(Gathered, warnings) for every chunk of chunk_rows records (one for
    all of them with None), made whole.  The last pair carries the
    truncation warning; its Gathered is None when the last chunk had no
    records (a chunked reading only).  targets, offset: where the records go
    (a reading without chunks), as for Gathered."""
    _, np = _modules()
    selected = select(database, columns)
    kinds = {name: kind for name, _, kind in selected}
    database._check_open()
    reader = Reader(database, FRAME_BATCH if chunk_rows is None else min(FRAME_BATCH, chunk_rows))
    # The header's count (at most 65535) is the most records there are.
    capacity = len(database) if chunk_rows is None else min(chunk_rows, len(database))
    try:
        first_row = 0
        ended = False
        while not ended:
            gathered = Gathered(selected, database.raw_text, np, capacity, targets, offset)
            while chunk_rows is None or gathered.rows < chunk_rows:
                if not reader.read(None if chunk_rows is None else chunk_rows - gathered.rows):
                    ended = True
                    break
                gathered.add_batch(reader)
            gathered.make_whole()
            # A cut comes first: it is why the last record's values are odd.
            notes = [reader.outcome()] if ended else []
            notes += [_unheld_warning(database, kinds[name], name, [first_row + r for r in rows])
                      for name, rows in gathered.unheld.items()]
            notes = [n for n in notes if n is not None]
            if gathered.rows or chunk_rows is None:
                yield gathered, notes
            elif ended:
                yield None, notes
            first_row += gathered.rows
    finally:
        reader.close()


def frames(database: Database, columns: Optional[Sequence[str]], chunk_rows: Optional[int]) -> Iterator[tuple]:
    """(DataFrame, warnings) as gather() gives (Gathered, warnings)."""
    pandas, _ = _modules()
    first_row = 0
    for gathered, notes in gather(database, columns, chunk_rows):
        if gathered is None:
            yield None, notes
        else:
            yield gathered.frame(pandas, first_row), notes
            first_row += gathered.rows


def read_frame(database: Database, columns: Optional[Sequence[str]]):
    """The whole file as one DataFrame, and the warnings of its reading."""
    return next(frames(database, columns, None))


def read_database(database: Database, columns: Optional[Sequence[str]], stacklevel: int):
    frame, notes = read_frame(database, columns)
    for note in notes:
        report(note, database.strict, stacklevel + 1)
    return frame


class FrameChunks:
    """The DataFrames of sdbfilter.read_sdb(path, chunksize=N): N rows each
    (the last one may have fewer), their index running on from chunk to
    chunk.  Iterate over it, or use it as a context manager to release the
    file early; the file is released once the last chunk has been read."""

    def __init__(self, database: Database, columns: Optional[Sequence[str]], chunksize: int) -> None:
        self._database = database
        self._frames = frames(database, columns, chunksize)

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
             chunksize: Optional[int] = None, strict: bool = False, filter: Optional[PathType] = None,
             library: Optional[PathType] = None) -> Union["pandas.DataFrame", FrameChunks]:
    """Reads a Smart DataBase file into a pandas.DataFrame.

    The columns are the fields that carry values, named as every tool of the
    project names them: numbers float64, dates datetime64[ns] (the day),
    times timedelta64[ns] (the time since midnight), texts object columns of
    str (bytes with encoding "raw"); a missing value is NaN, NaT or None.
    The index is a RangeIndex from 0.

    encoding: the code page of the texts and names (cp437, the default,
    cp850, cp1252, latin1, raw).  columns: the names of the columns to read,
    in the order wanted; the others are not taken from the host library.
    chunksize: an int N gives an iterator of DataFrames of N rows each
    (FrameChunks) in place of one DataFrame.  filter, library: as for
    sdbfilter.open().

    A date that datetime64[ns] cannot hold (before 1677-09-22, after
    2262-04-11) and a time that is not finite become NaT with an
    OutOfRangeWarning that names their rows; a truncated file gives the
    records before the cut and a TruncatedFileWarning.  With strict=True
    each of these raises instead (OutOfRangeError, TruncatedFileError).

    Raises the system's OSError (FileNotFoundError, PermissionError,
    IsADirectoryError, ...) for a file that cannot be opened, FormatError (a
    ValueError) for one that is not a Smart DataBase file, and
    ModuleNotFoundError when pandas is not installed.
    """
    _modules()
    _check_chunksize(chunksize)
    database = Database(path, encoding=encoding, filter=filter, library=library, strict=strict)
    if chunksize is not None:
        try:
            select(database, columns)
        except BaseException:
            database.close()
            raise
        return FrameChunks(database, columns, chunksize)
    try:
        frame, notes = read_frame(database, columns)
    finally:
        database.close()
    for note in notes:
        report(note, strict, stacklevel=2)
    return frame
