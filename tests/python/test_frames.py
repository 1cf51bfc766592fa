"""sdbfilter.read_sdb: the dtypes and values of every column, missing values,
dates pandas cannot hold, the columns asked for, chunks, truncated files."""

import datetime
import hashlib
import math
import warnings

import pytest

import csvcheck
import sdbfilter
from sdbfilter import _frame, _reader, _report
from test_reader import EDGE_RECORDS, made, open_fds_on

pandas = pytest.importorskip("pandas")
NaT = pandas.NaT
Day = pandas.Timestamp
Clock = pandas.Timedelta

# The edge file (fixtures.cpp) as read_sdb gives it: column, dtype, values.
EDGE_COLUMNS = [
    ("NAME", "object", ["Café Üñ", "w" * 1024, "", None, "last"]),
    ("AMOUNT", "float64", [math.nan, -math.inf, 5e-324, 123456789012345680000.0, math.nan]),
    ("COUNT", "float64", [math.inf, -0.0, 1.7976931348623157e308, math.nan, 2.0]),
    # A day past 9999, NaN, 0001-01-01 and 9999-12-31 are no datetime64[ns].
    ("DAY", "datetime64[ns]", [NaT, NaT, Day("1900-01-01"), NaT, NaT]),
    # A time outside a day (not finite, 3.5) is none either.
    ("AT", "timedelta64[ns]", [NaT, NaT, Clock(hours=23, minutes=59, seconds=59), NaT,
                               Clock(hours=23, minutes=59, seconds=59)]),
    ("REMARK", "object", ['a,"b"\nc', None, "█" * 200, "\x01\x7f", None]),
    ("Name_2", "object", [" ", "", None, "x", None]),
    ("field_9", "float64", [1.0, math.nan, 0.1, -2.5, math.nan]),
]
UNHELD = {"DAY": (0, 1, 3, 4), "AT": (0, 1, 3)}


def same(a, b):
    if isinstance(b, float):
        return isinstance(a, float) and csvcheck.same_float(a, b)
    if b is NaT:
        return a is NaT
    return type(a) is type(b) and a == b


def read_quietly(*args, **kwargs):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = sdbfilter.read_sdb(*args, **kwargs)
    return result, caught


@pytest.mark.parametrize("column,dtype,values", EDGE_COLUMNS, ids=[c[0] for c in EDGE_COLUMNS])
def test_every_type_as_its_dtype(edge_file, column, dtype, values):
    frame, _ = read_quietly(edge_file)
    assert list(frame.columns) == [c for c, _, _ in EDGE_COLUMNS]
    assert str(frame[column].dtype) == dtype
    got = frame[column].tolist()
    assert len(got) == len(values) and all(same(g, v) for g, v in zip(got, values)), got
    assert isinstance(frame.index, pandas.RangeIndex) and list(frame.index) == list(range(len(values)))


def test_to_pandas_is_read_sdb(edge_file):
    whole, _ = read_quietly(edge_file)
    with sdbfilter.open(edge_file) as db, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        pandas.testing.assert_frame_equal(db.to_pandas(), whole)
        pandas.testing.assert_frame_equal(db.to_pandas(columns=["AT", "NAME"]), whole[["AT", "NAME"]])
        # The records that go with the frame.
        assert len(list(db)) == len(EDGE_RECORDS)


def test_dates_pandas_cannot_hold_warn_with_their_rows(edge_file):
    with pytest.warns(sdbfilter.OutOfRangeWarning) as caught:
        sdbfilter.read_sdb(edge_file, encoding="cp437")
    caught = [w for w in caught if w.category is sdbfilter.OutOfRangeWarning]  # not the NOTE field's damage
    assert {w.message.column: w.message.rows for w in caught} == UNHELD
    assert all(w.filename == __file__ for w in caught)
    day = next(str(w.message) for w in caught if w.message.column == "DAY")
    assert str(edge_file) in day and "rows 0, 1, 3, 4" in day and "1677-09-22 to 2262-04-11" in day
    # With strict the NOTE field's type code, which the reading finds first, raises.
    with pytest.raises(sdbfilter.DamagedFileError) as damaged:
        sdbfilter.read_sdb(edge_file, encoding="cp437", strict=True)
    assert [place["kind"] for place in damaged.value.damage] == ["type_code"]


