"""The exceptions and the warnings of the package."""

from typing import Optional, Sequence, Tuple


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


class _Truncation(_AboutFile):
    """What the truncation warning and error tell: the file, and how many
    records it gave of the ones its header announces."""

    def __init__(self, message: str, path: object = None, records_read: int = 0, records_announced: int = 0) -> None:
        super().__init__(message, path)
        self.records_read = records_read
        self.records_announced = records_announced

    def __reduce__(self):
        return type(self), (str(self), self.filename, self.records_read, self.records_announced)


class TruncatedFileWarning(_Truncation, UserWarning):
    """The file ends before the records its header announces, or inside a
    record.  The records up to the cut are still delivered.

    ``filename``, ``records_read`` and ``records_announced`` tell more.
    """


class TruncatedFileError(_Truncation, SdbError, EOFError):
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
    2262-04-11, or no day at all), or times that are not finite, made NaT in a
    DataFrame.  ``column`` names the column and ``rows`` holds the row labels.

    read_sdb(..., dates="date") and the records of sdbfilter.open() give such
    dates as datetime.date; a day outside the years 1 to 9999 is None there
    with this warning (the records hold the stored number).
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


def error_of(warning: Warning) -> Optional[SdbError]:
    """The error a warning of the package becomes with strict=True (None for
    a warning that stays one)."""
    if isinstance(warning, TruncatedFileWarning):
        return TruncatedFileError(str(warning), warning.filename, warning.records_read, warning.records_announced)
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
