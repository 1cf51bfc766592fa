"""The Python reader and the SQLite export agree value for value with
sdbdump --format csv, on writer-made files of every layout and type, on the
examples, and on the largest file the format holds; and the reader gives back
what was written."""

import datetime
import json
import random
import sqlite3
import warnings

import pytest

import csvcheck
import sdbfilter
from csvcheck import example_files

# name, sdbmake type word, width (None: the type's default).  sdbmake takes
# no empty name and no two names alike in case: the edge fixture has those.
FIELDS = [
    ("NAME", "text", 20),
    ("NOTE", "longtext", 60),
    ("PRICE", "number", None),
    ("QTY", "number4", None),
    ("BORN", "date", None),
    ("AT", "time", None),
    ("short", "text", 3),
    ("n8", "number", None),
]
TYPE_CODE = {"text": 1, "longtext": 2, "number": 3, "number4": 4, "date": 5, "time": 6}
DEFAULT_WIDTH = {"number": 8, "number4": 8, "date": 10, "time": 8}

TEXTS = ["", "Café", "naïve ñ ü", "a,b", 'say "hi"', "two\nlines", "tilde~x", "Σ≥½█", "  padded  ", "x" * 20]
SHORT_TEXTS = ["", "ab", "é", "~", "abc"]
NUMBERS = [0.0, -0.0, 1.5, -2.0, 1e21, 5e-324, 1.7976931348623157e308, 0.1, 123.456, -1e-300, 2.0 ** 53]
DATES = ["0001-01-01", "1899-12-30", "1899-12-31", "1900-01-01", "1900-02-28", "1900-03-01", "1970-01-01",
         "2000-02-29", "9999-12-31"]
TIMES = ["00:00:00", "23:59:59", "12:30:15", "00:00:01"]
RECORDS = 1100  # more than two of the reader's batches of 512, and four of the dump's 256


def _cell(rng, word, width):
    """One value of a field: the CSV cell sdbmake reads, and the Python value
    the reader should give for it."""
    if rng.random() < 0.15:
        return "", None
    if word in ("text", "longtext"):
        pool = SHORT_TEXTS if width <= 3 else TEXTS + ["".join(rng.choice("abc ~é") for _ in range(width))]
        text = rng.choice(pool)
        return '"' + text.replace('"', '""') + '"', text.replace("~", " ")
    if word in ("number", "number4"):
        number = rng.choice(NUMBERS + [rng.uniform(-1e6, 1e6)])
        return repr(number), number
    if word == "date":
        day = rng.choice(DATES + [datetime.date.fromordinal(rng.randint(1, 3652059)).isoformat()])
        return day, datetime.date.fromisoformat(day)
    clock = rng.choice(TIMES + [f"{rng.randint(0, 23):02d}:{rng.randint(0, 59):02d}:{rng.randint(0, 59):02d}"])
    return clock, datetime.time.fromisoformat(clock)


def make_file(tools, folder, layout, skip_blocks, seed=7):
    """A file sdbmake makes from CSV written here, and the records it holds."""
    rng = random.Random(seed)
    lines = [",".join(f"{name}:{word}" + (f":{width}" if width else "") for name, word, width in FIELDS)]
    records = []
    for _ in range(RECORDS):
        cells = [_cell(rng, word, width) for _, word, width in FIELDS]
        lines.append(",".join(c for c, _ in cells))
        records.append(tuple(v for _, v in cells))
    name = f"made_{layout}{'_skip' if skip_blocks else ''}"
    csv_path = folder / f"{name}.csv"
    csv_path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    sdb_path = folder / f"{name}.sdb"
    options = ["--layout", layout] + (["--skip-blocks"] if skip_blocks else [])
    tools.run(tools.sdbmake, *options, sdb_path, csv_path)
    return sdb_path, records


MADE = [("packed", False), ("packed", True), ("fixed", False), ("fixed", True)]


@pytest.mark.parametrize("layout,skip_blocks", MADE, ids=[f"{l}{'-skip' if s else ''}" for l, s in MADE])
def test_reader_gives_back_what_was_written(tools, tmp_path, layout, skip_blocks):
    path, written = make_file(tools, tmp_path, layout, skip_blocks)
    with sdbfilter.open(path) as db:
        assert db.layout == layout
        assert db.records_announced == RECORDS
        assert [(f.name, f.type, f.width, f.column) for f in db.fields] == [
            (name, TYPE_CODE[word], width or DEFAULT_WIDTH[word], i) for i, (name, word, width) in enumerate(FIELDS)]
        assert db.columns == ("NAME", "NOTE", "PRICE", "QTY", "BORN", "AT", "short", "n8")
        shown = csvcheck.schema(tools, path)
        assert [f.display_width for f in db.fields] == [int(row["display"]) for row in shown]
        records = list(db)
    assert len(records) == len(written)
    for got, wanted in zip(records, written):
        assert got == wanted
        # -0.0 == 0.0: the sign is checked on its own.
        assert [csvcheck.same_float(g, w) for g, w in zip(got, wanted) if type(w) is float] == \
            [True] * sum(type(w) is float for w in wanted)


@pytest.fixture(params=[f"{l}{'-skip' if s else ''}" for l, s in MADE] + ["edge", "large"]
                + [f"example:{p.name}" for p in example_files()])
