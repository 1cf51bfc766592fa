"""sdbdump --format xlsx read back by a spreadsheet reader (Debian's
python3-openpyxl): every cell by its value and type, the header, the frozen
row, the autofilter, the widths and the sheets' names.  Stopped half-way it
leaves nothing behind: tests/python/test_export_interrupted.py."""

import datetime
import zipfile

import pytest

openpyxl = pytest.importorskip("openpyxl")

# name:type:width header cells and the rows under them, as sdbmake reads them.
HEADER = "name:text:12,amount:number,day:date,at:time,note:longtext:30"
ROWS = [
    "Jürgen Weiß,12.5,2024-02-29,17:42:30,Ça coûte 5 €",
    "Zoë,-0.25,1850-06-01,00:00:00,",
    ',,1900-01-01,,""',
    "ordinary,1e300,1900-02-28,12:00:01,x",
    "last,0,9999-12-31,23:59:59,",
]
# What a reader makes of each row: a missing value (and the empty text,
# which a cell cannot tell from none) is None; a day before 1900 its text.
EXPECTED = [
    ("Jürgen Weiß", 12.5, datetime.datetime(2024, 2, 29), datetime.time(17, 42, 30), "Ça coûte 5 €"),
    ("Zoë", -0.25, "1850-06-01", datetime.time(0, 0), None),
    (None, None, datetime.datetime(1900, 1, 1), None, None),
    ("ordinary", 1e300, datetime.datetime(1900, 2, 28), datetime.time(12, 0, 1), "x"),
    ("last", 0, datetime.datetime(9999, 12, 31), datetime.time(23, 59, 59), None),
]


def make(tools, folder, name, rows=ROWS, header=HEADER):
    csv = folder / "made.csv"
    csv.write_text("\n".join([header, *rows]) + "\n", encoding="utf-8")
    path = folder / name
    tools.run(tools.sdbmake, "--encoding", "1252", "--force", path, csv)
    return path


def export(tools, out, *args, check=True):
    return tools.dump("--format", "xlsx", "--output", out, *args, check=check)


@pytest.fixture
def values(tools, tmp_path):
    return make(tools, tmp_path, "values.sdb")


def test_every_cell_holds_its_value_as_its_type(tools, values, tmp_path):
    out = tmp_path / "out.xlsx"
    result = export(tools, out, "--encoding", "1252", values)
    assert result.stderr.decode() == (
        f"sdbdump: warning: {values}: 1 date before 1900-01-01, which a spreadsheet's calendar lacks, "
        "as ISO 8601 text\n")
    sheet = openpyxl.load_workbook(out).active
    rows = list(sheet.iter_rows(values_only=True))
    assert rows[0] == ("name", "amount", "day", "at", "note")
    assert rows[1:] == EXPECTED
    for row in sheet.iter_rows(min_row=2):
        name, amount, day, at, _ = row
        # Numbers are numbers, days and times carry a date or time format:
        # the reader gives them as Python's own types, not texts.
        assert amount.value is None or amount.data_type == "n"
        if isinstance(day.value, datetime.datetime):
            assert day.number_format == "yyyy-mm-dd" and day.is_date
        if at.value is not None:
            assert at.number_format == "hh:mm:ss" and at.is_date
        assert name.value is None or name.data_type == "s"
    assert [c.font.b for c in sheet[1]] == [True] * 5
    assert not any(c.font.b for c in sheet[2])
    assert sheet.freeze_panes == "A2"
    assert sheet.auto_filter.ref == f"A1:E{len(ROWS) + 1}"
    # The texts are shared strings, not strings inline in the sheet.
    with zipfile.ZipFile(out) as z:
        assert "Jürgen Weiß" in z.read("xl/sharedStrings.xml").decode()
        assert "Jürgen" not in z.read("xl/worksheets/sheet1.xml").decode()


