"""Many files into one DataFrame: sdbfilter.read_many()."""

import concurrent.futures
import glob
import os
import warnings
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _optional
from ._errors import SkippedFileWarning, error_of
from ._frame import Gathered, gather
from ._reader import Database, PathType

PathsType = Union[PathType, Iterable[PathType]]

# The arguments of read_sdb that read_many passes on to every file.
_READ_ARGUMENTS = ("encoding", "columns", "strict", "filter", "library")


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
    return arguments


def read_file(path: str, arguments: Dict[str, Any]) -> Tuple[Gathered, list]:
    """One file's records, gathered and made whole, and the warnings of its
    reading; with strict, a warning raises as its error.  Runs in a worker
    thread."""
    strict = arguments.get("strict", False)
    columns = arguments.get("columns")
    open_arguments = {k: v for k, v in arguments.items() if k != "columns"}
    with Database(path, **open_arguments) as database:
        records, notes = next(gather(database, columns, None))
    if strict:
        for note in notes:
            error = error_of(note)
            if error is not None:
                raise error
    return records.make_whole(_optional.require("numpy", "sdbfilter.read_many")), notes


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
        warnings.warn(f"no progress bar: {error}", stacklevel=4)
        return None
    return tqdm.tqdm(total=total, unit="file", desc="read_many")


def _default_workers(files: int) -> int:
    try:
        cores = len(os.sched_getaffinity(0))
    except AttributeError:
        cores = os.cpu_count() or 1
    return max(1, min(files, cores))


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
    (default: one per core, at most one per file); the host library's calls
    let the other threads run.  errors: "raise" stops at
    the first file that fails and raises its error, which names the file;
    "warn" leaves such files out, each with a SkippedFileWarning.
    progress=True shows a progress bar over the files (needs tqdm: Debian's
    python3-tqdm).  read_sdb_args: encoding, columns, strict, filter,
    library, as for read_sdb(); their warnings come here, each naming its
    file.
    """
    pandas = _optional.require("pandas", "sdbfilter.read_many")
    np = _optional.require("numpy", "sdbfilter.read_many")
    if errors not in ("raise", "warn"):
        raise ValueError(f"errors must be 'raise' or 'warn', not {errors!r}")
    arguments = read_arguments(read_sdb_args, "read_many")
    paths = paths_of(paths_or_glob)
    if workers is None:
        workers = _default_workers(len(paths))
    if isinstance(workers, bool) or not isinstance(workers, int) or workers < 1:
        raise ValueError(f"workers must be a positive int, not {workers!r}")
    if columns := arguments.get("columns"):
        if source_column in columns:
            raise ValueError(f"source_column {source_column!r} is also a column asked for; choose another name")

    results: Dict[int, Tuple[Any, list]] = {}
    bar = _progress(len(paths), progress)
    try:
        if workers == 1 or len(paths) == 1:
            for i, path in enumerate(paths):
                results[i] = _attempt(lambda: read_file(path, arguments), path, errors)
                if bar is not None:
                    bar.update()
        else:
            with concurrent.futures.ThreadPoolExecutor(min(workers, len(paths)), "sdbfilter") as pool:
                pending = {pool.submit(read_file, path, arguments): i for i, path in enumerate(paths)}
                try:
                    for future in concurrent.futures.as_completed(pending):
                        i = pending[future]
                        results[i] = _attempt(future.result, paths[i], errors)
                        if bar is not None:
                            bar.update()
                except BaseException:
                    for future in pending:
                        future.cancel()
                    raise
    finally:
        if bar is not None:
            bar.close()

    gathered, sources = [], []
    for i, path in enumerate(paths):
        records, notes = results[i]
        for note in notes:
            warnings.warn(note, stacklevel=2)
        if records is not None:
            gathered.append(records)
            sources.append(path)
    return joined(pandas, np, gathered, sources, source_column)


def joined(pandas, np, gathered: List[Gathered], sources: List[str], source_column: str):
    """One DataFrame of the files' records, with their paths in a categorical
    column."""
    categories = list(dict.fromkeys(sources))
    for records, path in zip(gathered, sources):
        if source_column in (name for name, _, _ in records.selected):
            raise ValueError(f"{path} has a column {source_column!r}: choose another source_column")
    if not gathered:
        return pandas.DataFrame({source_column: pandas.Categorical([], categories=categories)})
    if all(records.same_columns(gathered[0]) for records in gathered):
        whole = Gathered(gathered[0].selected, gathered[0].raw)
        for records in gathered:
            whole.extend(records)
        frame = whole.frame(pandas, np)
    else:
        # Columns that differ: joined as pandas joins them.
        frame = pandas.concat([records.frame(pandas, np) for records in gathered], ignore_index=True)
    code = {path: n for n, path in enumerate(categories)}
    codes = np.repeat(np.array([code[p] for p in sources], dtype=np.int32), [r.rows for r in gathered])
    frame[source_column] = pandas.Categorical.from_codes(codes, categories=categories)
    return frame


def _attempt(run, path: str, errors: str) -> Tuple[Any, list]:
    """run() (one file's read_file), with a failure raised naming the file,
    or for errors="warn" turned into a warning."""
    try:
        return run()
    except Exception as error:
        if errors == "raise":
            raise _named(error, path)
        return None, [SkippedFileWarning(f"{path}: left out: {type(error).__name__}: {error}", path, error)]
