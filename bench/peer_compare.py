#!/usr/bin/env python3
"""sdbdump and read_sdb beside sqlite3's command-line tool and pandas, on the
same rows, pair by pair in one run.

    python3 bench/peer_compare.py [--bin-dir build/native/bin]
        [--records 65535] [--runs 9] [--out DIR] [--work-dir DIR] [--keep]
        [--callgrind] [--memory] [--only csv,jsonl,...] [--baseline-bin-dir DIR]
        [--encoding NAME]

The table: --records records of two texts (up to 40 and 60 characters), three
numbers (a count, a price, a double of 17 digits), a date and a time, made by
sdbmake from a CSV this script writes; sqlite3 .import of the same CSV (its
header without the types) makes the peer's database.  Each pair runs its two
commands by turns, --runs times, and the median of the time ratios is
reported (lower is faster).  The pairs:

    csv     sdbdump --format csv           sqlite3 -csv -header db 'select * from t'
    jsonl   sdbdump --format jsonl         sqlite3 -json db 'select * from t'
    sqlite  sdbdump --format sqlite        sqlite3 new.db '.import --csv CSV t'
    pandas  sdbfilter.read_sdb             pandas.read_csv(parse_dates=["day"])
    table   sdbdump (table), per byte      sdbdump --format csv, per byte
    small   sdbdump --format csv, 10 recs  sqlite3 -csv, 10 rows (the cost per file)

Every output goes to a file in the work folder.  --callgrind adds the
instruction counts of each sdbdump format on the table (valgrind) and the
functions that spend the most of them; --memory the peak resident set (GNU time)
of each format on a tenth of the records and on all of them;
--baseline-bin-dir each sdbdump job of this build beside the same job of
the tools in DIR (the build before a change), pair by pair, and read_sdb
with each build's package and host library; --encoding
NAME names the encoding in every job (sdbdump --encoding, read_sdb's
encoding=) rather than each finding it from the text.  The Markdown
tables go to stdout and, with --out, to DIR/peer_compare.md.
"""

import argparse
import csv
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
ENCODING = []  # --encoding NAME for every sdbdump job (and read_sdb's encoding=), from --encoding

WORDS = ("Schraube Mutter Scheibe Café Ärmel filter paper size unbleached steel blue red green order "
         "warehouse quarter delivered invoice samples premium line shipment letter north south east "
         "west corner market bridge river garden station").split()


