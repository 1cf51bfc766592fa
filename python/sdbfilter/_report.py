"""What a reading found, told whole: the damage it found (the places, and a
line per kind as sdbdump's warnings say it), and the report that proves an
export, with the keys of ``sdbdump --report``."""

import ctypes
import hashlib
import mmap
from typing import List, Optional

from . import _library as lib

# The places a kind's line names before "and N more", as sdbdump's warnings.
PLACES_SHOWN = 3

# What sdbdump exits with for a file read whole and sound, or damaged.
EXIT_OK = 0
EXIT_DAMAGED = 5


def damage_places(host, handle) -> List[dict]:
    """Every place the session's reading found wrong so far, in file order as
    it met them."""
    entry = lib.SdbDamage()
    places = []
    while host.SdbSessionDamageAt(handle, len(places), ctypes.byref(entry)):
        places.append({"offset": entry.offset, "kind": host.SdbDamageKindName(entry.kind).decode("ascii"),
                       "record": entry.record, "field": None if entry.field < 0 else entry.field,
                       "message": entry.message.decode("utf-8", "replace")})
    return places


def damage_lines(host, handle) -> List[str]:
    """A line per kind of damage found: its count, what it is, its first places."""
    lines = []
    for kind in range(lib.DAMAGE_KINDS):
        size = host.SdbSessionDamageSummary(handle, kind, PLACES_SHOWN, None, 0)
        if size:
            line = ctypes.create_string_buffer(size + 1)
            host.SdbSessionDamageSummary(handle, kind, PLACES_SHOWN, line, len(line))
            lines.append(line.value.decode("utf-8", "replace"))
    return lines


# The most of the file a digest takes from the host library at a time.
_DIGEST_PIECE = 1 << 20


def file_sha256(host, handle, size: int) -> str:
    """The SHA-256 of the file the session reads, from the session's own
    bytes of it (never the path again)."""
    return FileDigest(host, handle, size).hexdigest()


class FileDigest:
    """The SHA-256 of the file a session reads, from the session's own bytes
    of it (never the path again), made a piece at a time by whichever thread
    has the time (advance()) and the rest at the end (finish()).  The host
    library copies the bytes under the file's own lock, so a piece may be
    taken while another thread reads the session's records."""

    def __init__(self, host, handle, size: int) -> None:
        self._host = host
        self._handle = handle
        self._size = size
        self._digest = hashlib.sha256()
        self._offset = 0
        self._done = size <= 0
        self._room: Optional[mmap.mmap] = None
        self._piece = None

    def advance(self) -> bool:
        """Digests the next piece of the file; False once there is none."""
        if self._done:
            return False
        if self._room is None:
            # Memory of the system's, whose pages are zero as the host library
            # first writes them (a bytearray's would be cleared here).
            self._room = mmap.mmap(-1, min(self._size, _DIGEST_PIECE))
            self._piece = (ctypes.c_char * len(self._room)).from_buffer(self._room)
        got = self._host.SdbSessionFileBytes(self._handle, self._offset, self._piece, len(self._room))
        if got > 0:
            self._digest.update(memoryview(self._room)[:got])
            self._offset += got
        self._done = got <= 0 or self._offset >= self._size
        return not self._done

    def finish(self) -> None:
        """Digests the rest of the file."""
        while self.advance():
            pass

    def hexdigest(self) -> str:
        self.finish()
        return self._digest.hexdigest()


def reading_report(host, handle, database, records_written: int) -> dict:
    """The report of a reading that has ended, as sdbdump --report writes it
    for one file; its sha256 None until it is asked for (Database.report)."""
    status = host.SdbSessionStatus(handle)
    damaged = status == lib.STATUS_TRUNCATED or host.SdbSessionDamageCount(handle) > 0
    found = {}
    if database.encoding_choice.found:
        choice = database.encoding_choice
        found = {"encoding_runner_up": choice.runner_up, "encoding_confidence": round(choice.confidence, 2),
                 "encoding_weak": choice.weak}
    return {
        "file": database.path,
        "size": database.file_size,
        "sha256": None,
        "encoding": database.encoding,
        "encoding_chosen": database.encoding_chosen,
        **found,
        "records_announced": database.records_announced,
        "records_read": host.SdbSessionRecordsRead(handle),
        "records_written": records_written,
        "incomplete": host.SdbSessionIncompleteRecord(handle),
        "salvaged": host.SdbSessionSalvagedRecords(handle),
        "damage": [{"offset": p["offset"], "kind": p["kind"], "message": p["message"]}
                   for p in damage_places(host, handle)],
        "exit_status": EXIT_DAMAGED if damaged else EXIT_OK,
    }
