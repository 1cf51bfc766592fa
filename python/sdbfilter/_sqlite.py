"""Many files into one SQLite database: sdbfilter.to_sqlite(), on top of
read_many, with the tables and storage classes of sdbdump --format sqlite."""

import datetime
import os
import sqlite3
import tempfile
from typing import Any, List, Optional

from ._many import PathsType, paths_of, read_arguments, schema_of

SOURCE_COLUMN = "source"


def table_name(path: str) -> str:
    """The table of a file, as sdbdump names it: the file name without its
    last extension."""
    base = os.path.basename(path.replace("\\", "/"))
    dot = base.rfind(".")
    return base if dot <= 0 else base[:dot]


def _usable(name: str) -> str:
    if not name or "\0" in name:
        raise ValueError(f"no table name from {name!r}: name the file otherwise")
    if name.lower().startswith("sqlite_"):
        raise ValueError(f"the table name {name!r}: SQLite keeps the names that begin with 'sqlite_' for itself")
    return name


def table_names(paths: List[str]) -> List[str]:
    """A table per file, named after it; a name taken already (in any case,
    as SQLite compares names) gets _2, _3, ...."""
    names: List[str] = []
    taken = set()
    for path in paths:
        name = _usable(table_name(path))
        unique, n = name, 2
        while unique.lower() in taken:
            unique, n = f"{name}_{n}", n + 1
        taken.add(unique.lower())
        names.append(unique)
    return names


def _quoted(name: str) -> str:
    return '"' + name.replace('"', '""') + '"'