def test_the_edges_of_the_days_pandas_holds(tools, tmp_path):
    path = made(tools, tmp_path, "D:date\n1677-09-21\n1677-09-22\n2262-04-11\n2262-04-12\n1970-01-01\n\"\"\n")
    with pytest.warns(sdbfilter.OutOfRangeWarning) as caught:
        frame = sdbfilter.read_sdb(path)
    assert [w.message.rows for w in caught] == [(0, 3)]  # the missing one is no such day
    with pytest.raises(sdbfilter.OutOfRangeError) as error:
        sdbfilter.read_sdb(path, strict=True)
    assert isinstance(error.value, ValueError) and error.value.column == "D" and error.value.rows == (0, 3)
    # Columns without such values: no warning.
    both = made(tools, tmp_path, "D:date,N:number\n2262-04-12,1\n", "both")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sdbfilter.read_sdb(both, columns=["N"], strict=True)
    assert frame["D"].tolist() == [NaT, Day("1677-09-22"), Day("2262-04-11"), NaT, Day("1970-01-01"), NaT]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        days = sdbfilter.read_sdb(path, dates="date")["D"].tolist()
    assert days == [datetime.date(1677, 9, 21), datetime.date(1677, 9, 22), datetime.date(2262, 4, 11),
                    datetime.date(2262, 4, 12), datetime.date(1970, 1, 1), None]


def test_dates_as_date_objects_keep_every_day_a_calendar_shows(edge_file):
    whole, _ = read_quietly(edge_file)
    with pytest.warns(sdbfilter.OutOfRangeWarning) as caught:
        frame = sdbfilter.read_sdb(edge_file, encoding="cp437", dates="date")
    caught = [w for w in caught if w.category is sdbfilter.OutOfRangeWarning]
    # The days of the records, a day past 9999 and a NaN none; the other columns as by default.
    with sdbfilter.open(edge_file) as db:
        days = [r.DAY if isinstance(r.DAY, datetime.date) else None for r in db]
    assert str(frame["DAY"].dtype) == "object" and frame["DAY"].tolist() == days
    assert days[3:] == [datetime.date(1, 1, 1), datetime.date(9999, 12, 31)]
    pandas.testing.assert_frame_equal(frame.drop(columns="DAY"), whole.drop(columns="DAY"))
    assert {w.message.column: w.message.rows for w in caught} == {"DAY": (0, 1), "AT": UNHELD["AT"]}
    day = next(str(w.message) for w in caught if w.message.column == "DAY")
    assert "outside the years 1 to 9999 made None, in rows 0, 1" in day
    with sdbfilter.open(edge_file) as db, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        pandas.testing.assert_frame_equal(db.to_pandas(dates="date"), frame)
        chunks = list(sdbfilter.read_sdb(edge_file, dates="date", chunksize=2))
    pandas.testing.assert_frame_equal(pandas.concat(chunks), frame)


@pytest.mark.parametrize("dates", ["datetime", "DATE", None, 1])
def test_dates_takes_datetime64_or_date(edge_file, dates):
    for read in (lambda: sdbfilter.read_sdb(edge_file, dates=dates),
                 lambda: sdbfilter.read_many([edge_file], dates=dates)):
        with pytest.raises(ValueError, match="dates must be 'datetime64' or 'date'"):
            read()
    assert open_fds_on(edge_file) == 0


@pytest.mark.parametrize("columns,wanted", [
    (["AT", "NAME"], ["AT", "NAME"]),
    (["field_9"], ["field_9"]),
    ([], []),
    (("COUNT", "DAY"), ["COUNT", "DAY"]),
])
def test_the_columns_asked_for_and_only_they_are_taken(edge_file, monkeypatch, columns, wanted):
    whole, _ = read_quietly(edge_file)
    host = sdbfilter.open(edge_file)._host
    taken = []
    function = host.SdbSessionReadColumns
    monkeypatch.setattr(host, "SdbSessionReadColumns", lambda handle, limit, targets, count, read:
                        taken.extend(targets[i].column for i in range(count)) or
                        function(handle, limit, targets, count, read))
    frame, _ = read_quietly(edge_file, columns=columns)
    monkeypatch.undo()
    assert list(frame.columns) == wanted
    pandas.testing.assert_frame_equal(frame, whole[wanted])
    value_index = {name: i for i, name in enumerate(whole.columns)}
    assert set(taken) == {value_index[c] for c in wanted}


@pytest.mark.parametrize("columns,wanted", [
    (["name", "Name_2"], ["NAME", "Name_2"]),
    (["NAME_2", "day", "Field_9"], ["Name_2", "DAY", "field_9"]),
])
def test_columns_match_as_sdbdump_matches_them(edge_file, tools, columns, wanted):
    whole, _ = read_quietly(edge_file)
    frame, _ = read_quietly(edge_file, columns=columns)
    pandas.testing.assert_frame_equal(frame, whole[wanted])
    # sdbdump's --columns takes the same names to the same columns.
    header = tools.dump("--format", "csv", "--columns", ",".join(columns), edge_file,
                        check=tools.DAMAGED).stdout.decode().splitlines()[0]
    assert header.split(",") == wanted


