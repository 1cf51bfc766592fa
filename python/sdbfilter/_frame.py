"""Records as pandas DataFrames: sdbfilter.read_sdb().

Numbers are float64, dates datetime64[ns] (the day), times timedelta64[ns]
(the time since midnight, to the second), texts object columns of str
(bytes with encoding "raw"); a missing value is NaN, NaT or None.  Only the
columns asked for are taken from the host library.
"""

import datetime
from typing import TYPE_CHECKING, Dict, Iterator, List, Optional, Sequence, Tuple, Union

from . import _optional, _values
from ._errors import OutOfRangeWarning
from ._reader import Database, PathType, Reader, report

if TYPE_CHECKING:
    import pandas

# Records per batch taken from the host library.
FRAME_BATCH = 4096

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


class Gathered:
    """Columns of consecutive records as they were read, before they become a
    DataFrame: numbers, dates and times as arrays (NaN and NaT in place),
    texts as the host library gives them, zero-separated (the str objects are
    made only with the DataFrame), and the rows that have none.  Gathered
    records of files with the same columns join into one."""

    def __init__(self, selected: List[Column], raw: bool) -> None:
        self.selected = selected
        self.raw = raw
        self.rows = 0
        self.parts: List[list] = [[] for _ in selected]
        self.missing: List[list] = [[] for _ in selected]  # texts: arrays of row numbers

    def same_columns(self, other: "Gathered") -> bool:
        return self.raw == other.raw and [(n, k) for n, _, k in self.selected] == \
            [(n, k) for n, _, k in other.selected]

    def add_batch(self, reader: Reader, np, first_row: int, unheld: Dict[str, list]) -> None:
        """The batch read last.  Dates and times that datetime64[ns] and
        timedelta64[ns] cannot hold are NaT; their rows (counted from
        first_row) go into unheld."""
        buffers, host, count = reader.buffers, reader.host, reader.count
        with reader.locked() as handle:
            for (name, index, kind), parts, missing_rows in zip(self.selected, self.parts, self.missing):
                missing = buffers.missing(handle, index)
                if kind == _values.TEXT:
                    parts.append(buffers.text_bytes(handle, index))
                    if missing:
                        missing_rows.append(np.array(missing, np.int64) + self.rows)
                    continue
                if kind == _values.NUMBER:
                    values = np.empty(count, np.float64)
                    host.SdbSessionBatchDoubles(handle, index, values.ctypes.data, count)
                    if missing:
                        values[missing] = np.nan
                    parts.append(values)
                    continue
                calendar = np.empty(count, np.int32)
                host.SdbSessionBatchCalendar(handle, index, calendar.ctypes.data, count)
                wide = calendar.astype(np.int64)
                if kind == _values.DATE:
                    held = (calendar >= _FIRST_ORDINAL) & (calendar <= _LAST_ORDINAL)
                    wide -= _EPOCH_ORDINAL
                    wide *= _NS_PER_DAY
                else:
                    held = calendar >= 0
                    wide *= _NS_PER_SECOND
                wide[~held] = _NAT
                if missing:
                    held[missing] = True
                if not held.all():
                    unheld.setdefault(name, []).extend((np.flatnonzero(~held) + first_row).tolist())
                parts.append(wide.view(_DTYPES[kind]))
        self.rows += count

    def extend(self, other: "Gathered") -> None:
        """other's rows after these (same_columns, both made whole first)."""
        for parts, more in zip(self.parts, other.parts):
            parts.extend(more)
        self.rows += other.rows

    def make_whole(self, np) -> "Gathered":
        """Every column one array: the texts made str (bytes for raw) objects,
        None where a record has none."""
        for i, (_, _, kind) in enumerate(self.selected):
            parts = self.parts[i]
            if kind == _values.TEXT and parts and isinstance(parts[0], bytes):
                values = np.empty(self.rows, dtype=object)
                text = parts[0] if len(parts) == 1 else b"".join(parts)
                # Every text ends in a zero byte, and no text holds one.
                whole = memoryview(text)[:-1]
                values[:] = bytes(whole).split(b"\0") if self.raw else str(whole, "utf-8").split("\0")
                for rows in self.missing[i]:
                    values[rows] = None
                self.missing[i] = []
                parts = [values]
            elif len(parts) != 1:
                parts = [np.concatenate(parts) if parts else np.empty(0, _DTYPES[kind])]
            self.parts[i] = parts
        return self

    def frame(self, pandas, np, first_row: int = 0):
        """The DataFrame, its index running from first_row."""
        self.make_whole(np)
        data = {name: parts[0] for (name, _, _), parts in zip(self.selected, self.parts)}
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


def gather(database: Database, columns: Optional[Sequence[str]], chunk_rows: Optional[int]) -> Iterator[tuple]:
    """(Gathered, warnings) for every chunk of chunk_rows records (one for
    all of them with None).  The last pair carries the truncation warning;
    its Gathered is None when the last chunk had no records (a chunked
    reading only)."""
    _, np = _modules()
    selected = select(database, columns)
    kinds = {name: kind for name, _, kind in selected}
    database._check_open()
    reader = Reader(database, FRAME_BATCH if chunk_rows is None else min(FRAME_BATCH, chunk_rows))
    try:
        first_row = 0
        ended = False
        while not ended:
            gathered = Gathered(selected, database.raw_text)
            unheld: Dict[str, list] = {}
            while chunk_rows is None or gathered.rows < chunk_rows:
                if reader.read(None if chunk_rows is None else chunk_rows - gathered.rows):
                    gathered.add_batch(reader, np, first_row + gathered.rows, unheld)
                if reader.ended():
                    ended = True
                    break
            # A cut comes first: it is why the last record's values are odd.
            notes = [reader.outcome()] if ended else []
            notes += [_unheld_warning(database, kinds[name], name, found) for name, found in unheld.items()]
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
    pandas, np = _modules()
    first_row = 0
    for gathered, notes in gather(database, columns, chunk_rows):
        if gathered is None:
            yield None, notes
        else:
            yield gathered.frame(pandas, np, first_row), notes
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
