"""A batch of records as Python values: str (bytes for raw text), float,
datetime.date, datetime.time and None, in named rows; a date or time that no
calendar or clock shows is the hex text of its 8 bytes."""

import datetime
import functools
import struct
from typing import Any, Callable, Iterable, List, NamedTuple, Optional

from . import _library as lib

TEXT, NUMBER, DATE, TIME = "text", "number", "date", "time"
DAY = "day"  # a date as a datetime.date in a DataFrame (dates="date")
# The kind of value of each meaning the host library lists a type's values
# with (SdbTypeAt).
KIND_OF_MEANING = {lib.MEANING_TEXT: TEXT, lib.MEANING_NUMBER: NUMBER, lib.MEANING_DATE: DATE, lib.MEANING_TIME: TIME}
# What read_sdb(dates=...) takes, and the kind it makes of a date column.
DATE_KINDS = {"datetime64": DATE, "date": DAY}


class Kind(NamedTuple):
    """What a DataFrame makes of a kind of value."""

    dtype: object  # the column's numpy dtype
    column: int  # the SdbColumnKind the host library fills the column's array with
    unheld: Optional[str] = None  # the values the dtype cannot hold, and what they become, as a warning says


KINDS = {
    TEXT: Kind(object, lib.COLUMN_TEXTS),
    NUMBER: Kind("f8", lib.COLUMN_DOUBLES),
    DATE: Kind("M8[ns]", lib.COLUMN_NANOSECONDS,
               "dates outside the days datetime64[ns] holds (1677-09-22 to 2262-04-11) made NaT"),
    TIME: Kind("m8[ns]", lib.COLUMN_NANOSECONDS, "times outside a day made NaT"),
    DAY: Kind(object, lib.COLUMN_CALENDAR, "dates outside the years 1 to 9999 made None"),
}


def date_kind(dates: object) -> str:
    """The kind of a date column for read_sdb's dates= argument."""
    if not isinstance(dates, str) or dates not in DATE_KINDS:
        raise ValueError(f"dates must be {' or '.join(map(repr, DATE_KINDS))}, not {dates!r}")
    return DATE_KINDS[dates]


def kind_of_type(host, code: int) -> str:
    """The kind of the values of a field of a type code that has values."""
    return KIND_OF_MEANING[host.value_meanings[code]]


class _CalendarCache(dict):
    """Calendar numbers to date or time objects, made once each."""

    _LIMIT = 1 << 16

    def __init__(self, make: Callable[[int], Any], none_key: int) -> None:
        super().__init__()
        self._make = make
        self._none_key = none_key
        self[none_key] = None

    def __missing__(self, key: int) -> Any:
        if len(self) >= self._LIMIT:
            self.clear()
            self[self._none_key] = None
        value = self._make(key)
        self[key] = value
        return value


def _time_of_second(second: int) -> datetime.time:
    return datetime.time(second // 3600, second // 60 % 60, second % 60)


def _caches(buffers) -> dict:
    caches = buffers.caches
    if not caches:
        caches[DATE] = _CalendarCache(datetime.date.fromordinal, 0)
        caches[TIME] = _CalendarCache(_time_of_second, -1)
    return caches


def unshown_text(value: float) -> str:
    """A date or time no calendar or clock shows, as sdbdump shows it: the
    8 bytes of the stored double in hex, in file order ("000000000000f07f")."""
    return struct.pack("<d", value).hex()


def columns(buffers, handle: int, count: int, database) -> List[list]:
    """The batch of count records, one list per column."""
    out = []
    for index, kind in enumerate(database.kinds):
        missing = buffers.missing(handle, index)
        if kind == TEXT:
            values = buffers.texts(handle, index, database.raw_text)
        elif kind == NUMBER:
            values = buffers.doubles(handle, index, count)
        else:
            numbers = buffers.calendar(handle, index, count)
            values = list(map(_caches(buffers)[kind].__getitem__, numbers))
            unshown = 0 if kind == DATE else -1
            if numbers.count(unshown) > len(missing):
                # A day no calendar shows, or a time outside a day: its 8
                # bytes in hex, as every tool shows it.
                doubles = buffers.doubles(handle, index, count)
                for i, number in enumerate(numbers):
                    if number == unshown:
                        values[i] = unshown_text(doubles[i])
        for i in missing:
            values[i] = None
        out.append(values)
    return out


def rows(reader, database) -> Iterable[tuple]:
    """The batch read last, as named rows."""
    with reader.locked() as handle:
        batch = columns(reader.buffers, handle, reader.count, database)
    make = functools.partial(tuple.__new__, database.record_type)
    if not batch:
        return [make(())] * reader.count
    return map(make, zip(*batch))


def row_of(buffers, handle: int, database) -> tuple:
    """The one record of a direct read, as a named row."""
    return database.record_type._make(column[0] for column in columns(buffers, handle, 1, database))
