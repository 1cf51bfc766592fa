"""salvage=True: the records that still stand where the block chain breaks,
through open(), read_sdb() and read_many(), each the original's record at
its position, and the notes of what was lost."""

import warnings

import pytest

import sdbfilter


@pytest.fixture()
def good(tools, tmp_path):
    """Sixty records, each at a position of its own."""
    csv = tmp_path / "in.csv"
    csv.write_text("name:text:8,n:number\n" + "".join(f"r{i},{i}.5\n" for i in range(60)))
    path = tmp_path / "good.sdb"
    tools.run(tools.sdbmake, path, csv)
    with sdbfilter.open(path) as db:
        return path, dict(zip(db.positions(), db.records()))


def damaged(good, tmp_path, zero_from_record=30, zeros=40, count=10):
    """The good file with its record count lowered and a run of zero bytes
    from the block of one record on; the records whose blocks lie outside
    the zeros."""
    path, original = good
    data = bytearray(path.read_bytes())
    data[0x810:0x812] = count.to_bytes(2, "little")
    positions = sorted(original)
    start = positions[zero_from_record] - 4
    data[start:start + zeros] = bytes(zeros)
    out = tmp_path / "damaged.sdb"
    out.write_bytes(bytes(data))
    ends = {p: (positions[i + 1] - 4 if i + 1 < len(positions) else len(data)) for i, p in enumerate(positions)}
    outside = {p: r for p, r in original.items() if ends[p] <= start or p - 4 >= start + zeros}
    return out, start, outside


def test_open_brings_back_every_record_outside_the_damage(good, tmp_path):
    path, start, outside = damaged(good, tmp_path)
    _, original = good
    with sdbfilter.open(path) as plain, pytest.warns(sdbfilter.DamagedFileWarning):
        assert len(plain.records()) == 10  # the header's count
    with sdbfilter.open(path, salvage=True) as db:
        with pytest.warns(sdbfilter.DamagedFileWarning) as told:
            salvaged = dict(zip(db.positions(), db.records()))
        assert len(db) == db.salvaged == len(salvaged)
        assert db.report["salvaged"] == db.salvaged and db.report["records_written"] == len(salvaged)
        assert [p["offset"] for p in told[0].message.damage if p["kind"] == "lost_range"] == [start]
        assert outside.items() <= salvaged.items()
        assert all(original.get(p) == r for p, r in salvaged.items()), "a record the original does not hold"
        lost = [n for n in db.salvage_notes if n["kind"] == "lost"]
        assert [n["offset"] for n in lost] == [start]
        assert "zero bytes" in lost[0]["reason"]
        assert [n["offset"] for n in db.salvage_notes if n["kind"] == "mended"] == [0x810]
        some = sorted(salvaged)[-1]
        assert db.record_at(some) == original[some]


def test_frames_of_one_file_and_of_many(good, tmp_path):
    path, _, outside = damaged(good, tmp_path)
    with pytest.warns(sdbfilter.DamagedFileWarning, match="from which no record came back"):
        frame = sdbfilter.read_sdb(path, salvage=True)
    assert frame.attrs["sdb"]["salvaged"] == len(frame) >= len(outside)
    with sdbfilter.open(path, salvage=True) as db, pytest.warns(sdbfilter.DamagedFileWarning):
        assert frame["name"].tolist() == [r.name for r in db.records()]
    with pytest.raises(sdbfilter.DamagedFileError):
        sdbfilter.read_sdb(path, salvage=True, strict=True)
    with pytest.warns(sdbfilter.DamagedFileWarning):
        assert len(sdbfilter.read_sdb(path)) == 10
    with pytest.warns(sdbfilter.DamagedFileWarning):
        many = sdbfilter.read_many([path, good[0]], salvage=True)
    assert many["source"].value_counts()[str(good[0])] == 60
    assert many["source"].value_counts()[str(path)] == len(frame)


def test_a_damaged_field_table_is_told_and_not_guessed(good, tmp_path):
    path, _ = good
    data = bytearray(path.read_bytes())
    data[0x838 + 4] = 9  # the first field's type code
    bad = tmp_path / "typed.sdb"
    bad.write_bytes(bytes(data))
    with pytest.warns(sdbfilter.SalvageWarning, match="cannot salvage: the field table is damaged"):
        db = sdbfilter.open(bad, salvage=True)
    with db, warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert db.salvaged is None and db.salvage_notes == []
        with sdbfilter.open(bad) as plain:
            assert db.records() == plain.records()
