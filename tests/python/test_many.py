"""sdbfilter.read_many against read_sdb file by file, and sdbfilter.dask
against read_many, on the local scheduler and on a cluster of two worker
processes."""

import datetime
import importlib
import sys
import threading
import time
import warnings

import pytest

import sdbfilter
from sdbfilter import _frame, _library, _many
from test_reader import made, open_fds_on

pandas = pytest.importorskip("pandas")

PEOPLE = 'NAME:text:8,AGE:number,BORN:date,AT:time\n"Ann",31,1990-05-01,08:00:00\n,,,\n"Bob",45,1977-01-31,23:59:59\n'
OTHERS = 'NAME:text:8,AGE:number,BORN:date,AT:time\n"Cy",7,2017-07-07,12:00:00\n'


@pytest.fixture
def archive(tools, tmp_path):
    """Files of one table in a folder tree; the big one bigger than a batch."""
    (tmp_path / "a").mkdir()
    (tmp_path / "b" / "c").mkdir(parents=True)
    paths = [made(tools, tmp_path / "a", PEOPLE, "one"), made(tools, tmp_path / "b", OTHERS, "two"),
             made(tools, tmp_path / "b" / "c", PEOPLE, "three")]
    rows = "\n".join(f'"n{i}",{i},2000-01-{1 + i % 28:02d},{i % 24:02d}:00:00' for i in range(5000))
    paths.append(made(tools, tmp_path / "a", "NAME:text:8,AGE:number,BORN:date,AT:time\n" + rows + "\n", "big"))
    return paths


def expected(paths, **read_args):
    frames = [sdbfilter.read_sdb(p, **read_args) for p in paths]
    out = pandas.concat(frames, ignore_index=True)
    out["source"] = pandas.Categorical([str(p) for p, f in zip(paths, frames) for _ in range(len(f))],
                                       categories=list(dict.fromkeys(map(str, paths))))
    return out


@pytest.mark.parametrize("workers", [1, 2, None])
@pytest.mark.parametrize("kept_open,step", [(_many.KEPT_OPEN_FILES, _frame.READ_AHEAD_STEP), (2, 700)])
def test_read_many_is_read_sdb_file_by_file(archive, workers, kept_open, step, monkeypatch):
    # More files than are kept open between the schemas and the records:
    # each is opened again.  The big file is read in one step or in several.
    monkeypatch.setattr(_many, "KEPT_OPEN_FILES", kept_open)
    monkeypatch.setattr(_frame, "READ_AHEAD_STEP", step)
    frame = sdbfilter.read_many(archive, workers=workers)
    assert [open_fds_on(p) for p in archive] == [0] * len(archive)
    pandas.testing.assert_frame_equal(frame, expected(archive))
    assert str(frame["source"].dtype) == "category"
    assert frame["source"].cat.categories.tolist() == [str(p) for p in archive]
    picked = sdbfilter.read_many(archive, workers=workers, columns=["AT", "NAME"])
    pandas.testing.assert_frame_equal(picked, expected(archive, columns=["AT", "NAME"]))
    dated = sdbfilter.read_many(archive, workers=workers, dates="date")
    pandas.testing.assert_frame_equal(dated, expected(archive, dates="date"))
    assert dated["BORN"].tolist()[:3] == [datetime.date(1990, 5, 1), None, datetime.date(1977, 1, 31)]


