#!/usr/bin/env python3
"""A query of a file through the SQLite extension beside the same query of
its export (`sdbdump --format sqlite`), in paired runs, on the table of
bench_readers.py: 65535 records of about 1 KiB, the most a file holds.

    python3 bench/python/bench_sqlite_extension.py [--bin-dir build/native/bin]
        [--pairs 7] [--work-dir DIR] [--keep] [--check] [--baseline-bin-dir DIR]

Each pair runs the query once on each side, the side that goes first taking
turns, and gives the ratio of the two times; the median ratio and the median
times are reported, for three queries: the records counted (count(*),
which needs no value), every row fetched into Python, and every value read
in SQL alone (max() of every column, which no Python object costs).  The
goal: the extension no slower than the export (the median ratio at 1.0 or
less, with 5% given for the noise of a busy machine).  --check makes a
missed goal the exit status 1.

Before each pair both files are read through once, so that both sides find
them in the system's page cache: count(*) of the export walks every page of
its b-tree, and where the system has let the export's pages go it takes four
times as long.

With --baseline-bin-dir, each query also goes through the extension of that
other build and this one in turns, each build's in a process of its own (two
builds of one library do not share a process), and the median ratio of the
pairs is shown: this build's time over the baseline's.

Also shown, for the first query of a file: the export made first
(sdbdump --format sqlite, the median of three) and then queried, beside the
query of the file in place.
"""

import argparse
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from bench_readers import RECORDS, make_table  # noqa: E402

NOISE = 1.05


def connect(extension, table, export):
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(str(extension))
    db.enable_load_extension(False)
    # A module's arguments are SQL text, not parameters: the path as a quoted literal.
    db.execute("CREATE VIRTUAL TABLE temp.file USING sdb('%s')" % str(table).replace("'", "''"))
    db.execute("ATTACH DATABASE ? AS e", (str(export),))
    return db


def queries(db):
    columns = [row[1] for row in db.execute("SELECT * FROM pragma_table_info('file')")]
    every = ", ".join(f'max("{c}")' for c in columns)
    return [
        ("the records counted (count(*))", "SELECT count(*) FROM {}", lambda cursor: cursor.fetchone()[0]),
        ("every row into Python", "SELECT * FROM {}", lambda cursor: sum(1 for _ in cursor)),
        ("every value in SQL (max of each column)", "SELECT " + every + " FROM {}",
         lambda cursor: cursor.fetchall() and RECORDS),
    ]


def read_through(paths):
    """Reads each file whole, so that the system holds both in its page cache
    before a pair: count(*) of the export walks its b-tree's pages, and comes
    four times slower where the system has let them go."""
    for path in paths:
        with open(path, "rb", buffering=0) as f:
            while f.read(1 << 20):
                pass


def timed(db, sql, consume):
    start = time.perf_counter()
    rows = consume(db.execute(sql))
    seconds = time.perf_counter() - start
    if rows != RECORDS:
        raise SystemExit(f"{sql}: {rows} rows, not {RECORDS}")
    return seconds


def serve(extension, table, export):
    """One build's side of a comparison of builds: for each line of input, a
    query's number, the time of that query through the extension."""
    db = connect(extension, table, export)
    listed = queries(db)
    for line in sys.stdin:
        _, sql, consume = listed[int(line)]
        print(timed(db, sql.format("temp.file"), consume), flush=True)
    db.close()


