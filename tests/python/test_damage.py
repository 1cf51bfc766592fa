"""Damaged files through every front end: sdbdump's modes and --report, the
SQLite export, and Python's open, read_sdb, read_many and dask, each of
which must tell what sdbdump --check finds, never a silent success."""

import hashlib
import json
import sqlite3
import warnings

import pytest

import sdbfilter
from test_reader import made


def changed(path, at, value, name):
    data = bytearray(path.read_bytes())
    data[at] = value
    out = path.with_name(name)
    out.write_bytes(bytes(data))
    return out


def cut(path, by, name):
    out = path.with_name(name)
    out.write_bytes(path.read_bytes()[:-by])
    return out


@pytest.fixture(scope="module")
def damaged(tools, tmp_path_factory):
    """(name, path, kinds found) of each damaged file."""
    folder = tmp_path_factory.mktemp("damaged")
    two = made(tools, folder, "name:text:5\nABCD\nXY\n", "two")
    fixed = made(tools, folder, "A:text:6,B:text:6\nr,ab\nr,ab\nr,ab\n", "fixed", "--layout", "fixed")
    three = made(tools, folder, "A:text:6,N:number\nx,1\ny,2\nz,3\n", "three")
    fewer = bytearray(three.read_bytes())
    fewer[0x810] = 2  # the header's record count: two of the three
    (folder / "count.sdb").write_bytes(bytes(fewer))
    return [
        ("first block length 0", changed(two, 0x856, 0, "zero.sdb"), ["block_length", "block_past_end"]),
        ("fixed, cut by 1", cut(fixed, 1, "fixed1.sdb"), ["record_past_end"]),
        ("fixed, cut by 2", cut(fixed, 2, "fixed2.sdb"), ["record_past_end"]),
        ("a block after the count", folder / "count.sdb", ["after_count"]),
        ("a type code changed", changed(three, 0x83C, 9, "type.sdb"),
         ["type_code", "block_length", "block_length", "block_length"]),
        ("cut inside the last record", cut(three, 3, "cut.sdb"), ["record_past_end"]),
    ]


def check_lines(tools, path):
    """What sdbdump --check says of the file: (offset, message) of each line."""
    result = tools.dump("--check", path, check=tools.DAMAGED)
    places = []
    for line in result.stdout.decode().splitlines():
        offset, message = line[len(f"{path}: offset "):].split(": ", 1)
        places.append((int(offset), message))
    return places


def test_every_front_end_tells_what_the_check_finds(tools, damaged, tmp_path):
    pandas = pytest.importorskip("pandas")
    for name, path, kinds in damaged:
        places = check_lines(tools, path)
        assert len(places) == len(kinds), name
        # sdbdump: exit 5, and each place in the warning line of its kind.
        for mode in (["--format", "csv"], ["--format", "jsonl"], ["--format", "sqlite", "--force", "--keep-partial",
                                                                   "--output", tmp_path / "out.db"]):
            result = tools.dump(*mode, path, check=False)
            assert result.returncode == 5, (name, mode)
            err = result.stderr.decode()
            for offset, message in places:
                assert f"offset {offset}" in err and message in err, (name, mode, err)
        # Python: a warning of damage carrying the same places, an error with strict.
        with sdbfilter.open(path) as db:
            with pytest.warns(sdbfilter.DamagedFileWarning) as caught:
                rows = list(db)
            (warning,) = [w.message for w in caught if isinstance(w.message, sdbfilter.DamagedFileWarning)]
            assert [(p["offset"], p["message"]) for p in warning.damage] == places, name
            assert [p["kind"] for p in warning.damage] == kinds, name
            assert db.report["records_written"] == len(rows)
            assert db.report["damage"] == [{"offset": o, "kind": k, "message": m}
                                           for (o, m), k in zip(places, kinds)]
            assert db.report["exit_status"] == 5
        with pytest.raises(sdbfilter.DamagedFileError) as error:
            list(sdbfilter.open(path, strict=True))
        assert [(p["offset"], p["message"]) for p in error.value.damage] == places, name
        with pytest.raises(sdbfilter.DamagedFileError):
            sdbfilter.read_sdb(path, strict=True)
        with pytest.raises(sdbfilter.DamagedFileError):
            sdbfilter.read_many([path], strict=True)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            frame = sdbfilter.read_sdb(path)
        assert [w.category for w in caught if issubclass(w.category, sdbfilter.DamagedFileWarning)] != [], name
        assert isinstance(frame, pandas.DataFrame) and frame.attrs["sdb"]["records_written"] == len(frame)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            many = sdbfilter.read_many([path, path])
        assert len([w for w in caught if issubclass(w.category, sdbfilter.DamagedFileWarning)]) == 2, name
        reports = many.attrs["sdb"]["files"]
        assert [r["records_written"] for r in reports] == [len(frame)] * 2
        assert [r["damage"] for r in reports] == [frame.attrs["sdb"]["damage"]] * 2


