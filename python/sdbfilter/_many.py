"""Many files into one DataFrame: sdbfilter.read_many()."""

import concurrent.futures
import glob
import os
import time
import warnings
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _optional, _values
from ._errors import OutOfRangeWarning, SkippedFileWarning, error_of
from . import _frame
from ._frame import FRAME_BATCH, Gathered, empty_columns, reading_notes, select
from ._reader import Database, PathType, Reader

PathsType = Union[PathType, Iterable[PathType]]

# The arguments of read_sdb that read_many passes on to every file.
_READ_ARGUMENTS = ("encoding", "columns", "strict", "dates", "filter", "library")
_READ_ARGUMENTS += ("salvage",)
# Those of them that are for the reading, not for the open.
_READING_ARGUMENTS = ("columns", "dates")


def paths_of(paths_or_glob: PathsType) -> List[str]:
    """The files a pattern matches (sorted), or the paths as given.

    A str with *, ? or [ in it is a pattern (** crosses folders), unless a
    file has that very name; a Path is always a path; anything else is an
    iterable of paths."""
    if isinstance(paths_or_glob, (str, bytes)):
        text = os.fsdecode(paths_or_glob)
        if glob.has_magic(text) and not os.path.lexists(text):
            found = sorted(glob.glob(text, recursive=True))
            if not found:
                raise FileNotFoundError(2, f"no file matches {text!r}", text)
            return found
        return [text]
    if isinstance(paths_or_glob, os.PathLike):
        return [os.fsdecode(os.fspath(paths_or_glob))]
    paths = [os.fsdecode(os.fspath(p)) for p in paths_or_glob]
    if not paths:
        raise ValueError("no files to read")
    return paths


def read_arguments(arguments: Dict[str, Any], caller: str) -> Dict[str, Any]:
    unknown = sorted(set(arguments) - set(_READ_ARGUMENTS))
    if unknown:
        raise TypeError(f"{caller}() got an unexpected keyword argument {unknown[0]!r}")
    if "dates" in arguments:
        _values.date_kind(arguments["dates"])
    return arguments


def open_database(path: str, arguments: Dict[str, Any]) -> Database:
    """The file opened with the read arguments (columns= and dates= are for
    its reading)."""
    return Database(path, **{k: v for k, v in arguments.items() if k not in _READING_ARGUMENTS})


def selected_columns(database: Database, arguments: Dict[str, Any]) -> list:
    """The columns the read arguments take of the file (as _frame.select)."""
    return select(database, arguments.get("columns"), arguments.get("dates", "datetime64"))


# The files whose schema reading leaves them open for the reading of their
# records (one open a file); more than that many are opened twice, so that a
# folder of thousands of files never holds thousands open.
KEPT_OPEN_FILES = 64


def schema_of(path: str, arguments: Dict[str, Any], opened: Optional[Dict[int, Database]] = None,
              key: int = 0) -> Tuple[Tuple[int, tuple], list]:
    """The records a file's header announces and its columns ((name, kind)
    each), and no warnings.  With opened, the file stays open there, as
    opened[key]."""
    database = open_database(path, arguments)
    try:
        selected = selected_columns(database, arguments)
        schema = (len(database), tuple((name, kind) for name, _, kind in selected))
    except BaseException:
        database.close()
        raise
    if opened is None:
        database.close()
    else:
        opened[key] = database
    return schema, []


def _strict(notes: list, arguments: Dict[str, Any]) -> list:
    """The warnings; with strict, the first that has an error raises it."""
    if arguments.get("strict", False):
        for note in notes:
            error = error_of(note)
            if error is not None:
                raise error
    return notes


class Fetched:
    """A file whose records the host library has read into arrays (read_many's
    for all files, at offset, or its own without targets), its texts still
    in its session: made on a worker thread, and finished on the caller's,
    which makes the texts of every file while the workers read the next
    ones.  database: the file already open (closed here)."""

    def __init__(self, path: str, arguments: Dict[str, Any], np, targets: Optional[list], offset: int,
                 database: Optional[Database]) -> None:
        self.arguments = arguments
        self.database = database if database is not None else open_database(path, arguments)
        try:
            self.database._check_open()
            selected = selected_columns(self.database, arguments)
            self.reader = Reader(self.database, FRAME_BATCH, self.database._session)
            self.gathered = Gathered(selected, self.database.raw_text, np, len(self.database), FRAME_BATCH,
                                     targets, offset)
            # A step at a time, as read_sdb reads: the host library's table of
            # a step's texts stays in the processor's cache.  Each step's
            # texts are copied out of the session before the next is read.
            self.fetched = []
            while True:
                self.fetched.append(self.gathered.fetch(self.reader, _frame.READ_AHEAD_STEP, copy=True))
                if not self.fetched[-1].count:
                    break
            if self.reader.digest is not None:
                self.reader.digest.finish()  # on this worker thread too
        except BaseException:
            self.database.close()
            raise

    def finish(self) -> Tuple[Gathered, list]:
        """The file's records, gathered, and the warnings of their reading;
        with strict, a warning raises as its error."""
        try:
            gathered = self.gathered
            for fetched in self.fetched:  # the last one read none: reading has ended
                gathered.take_fetched(fetched)
            notes = reading_notes(self.database, self.reader, gathered, True)
            gathered.report = self.database.report
        finally:
            self.close()
        return gathered, _strict(notes, self.arguments)

    def close(self) -> None:
        """Releases the file (finish() does); idempotent."""
        self.reader.close()
        self.database.close()