def compare_builds(extension, baseline, table, export, names, pairs):
    """Each query through this build's extension and the baseline's in turns,
    the side that goes first taking turns; prints the median times and the
    median ratio (this build over the baseline)."""
    sides = [subprocess.Popen([sys.executable, __file__, "--serve", str(lib), str(table), str(export)],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) for lib in (extension, baseline)]

    def run(side, index):
        side.stdin.write(f"{index}\n")
        side.stdin.flush()
        answer = side.stdout.readline()
        if not answer:
            raise SystemExit(f"the extension's side ended early: {side.args}")
        return float(answer)

    print()
    print(f"{'query':42} {'this build s':>12} {'baseline s':>10} {'ratio':>6}")
    try:
        for index, name in enumerate(names):
            for side in sides:
                run(side, index)  # the page cache and the filter loaded for both
            ours, theirs, ratios = [], [], []
            for pair in range(pairs):
                order = [(sides[0], ours), (sides[1], theirs)]
                if pair % 2:
                    order.reverse()
                for side, times in order:
                    times.append(run(side, index))
                ratios.append(ours[-1] / theirs[-1])
            print(f"{name:42} {statistics.median(ours):12.3f} {statistics.median(theirs):10.3f} "
                  f"{statistics.median(ratios):6.2f}")
    finally:
        for side in sides:
            side.stdin.close()
            side.wait()


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--serve":
        serve(*sys.argv[2:])
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin-dir", type=Path, default=Path(__file__).resolve().parents[2] / "build" / "native" / "bin")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--work-dir", type=Path, help="where the table and its export go (default: a temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--check", action="store_true", help="exit 1 when the goal is missed")
    parser.add_argument("--baseline-bin-dir", type=Path,
                        help="another build whose extension each query also goes through, in turns with this one")
    args = parser.parse_args()

    bin_dir = args.bin_dir.resolve()
    sdbdump, sdbmake, extension = bin_dir / "sdbdump", bin_dir / "sdbmake", bin_dir / "libsdbsqlite.so"
    for built in (sdbdump, sdbmake, extension):
        if not built.exists():
            raise SystemExit(f"{built} is not built (cmake --preset native && cmake --build --preset native)")
    work = args.work_dir or Path(tempfile.mkdtemp(prefix="sdb-bench-sqlite-extension-"))
    work.mkdir(parents=True, exist_ok=True)
    try:
        table = make_table(sdbmake, work)
        export = work / "bench.db"
        export.unlink(missing_ok=True)
        subprocess.run([str(sdbdump), "--format", "sqlite", "--table", "file", "--output", str(export), str(table)],
                       check=True)
        db = connect(extension, table, export)
        print(f"table: {RECORDS} records, {table.stat().st_size / 2**20:.1f} MiB; export {export.stat().st_size / 2**20:.1f}"
              f" MiB; SQLite {sqlite3.sqlite_version}; {args.pairs} pairs")
        print(f"{'query':42} {'extension s':>12} {'export s':>9} {'ratio':>6}")
        missed = False
        for name, sql, consume in queries(db):
            timed(db, sql.format("temp.file"), consume)  # the page cache and the filter loaded for both
            timed(db, sql.format("e.file"), consume)
            ours, theirs, ratios = [], [], []
            for pair in range(args.pairs):
                read_through([table, export])
                sides = [("temp.file", ours), ("e.file", theirs)]
                if pair % 2:
                    sides.reverse()
                for source, times in sides:
                    times.append(timed(db, sql.format(source), consume))
                ratios.append(ours[-1] / theirs[-1])
            ratio = statistics.median(ratios)
            missed = missed or ratio > NOISE
            print(f"{name:42} {statistics.median(ours):12.3f} {statistics.median(theirs):9.3f} {ratio:6.2f}")
        exports = []
        for _ in range(3):
            start = time.perf_counter()
            subprocess.run([str(sdbdump), "--format", "sqlite", "--force", "--table", "file", "--output",
                            str(work / "again.db"), str(table)], check=True)
            exports.append(time.perf_counter() - start)
        first = statistics.median(exports) + statistics.median(theirs)
        print(f"{'first query: export, then the last query':42} {statistics.median(ours):12.3f} {first:9.3f} "
              f"{statistics.median(ours) / first:6.2f}")
        print()
        print(f"{'MISSED' if missed else 'met   '} the extension no slower than the export (median ratio <= {NOISE})")
        if args.baseline_bin_dir:
            baseline = args.baseline_bin_dir.resolve() / "libsdbsqlite.so"
            if not baseline.exists():
                raise SystemExit(f"{baseline} is not built")
            compare_builds(extension, baseline, table, export, [name for name, _, _ in queries(db)], args.pairs)
        db.close()
        return 1 if missed and args.check else 0
    finally:
        if not args.keep and not args.work_dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