def test_the_report_reconciles_an_export(tools, damaged, tmp_path):
    """The rows of an export are the report's records_written; its figures
    are the file's."""
    for name, path, kinds in damaged:
        report_path = tmp_path / "report.json"
        out = tmp_path / "export.db"
        result = tools.dump("--format", "sqlite", "--force", "--keep-partial", "--output", out,
                            "--report", report_path, path, check=False)
        assert result.returncode == 5, name
        report = json.loads(report_path.read_text(encoding="utf-8"))
        with sqlite3.connect(out) as db:
            (rows,) = db.execute(f'SELECT count(*) FROM "{path.stem}"').fetchone()
        assert report["records_written"] == rows, name
        assert report["file"] == str(path) and report["size"] == path.stat().st_size
        assert report["sha256"] == hashlib.sha256(path.read_bytes()).hexdigest()
        assert report["encoding"] == "cp437" and report["encoding_chosen"] == "found"
        assert report["exit_status"] == 5 and report["salvaged"] == 0
        assert [p["kind"] for p in report["damage"]] == kinds, name
        assert report["incomplete"] == (1 if "record_past_end" in kinds else 0), name
        with sdbfilter.open(path) as db:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                db.records()
            python = db.report
        assert {k: python[k] for k in report if k != "file"} == {k: report[k] for k in report if k != "file"}, name


def test_a_sound_file_reports_no_damage(tools, tmp_path):
    path = made(tools, tmp_path, "A:text:6,N:number\nx,1\ny,2\n", "sound")
    report_path = tmp_path / "report.json"
    out = tools.dump("--format", "csv", "--encoding", "latin1", "--report", report_path, path).stdout
    report = json.loads(report_path.read_text(encoding="utf-8"))
    assert report["records_written"] == len(out.decode().splitlines()) - 1 == 2
    assert report["damage"] == [] and report["exit_status"] == 0 and report["incomplete"] == 0
    assert report["encoding"] == "latin1" and report["encoding_chosen"] == "given"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        frame = sdbfilter.read_sdb(path, encoding="latin1") if _has_pandas() else None
        with sdbfilter.open(path, strict=True) as db:
            assert len(db.records()) == 2 and db.report["exit_status"] == 0
    if frame is not None:
        assert frame.attrs["sdb"]["damage"] == [] and frame.attrs["sdb"]["sha256"] == report["sha256"]


def test_several_files_make_one_report_with_a_row_each(tools, damaged, tmp_path):
    sound = made(tools, tmp_path, "A:text:6\nx\n", "sound")
    report_path = tmp_path / "report.json"
    files = [sound, damaged[0][1], tmp_path / "missing.sdb"]
    result = tools.dump("--check", "--report", report_path, *files, check=False)
    assert result.returncode == 2  # the worst: a file that cannot be read
    report = json.loads(report_path.read_text(encoding="utf-8"))
    assert [row["file"] for row in report["files"]] == [str(f) for f in files]
    assert [row["exit_status"] for row in report["files"]] == [0, 5, 2]
    assert report["exit_status"] == 2
    assert "size" not in report["files"][2]


def _has_pandas():
    try:
        import pandas  # noqa: F401
    except ImportError:
        return False
    return True


def test_dask_warns_and_raises_as_read_sdb(damaged):
    sdask = pytest.importorskip("sdbfilter.dask")
    _, path, kinds = damaged[0]
    with pytest.warns(sdbfilter.DamagedFileWarning) as caught:
        frame = sdask.read_sdb([path]).compute(scheduler="sync")
    (warning,) = [w.message for w in caught if isinstance(w.message, sdbfilter.DamagedFileWarning)]
    assert [p["kind"] for p in warning.damage] == kinds and len(frame) == warning.records_read
    with pytest.raises(sdbfilter.DamagedFileError):
        sdask.read_sdb([path], strict=True).compute(scheduler="sync")
