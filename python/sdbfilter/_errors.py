"""The exceptions and the warning of the package."""


class SdbError(Exception):
    """Something went wrong with a database file or the libraries that read it."""


class LibraryError(SdbError, OSError):
    """The host library or the filter library cannot be found or loaded.

    ``filename`` holds the path that failed (or the first one looked at).
    """

    def __init__(self, message, path=None):
        super().__init__(message)
        self.filename = None if path is None else str(path)

    def __str__(self):
        return self.args[0] if self.args else "cannot load a library"


class FileReadError(SdbError, OSError):
    """The database file cannot be opened or read (other than not being there)."""

    def __init__(self, message, path=None):
        super().__init__(message)
        self.filename = None if path is None else str(path)

    def __str__(self):
        return self.args[0] if self.args else "cannot read the file"


class TruncatedFileWarning(UserWarning):
    """The file ends before the records its header announces, or inside a record.

    The records up to the cut are still delivered.
    """