def _cells(series) -> list:
    """A column's values as SQLite stores them in sdbdump's export: texts as
    TEXT, numbers as REAL, dates yyyy-mm-dd and times hh:mm:ss as TEXT, a
    missing value as NULL."""
    if series.dtype.kind == "f":
        return [None if v != v else float(v) for v in series.tolist()]
    if series.dtype.kind == "m":
        seconds = series.dt.total_seconds().tolist()
        return [None if s != s else "%02d:%02d:%02d" % (int(s) // 3600, int(s) // 60 % 60, int(s) % 60)
                for s in seconds]
    if series.dtype.kind == "M":
        return [None if v is None or v != v else v.date().isoformat() for v in series.tolist()]
    return [v.isoformat() if isinstance(v, datetime.date) else (None if v is None or v != v else str(v))
            for v in series.tolist()]


def _write_table(db: sqlite3.Connection, name: str, frame, replace: bool) -> None:
    columns = list(frame.columns)
    types = ["REAL" if frame[c].dtype.kind == "f" else "TEXT" for c in columns]
    values = list(zip(*[_cells(frame[c]) for c in columns])) if columns else []
    with db:  # one transaction: the table is there whole or not at all
        if replace:
            db.execute(f"DROP TABLE IF EXISTS {_quoted(name)}")
        db.execute(f"CREATE TABLE {_quoted(name)} (" +
                   ", ".join(f"{_quoted(str(c))} {t}" for c, t in zip(columns, types)) + ")")
        db.executemany(f"INSERT INTO {_quoted(name)} VALUES ({', '.join('?' * len(columns))})", values)


def _check_names(db: sqlite3.Connection, names: List[str], replace: bool) -> None:
    for name in dict.fromkeys(names):
        row = db.execute("SELECT type FROM sqlite_master WHERE name = ? COLLATE NOCASE", (name,)).fetchone()
        if row is None:
            continue
        if row[0] != "table":
            raise ValueError(f"the name {name!r} is taken by a {row[0]} in the database")
        if not replace:
            raise FileExistsError(f"a table {name!r} is there already; nothing is added (replace_table=True "
                                  "replaces it)")


def _check_one_table(paths: List[str], arguments: dict) -> None:
    """The columns of every file agree with the first's, or a ValueError says
    which file differs and how."""
    first = None
    for path in paths:
        (_, columns), _ = schema_of(path, arguments)
        if first is None:
            first = columns
            continue
        for i, (mine, theirs) in enumerate(zip(columns, first)):
            if mine != theirs:
                raise ValueError(f"{path}: its column {i + 1} is {mine[0]!r} ({mine[1]}) where {paths[0]} has "
                                 f"{theirs[0]!r} ({theirs[1]})")
        if len(columns) != len(first):
            raise ValueError(f"{path}: it has {len(columns)} columns where {paths[0]} has {len(first)}")


def to_sqlite(paths_or_glob: PathsType, db: Any, *, one_table: Optional[str] = None, append: bool = False,
              replace_table: bool = False, **read_many_args: Any) -> List[str]:
    """Writes Smart DataBase files into one SQLite database, as
    `sdbdump --format sqlite --output DB FILE...` does, and returns the
    names of the tables made.

    paths_or_glob: as for read_many.  A table per file, named after it (the
    file name without its extension; a name taken already, in any case, gets
    _2, _3, ...), or with one_table every file into that one table with a
    first column "source" that holds each record's file; the files' columns
    must then agree (names, order, kinds), or a ValueError names the file
    that differs and how, before anything is written.  Texts are TEXT,
    numbers REAL, dates yyyy-mm-dd and times hh:mm:ss TEXT, a missing value
    (and a NaN, which a frame cannot tell from one) NULL.

    Without append, db must not be there (FileExistsError): the database is
    written beside it under a hidden temporary name and renamed into place
    once complete, so that a failure leaves none.  With append, db (made
    when it is not there) is written in place and every other table of it
    stays as it was; a table of the same name is refused (FileExistsError,
    nothing added) unless replace_table.  Each file is one transaction.
    read_many_args: workers, errors, progress, encoding, columns, strict,
    filter, library, as for read_many (dates are written as days).
    """
    from ._many import read_many

    if "dates" in read_many_args or "source_column" in read_many_args:
        raise TypeError("to_sqlite() writes dates as days and names the files in 'source': dates= and "
                        "source_column= are its own")
    paths = paths_of(paths_or_glob)
    target = os.fspath(db)
    if replace_table and not append:
        raise ValueError("replace_table=True goes with append=True")
    if one_table is not None:
        names = [_usable(one_table)] * len(paths)
        reading = {k: v for k, v in read_many_args.items() if k in ("encoding", "columns", "strict", "filter",
                                                                      "library")}
        _check_one_table(paths, read_arguments(dict(reading, dates="date"), "to_sqlite"))
    else:
        names = table_names(paths)
    if not append and os.path.lexists(target):
        raise FileExistsError(17, "the database is there already (append=True adds to it)", target)

    folder = os.path.dirname(os.path.abspath(target))
    temporary = None
    if not append or not os.path.exists(target):
        handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(target) + ".")
        os.close(handle)
    connection = sqlite3.connect(temporary or target)
    try:
        _check_names(connection, names, replace_table)
        if one_table is not None:
            frame = read_many(paths, dates="date", source_column=SOURCE_COLUMN, **read_many_args)
            frame = frame[[SOURCE_COLUMN] + [c for c in frame.columns if c != SOURCE_COLUMN]]
            frame[SOURCE_COLUMN] = frame[SOURCE_COLUMN].astype(str)
            _write_table(connection, one_table, frame, replace_table)
            made = [one_table]
        else:
            made = []
            for path, name in zip(paths, names):
                frame = read_many([path], dates="date", source_column=SOURCE_COLUMN, **read_many_args)
                if len(frame.columns) == 1:  # the file was left out (errors="warn")
                    continue
                _write_table(connection, name, frame.drop(columns=SOURCE_COLUMN), replace_table)
                made.append(name)
        connection.close()
        if temporary is not None:
            os.replace(temporary, target)
            temporary = None
    finally:
        connection.close()
        if temporary is not None:
            os.unlink(temporary)
    return made
