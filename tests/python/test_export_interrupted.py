"""sdbdump --format sqlite and --format xlsx stopped half-way, by a signal or
a full disk, leave no file behind (and one that was there as it was).  The
other refusals are tested in tests/sqlite/ and test_xlsx_export.py."""

import resource
import signal
import subprocess
import time

import pytest

# Each export: its format, the name of its file, and the messages a full disk
# gives (SQLite's word for it: "database or disk is full" for a short write,
# "disk I/O error" for one refused outright; libxlsxwriter's: an error
# writing or zipping the file).
EXPORTS = [
    ("sqlite", "large.db", (b"disk",)),
    ("xlsx", "large.xlsx", (b"cannot write the workbook",)),
]


def leftovers(folder, name):
    """OUT and whatever the export may have left beside it: its hidden
    temporary file .OUT.sdbdump-tmp-PID-XXXXXX, a journal."""
    return sorted(p.name for p in folder.iterdir() if p.name.startswith((name, "." + name)))


def start_export(tools, fmt, source, out, *options):
    return subprocess.Popen([str(tools.sdbdump), "--format", fmt, *options, "--output", str(out), str(source)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wait_until_writing(process, folder, name, fmt, timeout=60):
    """Until the export is under way, with most of the records still to come:
    SQLite's temporary file beside OUT holds data; the workbook's is there
    (libxlsxwriter fills it once every record is read)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            pytest.fail(f"the export ended ({process.returncode}) before it could be interrupted: "
                        f"{process.stderr.read().decode(errors='replace')}")
        temps = [p for p in folder.iterdir() if p.name.startswith(f".{name}.sdbdump-tmp-{process.pid}-")]
        try:
            if temps and (fmt == "xlsx" or temps[0].stat().st_size > 0):
                return
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    process.kill()
    pytest.fail("the export wrote nothing in time")


@pytest.mark.parametrize("fmt, name, _", EXPORTS, ids=[e[0] for e in EXPORTS])
@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
def test_a_signal_leaves_no_file(tools, large_file, tmp_path, sig, fmt, name, _):
    out = tmp_path / name
    process = start_export(tools, fmt, large_file, out)
    wait_until_writing(process, tmp_path, name, fmt)
    process.send_signal(sig)
    _, err = process.communicate(timeout=60)
    assert process.returncode == -sig, err  # ended by the signal itself, once the file is gone
    assert b"interrupted after" in err
    assert leftovers(tmp_path, name) == []


@pytest.mark.parametrize("fmt, name, _", EXPORTS, ids=[e[0] for e in EXPORTS])
def test_a_signal_keeps_the_file_that_was_there(tools, large_file, tmp_path, fmt, name, _):
    out = tmp_path / name
    out.write_bytes(b"the old file")
    process = start_export(tools, fmt, large_file, out, "--force")
    wait_until_writing(process, tmp_path, name, fmt)
    process.send_signal(signal.SIGINT)
    process.communicate(timeout=60)
    assert process.returncode == -signal.SIGINT
    assert leftovers(tmp_path, name) == [name]
    assert out.read_bytes() == b"the old file"


@pytest.mark.parametrize("fmt, name, words", EXPORTS, ids=[e[0] for e in EXPORTS])
def test_a_full_disk_leaves_no_file(tools, large_file, tmp_path, fmt, name, words):
    # A file size limit stands in for a full disk: writes past 4 MiB fail.
    # (SIGXFSZ keeps its default action, which would end the process: the
    # export sets it aside while it writes.)
    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4 << 20, 4 << 20))

    out = tmp_path / name
    result = subprocess.run([str(tools.sdbdump), "--format", fmt, "--output", str(out), str(large_file)],
                            capture_output=True, preexec_fn=limit_file_size, timeout=120)
    assert result.returncode == 4, result.stderr
    assert any(w in result.stderr for w in words) and str(out).encode() in result.stderr, result.stderr
    assert leftovers(tmp_path, name) == []
