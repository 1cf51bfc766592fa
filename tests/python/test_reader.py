"""The Python reader's interface: schema, values, direct reads, life cycle,
errors, the truncation warning, pandas."""

import codecs
import ctypes
import datetime
import math
import os
import pickle
import random
import struct
import sys
import warnings
from pathlib import Path

import pytest

import csvcheck
import sdbfilter
from sdbfilter import _library

nan = float("nan")
inf = float("inf")
D = datetime.date
T = datetime.time

# What the edge file holds (tests/python/fixtures.cpp), as the reader gives it.
EDGE_FIELDS = [
    ("NAME", 1, 1024, 0), ("NOTE", 7, 4, None), ("AMOUNT", 3, 8, 1), ("COUNT", 4, 8, 2), ("DAY", 5, 8, 3),
    ("AT", 6, 8, 4), ("REMARK", 2, 200, 5), ("Name", 1, 4, 6), ("", 3, 8, 7),
]
EDGE_RECORDS = [
    # A day past 9999 and a time that is not finite come as sdbdump shows
    # them: the hex text of their 8 bytes.
    ("Café Üñ", nan, inf, struct.pack("<d", 1e9).hex(), struct.pack("<d", inf).hex(), 'a,"b"\nc', " ", 1.0),
    ("w" * 1024, -inf, -0.0, struct.pack("<d", -1e9).hex(), struct.pack("<d", nan).hex(), None, "", None),
    # 1.75 days is 1900-01-01 (whole days count); 0.99999999 of a day is the
    # day's last second (a time rounds down to its second).
    ("", 5e-324, 1.7976931348623157e308, D(1900, 1, 1), T(23, 59, 59), "█" * 200, None, 0.1),
    # 3.5 days is no time of a day.
    (None, 123456789012345680000.0, None, D(1, 1, 1), struct.pack("<d", 3.5).hex(), "\x01\x7f", "x", -2.5),
    ("last", None, 2.0, D(9999, 12, 31), T(23, 59, 59), None, None, None),
]


def same(a, b):
    """Equal values of equal types; NaN is NaN, and -0.0 is not 0.0."""
    if type(a) is not type(b):
        return False
    if type(a) is float:
        return csvcheck.same_float(a, b)
    return a == b


def same_record(a, b):
    return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))


def made(tools, folder, csv_text, name="t", *options):
    (folder / f"{name}.csv").write_text(csv_text, encoding="utf-8")
    path = folder / f"{name}.sdb"
    tools.run(tools.sdbmake, *options, path, folder / f"{name}.csv")
    return path


def open_fds_on(path):
    """How many of this process's descriptors are open on the file."""
    target = os.path.realpath(path)
    count = 0
    for fd in os.listdir("/proc/self/fd"):
        try:
            count += os.path.realpath(f"/proc/self/fd/{fd}") == target
        except OSError:
            pass
    return count


# ---------------------------------------------------------------------------
# Schema and values.
# ---------------------------------------------------------------------------

def test_fields_and_records_of_every_type(edge_file):
    with sdbfilter.open(edge_file) as db:
        assert [(f.name, f.type, f.width, f.column) for f in db.fields] == EDGE_FIELDS
        assert all(type(f.display_width) is int for f in db.fields)
        assert db.columns == ("NAME", "AMOUNT", "COUNT", "DAY", "AT", "REMARK", "Name_2", "field_9")
        assert db.layout == "packed"
        assert db.records_announced == len(EDGE_RECORDS)
        assert db.file_size == edge_file.stat().st_size
        records = list(db)
        assert len(records) == len(EDGE_RECORDS)
        for i, (got, wanted) in enumerate(zip(records, EDGE_RECORDS)):
            assert same_record(got, wanted), f"record {i}: {got!r}"
        assert all(same_record(a, b) for a, b in zip(db.records(), records))


def test_iteration_starts_over_and_iterators_are_independent(edge_file):
    with sdbfilter.open(edge_file) as db:
        first, second = iter(db), iter(db)
        a = next(first)
        assert same_record(next(second), a)
        rest = list(first)
        assert len(rest) == len(EDGE_RECORDS) - 1
        assert len(list(second)) == len(EDGE_RECORDS) - 1
        assert same_record(next(iter(db)), a)


