"""sdbfilter.to_sqlite: the tables sdbdump --format sqlite makes of the same
files, one table with a source column, and an existing database added to."""

import shutil
import sqlite3
from pathlib import Path

import pytest

import sdbfilter

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def rows(db, sql):
    with sqlite3.connect(db) as connection:
        return connection.execute(sql).fetchall()


def tables(db):
    return [name for (name,) in rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")]


def content(db, table):
    return rows(db, f'SELECT * FROM "{table}" ORDER BY rowid')


@pytest.fixture
def folder(tmp_path):
    """The packed and fixed inventory, and the packed one again in a folder of its own."""
    (tmp_path / "again").mkdir()
    for name in ("inventory.sdb", "inventory-fixed.sdb"):
        shutil.copy(EXAMPLES / name, tmp_path / name)
    shutil.copy(EXAMPLES / "inventory.sdb", tmp_path / "again" / "Inventory.sdb")
    return tmp_path


def test_a_table_per_file_as_sdbdump_makes_it(tools, folder):
    files = [folder / "inventory.sdb", folder / "inventory-fixed.sdb", folder / "again" / "Inventory.sdb"]
    made = sdbfilter.to_sqlite(files, folder / "python.db")
    assert made == ["inventory", "inventory-fixed", "Inventory_2"]
    tools.dump("--format", "sqlite", "--output", folder / "sdbdump.db", *files)
    assert tables(folder / "python.db") == tables(folder / "sdbdump.db")
    for table in made:
        assert rows(folder / "python.db", f"SELECT name, type FROM pragma_table_info('{table}')") == \
            rows(folder / "sdbdump.db", f"SELECT name, type FROM pragma_table_info('{table}')")
        assert content(folder / "python.db", table) == content(folder / "sdbdump.db", table)
    # A glob takes the files it matches, sorted.
    assert sdbfilter.to_sqlite(str(folder / "*.sdb"), folder / "glob.db") == ["inventory-fixed", "inventory"]
    assert [p.name for p in folder.iterdir() if p.name.startswith(".")] == []


def test_one_table_with_the_source_of_each_record(folder):
    files = [folder / "inventory.sdb", folder / "inventory-fixed.sdb"]
    assert sdbfilter.to_sqlite(files, folder / "one.db", one_table="stock") == ["stock"]
    sdbfilter.to_sqlite(files, folder / "apart.db")
    apart = [content(folder / "apart.db", "inventory"), content(folder / "apart.db", "inventory-fixed")]
    assert rows(folder / "one.db", "SELECT name FROM pragma_table_info('stock') LIMIT 1") == [("source",)]
    assert content(folder / "one.db", "stock") == \
        [(str(files[0]), *r) for r in apart[0]] + [(str(files[1]), *r) for r in apart[1]]
    shutil.copy(EXAMPLES / "contacts.sdb", folder / "contacts.sdb")
    with pytest.raises(ValueError, match=r"contacts.sdb: its column 1 is 'name' \(text\) where .*inventory.sdb "
                                         r"has 'item' \(text\)"):
        sdbfilter.to_sqlite([files[0], folder / "contacts.sdb"], folder / "differ.db", one_table="stock",
                            encoding="1252")
    assert not (folder / "differ.db").exists()


def test_append_leaves_every_other_table_as_it_was(folder):
    db = folder / "kept.db"
    with sqlite3.connect(db) as connection:
        connection.executescript("CREATE TABLE mine (x); INSERT INTO mine VALUES ('kept'), (42);"
                                 "CREATE TABLE inventory (y); INSERT INTO inventory VALUES ('old');")
    before = db.read_bytes()
    with pytest.raises(FileExistsError):
        sdbfilter.to_sqlite(folder / "inventory.sdb", db)
    with pytest.raises(FileExistsError, match="a table 'inventory' is there already"):
        sdbfilter.to_sqlite([folder / "inventory-fixed.sdb", folder / "inventory.sdb"], db, append=True)
    assert db.read_bytes() == before
    assert sdbfilter.to_sqlite(folder / "inventory.sdb", db, append=True, replace_table=True) == ["inventory"]
    assert tables(db) == ["inventory", "mine"]
    assert content(db, "mine") == [("kept",), (42,)]
    assert len(content(db, "inventory")) == 7
    with pytest.raises(ValueError, match="replace_table=True goes with append=True"):
        sdbfilter.to_sqlite(folder / "inventory.sdb", folder / "new.db", replace_table=True)