# A quick task on the caller's thread: the first _QUICK_TRIED of them, and
# all others while they take less than _QUICK_SECONDS each.
_QUICK_TRIED = 8
_QUICK_SECONDS = 0.002


class _Workers:
    """Tasks over files, on one pool of worker threads (none for one worker):
    (each result, its warnings), in the order of the paths.  A failure raises
    naming its file, or with errors="warn" gives (None,
    [SkippedFileWarning])."""

    def __init__(self, workers: int, files: int, errors: str) -> None:
        self.errors = errors
        self._pool = None
        if workers > 1 and files > 1:
            self._pool = concurrent.futures.ThreadPoolExecutor(min(workers, files), "sdbfilter")

    def close(self) -> None:
        if self._pool is not None:
            self._pool.shutdown(cancel_futures=True)

    def each(self, task, paths: List[str], bar=None, quick: bool = False, then=None,
             drop=None) -> List[Tuple[Any, list]]:
        """task(i, path) for every file, and then(its result) on the caller's
        thread when given; drop(result) for a result that a failure leaves
        without its then().  quick: a task that takes less time
        than handing the interpreter's lock to the threads and back costs
        (an open of a file on a local disk: a quarter of a millisecond),
        which then run on the caller's thread, unless the first ones show
        that they wait for the disk."""
        results: List[Any] = [None] * len(paths)

        def finished(i, run):
            results[i] = attempt(run if then is None else lambda: then(run()), paths[i], self.errors)
            if bar is not None:
                bar.update()

        def on_this_thread(done: int) -> bool:
            if self._pool is None or len(paths) == 1:
                return True
            return quick and (done < _QUICK_TRIED or time.perf_counter() - started < done * _QUICK_SECONDS)

        started = time.perf_counter()
        first = 0
        while first < len(paths) and on_this_thread(first):
            finished(first, lambda: task(first, paths[first]))
            first += 1
        if first == len(paths):
            return results
        pending = {self._pool.submit(task, i, paths[i]): i for i in range(first, len(paths))}
        try:
            for future in concurrent.futures.as_completed(pending):
                finished(pending[future], future.result)
        except BaseException:
            for future in pending:
                future.cancel()
            if drop is not None:
                concurrent.futures.wait(pending)
                for future, i in pending.items():
                    if results[i] is None and not future.cancelled() and future.exception() is None:
                        drop(future.result())
            raise
        return results


def _named(error: BaseException, path: str) -> BaseException:
    """The error, with a note that names the file unless it says so already."""
    if path not in str(error) and getattr(error, "filename", None) != path and hasattr(error, "add_note"):
        error.add_note(f"while reading {path}")
    return error


def _progress(total: int, wanted: bool):
    if not wanted:
        return None
    try:
        tqdm = _optional.require("tqdm", "read_many(progress=True)")
    except ImportError as error:
        warnings.warn(f"no progress bar: {error}", stacklevel=3)
        return None
    return tqdm.tqdm(total=total, unit="file", desc="read_many")


# More threads than this gain little (bench/python/bench_many.py: 8 were up
# to half again as fast as 4, and in one run a tenth slower): making the str
# of every text holds the interpreter's lock, and more threads mostly wait
# for it.
DEFAULT_WORKERS = 8


def _default_workers(files: int) -> int:
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    return max(1, min(files, cores, DEFAULT_WORKERS))