def test_positions_read_each_record_again(edge_file):
    with sdbfilter.open(edge_file) as db:
        positions = db.positions()
        assert len(positions) == len(EDGE_RECORDS)
        assert positions == sorted(positions) and positions[0] > 0x838
        for position, wanted in zip(reversed(positions), reversed(EDGE_RECORDS)):
            assert same_record(db.record_at(position), wanted)
        # Direct reads leave the sequence alone.
        sequence = iter(db)
        next(sequence)
        db.record_at(positions[-1])
        assert same_record(next(sequence), EDGE_RECORDS[1])


def test_fields_without_values_give_empty_records(tools, tmp_path):
    path = tmp_path / "novalues.sdb"
    tools.run(tools.fixtures, "novalues", path)
    with sdbfilter.open(path) as db:
        assert [(f.name, f.type, f.column) for f in db.fields] == [("SEVEN", 7, None), ("ZERO", 0, None)]
        assert db.columns == ()
        assert list(db) == [()] * 3
        assert len(db.positions()) == 3
        assert db.record_at(db.positions()[2]) == ()


# ---------------------------------------------------------------------------
# Life cycle.
# ---------------------------------------------------------------------------

def test_close_releases_everything(edge_file):
    before = open_fds_on(edge_file)
    with sdbfilter.open(edge_file) as db:
        running = iter(db)
        next(running)
        other = iter(db)
        next(other)
        assert open_fds_on(edge_file) == before + 1  # the schema's session and two readings share one file
        assert not db.closed
    assert db.closed
    assert open_fds_on(edge_file) == before
    for what in (lambda: next(running), lambda: next(other), lambda: list(db), db.positions,
                 lambda: db.record_at(0x900), db.to_pandas):
        with pytest.raises(ValueError, match="closed"):
            what()
    db.close()  # again: nothing happens


def test_a_finished_or_dropped_reading_releases_its_file(edge_file):
    with sdbfilter.open(edge_file) as db:
        before = open_fds_on(edge_file) - 1  # the one file the database opened
        list(db)
        dropped = iter(db)
        next(dropped)
        # Without the database's own session only the readings that are still
        # open hold the file: the dropped one, not the finished one.
        db._session.close()
        assert open_fds_on(edge_file) == before + 1
        del dropped
        assert open_fds_on(edge_file) == before


@pytest.mark.parametrize("change", ["replaced by rename", "deleted"])
def test_every_reading_gives_the_file_opened_whatever_its_name_holds_since(tools, tmp_path, edge_file, change):
    path = tmp_path / "data.sdb"
    path.write_bytes(edge_file.read_bytes())
    other = made(tools, tmp_path, "A:text:3,B:number,C:number,D:number,E:number,F:number,G:date\n" +
                 "x,1,2,3,4,5,2000-01-01\n" * 9, "other")
    with sdbfilter.open(path) as db:
        running = iter(db)
        assert same_record(next(running), EDGE_RECORDS[0])
        if change == "deleted":
            path.unlink()
        else:
            os.replace(other, path)  # as the tools' publisher puts a file in place
        assert len(db) == len(EDGE_RECORDS)
        for got, wanted in zip(running, EDGE_RECORDS[1:]):
            assert same_record(got, wanted)
        records = list(db)
        assert len(records) == len(EDGE_RECORDS) and all(map(same_record, records, EDGE_RECORDS))
        assert all(map(same_record, db.records(), EDGE_RECORDS))
        positions = db.positions()
        assert len(positions) == len(EDGE_RECORDS)
        assert same_record(db.record_at(positions[-1]), EDGE_RECORDS[-1])
        try:
            import pandas  # noqa: F401
        except ImportError:
            return
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", sdbfilter.OutOfRangeWarning)  # the edge file's own values
            frame = db.to_pandas()
        assert list(frame.columns) == list(db.columns) and len(frame) == len(EDGE_RECORDS)
        assert list(frame["NAME"].iloc[[0, 4]]) == ["Café Üñ", "last"]