@pytest.mark.parametrize("columns,error,message", [
    (["NOPE", "NAME", "nope"], ValueError, "no column 'NOPE', 'nope'"),
    (["NAME", "name"], ValueError, "'NAME' more than once"),
    (["Ä", "ä"], ValueError, "no column 'Ä', 'ä'"),  # only A to Z match their small letters
    (["NAME", "NAME"], ValueError, "'NAME' more than once"),
    ("NAME", TypeError, "list of column names"),
    ([1], TypeError, "list of column names"),
])
def test_columns_that_are_not_there(edge_file, columns, error, message):
    with pytest.raises(error, match=message):
        sdbfilter.read_sdb(edge_file, columns=columns)
    with pytest.raises(error, match=message):
        sdbfilter.read_sdb(edge_file, columns=columns, chunksize=2)
    assert open_fds_on(edge_file) == 0


@pytest.mark.parametrize("chunksize", [1, 2, 5, 1000])
def test_chunks(edge_file, chunksize):
    whole, _ = read_quietly(edge_file)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        chunks = list(sdbfilter.read_sdb(edge_file, chunksize=chunksize))
    assert [len(c) for c in chunks] == [min(chunksize, 5 - i) for i in range(0, 5, chunksize)]
    pandas.testing.assert_frame_equal(pandas.concat(chunks), whole, check_index_type=False)
    assert open_fds_on(edge_file) == 0


def test_chunks_of_a_large_file_and_their_release(large_file):
    whole = sdbfilter.read_sdb(large_file, columns=["T3", "N3", "D", "T"])
    with sdbfilter.read_sdb(large_file, columns=["T3", "N3", "D", "T"], chunksize=10000) as chunks:
        first = next(chunks)
        assert open_fds_on(large_file) == 1  # the reading goes on in the session that read the schema
        assert list(first.index) == list(range(10000))
        second = next(chunks)
        assert second.index[0] == 10000
    assert open_fds_on(large_file) == 0
    pandas.testing.assert_frame_equal(pandas.concat([first, second]), whole.iloc[:20000])
    rest = list(sdbfilter.read_sdb(large_file, columns=["N3"], chunksize=30000))
    assert [len(c) for c in rest] == [30000, 30000, 5535]
    assert whole["N3"].isna().sum() == len(range(0, 65535, 7))


