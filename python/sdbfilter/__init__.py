"""Reads Smart DataBase files through the sdbfilter document filter.

    import sdbfilter
    with sdbfilter.open("people.sdb") as db:
        for record in db:
            print(record)

The package is pure Python: it drives the project's shared host library
(libsdbhost.so, sdbhost.dll) through ctypes, and the host library drives the
filter (libsdbfilter.so, sdbfilter.dll) as any host does.  Point it at the
folder holding both with SDBFILTER_LIB_DIR, or pass library= / filter=.
"""

from ._errors import FileReadError, LibraryError, SdbError, TruncatedFileWarning
from ._library import FILTER_LIBRARY_NAME, HOST_LIBRARY_NAME, LIBRARY_DIR_VARIABLE
from ._reader import Database, Field, open

__version__ = "1.0.0"

__all__ = [
    "Database",
    "Field",
    "FileReadError",
    "LibraryError",
    "SdbError",
    "TruncatedFileWarning",
    "open",
    "FILTER_LIBRARY_NAME",
    "HOST_LIBRARY_NAME",
    "LIBRARY_DIR_VARIABLE",
]
