"""Named rows: one namedtuple class per file, an attribute per column."""

import collections
import functools
import keyword
import unicodedata
from typing import Any, Dict, Iterable, Sequence, Tuple, Type


def identifiers(columns: Sequence[str]) -> Tuple[str, ...]:
    """An attribute name for every column name: the name as Python reads it
    (NFKC), every character an identifier cannot hold made "_", leading
    underscores dropped (namedtuple keeps them for its own names), "f_" before
    a name that would start with a digit or be empty, "_" after a keyword,
    and "_2", "_3", ... after a name already taken."""
    used = set()
    out = []
    for column in columns:
        name = unicodedata.normalize("NFKC", column)
        name = "".join(c if ("a" + c).isidentifier() else "_" for c in name).lstrip("_")
        if not name.isidentifier():
            name = "f_" + name
        if keyword.iskeyword(name):
            name += "_"
        if name in used:
            n = 2
            while f"{name}_{n}" in used:
                n += 1
            name = f"{name}_{n}"
        used.add(name)
        out.append(name)
    return tuple(out)


class _NamedRow(tuple):
    """What every row class adds to its namedtuple: the real column names."""

    __slots__ = ()
    _columns: Tuple[str, ...]  # set by row_class

    def _asdict(self) -> Dict[str, Any]:
        """The row as a dict keyed by the real column names (which the
        attributes may have had to change)."""
        return dict(zip(self._columns, self))

    def __reduce__(self):
        # The class is made at run time: a pickle names what makes it again.
        return _restore, (self._columns, tuple(self))


@functools.lru_cache(maxsize=256)
def row_class(columns: Tuple[str, ...]) -> Type[tuple]:
    """The namedtuple class named "Record" of a file with these column names.

    Its attributes are identifiers(columns); its ``_columns`` are the names
    themselves, which ``_asdict()`` uses.  Files with the same columns share
    one class.
    """
    base = collections.namedtuple("Record", identifiers(columns))
    return type("Record", (_NamedRow, base), {"__slots__": (), "_columns": columns, "__module__": __name__})


def _restore(columns: Tuple[str, ...], values: Iterable[Any]) -> tuple:
    return row_class(tuple(columns))._make(values)