def test_the_columns_are_as_wide_as_in_the_table(tools, values, tmp_path):
    out = tmp_path / "out.xlsx"
    export(tools, out, "--positions", "--encoding", "1252", values)
    # The table's rule line: a run of '-' per column, as wide as the column.
    rule = tools.dump("--positions", "--encoding", "1252", values).stdout.decode().splitlines()[1]
    table = [len(run) for run in rule.split()]
    sheet = openpyxl.load_workbook(out).active
    letters = "ABCDEF"
    widths = [sheet.column_dimensions[letter].width for letter in letters]
    # Two characters more, for the autofilter's button; the file keeps a
    # width with the spreadsheet's padding of a fraction of a character.
    assert [round(w) for w in widths] == [w + 3 for w in table], (widths, table)
    assert sheet["A1"].value == "_position" and isinstance(sheet["A2"].value, int)


@pytest.mark.parametrize("date_format, time_format, date_code, time_code", [
    ("%d.%m.%Y", "%H:%M", 'dd"."mm"."yyyy', "hh:mm"),
    ("%a %e %b %y", "%I:%M:%S %p", "ddd d mmm yy", "hh:mm:ss AM/PM"),
    ("%F", "%T", "yyyy\\-mm\\-dd", "hh:mm:ss"),
    # Letters and a percent sign are quoted, a double quote escaped.
    ('day %d "%%"', "%R", '"day" dd \\""%"\\"', "hh:mm"),
], ids=["dotted", "names", "iso", "quotes"])
def test_dates_and_times_take_the_formats_asked_for(tools, values, tmp_path, date_format, time_format, date_code,
                                                    time_code):
    out = tmp_path / "out.xlsx"
    export(tools, out, "--encoding", "1252", "--date-format", date_format, "--time-format", time_format, values)
    sheet = openpyxl.load_workbook(out).active
    assert (sheet["C2"].number_format, sheet["D2"].number_format) == (date_code, time_code)
    assert (sheet["C2"].value, sheet["D2"].value) == (datetime.datetime(2024, 2, 29), datetime.time(17, 42, 30))
    # A day before 1900 is ISO text whatever the format.
    assert sheet["C3"].value == "1850-06-01"


@pytest.mark.parametrize("option, value, why", [
    ("--date-format", "%j", "%j has no code in a spreadsheet's number formats"),
    ("--date-format", "%C", "%C has no code"),
    ("--time-format", "%I:%M", "a spreadsheet shows %I only with %p"),
    ("--time-format", "%H %p", "%H does not go with it"),
    ("--time-format", "%M", "a spreadsheet takes %M for the month"),
])
def test_a_format_a_spreadsheet_cannot_show_is_refused(tools, values, tmp_path, option, value, why):
    out = tmp_path / "out.xlsx"
    result = export(tools, out, option, value, values, check=False)
    assert result.returncode == 1
    assert f"{option} '{value}' does not go with --format xlsx: " in result.stderr.decode()
    assert why in result.stderr.decode()
    assert list(tmp_path.glob("*.xlsx")) == []


@pytest.mark.parametrize("files, sheets", [
    # Long names are cut to 31 characters, clashes (in any case) numbered.
    (["a" * 40 + ".sdb", "sub/" + "a" * 40 + ".sdb"], ["a" * 31, "a" * 29 + "_2"]),
    (["People.sdb", "sub/people.sdb", "sub/more/PEOPLE.db"], ["People", "people_2", "PEOPLE_3"]),
    # What a sheet's name may not hold becomes '_' (a backslash ends a
    # folder's name, as for the SQLite table); Excel keeps History.
    (["q[1]:x*?.sdb", "back\\slash.sdb", "'quoted'.sdb", "History.sdb"],
     ["q_1__x__", "slash", "_quoted_", "History_2"]),
    # Cut by characters, never inside one.
    (["é" * 40 + ".sdb", ".sdb"], ["é" * 31, ".sdb"]),
], ids=["long", "case", "refused", "unicode"])
def test_a_sheet_per_file_named_by_the_naming_rule(tools, tmp_path, files, sheets):
    paths = []
    for name in files:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        paths.append(make(tools, tmp_path, name, rows=ROWS[:2]))
    out = tmp_path / "out.xlsx"
    export(tools, out, "--encoding", "1252", *paths)
    book = openpyxl.load_workbook(out)
    assert book.sheetnames == sheets
    for sheet in book.worksheets:
        assert list(sheet.iter_rows(values_only=True))[1:] == EXPECTED[:2]


