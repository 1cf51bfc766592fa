#!/usr/bin/env python3
"""Rows per second of the Python reader and of the SQLite export beside
`sdbdump --format csv`, on one table of 65535 records of about 1 KiB (some
65 MiB, the most records a file holds), in one run.

    python3 bench/python/bench_readers.py [--bin-dir build/native/bin]
        [--repetitions 3] [--work-dir DIR] [--keep] [--check]

The table is made once with sdbmake (which writes through the writer
library) from CSV this script writes.  Each reader runs --repetitions times;
the median is reported.  The goals: the Python reader at a quarter or more of
the dump's rows per second, and the SQLite export within twice the time of
the CSV dump (written to a file, as the export is).  --check makes a missed
goal the exit status 1.

Also shown, for scale: the CSV dump to /dev/null, to_pandas(), and a Python
reader that makes one ctypes call per value (what the batch calls of the host
library replace).
"""

import argparse
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

RECORDS = 65535
TEXT_FIELDS = 12
TEXT_WIDTH = 80


def make_table(sdbmake, folder):
    """The benchmark table: twelve texts of 80 characters, four numbers, a
    date and a time per record; one number in seven missing."""
    csv_path = folder / "bench.csv"
    letters = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789"
    ring = letters * (2 + 2 * TEXT_WIDTH // len(letters))
    header = [f"T{i}:text:{TEXT_WIDTH}" for i in range(TEXT_FIELDS)]
    header += ["N1:number", "N2:number", "N3:number4", "N4:number", "D:date", "T:time"]
    with open(csv_path, "w", encoding="utf-8", newline="\n") as out:
        out.write(",".join(header) + "\n")
        for r in range(RECORDS):
            cells = [ring[(r * 7 + i * 13) % len(letters):][:TEXT_WIDTH] for i in range(TEXT_FIELDS)]
            cells += [repr(r * 0.5), str(r), "" if r % 7 == 0 else str(-r), repr(1e6 / (r + 1))]
            cells.append(f"{1900 + r % 200:04d}-{1 + r % 12:02d}-{1 + r % 28:02d}")
            cells.append(f"{r % 24:02d}:{r % 60:02d}:{r * 7 % 60:02d}")
            out.write(",".join(cells) + "\n")
    table = folder / "bench.sdb"
    subprocess.run([str(sdbmake), str(table), str(csv_path)], check=True)
    csv_path.unlink()
    return table


def timed(run, count, repetitions):
    """The median time of run(); count() tells, after the runs, how many
    records the last one gave (None: nothing to count)."""
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    rows = count()
    if rows is not None and rows != RECORDS:
        raise SystemExit(f"read {rows} records, not {RECORDS}")
    return statistics.median(times)


def run_dump(sdbdump, args, stdout):
    result = subprocess.run([str(sdbdump), *map(str, args)], stdout=stdout, stderr=subprocess.PIPE)
    if result.returncode != 0:
        raise SystemExit(f"sdbdump {' '.join(map(str, args))}: {result.stderr.decode(errors='replace')}")


def csv_dump(sdbdump, table, target):
    def run():
        with open(target, "wb") as out:
            run_dump(sdbdump, ["--format", "csv", "--no-header", table], out)

    def count():
        if target == Path(os.devnull):
            return None
        with open(target, "rb") as written:
            return sum(chunk.count(b"\n") for chunk in iter(lambda: written.read(1 << 20), b""))
    return run, count


def sqlite_export(sdbdump, table, target):
    import sqlite3

    def run():
        if target.exists():
            target.unlink()
        run_dump(sdbdump, ["--format", "sqlite", "--output", target, table], subprocess.DEVNULL)

    def count():
        with sqlite3.connect(target) as db:
            rows = db.execute(f'SELECT count(*) FROM "{table.stem}"').fetchone()[0]
        db.close()
        return rows
    return run, count


def counted(read):
    """A reader run that keeps the number of records it gave."""
    rows = []

    def run():
        rows.append(read())
    return run, lambda: rows[-1]


def python_reader(sdbfilter, table):
    def read():
        rows = 0
        with sdbfilter.open(table) as db:
            for _ in db:
                rows += 1
        return rows
    return counted(read)


def python_pandas(sdbfilter, table):
    def read():
        with sdbfilter.open(table) as db:
            return len(db.to_pandas())
    return counted(read)


def python_per_value(sdbfilter, table):
    """Records as the batch calls replace them: for every value one ctypes
    call that formats it, and Python that makes the value from the text."""
    import datetime

    from sdbfilter import _library

    class Value(ctypes.Structure):
        _fields_ = [("bytes", ctypes.c_void_p), ("length", ctypes.c_uint32)]

    class Record(ctypes.Structure):
        _fields_ = [("position", ctypes.c_uint32), ("valueCount", ctypes.c_uint32),
                    ("values", ctypes.POINTER(Value))]

    def read():
        with sdbfilter.open(table) as db:
            dll = db._host._dll
            batch_record = dll.SdbSessionBatchRecord
            batch_record.restype = ctypes.POINTER(Record)
            batch_record.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
            format_value = dll.SdbSessionFormatValue
            format_value.restype = ctypes.c_int64
            format_value.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32,
                                     ctypes.c_char_p, ctypes.c_size_t]
            session = db._new_session()
            handle = session.handle
            fields = [db._host.SdbSessionField(handle, i) for i in range(db._host.SdbSessionFieldCount(handle))]
            fields = [(ctypes.cast(f, ctypes.c_void_p), f.contents.type) for f in fields if f.contents.valueIndex >= 0]
            make = {1: str, 2: str, 3: float, 4: float, 5: datetime.date.fromisoformat,
                    6: datetime.time.fromisoformat}
            out = ctypes.create_string_buffer(8192)
            rows = 0
            while True:
                got = db._host.SdbSessionReadBatch(handle, 256)
                for i in range(got):
                    values = batch_record(handle, i).contents.values
                    record = []
                    for c, (field, kind) in enumerate(fields):
                        n = format_value(handle, field, ctypes.byref(values[c]), 0, out, len(out))
                        record.append(None if n < 0 else make[kind](out.value.decode("utf-8")))
                    rows += 1
                status = db._host.SdbSessionStatus(handle)
                if got == 0 or status not in (_library.STATUS_READY, _library.STATUS_STOPPED):
                    break
            session.close()
            return rows
    return counted(read)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin-dir", type=Path, default=ROOT / "build" / "native" / "bin")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--work-dir", type=Path, help="where the table and the outputs go (default: a temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--check", action="store_true", help="exit 1 when a goal is missed")
    args = parser.parse_args()

    bin_dir = args.bin_dir.resolve()
    sdbdump, sdbmake = bin_dir / "sdbdump", bin_dir / "sdbmake"
    for tool in (sdbdump, sdbmake):
        if not tool.exists():
            raise SystemExit(f"{tool} is not built (cmake --preset native && cmake --build --preset native)")
    os.environ["SDBFILTER_LIB_DIR"] = str(bin_dir)
    import sdbfilter

    work = args.work_dir or Path(tempfile.mkdtemp(prefix="sdb-bench-readers-"))
    work.mkdir(parents=True, exist_ok=True)
    try:
        start = time.perf_counter()
        table = make_table(sdbmake, work)
        size = table.stat().st_size
        print(f"table: {RECORDS} records, {size / 2**20:.1f} MiB ({size / RECORDS:.0f} bytes a record), "
              f"made in {time.perf_counter() - start:.1f} s; median of {args.repetitions}")
        print(f"python: {sys.executable} {sys.version.split()[0]}")
        print()

        cases = [
            ("sdbdump --format csv > file", csv_dump(sdbdump, table, work / "bench.csv")),
            ("sdbdump --format csv > /dev/null", csv_dump(sdbdump, table, Path(os.devnull))),
            ("sdbdump --format sqlite", sqlite_export(sdbdump, table, work / "bench.db")),
            ("python: for record in db", python_reader(sdbfilter, table)),
            ("python: db.to_pandas()", python_pandas(sdbfilter, table)),
            ("python: a ctypes call per value", python_per_value(sdbfilter, table)),
        ]
        try:
            import pandas  # noqa: F401
        except ImportError:
            print("(no pandas for this python: to_pandas() left out)")
            cases = [case for case in cases if "pandas" not in case[0]]
        results = {}
        print(f"{'reader':36} {'seconds':>8} {'rows/s':>10} {'MiB/s':>8} {'vs csv':>7}")
        for name, (run, count) in cases:
            seconds = timed(run, count, args.repetitions)
            results[name] = seconds
            base = results["sdbdump --format csv > file"]
            print(f"{name:36} {seconds:8.3f} {RECORDS / seconds:10.0f} {size / 2**20 / seconds:8.1f} "
                  f"{base / seconds:7.2f}")

        csv_seconds = results["sdbdump --format csv > file"]
        reader_share = csv_seconds / results["python: for record in db"]
        export_share = results["sdbdump --format sqlite"] / csv_seconds
        goals = [
            (f"python reader at {reader_share:.2f} of the dump's rows/s (goal: 0.25 or more)", reader_share >= 0.25),
            (f"sqlite export in {export_share:.2f} of the csv dump's time (goal: 2 or less)", export_share <= 2.0),
        ]
        print()
        for text, met in goals:
            print(f"{'met   ' if met else 'MISSED'} {text}")
        return 0 if all(met for _, met in goals) or not args.check else 1
    finally:
        if not args.keep and not args.work_dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
