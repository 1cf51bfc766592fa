#!/usr/bin/env python3
"""sdbfilter.read_many and sdbfilter.dask on 16 files of 65535 records.

    python3 bench/python/bench_many.py [--bin-dir build/native/bin]
        [--files 16] [--records 65535] [--repetitions 5] [--tables mixed,numbers]
        [--work-dir DIR] [--keep] [--no-dask] [--check]

Two tables, each made once with sdbmake from CSV this script writes and
copied --files times: "mixed" (four texts, four numbers, two dates and a
time: an archive table as people keep them) and "numbers" (seven numbers,
dates and times, and one short text).  For each table:

- read_many with 1, 2, 4 and 8 worker threads, and the speed-up over one
  (the goal: at least 2 with 4 workers, on a machine with 4 or more cores);
- the same without the text columns (columns=): making a str object of
  every text needs the interpreter's lock, which no thread shares, so the
  texts set the pace of many threads;
- what the threads could reach at most on this machine, at this time: the
  host library alone (bench/python/columns_threads.cpp, built beside the
  tools) reading the same files into columns on 1 and 4 threads;
- for comparison, the same files through worker processes (a
  ProcessPoolExecutor of read_sdb, the frames pickled back, pandas.concat);
- what a partition of half a file would cost: reading the whole file's
  records without taking any column, against a whole read_sdb;
- sdbfilter.dask: compute() on the local threaded scheduler, and on a
  LocalCluster of 4 worker processes both a count of a column (every file
  read, the frames staying on the workers, as a job that writes its output
  there) and compute() (the frames sent back to the client).

Each figure is the median of --repetitions runs.  --check makes a missed
goal the exit status 1.
"""

import argparse
import concurrent.futures
import datetime
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

WORDS = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau".split()
CITIES = ["Zürich", "Köln", "Paris", "Lyon", "Bern", "Genève", "Basel", "Wien"]


