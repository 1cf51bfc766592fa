"""sdbdump --format csv as the reference: its cells, and whether a value the
Python reader or the SQLite export gives says the same as a cell."""

import datetime
import math
import re
import struct
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"

_CELL = re.compile(r'(?:"((?:[^"]|"")*)"|([^,\n"]*))([,\n])', re.S)
_HEX8 = re.compile(r"[0-9a-f]{16}")

_ASCII_LOWER = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")

def example_files():
    """The examples of the source tree, if it has any."""
    return sorted(EXAMPLES.glob("*.sdb"))


def parse(text):
    """Rows of RFC 4180 text with LF line ends.  Each cell is its text, or
    None for an empty cell that is not quoted: the dump's missing value (an
    empty text is quoted)."""
    rows, row, pos = [], [], 0
    for m in _CELL.finditer(text):
        if m.start() != pos:
            break
        quoted, plain, end = m.groups()
        row.append(quoted.replace('""', '"') if quoted is not None else (plain or None))
        if end == "\n":
            rows.append(row)
            row = []
        pos = m.end()
    if pos != len(text):
        raise ValueError(f"not CSV at offset {pos}: {text[pos:pos + 40]!r}")
    return rows


def dump(tools, path, *options, encoding="utf-8"):
    """The header, the records and the exit status of `sdbdump --format csv`
    (0, or 5 for a truncated file)."""
    result = tools.dump("--format", "csv", *options, path, check=False)
    assert result.returncode in (0, 5), result.stderr.decode(errors="replace")
    rows = parse(result.stdout.decode(encoding))
    header = [name or "" for name in rows[0]] if rows else []
    return header, rows[1:], result.returncode


def same_float(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


def python_says(value, cell, kind):
    """Whether the Python reader's value says what the csv cell says."""
    if cell is None:
        return value is None
    if kind == "text":
        return value == cell
    if kind == "number":
        return type(value) is float and same_float(value, float(cell))
    if _HEX8.fullmatch(cell):  # a date or time the dump cannot show: the same hex text
        return type(value) is str and value == cell
    wanted = datetime.date if kind == "date" else datetime.time
    return type(value) is wanted and value.isoformat() == cell


def pandas_says(value, cell, kind):
    """Whether a value of sdbfilter.read_sdb's DataFrame says what the csv
    cell says: a missing value is None, NaN or NaT, and so is a date outside
    the days datetime64[ns] holds and a date or time the dump cannot show."""
    import pandas

    if kind == "text":
        return value == cell if cell is not None else value is None
    if kind == "number":
        return type(value) is float and (math.isnan(value) if cell is None else same_float(value, float(cell)))
    if cell is None or _HEX8.fullmatch(cell):
        return value is pandas.NaT
    if kind == "date":
        held = "1677-09-22" <= cell <= "2262-04-11"
        return value == pandas.Timestamp(cell) if held else value is pandas.NaT
    return value == pandas.Timedelta(cell)


def sqlite_says(value, cell, kind):
    """Whether a value read back from the exported database says what the csv
    cell says.  SQLite keeps -0 as 0, and a NaN (which it cannot hold as REAL)
    comes as its 8 bytes."""
    if cell is None:
        return value is None
    if kind == "text":
        return value == cell
    if kind == "number":
        if cell == "nan":
            return type(value) is bytes and math.isnan(struct.unpack("<d", value)[0])
        return type(value) is float and value == float(cell)
    if _HEX8.fullmatch(cell):
        return type(value) is bytes and value.hex() == cell
    return type(value) is str and value == cell


def column_names(fields):
    """The names every output gives the columns of these fields (the host
    library's one naming rule): a field's name, or field_N for an empty one
    (N its field number), made unique without regard to ASCII case and never
    _position, by the first free _2, _3, ... that no field has as its own
    name.  Only the fields with values are columns."""
    def lower(text):
        return text.translate(_ASCII_LOWER)
    bases = [f.name or f"field_{number}" for number, f in enumerate(fields, 1)]
    own = {lower(base) for base in bases}
    taken, names = {"_position"}, []
    for base in bases:
        name, n = base, 2
        while lower(name) in taken or (name != base and lower(name) in own):
            name, n = f"{base}_{n}", n + 1
        taken.add(lower(name))
        names.append(name)
    return [name for name, f in zip(names, fields) if f.column is not None]


def mismatches(rows, reference, kinds, says):
    """The (record, column, value, cell) where rows and the reference differ."""
    found = []
    if len(rows) != len(reference):
        found.append(("count", len(rows), len(reference)))
    for r, (row, cells) in enumerate(zip(rows, reference)):
        if len(row) != len(cells):
            found.append((r, "width", len(row), len(cells)))
            continue
        for c, (value, cell) in enumerate(zip(row, cells)):
            if not says(value, cell, kinds[c]):
                found.append((r, c, value, cell))
    return found[:10]


def schema(tools, path, *options):
    """The field rows of `sdbdump --schema`, as dicts keyed by the header's
    titles; the columns are cut where the header's titles begin."""
    lines = tools.dump("--schema", *options, path).stdout.decode("utf-8").split("\n")
    if "" not in lines[:-1]:
        return []
    table = lines[lines.index("") + 1:]
    header = table[0]
    starts = [m.start() for m in re.finditer(r"\S+", header)]
    titles = header.split()
    out = []
    for line in table[1:]:
        if not line:
            continue
        cells = [line[a:b].strip() for a, b in zip(starts, starts[1:] + [None])]
        out.append(dict(zip(titles, cells)))
    return out
