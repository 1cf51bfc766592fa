"""What a reading found, told whole: the damage it found (the places, and a
line per kind as sdbdump's warnings say it), and the report that proves an
export, with the keys of ``sdbdump --report``."""

import ctypes
import hashlib
import mmap
import threading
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
_DIGEST_PIECE = 4 << 20


def file_sha256(host, handle, size: int, stopped=lambda: False) -> Optional[str]:
    """The SHA-256 of the file the session reads, from the session's own
    bytes of it (never the path again); None when stopped() turns true
    before the end."""
    digest = hashlib.sha256()
    # Memory of the system's, whose pages are zero as the host library first
    # writes them (a bytearray's would be cleared here, the other threads
    # kept waiting meanwhile).
    room = mmap.mmap(-1, max(1, min(size, _DIGEST_PIECE)))
    piece = (ctypes.c_char * len(room)).from_buffer(room)
    offset = 0
    while offset < size:
        if stopped():
            return None
        got = host.SdbSessionFileBytes(handle, offset, piece, len(room))
        if got <= 0:
            break
        digest.update(memoryview(room)[:got])
        offset += got
    return digest.hexdigest()


class FileDigest:
    """The SHA-256 of the file a session reads (file_sha256), made on a
    thread of its own while the session reads on: the host library copies
    the file's bytes under the file's own lock, and both it and hashlib let
    the other threads run meanwhile.  session: the session, kept open until
    the digest is done or stopped (stop() before the session closes)."""

    def __init__(self, host, session, size: int) -> None:
        self._session = session
        self._stopped = False
        self._result: Optional[str] = None
        self._error: Optional[BaseException] = None
        self._thread = threading.Thread(target=self._make, args=(host, session.handle, size),
                                        name="sdbfilter-digest", daemon=True)
        self._thread.start()

    def _make(self, host, handle, size: int) -> None:
        try:
            self._result = file_sha256(host, handle, size, lambda: self._stopped)
        except BaseException as error:  # handed to the thread that asks for the digest
            self._error = error

    def hexdigest(self) -> Optional[str]:
        """The digest, once made (None when stopped first)."""
        self._thread.join()
        if self._error is not None:
            raise self._error
        return self._result

    def stop(self) -> None:
        """Ends the digest where it stands and waits for its thread."""
        self._stopped = True
        self._thread.join()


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