def mixed_rows(rng, records):
    yield "NAME:text:30,CITY:text:20,NOTE:longtext:60,CODE:text:8,AMOUNT:number,QTY:number4,PRICE:number," \
          "RATE:number,BORN:date,SEEN:date,AT:time"
    for r in range(records):
        name = " ".join(rng.choice(WORDS) for _ in range(3))[:30]
        note = "" if r % 5 == 0 else " ".join(rng.choice(WORDS) for _ in range(8))[:60]
        born = datetime.date(1900, 1, 1) + datetime.timedelta(days=rng.randrange(40000))
        seen = datetime.date(1990, 1, 1) + datetime.timedelta(days=rng.randrange(12000))
        yield ",".join([f'"{name}"', f'"{rng.choice(CITIES)}"', f'"{note}"' if note else "", f'"C{r:06d}"',
                        repr(rng.uniform(-1e5, 1e5)), str(rng.randrange(1000)),
                        "" if r % 9 == 0 else repr(round(rng.uniform(0, 500), 2)), repr(rng.random()),
                        born.isoformat(), seen.isoformat(),
                        f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}"])


def numbers_rows(rng, records):
    yield "AMOUNT:number,QTY:number4,PRICE:number,RATE:number,BORN:date,SEEN:date,AT:time,CODE:text:8"
    for r in range(records):
        born = datetime.date(1900, 1, 1) + datetime.timedelta(days=rng.randrange(40000))
        seen = datetime.date(1990, 1, 1) + datetime.timedelta(days=rng.randrange(12000))
        yield ",".join([repr(rng.uniform(-1e5, 1e5)), str(rng.randrange(1000)),
                        "" if r % 9 == 0 else repr(round(rng.uniform(0, 500), 2)), repr(rng.random()),
                        born.isoformat(), seen.isoformat(),
                        f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}", f'"C{r:06d}"'])


TABLES = {"mixed": mixed_rows, "numbers": numbers_rows}


def make_files(sdbmake, folder, table, records, files):
    csv_path = folder / f"{table}.csv"
    with open(csv_path, "w", encoding="utf-8", newline="\n") as out:
        for line in TABLES[table](random.Random(7), records):
            out.write(line + "\n")
    first = folder / f"{table}-01.sdb"
    subprocess.run([str(sdbmake), str(first), str(csv_path)], check=True)
    csv_path.unlink()
    paths = [first]
    for n in range(2, files + 1):
        paths.append(folder / f"{table}-{n:02d}.sdb")
        shutil.copyfile(first, paths[-1])
    return [str(p) for p in paths]


def timed(run, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
        del result
    return statistics.median(times)


def read_in_processes(paths, workers):
    import pandas

    import sdbfilter

    with concurrent.futures.ProcessPoolExecutor(workers) as pool:
        frames = list(pool.map(sdbfilter.read_sdb, paths))
    out = pandas.concat(frames, ignore_index=True)
    out["source"] = pandas.Categorical([p for p, f in zip(paths, frames) for _ in range(len(f))], categories=paths)
    return out


def records_only(path):
    """Every record read, no column taken: what a partition pays to get to
    its first record."""
    import sdbfilter
    from sdbfilter._reader import Reader

    with sdbfilter.open(path) as db:
        reader = Reader(db, 4096)
        while reader.read():
            pass
        reader.close()


def host_alone(bin_dir, paths, threads, repetitions):
    """The host library alone on threads (columns_threads), or None when it
    is not built."""
    tool = bin_dir / "columns_threads"
    if not tool.is_file():
        return None
    out = subprocess.run([str(tool), str(threads), str(repetitions), *paths], check=True, capture_output=True,
                         text=True)
    return float(out.stdout)


def bench_table(table, paths, repetitions, with_dask, bin_dir):
    import sdbfilter

    figures = {}
    for threads in (1, 4):
        seconds = host_alone(bin_dir, paths, threads, repetitions)
        if seconds is not None:
            figures[f"host alone {threads}"] = seconds
    sdbfilter.read_many(paths[:2])  # imports and page cache
    for workers in (1, 2, 4, 8):
        figures[f"threads {workers}"] = timed(lambda: sdbfilter.read_many(paths, workers=workers), repetitions)
    with sdbfilter.open(paths[0]) as db:
        untexted = [c for c, kind in zip(db.columns, db.kinds) if kind != "text"]
    for workers in (1, 4):
        figures[f"threads {workers}, no texts"] = timed(
            lambda: sdbfilter.read_many(paths, workers=workers, columns=untexted), repetitions)
    figures["processes 4"] = timed(lambda: read_in_processes(paths, 4), repetitions)
    figures["one file"] = timed(lambda: sdbfilter.read_sdb(paths[0]), repetitions)
    figures["one file, records only"] = timed(lambda: records_only(paths[0]), repetitions)
    if with_dask:
        import sdbfilter.dask

        frame = sdbfilter.dask.read_sdb(paths)
        figures["dask threads"] = timed(lambda: frame.compute(scheduler="threads"), repetitions)
        import distributed

        with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None,
                                      host="127.0.0.1", silence_logs=50) as cluster, distributed.Client(cluster):
            frame.map_partitions(len).compute()  # the workers import what they need
            # A count of a column, each time another, so that no result is
            # there from before: every file read, the frames left on the workers.
            columns = iter(list(frame.columns[:-1]) * repetitions)
            figures["dask cluster 4, count"] = timed(lambda: frame[next(columns)].count().compute(), repetitions)
            figures["dask cluster 4, compute"] = timed(lambda: frame.compute(), repetitions)
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin-dir", type=Path, default=ROOT / "build" / "native" / "bin")
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--records", type=int, default=65535)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--tables", default="mixed,numbers")
    parser.add_argument("--work-dir", type=Path)
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--no-dask", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    os.environ.setdefault("SDBFILTER_LIB_DIR", str(args.bin_dir))
    work = args.work_dir or Path(tempfile.mkdtemp(prefix="sdb-bench-many-"))
    work.mkdir(parents=True, exist_ok=True)
    missed = []
    try:
        print(f"{args.files} files of {args.records} records, {len(os.sched_getaffinity(0))} cores, "
              f"median of {args.repetitions}; load average {os.getloadavg()[0]:.1f}")
        for table in args.tables.split(","):
            paths = make_files(args.bin_dir / "sdbmake", work, table, args.records, args.files)
            size = os.path.getsize(paths[0]) / 2 ** 20
            figures = bench_table(table, paths, args.repetitions, not args.no_dask, args.bin_dir)
            one = figures["threads 1"]
            print(f"\n{table} ({size:.1f} MiB a file):")
            for name, seconds in figures.items():
                base = figures["threads 1, no texts"] if name.endswith("no texts") else \
                    figures["host alone 1"] if name.startswith("host alone") else one
                relative = f"  {base / seconds:5.2f}x one worker" \
                    if name.startswith(("threads", "processes", "dask", "host alone")) else ""
                print(f"  {name:28s} {seconds:7.3f} s{relative}")
            print(f"  a half-file partition would read {figures['one file, records only'] / 2:.3f} s of records "
                  f"it drops before its own half")
            speedup = one / figures["threads 4"]
            if speedup < 2:
                missed.append(f"{table}: 4 workers {speedup:.2f}x one, not 2x")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    for line in missed:
        print(f"goal missed: {line}")
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