def read_whole(path, **arguments):
    """Every frame of a reading (one, or its chunks), their attrs, and the
    warnings it gave (category, text, the rows an OutOfRangeWarning names)."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        frames = sdbfilter.read_sdb(path, **arguments)
        frames = list(frames) if "chunksize" in arguments else [frames]
    return (frames, [f.attrs.get("sdb") for f in frames],
            [(w.category, str(w.message), getattr(w.message, "rows", None)) for w in caught])


@pytest.mark.parametrize("step", [1, 2])
@pytest.mark.parametrize("fixture,arguments", [
    ("edge_file", {}),
    ("edge_file", {"dates": "date"}),
    ("edge_file", {"encoding": "raw", "columns": ["REMARK", "NAME", "AT"]}),
    ("edge_file", {"chunksize": 4}),
    ("cut_file", {}),
    ("cut_file", {"chunksize": 4, "columns": ["NAME", "DAY"]}),
])
def test_a_reading_a_step_at_a_time_gives_what_one_read_gives(request, monkeypatch, fixture, arguments, step):
    # The host library reads the next step on a thread while the texts of
    # the one before are made; the file's digest, a piece at a time, beside.
    path = request.getfixturevalue(fixture)
    monkeypatch.setattr(_frame, "READ_AHEAD_STEP", 1 << 30)
    frames, attrs, notes = read_whole(path, **arguments)
    monkeypatch.setattr(_frame, "READ_AHEAD_STEP", step)
    monkeypatch.setattr(_report, "_DIGEST_PIECE", 7)
    stepped, stepped_attrs, stepped_notes = read_whole(path, **arguments)
    assert len(stepped) == len(frames)
    for got, wanted in zip(stepped, frames):
        pandas.testing.assert_frame_equal(got, wanted)
    assert stepped_attrs == attrs and stepped_notes == notes
    if "chunksize" not in arguments:
        assert attrs[0]["sha256"] == hashlib.sha256(path.read_bytes()).hexdigest()
    assert open_fds_on(path) == 0


@pytest.mark.parametrize("step", [1, 1 << 30])
def test_values_pandas_cannot_hold_warn_in_the_order_of_their_columns(tools, tmp_path, monkeypatch, step):
    # B's value out of range comes first, in a step before any of A's.
    path = made(tools, tmp_path, "A:date,B:date\n2000-01-01,1600-01-01\n2000-01-01,2000-01-01\n"
                "1600-01-01,1500-01-01\n", "order")
    monkeypatch.setattr(_frame, "READ_AHEAD_STEP", step)
    with pytest.warns(sdbfilter.OutOfRangeWarning) as caught:
        sdbfilter.read_sdb(path)
    assert [(w.message.column, w.message.rows) for w in caught] == [("A", (2,)), ("B", (0, 2))]


def test_a_step_that_fails_raises_and_releases_the_file(edge_file, monkeypatch):
    monkeypatch.setattr(_frame, "READ_AHEAD_STEP", 1)
    limits = []
    read_columns = _reader.Reader.read_columns

    def failing(self, targets, count, limit):
        limits.append(limit)
        if len(limits) == 3:
            raise MemoryError("no room for the third step")
        return read_columns(self, targets, count, limit)

    monkeypatch.setattr(_reader.Reader, "read_columns", failing)
    with pytest.raises(MemoryError, match="third step"):
        read_quietly(edge_file)
    assert limits == [1, 1, 1] and open_fds_on(edge_file) == 0


@pytest.mark.parametrize("chunksize", [0, -1, 2.0, True, "10"])
def test_bad_chunk_sizes(edge_file, chunksize):
    with pytest.raises(ValueError if isinstance(chunksize, int) and not isinstance(chunksize, bool) else TypeError):
        sdbfilter.read_sdb(edge_file, chunksize=chunksize)


def test_a_truncated_file(cut_file):
    with pytest.warns(sdbfilter.TruncatedFileWarning) as caught:
        frame = sdbfilter.read_sdb(cut_file, columns=["NAME", "COUNT"])
    assert len(frame) == 3 and frame["NAME"].tolist() == ["Café Üñ", "w" * 1024, ""]
    (warning,) = [w for w in caught if w.category is sdbfilter.TruncatedFileWarning]
    assert (warning.message.records_read, warning.message.records_announced) == (3, 5)
    assert warning.filename == __file__
    with pytest.raises(sdbfilter.TruncatedFileError) as error:
        sdbfilter.read_sdb(cut_file, columns=["NAME"], strict=True)
    assert isinstance(error.value, EOFError) and error.value.filename == str(cut_file)
    with pytest.warns(sdbfilter.TruncatedFileWarning):
        assert [len(c) for c in sdbfilter.read_sdb(cut_file, columns=["NAME"], chunksize=2)] == [2, 1]
    with pytest.raises(sdbfilter.TruncatedFileError):
        list(sdbfilter.read_sdb(cut_file, columns=["NAME"], chunksize=2, strict=True))


def test_a_file_without_records_or_values(tools, tmp_path):
    empty = made(tools, tmp_path, "A:text:3,B:number,C:date,D:time\n", "empty")
    frame = sdbfilter.read_sdb(empty)
    assert frame.shape == (0, 4)
    assert [str(t) for t in frame.dtypes] == ["object", "float64", "datetime64[ns]", "timedelta64[ns]"]
    assert list(sdbfilter.read_sdb(empty, chunksize=3)) == []
    novalues = tmp_path / "novalues.sdb"
    tools.run(tools.fixtures, "novalues", novalues)
    frame = sdbfilter.read_sdb(novalues)
    assert frame.shape == (3, 0)


def test_code_pages_and_raw_bytes(tools, tmp_path):
    path = made(tools, tmp_path, 'T:text:6\n"Größe"\n', "cp1252", "--encoding", "1252")
    assert sdbfilter.read_sdb(path, encoding="cp1252")["T"].tolist() == ["Größe"]
    assert sdbfilter.read_sdb(path, encoding="raw")["T"].tolist() == ["Größe".encode("cp1252")]


def test_without_pandas(edge_file, monkeypatch):
    monkeypatch.setitem(__import__("sys").modules, "pandas", None)  # import pandas now fails
    for read in (lambda: sdbfilter.read_sdb(edge_file), lambda: sdbfilter.read_many([edge_file]),
                 lambda: sdbfilter.open(edge_file).to_pandas()):
        with pytest.raises(ImportError, match="needs pandas.*python3-pandas"):
            read()
    with sdbfilter.open(edge_file) as db:
        assert len(list(db)) == len(EDGE_RECORDS)