def text_of(rng, most):
    """A text of up to `most` characters; now and then a comma or a quote."""
    words = []
    while True:
        word = rng.choice(WORDS)
        if len(" ".join(words + [word])) > most:
            break
        words.append(word)
        if rng.random() < 0.3:
            break
    text = " ".join(words)
    roll = rng.random()
    if roll < 0.05 and len(text) < most - 1:
        text = text[: most // 2] + "," + text[most // 2:]
    elif roll < 0.07 and len(text) < most - 2:
        text = '"' + text + '"'
    return text[:most]


def rows(count):
    rng = random.Random(1)
    for _ in range(count):
        year = rng.randint(1950, 2030)
        month = rng.randint(1, 12)
        day = rng.randint(1, 28)
        seconds = rng.randint(0, 86399)
        yield [
            text_of(rng, 40),
            text_of(rng, 60),
            str(rng.randint(0, 100000)),
            "%.2f" % rng.uniform(0, 10000),
            repr(rng.uniform(-1e6, 1e6)),
            "%04d-%02d-%02d" % (year, month, day),
            "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60),
        ]


NAMES = ["name", "note", "count", "price", "amount", "day", "at"]
TYPES = ["text:40", "text:60", "number", "number", "number", "date", "time"]


def make_tables(bins, work, records):
    """t.sdb (sdbmake), plain.csv (the same rows, a header of names) and
    peer.db (sqlite3 .import of plain.csv)."""
    typed = work / "typed.csv"
    plain = work / "plain.csv"
    with open(typed, "w", newline="", encoding="utf-8") as t, open(plain, "w", newline="", encoding="utf-8") as p:
        typed_writer = csv.writer(t, lineterminator="\n")
        plain_writer = csv.writer(p, lineterminator="\n")
        typed_writer.writerow(["%s:%s" % (n, k) for n, k in zip(NAMES, TYPES)])
        plain_writer.writerow(NAMES)
        for row in rows(records):
            typed_writer.writerow(row)
            plain_writer.writerow(row)
    sdb = work / "t.sdb"
    subprocess.run([str(bins / "sdbmake"), "--force", str(sdb), str(typed)], check=True)
    peer = work / "peer.db"
    if peer.exists():
        peer.unlink()
    subprocess.run(["sqlite3", str(peer), ".import --csv %s t" % plain], check=True)
    return sdb, plain, peer


def run_timed(command, stdout_path, before=None):
    if before:
        before()
    with open(stdout_path, "wb") as sink:
        start = time.perf_counter()
        subprocess.run(command, stdout=sink, check=True)
        return time.perf_counter() - start


def paired(ours, peer, runs):
    """Runs the two by turns (the first of each kind once before, unmeasured);
    the median ratio, its range, and the two median times."""
    ours()
    peer()
    ratios, mine, theirs = [], [], []
    for i in range(runs):
        if i % 2 == 0:
            a = ours()
            b = peer()
        else:
            b = peer()
            a = ours()
        ratios.append(a / b)
        mine.append(a)
        theirs.append(b)
    return statistics.median(ratios), min(ratios), max(ratios), statistics.median(mine), statistics.median(theirs)


def command_pairs(bins, work, sdb, plain, peer):
    dump = str(bins / "sdbdump")
    out = work / "out"
    small_sdb = work / "small.sdb"
    small_db = work / "small.db"

    def remove(path):
        return lambda: path.unlink() if path.exists() else None

    def ours_file(*args):
        return lambda: run_timed([dump, *args, *ENCODING, str(sdb)], out)

    pairs = {
        "csv": (ours_file("--format", "csv"),
                lambda: run_timed(["sqlite3", "-csv", "-header", str(peer), "select * from t"], out)),
        "jsonl": (ours_file("--format", "jsonl"),
                  lambda: run_timed(["sqlite3", "-json", str(peer), "select * from t"], out)),
        "sqlite": (lambda: run_timed([dump, "--format", "sqlite", "--table", "t", "--output", str(work / "o.db"),
                                      *ENCODING, str(sdb)], out, remove(work / "o.db")),
                   lambda: run_timed(["sqlite3", str(work / "p.db"), ".import --csv %s t" % plain], out,
                                     remove(work / "p.db"))),
        "small": (lambda: run_timed([dump, "--format", "csv", *ENCODING, str(small_sdb)], out),
                  lambda: run_timed(["sqlite3", "-csv", "-header", str(small_db), "select * from t"], out)),
    }
    return pairs


def baseline_pairs(bins, base, work, sdb):
    """Each sdbdump job of this build beside the same job of the baseline
    build (--baseline-bin-dir), on the same file."""
    out = work / "out"
    exported = work / "o.db"

    def job(tools, *args):
        return lambda: run_timed([str(tools / "sdbdump"), *args, *ENCODING, str(sdb)], out)

    def export(tools):
        return lambda: run_timed([str(tools / "sdbdump"), "--format", "sqlite", "--table", "t", "--output",
                                  str(exported), *ENCODING, str(sdb)], out,
                                 lambda: exported.unlink() if exported.exists() else None)

    def small(tools):
        return lambda: run_timed([str(tools / "sdbdump"), "--format", "csv", *ENCODING, str(work / "small.sdb")], out)

    return {
        "csv": (job(bins, "--format", "csv"), job(base, "--format", "csv")),
        "jsonl": (job(bins, "--format", "jsonl"), job(base, "--format", "jsonl")),
        "sqlite": (export(bins), export(base)),
        "table": (job(bins), job(base)),
        "small": (small(bins), small(base)),
    }


def make_small(bins, work):
    """A file of 10 records and its peer database, for the cost per file."""
    typed = work / "small_typed.csv"
    plain = work / "small_plain.csv"
    with open(typed, "w", newline="", encoding="utf-8") as t, open(plain, "w", newline="", encoding="utf-8") as p:
        tw, pw = csv.writer(t, lineterminator="\n"), csv.writer(p, lineterminator="\n")
        tw.writerow(["%s:%s" % (n, k) for n, k in zip(NAMES, TYPES)])
        pw.writerow(NAMES)
        for row in rows(10):
            tw.writerow(row)
            pw.writerow(row)
    subprocess.run([str(bins / "sdbmake"), "--force", str(work / "small.sdb"), str(typed)], check=True)
    if (work / "small.db").exists():
        (work / "small.db").unlink()
    subprocess.run(["sqlite3", str(work / "small.db"), ".import --csv %s t" % plain], check=True)


def pandas_pair(bins, sdb, plain, runs):
    """read_sdb against read_csv(parse_dates=["day"]), in this process."""
    os.environ["SDBFILTER_LIB_DIR"] = str(bins)
    sys.path.insert(0, str(ROOT / "python"))
    import pandas  # noqa: F401  (imported before the timing)
    import sdbfilter

    def ours():
        start = time.perf_counter()
        sdbfilter.read_sdb(str(sdb), **({"encoding": ENCODING[1]} if ENCODING else {}))
        return time.perf_counter() - start

    def peer():
        start = time.perf_counter()
        pandas.read_csv(str(plain), parse_dates=["day"])
        return time.perf_counter() - start

    return paired(ours, peer, runs)


# A process that times read_sdb of one file with one build's package and
# host library each time it reads a line, so that two builds' read_sdb run
# by turns (each in its own interpreter, as a user's would).
READ_SDB_TIMER = """
import os, sys, time
sys.path.insert(0, sys.argv[1])
import pandas, sdbfilter
arguments = {"encoding": sys.argv[3]} if len(sys.argv) > 3 else {}
for line in sys.stdin:
    start = time.perf_counter()
    sdbfilter.read_sdb(sys.argv[2], **arguments)
    print(time.perf_counter() - start, flush=True)
"""


def read_sdb_timer(tools, sdb):
    """A function that times one read_sdb of sdb by the build whose tools
    are in `tools` (its package in that tree's python/), and the process
    that runs them."""
    package = tools.parents[2] / "python"
    process = subprocess.Popen([sys.executable, "-c", READ_SDB_TIMER, str(package), str(sdb), *ENCODING[1:]],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               env={**os.environ, "SDBFILTER_LIB_DIR": str(tools)})

    def timed():
        process.stdin.write("\n")
        process.stdin.flush()
        return float(process.stdout.readline())

    return timed, process


def pandas_baseline_pair(bins, base, sdb, runs):
    """read_sdb of this build against the baseline build's, by turns."""
    ours, mine = read_sdb_timer(bins, sdb)
    theirs, baseline = read_sdb_timer(base, sdb)
    try:
        return paired(ours, theirs, runs)
    finally:
        for process in (mine, baseline):
            process.stdin.close()
            process.wait()


def table_per_byte(bins, work, sdb, runs):
    """The table format's time per output byte over the CSV format's."""
    dump = str(bins / "sdbdump")
    table_out, csv_out = work / "table.out", work / "csv.out"
    result = paired(lambda: run_timed([dump, *ENCODING, str(sdb)], table_out),
                    lambda: run_timed([dump, "--format", "csv", *ENCODING, str(sdb)], csv_out), runs)
    size_ratio = table_out.stat().st_size / csv_out.stat().st_size
    return (result[0] / size_ratio, result[1] / size_ratio, result[2] / size_ratio, result[3], result[4],
            table_out.stat().st_size, csv_out.stat().st_size)


def callgrind(bins, work, sdb, records):
    """Instructions of each format on the table, and the functions that
    spend the most of them (their own, not what they call)."""
    lines = []
    formats = [("table", []), ("csv", ["--format", "csv"]), ("jsonl", ["--format", "jsonl"]),
               ("sqlite", ["--format", "sqlite", "--output", str(work / "cg.db"), "--force"])]
    for name, args in formats:
        profile = work / ("callgrind.%s" % name)
        with open(work / "cg.out", "wb") as sink:
            subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=%s" % profile,
                            str(bins / "sdbdump"), *args, *ENCODING, str(sdb)], stdout=sink,
                           stderr=subprocess.PIPE, check=True)
        report = subprocess.run(["callgrind_annotate", str(profile)], capture_output=True, text=True,
                                check=True).stdout
        total = next((l for l in report.splitlines() if "PROGRAM TOTALS" in l), "")
        instructions = int(total.split()[0].replace(",", "")) if total else 0
        lines.append("### %s: %s instructions, %.0f per record" % (name, format(instructions, ","),
                                                                   instructions / records))
        lines.append("")
        lines.append("```")
        # The functions by their own instructions: the lines after the totals
        # that begin with a count.
        body = report.split("PROGRAM TOTALS", 1)[-1].splitlines()
        counted = [re.sub(r" \[[^]]*\]$", "", l.rstrip()) for l in body if re.match(r"^\s*[\d,]+ \(", l)]
        lines.extend(counted[:12])
        lines.append("```")
        lines.append("")
    return lines


