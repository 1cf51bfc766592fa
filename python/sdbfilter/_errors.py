"""The exceptions and the warnings of the package."""

from typing import List, Optional, Sequence, Tuple


class SdbError(Exception):
    """Something went wrong with a database file or the libraries that read it."""


class _AboutFile:
    """What the exceptions and warnings about a file tell besides their
    message: ``filename``, the file's path (None when there is none)."""

    def __init__(self, message: str, path: Optional[object] = None) -> None:
        super().__init__(message)
        self.filename = None if path is None else str(path)

    # The message alone: OSError's own text would put the filename in its place.
    __str__ = Exception.__str__

    def __reduce__(self):
        return type(self), (str(self), self.filename)


class LibraryError(_AboutFile, SdbError, OSError):
    """The host library or the filter library cannot be found or loaded.

    ``filename`` holds the path that failed (or the first one looked at).
    """


class FileReadError(_AboutFile, SdbError, OSError):
    """The database file cannot be opened or read (other than not being
    there, or being refused: those are FileNotFoundError, PermissionError and
    the other OSErrors of the system)."""


class FormatError(_AboutFile, SdbError, ValueError):
    """The file is not a Smart DataBase file (too short for a header, field
    definitions that do not fit, a first block outside the file).

    ``filename`` holds the file's path.
    """


class _Damage(_AboutFile):
    """What the damage warnings and errors tell: the file, how many records
    it gave of the ones its header announces, and every place the reading
    found wrong: ``damage``, a list of dicts with ``offset``, ``kind`` (a word
    such as "block_length"), ``record`` (its number from 1, 0 for none),
    ``field`` (the field's index, None for none) and ``message``, as
    ``sdbdump --check`` lists them."""

    def __init__(self, message: str, path: object = None, records_read: int = 0, records_announced: int = 0,
                 damage: Sequence[dict] = ()) -> None:
        super().__init__(message, path)
        self.records_read = records_read
        self.records_announced = records_announced
        self.damage: List[dict] = [dict(place) for place in damage]

    def __reduce__(self):
        return type(self), (str(self), self.filename, self.records_read, self.records_announced, self.damage)


class DamagedFileWarning(_Damage, UserWarning):
    """The reading found the file damaged: a type code outside the field
    types, a record block whose length differs from what its record takes,
    a record block after the records the header announces, fewer records
    than it announces, a record that runs past the end of the file, ...
    The records are delivered as the filter reads them.

    ``filename``, ``records_read``, ``records_announced`` and ``damage`` tell
    more; the message has a line per kind of damage, as sdbdump's warnings.
    """


class DamagedFileError(_Damage, SdbError, ValueError):
    """A damaged file, read with ``strict=True``: what DamagedFileWarning is
    otherwise."""


class TruncatedFileWarning(DamagedFileWarning):
    """The file ends before the records its header announces, or inside a
    record.  The records up to the cut are still delivered.

    ``filename``, ``records_read``, ``records_announced`` and ``damage`` tell
    more.
    """


class TruncatedFileError(DamagedFileError, EOFError):
    """A truncated file, read with ``strict=True``: what TruncatedFileWarning
    is otherwise.  An EOFError, as for a cut gzip or bz2 stream."""


class _OutOfRange(_AboutFile):
    """Values of a column that pandas cannot hold, and the rows they are in."""

    def __init__(self, message: str, path: object = None, column: str = "", rows: Sequence[int] = ()) -> None:
        super().__init__(message, path)
        self.column = column
        self.rows: Tuple[int, ...] = tuple(rows)

    def __reduce__(self):
        return type(self), (str(self), self.filename, self.column, self.rows)


class OutOfRangeWarning(_OutOfRange, UserWarning):
    """Dates that datetime64[ns] cannot hold (before 1677-09-22, after
    2262-04-11, or no day at all), or times outside a day (or not finite),
    made NaT in a DataFrame.  ``column`` names the column and ``rows`` holds
    the row labels.

    read_sdb(..., dates="date") and the records of sdbfilter.open() give such
    dates as datetime.date; a day outside the years 1 to 9999 is None there
    with this warning (the records hold the hex text of its 8 bytes, as
    sdbdump shows it).
    """


class OutOfRangeError(_OutOfRange, SdbError, ValueError):
    """What OutOfRangeWarning is, for a file read with ``strict=True``."""


class SkippedFileWarning(_AboutFile, UserWarning):
    """read_many(errors="warn") left out a file that could not be read.

    ``filename`` names it and ``error`` holds the exception.
    """

    def __init__(self, message: str, path: object, error: BaseException) -> None:
        super().__init__(message, path)
        self.error = error

    def __reduce__(self):
        return type(self), (str(self), self.filename, self.error)


class SalvageWarning(_AboutFile, UserWarning):
    """salvage=True found the file's field table damaged (a type code that no
    field type has): salvage does not guess a table, and the file is read as
    without salvage=True.  ``filename`` names it."""


def error_of(warning: Warning) -> Optional[SdbError]:
    """The error a warning of the package becomes with strict=True (None for
    a warning that stays one)."""
    if isinstance(warning, DamagedFileWarning):
        error = TruncatedFileError if isinstance(warning, TruncatedFileWarning) else DamagedFileError
        return error(str(warning), warning.filename, warning.records_read, warning.records_announced,
                     warning.damage)
    if isinstance(warning, OutOfRangeWarning):
        return OutOfRangeError(str(warning), warning.filename, warning.column, warning.rows)
    return None


class WeakEncodingWarning(_AboutFile, UserWarning):
    """The encoding of a file opened without one was found with low
    confidence: its texts may read wrong.  ``choice`` is the
    Database's ``encoding_choice``; name the encoding to be sure."""

    def __init__(self, path, choice):
        super().__init__(f"{path}: the encoding was found with low confidence: {choice.encoding}, over "
                         f"{choice.runner_up}; name it with encoding=", path)
        self.choice = choice

    def __reduce__(self):
        return type(self), (self.filename, self.choice)