# ---------------------------------------------------------------------------
# Errors.
# ---------------------------------------------------------------------------

def test_a_missing_file_or_a_folder(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        sdbfilter.open(tmp_path / "nothing.sdb")
    assert missing.value.filename == str(tmp_path / "nothing.sdb")
    with pytest.raises(IsADirectoryError):
        sdbfilter.open(tmp_path)


@pytest.mark.parametrize("argument,what", [
    ("library", "nowhere/libsdbhost.so"),
    ("library", "not_a_library.so"),
    ("library", "empty_folder"),
    ("filter", "nowhere/libsdbfilter.so"),
    ("filter", "not_a_library.so"),
])
def test_a_library_that_cannot_be_loaded(edge_file, tmp_path, argument, what):
    (tmp_path / "not_a_library.so").write_text("not a shared library")
    (tmp_path / "empty_folder").mkdir()
    path = tmp_path / what
    with pytest.raises(sdbfilter.LibraryError) as error:
        sdbfilter.open(edge_file, **{argument: path})
    assert isinstance(error.value, OSError)
    expected = path / _library.HOST_LIBRARY_NAME if path.is_dir() else path
    assert error.value.filename == str(expected)
    assert str(expected) in str(error.value)


def test_the_library_is_found_through_the_environment_or_beside_the_filter(edge_file, tmp_path, monkeypatch, tools):
    # (Where nothing is found: test_library.py, in processes of their own.)
    monkeypatch.setenv(_library.LIBRARY_DIR_VARIABLE, str(tmp_path))
    # The filter named: the host library beside it.
    with sdbfilter.open(edge_file, filter=tools.lib_dir / _library.FILTER_LIBRARY_NAME) as db:
        assert db.filter_path == str(tools.lib_dir / _library.FILTER_LIBRARY_NAME)
        assert len(list(db)) == len(EDGE_RECORDS)
    monkeypatch.setenv(_library.LIBRARY_DIR_VARIABLE, str(tools.lib_dir))
    with sdbfilter.open(edge_file) as db:
        assert len(list(db)) == len(EDGE_RECORDS)


def test_the_host_library_finds_its_filter_beside_itself(edge_file, tools):
    # No filter named: not the one beside the interpreter, but the one beside
    # libsdbhost.so.
    import ctypes

    host, _ = _library.load(tools.lib_dir)
    options = _library.SdbSessionOptions()
    host.SdbSessionOptionsInit(ctypes.byref(options))
    assert options.filterPath is None
    handle = ctypes.c_void_p()
    message = ctypes.create_string_buffer(256)
    opened = host.SdbSessionOpen(os.fsencode(edge_file), ctypes.byref(options), ctypes.byref(handle), message,
                                 len(message))
    assert opened == _library.SDB_OK, message.value
    try:
        assert host.SdbSessionFieldCount(handle) == len(EDGE_FIELDS)
        assert host.SdbSessionReadBatch(handle, 100) == len(EDGE_RECORDS)
    finally:
        host.SdbSessionClose(handle)


@pytest.mark.parametrize("position,error", [
    (-1, ValueError), (10 ** 12, ValueError), ("size", ValueError),
    ("0x900", TypeError), (2.5, TypeError), (True, TypeError), (None, TypeError),
])
def test_a_bad_position(edge_file, position, error):
    with sdbfilter.open(edge_file) as db:
        if position == "size":
            position = db.file_size
        with pytest.raises(error):
            db.record_at(position)
        assert len(list(db)) == len(EDGE_RECORDS)  # the database still reads


@pytest.mark.parametrize("arguments,error", [
    ({"encoding": "ebcdic"}, LookupError),
    ({"encoding": 437}, TypeError),
    ({"buffer_kb": -1}, ValueError),
    ({"buffer_kb": 0}, ValueError),
    ({"buffer_kb": 4194304}, ValueError),
    ({"buffer_kb": "64"}, TypeError),
])
def test_bad_arguments(edge_file, arguments, error):
    with pytest.raises(error):
        sdbfilter.open(edge_file, **arguments)


@pytest.mark.parametrize("spelling,encoding", [
    ("437", "cp437"), ("IBM437", "cp437"), ("CP437", "cp437"),
    ("850", "cp850"), ("ibm850", "cp850"),
    ("windows-1252", "cp1252"), ("1252", "cp1252"),
    ("latin-1", "latin1"), ("ISO8859-1", "latin1"), ("iso-8859-1", "latin1"), ("L1", "latin1"),
    ("raw", "raw"), ("koi8_r", "koi8-r"), ("mac_roman", "mac-roman"), ("shift_jis", "cp932"),
    ("euc_kr", "cp949"), ("big5", "cp950"), ("gbk", "cp936"), ("greek", "iso-8859-7"), ("cp1251", "cp1251"),
    ("latin2", "iso-8859-2"), ("iso8859_16", "iso-8859-16"), ("cp866", "cp866"),
])
def test_an_encoding_by_any_name_pythons_codecs_take(edge_file, spelling, encoding):
    with sdbfilter.open(edge_file, encoding=spelling) as db:
        assert db.encoding == encoding


def test_every_encoding_goes_by_the_names_pythons_codecs_give_it():
    host, _ = _library.load()
    for info in host.encodings:
        name = info.name.decode("ascii")
        if info.encoding == _library.ENCODING_RAW:
            continue
        codec = codecs.lookup(name).name  # the host library's own name is a codec of Python's
        code = ctypes.c_int(-1)
        assert host.SdbEncodingFromName(codec.encode("ascii"), ctypes.byref(code)) == 1, codec
        assert code.value == info.encoding, codec


def test_an_unknown_encoding_names_the_choices_the_host_library_lists(edge_file):
    with pytest.raises(LookupError) as raised:
        sdbfilter.open(edge_file, encoding="ebcdic")
    message = str(raised.value)
    assert message.startswith("unknown encoding 'ebcdic': 437, 737, 775, 850, ")
    assert message.endswith(", 932, 936, 949, 950, latin1, iso-8859-2, iso-8859-3, iso-8859-4, iso-8859-5, "
                            "iso-8859-6, iso-8859-7, iso-8859-8, iso-8859-9, iso-8859-10, iso-8859-11, "
                            "iso-8859-13, iso-8859-14, iso-8859-15, iso-8859-16, mac-roman, koi8-r, koi8-u or raw")


@pytest.mark.parametrize("encoding, counts", [
    # cp1252 leaves 0x81, 0x8D, 0x90 and 0x9D undefined: the name "n", 0xC2,
    # 0x90 holds one, the texts of a two, of b two, of the second record
    # one; 437 defines every byte.
    ("cp1252", (1, 2, 2, 1)), ("437", (0, 0, 0, 0)), ("raw", (0, 0, 0, 0)),
])
def test_replacements_count_the_bytes_the_encoding_leaves_undefined(tools, tmp_path, encoding, counts):
    names, of_a, of_b, second = counts
    # raw writes the CSV's UTF-8 as it is: "\x81" is the bytes 0xC2 0x81.
    path = made(tools, tmp_path, "n\x90:text:10,b:text:10\n\x81a\x8d,ok\n,\x9d\nplain,\x81\n", "holes",
                "--encoding", "raw")
    with sdbfilter.open(path, encoding=encoding) as db:
        assert db.replacements == names
        records = db.records()
        assert db.replacements == names + of_a + of_b
        if encoding == "cp1252":
            assert db.fields[0].name == "n\u00c2\ufffd"
            assert records[0] == ("\u00c2\ufffda\u00c2\ufffd", "ok")
        # Each reading counts its own texts, one still open too; the names once.
        reading = iter(db)
        next(reading)
        assert db.replacements == names + 2 * (of_a + of_b)
        del reading
        db.record_at(db.positions()[1])  # positions() reads every record too
        assert db.replacements == names + 3 * (of_a + of_b) + second
        pytest.importorskip("pandas")
        db.to_pandas(columns=["b"])  # a is not decoded
        assert db.replacements == names + 3 * (of_a + of_b) + second + of_b


def test_each_column_has_the_kind_of_its_type(edge_file):
    with sdbfilter.open(edge_file) as db:
        assert [(f.type, db.kinds[f.column]) for f in db.fields if f.column is not None] == [
            (1, "text"), (3, "number"), (4, "number"), (5, "date"), (6, "time"), (2, "text"), (1, "text"),
            (3, "number")]
        assert [f.column for f in db.fields].count(None) == 1  # the field of code 7


@pytest.mark.parametrize("buffer_kb", [1, 4, 64, None])
def test_buffer_sizes_read_the_same(edge_file, buffer_kb):
    with sdbfilter.open(edge_file, buffer_kb=buffer_kb) as db:
        records = list(db)
    assert all(same_record(a, b) for a, b in zip(records, EDGE_RECORDS)) and len(records) == len(EDGE_RECORDS)


# ---------------------------------------------------------------------------
# Truncated files: a warning, and the records as far as they go.
# ---------------------------------------------------------------------------

def test_a_truncated_file_warns_and_gives_the_records_before_the_cut(cut_file):
    with sdbfilter.open(cut_file) as db:
        with pytest.warns(sdbfilter.TruncatedFileWarning, match="before the 5 records the header announces") as w:
            records = list(db)
        assert w[0].filename == __file__  # the warning names the line that read
        assert len(records) == 3 and all(same_record(a, b) for a, b in zip(records, EDGE_RECORDS))
        for read in (db.positions, db.records):
            with pytest.warns(sdbfilter.TruncatedFileWarning) as w:
                assert len(read()) == 3
            assert w[0].filename == __file__


def test_a_file_cut_anywhere_reads_without_a_crash(tools, tmp_path):
    # libarchive's habit: cut a sound file at every byte past the header's
    # start and read each piece to its end.
    path = made(tools, tmp_path, 'A:text:5,B:number,C:date\n"ab",1.5,2000-01-01\n,,\n"xyz",-3,1900-03-01\n')
    with sdbfilter.open(path) as db:
        whole = list(db)
        positions = db.positions()
    data = path.read_bytes()
    ends = [p - 4 for p in positions[1:]] + [len(data)]  # where each record's block ends
    piece = tmp_path / "piece.sdb"
    first_block = positions[0] - 4
    for size in list(range(0, 0x800, 128)) + list(range(0x800, len(data) + 1)):
        piece.write_bytes(data[:size])
        if size < first_block:  # no database: the host library refuses it
            with pytest.raises(sdbfilter.FormatError, match="not a Smart DataBase file"):
                sdbfilter.open(piece)
            continue
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            with sdbfilter.open(piece, encoding="cp437") as db:  # a cut value's missing bytes read as 0xFF
                records = list(db)
        complete = sum(end <= size for end in ends)
        assert len(records) >= complete, size
        assert records[:complete] == whole[:complete], size
        assert len(records) <= len(whole), size
        warned = [w.category for w in caught]
        assert warned == ([] if size == len(data) else [sdbfilter.TruncatedFileWarning]), size


def test_the_readme_example(edge_file, capsys):
    with sdbfilter.open(edge_file) as db:
        for record in db:
            print(record)
    assert capsys.readouterr().out.count("\n") == len(EDGE_RECORDS)
    assert Path(sdbfilter.__file__).parent.parent.name == "python"


# ---------------------------------------------------------------------------
# Named rows, len(), and the errors Python users expect.
# ---------------------------------------------------------------------------

def test_records_are_named_rows(tools, tmp_path, edge_file):
    # Names alike but for case, and none: sdbmake refuses them, the writer makes them.
    path = tmp_path / "odd.sdb"
    tools.run(tools.fixtures, "names", path)
    with sdbfilter.open(path) as db:
        assert len(db) == 1
        assert db.columns == ("unit price", "class", "1st", "NAME", "Name_2", "field_6")
        (record,) = list(db)
        assert type(record) is db.record_type and isinstance(record, tuple)
        assert record._fields == ("unit_price", "class_", "f_1st", "NAME", "Name_2", "field_6")
        assert (record.unit_price, record.class_, record.f_1st, record.NAME, record.Name_2, record.field_6) == \
            (2.5, "a", D(2000, 1, 2), "x", "y", T(12, 0, 0))
        assert record._asdict() == dict(zip(db.columns, record))
        assert list(record._asdict()) == list(db.columns)
        assert record == (2.5, "a", D(2000, 1, 2), "x", "y", T(12, 0, 0))
        assert type(db.record_at(db.positions()[0])) is db.record_type
        assert type(db.records()[0]) is db.record_type
        again = pickle.loads(pickle.dumps(record))
        assert again == record and again._asdict() == record._asdict() and type(again) is db.record_type
        assert repr(record).startswith("Record(unit_price=2.5, class_='a'")
    with sdbfilter.open(edge_file) as db:
        assert len(db) == len(EDGE_RECORDS)
        record = next(iter(db))
        assert record.NAME == "Café Üñ" and record.Name_2 == " " and math.isinf(record.COUNT)


def test_len_is_what_the_header_announces(cut_file):
    with sdbfilter.open(cut_file) as db:
        assert len(db) == 5
        with pytest.warns(sdbfilter.TruncatedFileWarning):
            assert len(list(db)) == 3
    with sdbfilter.open(cut_file, strict=True) as db:
        records = []
        with pytest.raises(sdbfilter.TruncatedFileError, match="before the 5 records") as error:
            for record in db:
                records.append(record)
        assert len(records) == 3 and (error.value.records_read, error.value.records_announced) == (3, 5)
        with pytest.raises(sdbfilter.TruncatedFileError):
            db.records()


@pytest.mark.parametrize("content", [b"", b"x" * 100, bytes(range(256)) * 8, bytes(range(256)) * 9,
                                     b"\xff" * 4096, "random"], ids=["empty", "short", "2048", "2304", "ff", "random"])
def test_a_file_that_is_not_a_database(tmp_path, content):
    if content == "random":
        content = random.Random(13).randbytes(20000)
    path = tmp_path / "not.sdb"
    path.write_bytes(content)
    with pytest.raises(sdbfilter.FormatError) as error:
        sdbfilter.open(path)
    assert isinstance(error.value, ValueError)
    assert str(error.value).startswith(f"{path}: not a Smart DataBase file: ")
    assert error.value.filename == str(path)
    with pytest.raises(ValueError, match="not a Smart DataBase file"):
        sdbfilter.read_sdb(path)


def test_the_system_errors_of_a_file_that_cannot_be_opened(tmp_path, edge_file):
    plain = tmp_path / "plain"
    plain.write_text("x")
    cases = [(tmp_path / "nothing.sdb", FileNotFoundError), (tmp_path, IsADirectoryError),
             (plain / "inside.sdb", NotADirectoryError)]
    if os.geteuid() != 0:  # root reads every file
        locked = tmp_path / "locked.sdb"
        locked.write_bytes(edge_file.read_bytes())
        locked.chmod(0)
        cases.append((locked, PermissionError))
    for path, error in cases:
        for read in (sdbfilter.open, sdbfilter.read_sdb):
            with pytest.raises(error) as raised:
                read(path)
            assert raised.value.filename == str(path)


def test_direct_reads_only_where_a_record_begins(edge_file):
    with sdbfilter.open(edge_file) as db:
        positions = db.positions()
        for position in positions:
            assert type(db.record_at(position)) is db.record_type
        for position, below, above in [(positions[1] + 1, positions[1], positions[2]),
                                       (positions[0] - 1, None, positions[0]),
                                       (0, None, positions[0]),
                                       (positions[-1] + 3, positions[-1], None),
                                       (0xFFFFFFFF, positions[-1], None)]:
            with pytest.raises(ValueError) as error:
                db.record_at(position)
            text = str(error.value)
            assert f"position {position}: no record" in text
            assert (f"below {below}" in text) == (below is not None) and (f"above {above}" in text) == (above is not None)
        assert len(list(db)) == len(EDGE_RECORDS)