def peak_memory(bins, work, records):
    """The most resident memory of each format, on a tenth of the records and on all."""
    sizes = [max(1, records // 10), records]
    files = []
    for count in sizes:
        typed = work / ("mem_%d.csv" % count)
        with open(typed, "w", newline="", encoding="utf-8") as t:
            tw = csv.writer(t, lineterminator="\n")
            tw.writerow(["%s:%s" % (n, k) for n, k in zip(NAMES, TYPES)])
            for row in rows(count):
                tw.writerow(row)
        sdb = work / ("mem_%d.sdb" % count)
        subprocess.run([str(bins / "sdbmake"), "--force", str(sdb), str(typed)], check=True)
        files.append(sdb)
    lines = ["| format | %s |" % " | ".join("%d records, KiB" % c for c in sizes),
             "|---|" + "---:|" * len(sizes)]
    formats = [("table", []), ("csv", ["--format", "csv"]), ("jsonl", ["--format", "jsonl"]),
               ("sqlite", ["--format", "sqlite", "--force", "--output", str(work / "mem.db")])]
    for name, args in formats:
        cells = []
        for sdb in files:
            with open(work / "mem.out", "wb") as sink:
                done = subprocess.run(["/usr/bin/time", "-v", str(bins / "sdbdump"), *args, *ENCODING, str(sdb)],
                                      stdout=sink, stderr=subprocess.PIPE, text=True, check=True)
            rss = next(l for l in done.stderr.splitlines() if "Maximum resident set size" in l)
            cells.append(rss.split(":")[-1].strip())
        lines.append("| %s | %s |" % (name, " | ".join(cells)))
    lines.append("| read_sdb | %s |" % " | ".join(read_sdb_memory(bins, sdb) for sdb in files))
    return lines


def read_sdb_memory(bins, sdb):
    """The most resident memory of an interpreter that imports pandas and
    reads sdb with read_sdb."""
    code = "import sys; sys.path.insert(0, sys.argv[1]); import pandas, sdbfilter; sdbfilter.read_sdb(sys.argv[2]%s)" % (
        ", encoding=%r" % ENCODING[1] if ENCODING else "")
    done = subprocess.run(["/usr/bin/time", "-v", sys.executable, "-c", code, str(ROOT / "python"), str(sdb)],
                          env={**os.environ, "SDBFILTER_LIB_DIR": str(bins)}, capture_output=True, text=True,
                          check=True)
    return next(l for l in done.stderr.splitlines() if "Maximum resident set size" in l).split(":")[-1].strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin-dir", default=str(ROOT / "build" / "native" / "bin"))
    parser.add_argument("--records", type=int, default=65535)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--out")
    parser.add_argument("--work-dir")
    parser.add_argument("--keep", action="store_true")
    parser.add_argument("--callgrind", action="store_true")
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--only", default="csv,jsonl,sqlite,pandas,table,small")
    parser.add_argument("--encoding", help="the encoding every job names (else each finds it from the text)")
    parser.add_argument("--baseline-bin-dir", help="the tools of another build, each job of this one paired with its")
    args = parser.parse_args()
    if args.encoding:
        ENCODING[:] = ["--encoding", args.encoding]
    bins = Path(args.bin_dir).resolve()
    work = Path(args.work_dir).resolve() if args.work_dir else Path(tempfile.mkdtemp(prefix="sdb-peer-"))
    work.mkdir(parents=True, exist_ok=True)
    only = args.only.split(",")
    try:
        sdb, plain, peer = make_tables(bins, work, args.records)
        make_small(bins, work)
        pairs = command_pairs(bins, work, sdb, plain, peer)
        out = ["## sdbdump and read_sdb beside sqlite3 and pandas",
               "",
               "%d records (%s bytes of CSV), %d paired runs, the median ratio of the times "
               "(min-max); lower is faster." % (args.records, format(plain.stat().st_size, ","), args.runs),
               "",
               "| job | ratio | range | ours, ms | peer, ms |",
               "|---|---:|---|---:|---:|"]
        for name in ["csv", "jsonl", "sqlite", "small"]:
            if name not in only:
                continue
            ratio, low, high, a, b = paired(*pairs[name], args.runs)
            out.append("| %s | %.2f | %.2f-%.2f | %.1f | %.1f |" % (name, ratio, low, high, a * 1e3, b * 1e3))
        if "pandas" in only:
            ratio, low, high, a, b = pandas_pair(bins, sdb, plain, args.runs)
            out.append("| pandas | %.2f | %.2f-%.2f | %.1f | %.1f |" % (ratio, low, high, a * 1e3, b * 1e3))
        if "table" in only:
            ratio, low, high, a, b, tsize, csize = table_per_byte(bins, work, sdb, args.runs)
            out.append("| table per byte / csv per byte | %.2f | %.2f-%.2f | %.1f | %.1f |"
                       % (ratio, low, high, a * 1e3, b * 1e3))
            out.append("")
            out.append("The table's output is %s bytes, the CSV's %s." % (format(tsize, ","), format(csize, ",")))
        if args.baseline_bin_dir:
            base = Path(args.baseline_bin_dir).resolve()
            out += ["", "## This build beside the baseline build (%s)" % base, "",
                    "| job | ratio | range | this build, ms | baseline, ms |", "|---|---:|---|---:|---:|"]
            for name, pair in baseline_pairs(bins, base, work, sdb).items():
                if name not in only:
                    continue
                ratio, low, high, a, b = paired(*pair, args.runs)
                out.append("| %s | %.2f | %.2f-%.2f | %.1f | %.1f |" % (name, ratio, low, high, a * 1e3, b * 1e3))
            if "pandas" in only:
                ratio, low, high, a, b = pandas_baseline_pair(bins, base, sdb, args.runs)
                out.append("| pandas | %.2f | %.2f-%.2f | %.1f | %.1f |" % (ratio, low, high, a * 1e3, b * 1e3))
        if args.memory:
            out += ["", "## Peak resident memory (GNU time)", ""] + peak_memory(bins, work, args.records)
        if args.callgrind:
            out += ["", "## Instructions (callgrind, %d records)" % args.records, ""]
            out += callgrind(bins, work, sdb, args.records)
        text = "\n".join(out) + "\n"
        print(text, end="")
        if args.out:
            Path(args.out).mkdir(parents=True, exist_ok=True)
            (Path(args.out) / "peer_compare.md").write_text(text)
    finally:
        if not args.keep and not args.work_dir:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
