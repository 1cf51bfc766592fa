"""The SQLite extension as its users load it: Python's sqlite3 module
(enable_load_extension, load_extension) and sqlite3's own shell (.load
PATH/sdbsqlite), each giving the rows of sdbdump --format sqlite of the same
file, value by value."""

import math
import shutil
import sqlite3
import struct
import subprocess

import pytest

from conftest import BIN, ROOT

EXTENSION = BIN / "sdbsqlite"  # as .load and load_extension name it: the suffix is SQLite's to add
EXAMPLES = [ROOT / "examples" / name for name in ("inventory.sdb", "inventory-fixed.sdb", "contacts.sdb")]


@pytest.fixture(scope="module")
def sound_edge(tools, tmp_path_factory):
    """The edge file's values in a file that reading finds no damage in (its
    NOTE a text whose values are all missing): every scan of the edge file
    itself ends with its damage as the error."""
    path = tmp_path_factory.mktemp("soundedge") / "edge.sdb"
    tools.run(tools.fixtures, "soundedge", path)
    return path


def quoted(text):
    return "'" + str(text).replace("'", "''") + "'"


def connect():
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(str(EXTENSION))
    db.enable_load_extension(False)
    return db


def export(tools, path, encoding, out):
    if out.exists():
        out.unlink()
    result = tools.dump("--format", "sqlite", "--positions", "--table", "x", "--encoding", encoding, "--output", out,
                        path, check=False)
    # A file with damage (the edge file's field of type code 7) is exported with its warnings, exit 5.
    assert result.returncode == 0 or (result.returncode == 5 and b"error:" not in result.stderr), result.stderr
    return out


def exact(rows):
    """Each value with its type, a float by its bits (so that -0 is not 0
    and a NaN equals itself)."""
    return [[(type(v).__name__, struct.pack("<d", v) if isinstance(v, float) else v) for v in row] for row in rows]


@pytest.mark.parametrize("encoding", ["cp437", "cp1252", "latin1", "raw"])
def test_python_reads_every_file_as_its_export(tools, sound_edge, tmp_path, encoding):
    db = connect()
    for path in [sound_edge, *EXAMPLES]:
        db.execute(f"CREATE VIRTUAL TABLE temp.t USING sdb({quoted(path)}, {quoted(encoding)})")
        db.execute("ATTACH DATABASE ? AS e", (str(export(tools, path, encoding, tmp_path / "x.db")),))
        ours = db.execute("SELECT _position, * FROM t").fetchall()
        theirs = db.execute("SELECT * FROM e.x ORDER BY rowid").fetchall()
        assert len(ours) > 0
        assert exact(ours) == exact(theirs), path
        db.execute("DETACH DATABASE e")
        db.execute("DROP TABLE t")
    db.close()


def test_python_gets_the_hard_values(sound_edge):
    """What the edge file's values become: a NaN, an infinite time and a day
    no calendar shows are their 8 bytes; -0 is 0, as a REAL column keeps it."""
    db = connect()
    db.execute(f"CREATE VIRTUAL TABLE temp.t USING sdb({quoted(sound_edge)})")
    rows = db.execute("SELECT NAME, AMOUNT, COUNT, DAY, AT, REMARK, Name_2 FROM t").fetchall()
    assert rows[0] == ("Café Üñ", struct.pack("<d", math.nan), math.inf, struct.pack("<d", 1e9),
                       struct.pack("<d", math.inf), 'a,"b"\nc', " ")
    assert rows[1][:3] == ("w" * 1024, -math.inf, 0.0) and math.copysign(1, rows[1][2]) == 1
    assert rows[2][1:3] == (5e-324, 1.7976931348623157e308)
    assert rows[3][3] == "0001-01-01" and rows[4][3:5] == ("9999-12-31", "23:59:59")
    assert db.execute("SELECT typeof(NAME), typeof(REMARK) FROM t WHERE _position = ?",
                      (db.execute("SELECT max(_position) FROM t").fetchone()[0],)).fetchone() == ("text", "null")
    db.close()


def test_python_sees_the_damage_after_the_records_before_it(tools, cut_file):
    # The encoding named, so that sdbdump says nothing of how surely it found one.
    lines = tools.dump("--encoding", "437", cut_file, check=False).stderr.decode().splitlines()
    warning = lines[0]
    assert warning.startswith("sdbdump: warning: ")
    # How reading ended, then a line per kind of damage, as sdbdump tells them.
    assert len(lines) > 1 and all(line.startswith("sdbdump: warning: ") for line in lines)
    db = connect()
    cursor = db.execute(f"SELECT NAME FROM sdb({quoted(cut_file)}) WHERE name = 'NAME'")
    assert cursor.fetchone() is not None
    with pytest.raises(sqlite3.OperationalError) as failure:
        cursor.fetchall()
    assert str(failure.value).splitlines()[0] == warning[len("sdbdump: warning: "):]
    assert str(failure.value) == "\n".join(line[len("sdbdump: warning: "):] for line in lines)
    assert db.execute("SELECT damage FROM sdb_files(?)", (str(cut_file),)).fetchone()[0] == "\n".join(
        line[len(f"sdbdump: warning: {cut_file}: "):] for line in lines)
    db.close()


@pytest.fixture
def shell():
    found = shutil.which("sqlite3")
    if found is None:
        pytest.skip("no sqlite3 shell (Debian: sqlite3)")

    def run(*lines):
        script = "\n".join([f".load {EXTENSION}", *lines]) + "\n"
        return subprocess.run([found, "-batch", ":memory:"], input=script.encode(), capture_output=True)
    return run


@pytest.mark.parametrize("encoding", ["cp437", "raw"])
def test_the_shell_shows_a_file_as_its_export(tools, shell, sound_edge, tmp_path, encoding):
    out = export(tools, sound_edge, encoding, tmp_path / "x.db")
    table = shell(f"CREATE VIRTUAL TABLE temp.t USING sdb({quoted(sound_edge)}, {quoted(encoding)});",
                  ".mode quote", "SELECT _position, * FROM t;")
    exported = shell(f"ATTACH {quoted(out)} AS e;", ".mode quote", "SELECT * FROM e.x ORDER BY rowid;")
    assert table.stderr == b"" and exported.stderr == b""
    assert table.stdout.count(b"\n") >= 5
    assert table.stdout == exported.stdout


def test_the_shell_tells_sdbdumps_message_for_what_is_no_database(tools, shell, tmp_path):
    path = tmp_path / "notes.sdb"
    path.write_text("no database")
    message = tools.dump(path, check=False).stderr.decode().splitlines()[0][len("sdbdump: error: "):]
    result = shell(f"SELECT * FROM sdb({quoted(path)});")
    assert message.startswith(f"{path}: not a Smart DataBase file: ")
    assert message in result.stderr.decode()
    assert result.stdout == b""