def source(request, tools, tmp_path):
    """A file to compare on."""
    name = request.param
    if name == "edge":
        return request.getfixturevalue("edge_file")
    if name == "large":
        return request.getfixturevalue("large_file")
    if name.startswith("example:"):
        return next(p for p in example_files() if p.name == name.split(":", 1)[1])
    layout, _, skip = name.partition("-")
    return make_file(tools, tmp_path, layout, bool(skip))[0]


def _read_all(db):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        records = list(db)
    return records, [w.category for w in caught]


def test_reader_agrees_with_the_dump(tools, source):
    header, dumped, status = csvcheck.dump(tools, source, "--positions")
    assert header[0] == "_position"
    header, positions, cells = header[1:], [int(row[0]) for row in dumped], [row[1:] for row in dumped]
    with sdbfilter.open(source) as db:
        columns = [f for f in db.fields if f.column is not None]
        assert csvcheck.column_names(db.fields) == header
        kinds = list(db.kinds)
        records, warned = _read_all(db)
        assert csvcheck.mismatches(records, cells, kinds, csvcheck.python_says) == []
        assert db.positions() == positions
        step = max(1, len(positions) // 200)
        for i in range(0, len(positions), step):
            direct = db.record_at(positions[i])
            assert csvcheck.mismatches([direct], [cells[i]], kinds, csvcheck.python_says) == [], \
                f"record {i} at {positions[i]}"
        assert list(db.columns) == header
        if records:
            first = tools.dump("--format", "jsonl", "--limit", "1", source, check=(0, 5)).stdout.decode("utf-8")
            assert list(json.loads(first)) == header
    # The dump's exit status 5 and the reader's one warning of damage go
    # together (a truncated file's is a TruncatedFileWarning).
    assert len(warned) == (1 if status == 5 else 0)
    assert all(issubclass(w, sdbfilter.DamagedFileWarning) for w in warned)


def test_read_sdb_agrees_with_the_dump(tools, source):
    pytest.importorskip("pandas")
    header, cells, status = csvcheck.dump(tools, source)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frame = sdbfilter.read_sdb(source)
    with sdbfilter.open(source) as db:
        kinds = list(db.kinds)
        assert list(frame.columns) == list(db.columns)
    rows = list(frame.itertuples(index=False, name=None))
    assert csvcheck.mismatches(rows, cells, kinds, csvcheck.pandas_says) == []
    damaged = [w for w in caught if issubclass(w.category, sdbfilter.DamagedFileWarning)]
    assert len(damaged) == (1 if status == 5 else 0)


def test_export_agrees_with_the_dump(tools, source, tmp_path):
    header, cells, _ = csvcheck.dump(tools, source)
    out = tmp_path / "export.db"
    result = tools.dump("--format", "sqlite", "--keep-partial", "--output", out, source, check=False)
    assert result.returncode in (0, 5), result.stderr
    with sdbfilter.open(source) as db:
        kinds = list(db.kinds)
    declared = {"text": "TEXT", "number": "REAL", "date": "TEXT", "time": "TEXT"}
    with sqlite3.connect(out) as connection:
        tables = [row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
        assert tables == [source.stem]
        info = connection.execute("SELECT name, type FROM pragma_table_info(?) ORDER BY cid", (source.stem,)).fetchall()
        assert info == list(zip(header, [declared[k] for k in kinds]))
        quoted = '"' + source.stem.replace('"', '""') + '"'
        rows = connection.execute(f"SELECT * FROM {quoted} ORDER BY rowid").fetchall()
    connection.close()
    assert csvcheck.mismatches(rows, cells, kinds, csvcheck.sqlite_says) == []


@pytest.mark.parametrize("encoding", ["cp437", "cp850", "cp1252", "latin1", "raw"])
def test_code_pages_agree_with_the_dump(tools, edge_file, tmp_path, encoding):
    text_encoding = "latin-1" if encoding == "raw" else "utf-8"
    header, cells, _ = csvcheck.dump(tools, edge_file, "--encoding", encoding, encoding=text_encoding)
    with sdbfilter.open(edge_file, encoding=encoding) as db:
        assert db.encoding == encoding
        kinds = list(db.kinds)
        assert csvcheck.column_names(db.fields) == header
        records = list(db)
    if encoding == "raw":
        # The bytes as they are: bytes in Python, what the dump writes unchanged.
        assert all(type(v) is bytes for r in records for v, k in zip(r, kinds) if k == "text" and v is not None)
        records = [tuple(v.decode("latin-1") if type(v) is bytes else v for v in r) for r in records]
    assert csvcheck.mismatches(records, cells, kinds, csvcheck.python_says) == []

    out = tmp_path / "edge.db"
    tools.dump("--format", "sqlite", "--encoding", encoding, "--output", out, edge_file, check=tools.DAMAGED)
    with sqlite3.connect(out) as connection:
        rows = connection.execute("SELECT * FROM edge ORDER BY rowid").fetchall()
    connection.close()
    if encoding == "raw":
        assert all(type(v) is bytes for r in rows for v, k in zip(r, kinds) if k == "text" and v is not None)
        rows = [tuple(v.decode("latin-1") if type(v) is bytes and k == "text" else v for v, k in zip(r, kinds))
                for r in rows]
    assert csvcheck.mismatches(rows, cells, kinds, csvcheck.sqlite_says) == []
