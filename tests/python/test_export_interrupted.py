"""sdbdump --format sqlite stopped half-way, by a signal or a full disk,
leaves no database behind (and one that was there as it was).  The other
refusals are tested in tests/sqlite/."""

import resource
import signal
import subprocess
import time

import pytest


def leftovers(folder, name):
    """OUT.db and whatever the export may have left beside it: its hidden
    temporary file .OUT.db.sdbdump-tmp-PID-XXXXXX, a journal."""
    return sorted(p.name for p in folder.iterdir() if p.name.startswith((name, "." + name)))


def start_export(tools, source, out, *options):
    return subprocess.Popen([str(tools.sdbdump), "--format", "sqlite", *options, "--output", str(out), str(source)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def wait_until_writing(process, folder, name, timeout=60):
    """Until the export's temporary file beside OUT.db holds data: the export
    is then under way, with most of the records still to come."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            pytest.fail(f"the export ended ({process.returncode}) before it could be interrupted: "
                        f"{process.stderr.read().decode(errors='replace')}")
        temps = [p for p in folder.iterdir() if p.name.startswith(f".{name}.sdbdump-tmp-{process.pid}-")]
        try:
            if temps and temps[0].stat().st_size > 0:
                return
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    process.kill()
    pytest.fail("the export wrote nothing in time")


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=lambda s: s.name)
def test_a_signal_leaves_no_database(tools, large_file, tmp_path, sig):
    out = tmp_path / "large.db"
    process = start_export(tools, large_file, out)
    wait_until_writing(process, tmp_path, "large.db")
    process.send_signal(sig)
    _, err = process.communicate(timeout=60)
    assert process.returncode == -sig, err  # ended by the signal itself, once the file is gone
    assert b"interrupted after" in err
    assert leftovers(tmp_path, "large.db") == []


def test_a_signal_keeps_the_database_that_was_there(tools, large_file, tmp_path):
    out = tmp_path / "large.db"
    out.write_bytes(b"the old database")
    process = start_export(tools, large_file, out, "--force")
    wait_until_writing(process, tmp_path, "large.db")
    process.send_signal(signal.SIGINT)
    process.communicate(timeout=60)
    assert process.returncode == -signal.SIGINT
    assert leftovers(tmp_path, "large.db") == ["large.db"]
    assert out.read_bytes() == b"the old database"


def test_a_full_disk_leaves_no_database(tools, large_file, tmp_path):
    # A file size limit stands in for a full disk: writes past 4 MiB fail.
    # (SIGXFSZ keeps its default action, which would end the process: the
    # export sets it aside while it writes.)
    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4 << 20, 4 << 20))

    out = tmp_path / "large.db"
    result = subprocess.run([str(tools.sdbdump), "--format", "sqlite", "--output", str(out), str(large_file)],
                            capture_output=True, preexec_fn=limit_file_size, timeout=120)
    assert result.returncode == 4, result.stderr
    # SQLite's word for it: "database or disk is full" for a short write,
    # "disk I/O error" for one refused outright.
    assert b"disk" in result.stderr and str(out).encode() in result.stderr, result.stderr
    assert leftovers(tmp_path, "large.db") == []