def test_patterns_and_the_paths_as_given(archive, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    frame = sdbfilter.read_many("**/*.sdb")
    found = sorted(str(p.relative_to(tmp_path)) for p in archive)
    assert frame["source"].cat.categories.tolist() == found
    pandas.testing.assert_frame_equal(frame, expected(found))
    assert sdbfilter.read_many("a/*.sdb")["source"].cat.categories.tolist() == ["a/big.sdb", "a/one.sdb"]
    # A path, a Path, the same file twice.
    assert sdbfilter.read_many(archive[1])["source"].tolist() == [str(archive[1])]
    twice = sdbfilter.read_many([archive[1], str(archive[1])])
    assert twice["source"].tolist() == [str(archive[1])] * 2 and len(twice["source"].cat.categories) == 1
    with pytest.raises(FileNotFoundError, match="no file matches"):
        sdbfilter.read_many("nowhere/*.sdb")
    with pytest.raises(ValueError, match="no files"):
        sdbfilter.read_many([])


def test_schemas_go_to_the_threads_when_opens_are_slow(archive, tmp_path, monkeypatch):
    # Every open after the first counts as slow: the others run on the threads.
    monkeypatch.setattr(_many, "_QUICK_TRIED", 1)
    monkeypatch.setattr(_many, "_QUICK_SECONDS", 0)
    bad = tmp_path / "bad.sdb"
    bad.write_bytes(b"not a database")
    with pytest.warns(sdbfilter.SkippedFileWarning, match="bad.sdb"):
        frame = sdbfilter.read_many([*archive, bad, *archive], workers=3, errors="warn")
    pandas.testing.assert_frame_equal(frame, expected([*archive, *archive]))
    assert [open_fds_on(p) for p in archive] == [0] * len(archive)


def test_opens_of_one_buffer_setting_run_together():
    lock = _library.SameSettingLock()
    inside = threading.Barrier(2, timeout=10)
    other_in = threading.Event()

    def hold(setting, then):
        with lock.held(setting):
            then()

    # Two holders of one setting are inside at once (else the barrier breaks).
    same = [threading.Thread(target=hold, args=(64, inside.wait)) for _ in range(2)]
    for t in same:
        t.start()
    for t in same:
        t.join()
    assert not inside.broken
    # A holder of another setting waits until the first has left.
    leave = threading.Event()
    first = threading.Thread(target=hold, args=(64, leave.wait))
    first.start()
    while not lock._holders:
        time.sleep(0.001)
    other = threading.Thread(target=hold, args=(-1, other_in.set))
    other.start()
    assert not other_in.wait(0.2)
    leave.set()
    assert other_in.wait(10)
    first.join()
    other.join()


def test_a_file_that_fails_is_named(archive, tmp_path):
    bad = tmp_path / "bad.sdb"
    bad.write_bytes(b"not a database")
    missing = tmp_path / "missing.sdb"
    for workers in (1, 3):
        with pytest.raises(sdbfilter.FormatError, match=f"^{bad}: not a Smart DataBase file"):
            sdbfilter.read_many([*archive, bad], workers=workers)
        with pytest.raises(FileNotFoundError) as error:
            sdbfilter.read_many([missing, *archive], workers=workers)
        assert error.value.filename == str(missing)
        with pytest.warns(sdbfilter.SkippedFileWarning) as caught:
            frame = sdbfilter.read_many([bad, *archive, missing], workers=workers, errors="warn")
        assert sorted(w.message.filename for w in caught) == sorted([str(bad), str(missing)])
        assert {type(w.message.error) for w in caught} == {sdbfilter.FormatError, FileNotFoundError}
        pandas.testing.assert_frame_equal(frame, expected(archive))
    assert [open_fds_on(p) for p in archive] == [0] * len(archive)  # those that were kept open too
    with pytest.warns(sdbfilter.SkippedFileWarning):
        nothing = sdbfilter.read_many([bad], errors="warn")
    assert list(nothing.columns) == ["source"] and len(nothing) == 0
    with pytest.raises(ValueError, match="errors"):
        sdbfilter.read_many(archive, errors="ignore")
    with pytest.raises(ValueError, match="workers"):
        sdbfilter.read_many(archive, workers=0)
    with pytest.raises(TypeError, match="chunksize"):
        sdbfilter.read_many(archive, chunksize=10)


def test_warnings_and_strict_name_their_file(archive, tmp_path):
    cut = tmp_path / "cut.sdb"
    data = archive[3].read_bytes()
    cut.write_bytes(data[:len(data) - 2000])
    with pytest.warns(sdbfilter.TruncatedFileWarning, match=str(cut)) as caught:
        frame = sdbfilter.read_many([archive[0], cut], workers=2)
    (truncated,) = [w for w in caught if w.category is sdbfilter.TruncatedFileWarning]
    assert truncated.filename == __file__
    assert frame["source"].value_counts()[str(cut)] == truncated.message.records_read
    for workers in (1, 3):
        with pytest.raises(sdbfilter.TruncatedFileError, match=str(cut)):
            sdbfilter.read_many([cut, *archive], workers=workers, strict=True)
        assert [open_fds_on(p) for p in [cut, *archive]] == [0] * (1 + len(archive))


@pytest.mark.parametrize("other_columns", [False, True], ids=["same columns", "other columns"])
def test_files_read_but_not_finished_when_one_fails_are_released(tools, archive, tmp_path, monkeypatch,
                                                                  other_columns):
    # The first file to be finished fails once the others have been read:
    # they are released, though the error's frames still hold them.
    if other_columns:  # files that are not read into one array per column
        archive = [*archive, made(tools, tmp_path, "NAME:text:4,SIZE:number\n\"x\",2\n", "other")]

    def failing(fetched):
        time.sleep(0.3)
        fetched.close()
        raise RuntimeError("no texts")

    monkeypatch.setattr(_many.Fetched, "finish", failing)
    with pytest.raises(RuntimeError, match="no texts") as raised:
        sdbfilter.read_many(archive, workers=4)
    assert raised.traceback
    assert [open_fds_on(p) for p in archive] == [0] * len(archive)


def test_files_with_other_columns_join_as_pandas_joins_them(tools, archive, tmp_path):
    other = made(tools, tmp_path, "NAME:text:4,SIZE:number\n\"x\",2\n", "other")
    frame = sdbfilter.read_many([archive[0], other])
    assert list(frame.columns) == ["NAME", "AGE", "BORN", "AT", "SIZE", "source"]
    assert frame["SIZE"].isna().tolist() == [True, True, True, False]
    clash = made(tools, tmp_path, "source:text:4\n\"x\"\n", "clash")
    with pytest.raises(ValueError, match="source_column"):
        sdbfilter.read_many([clash])
    assert sdbfilter.read_many([clash], source_column="file")["file"].tolist() == [str(clash)]


def test_a_progress_bar(archive, capsys):
    pytest.importorskip("tqdm")
    sdbfilter.read_many(archive, workers=2, progress=True)
    assert "4/4" in capsys.readouterr().err
    bad = archive[0].with_name("bad.sdb")
    bad.write_bytes(b"not a database")
    for workers in (1, 2):
        with pytest.raises(sdbfilter.FormatError):
            sdbfilter.read_many([*archive, bad], workers=workers, progress=True)
        # What the bar wrote last is a line of blanks.
        assert capsys.readouterr().err.split("\r")[-1].strip() == ""


def test_dates_the_frame_cannot_hold_warn_once_for_all_files(tools, archive, tmp_path):
    old = [made(tools, tmp_path, f"BORN:date,AT:time\n1500-0{n}-01,\n2000-01-01,\n1600-01-01,\n", f"old{n}")
           for n in range(1, 4)]
    paths = [archive[0], old[0], archive[1], *old[1:]]
    with pytest.warns(sdbfilter.OutOfRangeWarning) as caught:
        frame = sdbfilter.read_many(paths, columns=["BORN"])
    (warning,) = [w.message for w in caught]
    assert str(warning).startswith("read_many: 6 values in 3 files: dates outside the days datetime64[ns] holds")
    assert f"{old[0]} column 'BORN' (2)" in str(warning)
    assert warning.column == "BORN" and warning.filename is None
    unheld = frame.loc[list(warning.rows)]
    assert unheld["BORN"].isna().all() and len(unheld) == 6
    assert unheld["source"].tolist() == [str(p) for p in old for _ in range(2)]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        days = sdbfilter.read_many(paths, columns=["BORN"], dates="date")["BORN"]
    assert days[list(warning.rows)].tolist() == [datetime.date(1500, n, 1) if r == 0 else datetime.date(1600, 1, 1)
                                                 for n in range(1, 4) for r in range(2)]


def test_without_tqdm_no_bar_but_a_warning(archive, monkeypatch):
    monkeypatch.setitem(sys.modules, "tqdm", None)
    with pytest.warns(UserWarning, match="python3-tqdm"):
        frame = sdbfilter.read_many(archive, progress=True)
    assert len(frame) == 5007


# ---------------------------------------------------------------------------
# dask.
# ---------------------------------------------------------------------------

def test_dask_on_the_local_scheduler(archive):
    sdask = pytest.importorskip("sdbfilter.dask")
    frame = sdask.read_sdb(archive)
    assert frame.npartitions == len(archive)
    many = sdbfilter.read_many(archive)
    assert list(frame.columns) == list(many.columns) and frame.dtypes.equals(many.dtypes)
    pandas.testing.assert_frame_equal(frame.compute(scheduler="sync").reset_index(drop=True), many)
    assert frame.partitions[3].compute()["source"].unique().tolist() == [str(archive[3])]
    picked = sdask.read_sdb(archive, columns=["BORN"]).compute(scheduler="threads")
    pandas.testing.assert_frame_equal(picked.reset_index(drop=True), sdbfilter.read_many(archive, columns=["BORN"]))
    dated = sdask.read_sdb(archive, columns=["born"], dates="date")
    assert str(dated.dtypes["BORN"]) == "object"
    pandas.testing.assert_frame_equal(dated.compute(scheduler="sync").reset_index(drop=True),
                                      sdbfilter.read_many(archive, columns=["BORN"], dates="date"))
    # After a plain import, too.
    assert sdbfilter.dask.read_sdb is sdask.read_sdb


def test_dask_names_a_file_whose_columns_differ(tools, archive, tmp_path):
    sdask = pytest.importorskip("sdbfilter.dask")
    other = made(tools, tmp_path, "NAME:text:4,SIZE:number\n\"x\",2\n", "other")
    frame = sdask.read_sdb([archive[0], other])
    with pytest.raises(ValueError, match=f"{other}: its columns"):
        frame.compute(scheduler="sync")
    assert len(sdask.read_sdb([archive[0], other], columns=["NAME"]).compute(scheduler="sync")) == 4


def test_dask_leaves_out_a_file_that_fails_as_read_many_does(tools, archive, tmp_path):
    sdask = pytest.importorskip("sdbfilter.dask")
    bad = tmp_path / "bad.sdb"
    bad.write_bytes(b"not a database")
    other = made(tools, tmp_path, "NAME:text:4,SIZE:number\n\"x\",2\n", "other")
    paths = [bad, archive[0], tmp_path / "missing.sdb", *archive[1:], other]
    with pytest.raises(sdbfilter.FormatError, match=f"^{bad}: not a Smart DataBase file"):
        sdask.read_sdb(paths)
    with pytest.raises(sdbfilter.FormatError, match=f"^{bad}"):
        sdask.read_sdb([*archive, bad]).compute(scheduler="sync")
    with pytest.warns(sdbfilter.SkippedFileWarning) as made_here:
        frame = sdask.read_sdb(paths, errors="warn")
    assert [w.message.filename for w in made_here] == [str(bad)]
    with pytest.warns(sdbfilter.SkippedFileWarning) as computed:
        got = frame.compute(scheduler="sync").reset_index(drop=True)
    assert sorted(w.message.filename for w in computed) == sorted([str(tmp_path / "missing.sdb"), str(other)])
    with pytest.warns(sdbfilter.SkippedFileWarning):
        wanted = sdbfilter.read_many(paths, errors="warn", columns=list(got.columns[:-1]))
    pandas.testing.assert_frame_equal(got.astype({"source": str}), wanted.astype({"source": str}))
    with pytest.raises(ValueError, match="errors must be 'raise' or 'warn'"):
        sdask.read_sdb(archive, errors="ignore")
    with pytest.warns(sdbfilter.SkippedFileWarning), pytest.raises(ValueError, match="none of the 1 files"):
        sdask.read_sdb([bad], errors="warn")


def test_dask_on_a_cluster_of_two_processes(archive):
    pytest.importorskip("sdbfilter.dask")
    distributed = pytest.importorskip("distributed")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the cluster's own chatter
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                      host="127.0.0.1") as cluster, distributed.Client(cluster) as client:
            frame = sdbfilter.dask.read_sdb(archive)
            computed = frame.compute()
            workers = client.run(lambda: __import__("os").getpid())
    assert len(workers) == 2
    pandas.testing.assert_frame_equal(computed.reset_index(drop=True), sdbfilter.read_many(archive))


def test_without_dask(monkeypatch):
    for name in [m for m in sys.modules if m == "dask" or m.startswith(("dask.", "sdbfilter.dask"))]:
        monkeypatch.delitem(sys.modules, name)
    monkeypatch.setitem(sys.modules, "dask", None)
    monkeypatch.delattr(sdbfilter, "dask", raising=False)
    with pytest.raises(ImportError, match="needs dask.*python3-dask"):
        importlib.import_module("sdbfilter.dask")
    with pytest.raises(ImportError, match="python3-dask"):
        sdbfilter.dask
