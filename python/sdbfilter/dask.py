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

from typing import Any, List, Optional

from . import _frame, _optional
from ._frame import Gathered
from ._many import PathsType, open_database, paths_of, read_arguments, selected_columns

_dd = _optional.require("dask.dataframe", "sdbfilter.dask")
_pandas = _optional.require("pandas", "sdbfilter.dask")
_np = _optional.require("numpy", "sdbfilter.dask")

__all__ = ["read_sdb"]


class _ReadPartition:
    """Reads one file into the partition of the frame: what read_many gives
    for that file, its index from 0.  Pickled to the workers."""

    def __init__(self, arguments: dict, categories: List[str], source_column: str, meta: Any) -> None:
        self.arguments = arguments
        self.categories = categories
        self.source_column = source_column
        self.columns = list(meta.columns)
        self.dtypes = [str(t) for t in meta.dtypes]

    def __call__(self, path: str, code: int):
        frame = _frame.read_sdb(path, **self.arguments)
        frame[self.source_column] = _pandas.Categorical.from_codes(
            _np.full(len(frame), code, dtype=_np.int32), categories=self.categories)
        if list(frame.columns) != self.columns or [str(t) for t in frame.dtypes] != self.dtypes:
            raise ValueError(f"{path}: its columns ({_described(frame)}) differ from those of the first file "
                             f"({', '.join(f'{c} {t}' for c, t in zip(self.columns, self.dtypes))}); "
                             "read the ones they share with columns=")
        return frame


def _described(frame) -> str:
    return ", ".join(f"{c} {t}" for c, t in zip(frame.columns, frame.dtypes))


def read_sdb(paths_or_glob: PathsType, *, source_column: str = "source", **read_sdb_args: Any):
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
    partition's index runs from 0.  read_sdb_args: encoding, columns,
    strict, dates, filter, library, as for sdbfilter.read_sdb().

    Runs on any dask scheduler; on a dask.distributed cluster every worker
    must be able to import sdbfilter and find its libraries.
    """
    arguments = read_arguments(read_sdb_args, "read_sdb")
    paths = paths_of(paths_or_glob)
    categories = list(dict.fromkeys(paths))
    with open_database(paths[0], arguments) as first:
        selected = selected_columns(first, arguments)
        if source_column in (name for name, _, _ in selected):
            raise ValueError(f"{paths[0]} has a column {source_column!r}: choose another source_column")
        meta = Gathered(selected, first.raw_text, _np, 0, 1).frame(_pandas)
    meta[source_column] = _pandas.Categorical([], categories=categories)
    read = _ReadPartition(arguments, categories, source_column, meta)
    codes = [categories.index(path) for path in paths] if len(categories) < len(paths) else range(len(paths))
    return _dd.from_map(read, paths, list(codes), meta=meta, label="read-sdb", enforce_metadata=False)
