"""Reads Smart DataBase files through the sdbfilter document filter.

    import sdbfilter
    frame = sdbfilter.read_sdb("people.sdb")          # a pandas.DataFrame
    with sdbfilter.open("people.sdb") as db:          # records as named tuples
        print(len(db), db.columns)
        for record in db:
            print(record.NAME, record._asdict())
    archive = sdbfilter.read_many("archive/*.sdb", workers=8)   # with a "source" column
    cluster = sdbfilter.dask.read_sdb("archive/*.sdb")          # a dask.dataframe
    sdbfilter.to_sqlite("archive/*.sdb", "archive.db")          # a table per file

The package is pure Python and needs nothing else: it drives the project's
shared host library (libsdbhost.so, sdbhost.dll) through ctypes, and the host
library drives the filter (libsdbfilter.so, sdbfilter.dll) as any host does.
The host library is looked for in the folder SDBFILTER_LIB_DIR names, in the
package's own folder (lib/ inside it), and where the system finds installed
libraries; library= and filter= name them outright.  DataFrames need pandas
(Debian: python3-pandas), sdbfilter.dask needs dask (python3-dask, and
python3-distributed for a cluster).
"""

from ._errors import (DamagedFileError, DamagedFileWarning, FileReadError, FormatError, LibraryError, OutOfRangeError,
                      OutOfRangeWarning, SdbError, SkippedFileWarning, TruncatedFileError, TruncatedFileWarning,
                      WeakEncodingWarning)
from ._frame import FrameChunks, read_sdb
from ._library import FILTER_LIBRARY_NAME, HOST_LIBRARY_NAME, LIBRARY_DIR_VARIABLE
from ._many import read_many
from ._reader import Database, EncodingChoice, Field, open
from ._errors import SalvageWarning  # noqa: E402
from ._sqlite import to_sqlite

__version__ = "1.0.0"

__all__ = [
    "DamagedFileError",
    "DamagedFileWarning",
    "Database",
    "EncodingChoice",
    "Field",
    "FileReadError",
    "FormatError",
    "FrameChunks",
    "LibraryError",
    "OutOfRangeError",
    "OutOfRangeWarning",
    "SdbError",
    "SalvageWarning",
    "SkippedFileWarning",
    "TruncatedFileError",
    "TruncatedFileWarning",
    "WeakEncodingWarning",
    "open",
    "read_many",
    "read_sdb",
    "to_sqlite",
    "FILTER_LIBRARY_NAME",
    "HOST_LIBRARY_NAME",
    "LIBRARY_DIR_VARIABLE",
]


def __getattr__(name):
    # sdbfilter.dask after a plain `import sdbfilter`: dask is imported only
    # when it is used.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
