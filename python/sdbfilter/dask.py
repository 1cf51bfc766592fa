"""Smart DataBase files as a dask.dataframe, for many files on a cluster.

    import sdbfilter.dask
    frame = sdbfilter.dask.read_sdb("archive/**/*.sdb")   # lazy: nothing is read yet
    frame.to_csv("out/part-*.csv", index=False)           # each partition by a worker

Needs dask (Debian: python3-dask), and for a cluster dask.distributed
(python3-distributed); every worker needs sdbfilter and its libraries.

A partition is a file: a file's header counts its records in 16 bits, so
that no file is too long for one partition, and a partition that began inside
one would first read every record before it.
"""

import warnings
from typing import Any, List, Optional

from . import _frame, _optional
from ._frame import Gathered
from ._many import PathsType, attempt, check_errors, open_database, paths_of, read_arguments, selected_columns

_dd = _optional.require("dask.dataframe", "sdbfilter.dask")
_pandas = _optional.require("pandas", "sdbfilter.dask")
_np = _optional.require("numpy", "sdbfilter.dask")

__all__ = ["read_sdb"]


class _ReadPartition:
    """Reads one file into the partition of the frame: what read_many gives
    for that file, its index from 0; with errors="warn", a file that fails
    gives no rows and a SkippedFileWarning.  Pickled to the workers."""

    def __init__(self, arguments: dict, categories: List[str], source_column: str, meta: Any, errors: str) -> None:
        self.arguments = arguments
        self.categories = categories
        self.source_column = source_column
        self.meta = meta
        self.errors = errors
        self.columns = list(meta.columns)
        self.dtypes = [str(t) for t in meta.dtypes]

    def __call__(self, path: str, code: int):
        frame, notes = attempt(lambda: (self._read(path, code), []), path, self.errors)
        for note in notes:
            warnings.warn(note, stacklevel=2)
        return self.meta.copy() if frame is None else frame

    def _read(self, path: str, code: int):
        frame = _frame.read_sdb(path, **self.arguments)
        frame[self.source_column] = _pandas.Categorical.from_codes(
            _np.full(len(frame), code, dtype=_np.int32), categories=self.categories)
        if list(frame.columns) != self.columns or [str(t) for t in frame.dtypes] != self.dtypes:
            raise ValueError(f"{path}: its columns ({_described(frame)}) differ from those of the first file "
                             f"({', '.join(f'{c} {t}' for c, t in zip(self.columns, self.dtypes))}); "
                             "read the ones they share with columns=")
        return frame


def _meta(path: str, arguments: dict):
    """The frame of no rows with the columns that read_sdb_args take of the
    file (the source column still to come)."""
    with open_database(path, arguments) as first:
        return Gathered(selected_columns(first, arguments), first.raw_text, _np, 0, 1).frame(_pandas)


def _described(frame) -> str:
    return ", ".join(f"{c} {t}" for c, t in zip(frame.columns, frame.dtypes))


def read_sdb(paths_or_glob: PathsType, *, source_column: str = "source", errors: str = "raise",
             **read_sdb_args: Any):
    """Smart DataBase files as one dask.dataframe.DataFrame, one partition
    per file.

    paths_or_glob: a pattern ("archive/**/*.sdb"), a path, or paths, as for
    sdbfilter.read_many().  The columns are those read_many() gives: the
    file's columns, then the categorical `source_column` ("source") with
    each row's path as given (its categories: every file).  The columns and
    their types (the frame's meta) come from the first file, which is opened
    here; every file must have the same columns (read_sdb_args' columns=
    picks the ones they share), and a file that differs fails with a
    ValueError that names it when its partition is computed.  Each
    partition's index runs from 0.

    errors: "raise" (the default) fails the computation with the error of
    the first file that cannot be read, which names the file; "warn" leaves
    such a file out (its partition has no rows) with a SkippedFileWarning,
    as read_many(errors="warn") does, warned where the partition is computed
    (on a cluster: in the worker's log).  A first file that cannot be opened
    is then left out here, and the next one gives the columns.  read_sdb_args: encoding, columns,
    strict, dates, filter, library, salvage, as for sdbfilter.read_sdb().

    Runs on any dask scheduler; on a dask.distributed cluster every worker
    must be able to import sdbfilter and find its libraries.
    """
    check_errors(errors)
    arguments = read_arguments(read_sdb_args, "read_sdb")
    paths = paths_of(paths_or_glob)
    categories = list(dict.fromkeys(paths))
    meta = None
    while meta is None:
        if not paths:
            raise ValueError(f"none of the {len(categories)} files can be read")
        meta, notes = attempt(lambda: (_meta(paths[0], arguments), []), paths[0], errors)
        for note in notes:
            warnings.warn(note, stacklevel=2)
        if meta is None:
            paths = paths[1:]
    if source_column in meta.columns:
        raise ValueError(f"{paths[0]} has a column {source_column!r}: choose another source_column")
    meta[source_column] = _pandas.Categorical([], categories=categories)
    read = _ReadPartition(arguments, categories, source_column, meta, errors)
    code = {path: c for c, path in enumerate(categories)}
    return _dd.from_map(read, paths, [code[path] for path in paths], meta=meta, label="read-sdb", enforce_metadata=False)