def read_many(paths_or_glob: PathsType, *, workers: Optional[int] = None, errors: str = "raise",
              progress: bool = False, source_column: str = "source",
              **read_sdb_args: Any) -> "pandas.DataFrame":  # noqa: F821
    """Reads many Smart DataBase files into one pandas.DataFrame.

    paths_or_glob: a pattern ("archive/**/*.sdb", sorted matches), a path, or
    an iterable of paths.  The rows come file after file in that order, with
    a categorical column `source_column` ("source") that holds each row's
    path as given (its categories: the files read, in order).  The index
    runs from 0.  Files whose columns differ are joined as pandas.concat
    joins them (a column a file lacks is NaN there).

    workers: how many files are read at once, each by a thread of its own
    (default: 8, or fewer cores or files); the host library's calls let the
    other threads run, but making the str objects of the texts does not.
    errors: "raise" stops at the first file that fails and raises its error,
    which names the file; "warn" leaves such files out, each with a
    SkippedFileWarning.
    progress=True shows a progress bar over the files (needs tqdm: Debian's
    python3-tqdm), cleared when the reading fails.  read_sdb_args:
    encoding, columns, strict, dates, filter, library, salvage, as for read_sdb();
    their warnings come here, each naming its file, but for the values the
    frame's dtypes cannot hold: one OutOfRangeWarning for all files tells
    how many there are in how many files, its rows their rows in the frame.
    """
    pandas = _optional.require("pandas", "sdbfilter.read_many")
    np = _optional.require("numpy", "sdbfilter.read_many")
    check_errors(errors)
    arguments = read_arguments(read_sdb_args, "read_many")
    paths = paths_of(paths_or_glob)
    if workers is None:
        workers = _default_workers(len(paths))
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a positive int, not {workers!r}")
    if columns := arguments.get("columns"):
        if source_column in columns:
            raise ValueError(f"source_column {source_column!r} is also a column asked for; choose another name")

    bar = _progress(len(paths), progress)
    pool = _Workers(workers, len(paths), errors)
    opened: Optional[Dict[int, Database]] = {} if len(paths) <= KEPT_OPEN_FILES else None
    try:
        # First what every file holds: when all have the same columns, each
        # is read straight into its rows of one array per column.
        schemas = pool.each(lambda i, path: schema_of(path, arguments, opened, i), paths, quick=True)
        kept = [i for i, (schema, _) in enumerate(schemas) if schema is not None]

        def read(n, path, targets=None, offset=0):  # the n-th file kept, into targets at offset when given
            database = opened.pop(kept[n], None) if opened is not None else None
            return Fetched(path, arguments, np, targets, offset, database)

        if len({schemas[i][0][1] for i in kept}) == 1:
            counts = [schemas[i][0][0] for i in kept]
            frame, files = _read_into_one(pandas, np, [paths[i] for i in kept], counts, schemas[kept[0]][0][1],
                                          read, pool, bar, source_column)
        else:
            # The workers read; this thread makes the texts, while they read on.
            files = pool.each(read, [paths[i] for i in kept], bar, then=Fetched.finish, drop=Fetched.close)
            frame = None
    except BaseException:
        if bar is not None:
            bar.leave = False  # a reading that fails leaves no bar behind
        raise
    finally:
        pool.close()
        for database in (opened or {}).values():
            database.close()
        if bar is not None:
            bar.close()
    notes = [list(more) for _, more in schemas]
    for i, (_, more) in zip(kept, files):
        notes[i].extend(more)
    unheld = []  # (the warning, its file's records, the file's first row in the frame)
    first_row = 0
    for i, (records, _) in zip(kept, files):
        unheld += [(note, records, first_row) for note in notes[i] if isinstance(note, OutOfRangeWarning)]
        first_row += 0 if records is None else records.rows
    for note in (note for file_notes in notes for note in file_notes):
        if not isinstance(note, OutOfRangeWarning):
            warnings.warn(note, stacklevel=2)
    if unheld:
        warnings.warn(_unheld_summary(unheld), stacklevel=2)
    if frame is None:
        read = [(records, paths[i]) for i, (records, _) in zip(kept, files) if records is not None]
        frame = _joined(pandas, np, [r for r, _ in read], [p for _, p in read], source_column)
    # The report of each file read, as sdbdump --report gives several.
    frame.attrs["sdb"] = {"files": [getattr(records, "report", None) for records, _ in files if records is not None]}
    return frame


_FILES_NAMED = 10  # in the summary of the values a dtype cannot hold