def test_values_no_calendar_or_number_shows_are_text(tools, edge_file, tmp_path):
    out = tmp_path / "edge.xlsx"
    result = export(tools, out, "--encoding", "437", edge_file, check=tools.DAMAGED)  # the fixture's texts are code page 437
    csv = tools.dump("--format", "csv", edge_file, check=tools.DAMAGED).stdout.decode()
    assert result.stderr.decode().splitlines() == [
        f"sdbdump: warning: {edge_file}: 1 field whose type code is none of the field types: offset 2136: "
        "field 2 'NOTE': the type code 7 is not one of 1 to 6, so the field never has a value",
        f"sdbdump: warning: {edge_file}: 1 date before 1900-01-01, which a spreadsheet's calendar lacks, "
        "as ISO 8601 text",
        f"sdbdump: warning: {edge_file}: 2 dates that no calendar shows, as hex text",
        f"sdbdump: warning: {edge_file}: 3 times outside a day (0 to 1), as hex text",
        f"sdbdump: warning: {edge_file}: 4 numbers not finite or beyond a spreadsheet's 9.99999999999999E+307, "
        "as text",
    ]
    sheet = openpyxl.load_workbook(out).active
    # The texts are the ones CSV shows for the same values.
    assert [sheet["B2"].value, sheet["C2"].value, sheet["D2"].value, sheet["E2"].value] == \
        ["nan", "inf", "0000000065cdcd41", "000000000000f07f"]
    assert "0000000065cdcd41" in csv and sheet["D5"].value == "0001-01-01"
    # The largest double is beyond a spreadsheet's numbers; the smallest
    # and a large one within them are numbers.
    assert sheet["C4"].value == "1.7976931348623157e+308"
    # libxlsxwriter writes 16 significant digits (a spreadsheet shows 15).
    assert sheet["B4"].value == 5e-324
    assert sheet["B5"].value == pytest.approx(123456789012345683968, rel=1e-15)


def test_a_cut_file_gives_no_workbook_without_keep_partial(tools, cut_file, values, tmp_path):
    out = tmp_path / "out.xlsx"
    result = export(tools, out, "--encoding", "1252", values, cut_file, check=False)
    assert result.returncode == 5
    assert b"nothing written (--keep-partial exports the records read)" in result.stderr
    assert [p.name for p in tmp_path.iterdir() if "xlsx" in p.name] == []  # nor its temporary file

    kept = export(tools, out, "--keep-partial", "--encoding", "1252", values, cut_file, check=False)
    assert kept.returncode == 5
    assert b"its sheet holds the 3 records read" in kept.stderr
    book = openpyxl.load_workbook(out)
    assert book.sheetnames == ["values", "cut"]
    assert book["cut"].max_row == 1 + 3
    assert list(book["values"].iter_rows(values_only=True))[1:] == EXPECTED


def test_refusals(tools, values, tmp_path):
    out = tmp_path / "out.xlsx"
    out.write_bytes(b"the old workbook")
    cases = [
        ([values], 8, "--force"),
        (["--force", "--output", values, values], 4, ""),
        (["--encoding", "raw", values], 1, "--encoding raw does not go with --format xlsx"),
        (["--raw", values], 1, "--raw does not go with --format xlsx"),
        (["--table", "t", values], 1, "--table goes with --format sqlite or sql only"),
    ]
    for args, status, message in cases:
        result = export(tools, out, *args, check=False)
        assert result.returncode == status, (args, result.stderr)
        assert message.encode() in result.stderr, (args, result.stderr)
        assert out.read_bytes() == b"the old workbook"
    stdout = tools.dump("--format", "xlsx", "--output", "-", values, check=False)
    assert stdout.returncode == 1 and b"a workbook cannot go to stdout" in stdout.stderr
    # Several FILEs are for the workbook (and --check) only.
    two = tools.dump("--format", "csv", values, values, check=False)
    assert two.returncode == 1 and b"one FILE at a time" in two.stderr
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".")] == []
