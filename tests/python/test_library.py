"""Where the package finds the host library, each case in a fresh process
(a library once loaded is found by name from then on): the folder
SDBFILTER_LIB_DIR names, and the system's library path under the plain and
the versioned file name."""

import ctypes.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from sdbfilter import _library

PACKAGE = Path(__file__).resolve().parents[2] / "python"
SHOW = ("import sdbfilter, sys\n"
        "try:\n"
        "    db = sdbfilter.open(sys.argv[1])\n"
        "except sdbfilter.LibraryError as error:\n"
        "    print('LibraryError', error)\n"
        "else:\n"
        "    print(db._host.path.resolve(), db.filter_path, len(db.records()))\n")


def show(edge_file, tmp_path, lib_dir=None, ld_path=None):
    env = {k: v for k, v in os.environ.items() if k not in (_library.LIBRARY_DIR_VARIABLE, "LD_LIBRARY_PATH")}
    env.update(PYTHONPATH=str(PACKAGE), PYTHONDONTWRITEBYTECODE="1")
    if lib_dir is not None:
        env[_library.LIBRARY_DIR_VARIABLE] = str(lib_dir)
    if ld_path is not None:
        env["LD_LIBRARY_PATH"] = str(ld_path)
    result = subprocess.run([sys.executable, "-c", SHOW, str(edge_file)], capture_output=True, text=True, env=env,
                            cwd=tmp_path, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


@pytest.fixture
def versioned_only(tools, tmp_path):
    """A library folder as an installed system has it, without the plain
    libsdbhost.so: only libsdbhost.so.1, and the filter with what it needs."""
    folder = tmp_path / "system"
    folder.mkdir()
    shutil.copy2(tools.lib_dir / _library.HOST_LIBRARY_NAME, folder / (_library.HOST_LIBRARY_NAME + ".1"))
    for name in (_library.FILTER_LIBRARY_NAME, "libhargen.so", "libtomplex.so"):
        shutil.copy2(tools.lib_dir / name, folder / name)
    return folder


@pytest.mark.skipif(sys.platform == "win32", reason="the loader's library path is Linux's")
def test_where_the_host_library_is_found(tools, edge_file, tmp_path, versioned_only):
    real = (tools.lib_dir / _library.HOST_LIBRARY_NAME).resolve()
    beside = str(tools.lib_dir / _library.FILTER_LIBRARY_NAME)
    assert show(edge_file, tmp_path, lib_dir=tools.lib_dir) == f"{real} {beside} 5"
    # On the loader's path, the filter beside it.
    assert show(edge_file, tmp_path, ld_path=tools.lib_dir) == f"{real} {beside} 5"
    assert show(edge_file, tmp_path, lib_dir=tmp_path, ld_path=versioned_only) == \
        f"{versioned_only / 'libsdbhost.so.1'} {versioned_only / _library.FILTER_LIBRARY_NAME} 5"
    if ctypes.util.find_library("sdbhost") is None:  # none installed on this machine
        missing = show(edge_file, tmp_path, lib_dir=tmp_path)
        assert missing.startswith("LibraryError") and _library.LIBRARY_DIR_VARIABLE in missing, missing
        assert str(tmp_path / _library.HOST_LIBRARY_NAME) in missing