def _unheld_summary(unheld: List[Tuple[OutOfRangeWarning, Gathered, int]]) -> OutOfRangeWarning:
    """One warning for the values of every file that the frame's dtypes
    cannot hold: how many, in how many files, which they are; its rows are
    their rows in the frame, its column the column's name when it is one
    column of every file (else "")."""
    values = sum(len(note.rows) for note, _, _ in unheld)
    files = list(dict.fromkeys(note.filename for note, _, _ in unheld))
    whats = []
    for note, records, _ in unheld:
        what = next(_values.KINDS[kind].unheld for name, _, kind in records.selected if name == note.column)
        if what not in whats:
            whats.append(what)
    named = [f"{note.filename} column {note.column!r} ({len(note.rows)})" for note, _, _ in unheld[:_FILES_NAMED]]
    if len(unheld) > _FILES_NAMED:
        named.append(f"... ({len(unheld)} columns of files in all)")
    columns = {note.column for note, _, _ in unheld}
    rows = sorted(first_row + row for note, _, first_row in unheld for row in note.rows)
    return OutOfRangeWarning(
        f"read_many: {values} value{'s' * (values != 1)} in {len(files)} file{'s' * (len(files) != 1)}: "
        f"{'; '.join(whats)}; in {', '.join(named)} (the warning's rows are their rows in the frame)", None,
        columns.pop() if len(columns) == 1 else "", rows)


def _read_into_one(pandas, np, paths: List[str], counts: List[int], columns: tuple, read, pool: _Workers, bar,
                   source_column: str):
    """Files of the same columns ((name, kind) each), each read into its rows
    of one array per column (counts: the records their headers announce) by
    read(n, path, targets, offset), a Fetched: the DataFrame with its source column, and
    every file's (Gathered, warnings)."""
    offsets = np.concatenate([[0], np.cumsum(counts, dtype=np.int64)]).tolist()
    selected = [(name, None, kind) for name, kind in columns]
    if source_column in (name for name, _, _ in selected):
        raise ValueError(f"{paths[0]} has a column {source_column!r}: choose another source_column")
    targets = empty_columns(np, selected, offsets[-1])
    # The workers read; this thread makes the texts, while they read on.
    files = pool.each(lambda n, path: read(n, path, targets, offsets[n]), paths, bar, then=Fetched.finish,
                      drop=Fetched.close)
    rows = [0 if records is None else records.rows for records, _ in files]
    if rows != counts:
        # Files that gave fewer records than announced, or none: their rows close up.
        keep = np.concatenate([np.arange(start, start + r, dtype=np.int64) for start, r in zip(offsets, rows)])
        targets = [target[keep] for target in targets]
    names = [name for name, _, _ in selected]
    frame = pandas.DataFrame(dict(zip(names, targets)), columns=names, copy=False,
                             index=pandas.RangeIndex(sum(rows)))
    categories = list(dict.fromkeys(path for path, (records, _) in zip(paths, files) if records is not None))
    code = {path: c for c, path in enumerate(categories)}
    codes = _repeated(np, [code.get(path, 0) for path in paths], rows)
    frame[source_column] = pandas.Categorical.from_codes(codes, categories=categories)
    return frame, files


def _repeated(np, codes: List[int], rows: List[int]):
    """Each file's code once for each of its rows (a slice at a time, which
    numpy fills faster than numpy.repeat repeats)."""
    out = np.empty(sum(rows), np.int32)
    start = 0
    for code, count in zip(codes, rows):
        out[start:start + count] = code
        start += count
    return out


def _joined(pandas, np, gathered: List[Gathered], sources: List[str], source_column: str):
    """Files of differing columns (or none at all) in one DataFrame, joined
    as pandas.concat joins them, with their paths in a categorical column."""
    for records, path in zip(gathered, sources):
        if source_column in (name for name, _, _ in records.selected):
            raise ValueError(f"{path} has a column {source_column!r}: choose another source_column")
    categories = list(dict.fromkeys(sources))
    if not gathered:
        return pandas.DataFrame({source_column: pandas.Categorical([], categories=categories)})
    frame = pandas.concat([records.frame(pandas) for records in gathered], ignore_index=True)
    code = {path: n for n, path in enumerate(categories)}
    codes = _repeated(np, [code[p] for p in sources], [r.rows for r in gathered])
    frame[source_column] = pandas.Categorical.from_codes(codes, categories=categories)
    return frame


def check_errors(errors: object) -> None:
    """What errors= takes: "raise" or "warn"."""
    if errors not in ("raise", "warn"):
        raise ValueError(f"errors must be 'raise' or 'warn', not {errors!r}")


def attempt(run, path: str, errors: str) -> Tuple[Any, list]:
    """run() (one file's task), with a failure raised naming the file,
    or for errors="warn" turned into a warning."""
    try:
        return run()
    except Exception as error:
        if errors == "raise":
            raise _named(error, path)
        return None, [SkippedFileWarning(f"{path}: left out: {type(error).__name__}: {error}", path, error)]
