"""What the tests share: the package from the source tree, the build's tools,
and the database files they read."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))

# A run by hand finds the native build.
os.environ.setdefault("SDBFILTER_LIB_DIR", str(ROOT / "build" / "native" / "bin"))
BIN = Path(os.environ.get("SDB_BIN_DIR", os.environ["SDBFILTER_LIB_DIR"]))


class Tools:
    sdbdump = BIN / "sdbdump"
    sdbmake = BIN / "sdbmake"
    fixtures = BIN / "sdb_pytest_fixtures"
    c_layout = BIN / "sdb_pytest_c_layout"
    lib_dir = Path(os.environ["SDBFILTER_LIB_DIR"])

    # The exit status of a file that the reading finds damaged, as the edge
    # file (its NOTE field's type code 7 is none of the field types).
    DAMAGED = (5,)

    def run(self, tool, *args, check=True, **kwargs):
        """The run; with check, an AssertionError unless it ends with 0 (or
        with one of the statuses check names)."""
        result = subprocess.run([str(tool), *map(str, args)], capture_output=True, **kwargs)
        if check and result.returncode not in ((0,) if check is True else check):
            raise AssertionError(f"{Path(tool).name} {' '.join(map(str, args))} ended with {result.returncode}:\n"
                                 f"{result.stderr.decode(errors='replace')}")
        return result

    def dump(self, *args, check=True):
        return self.run(self.sdbdump, *args, check=check)


@pytest.fixture(scope="session")
def tools():
    for path in (Tools.sdbdump, Tools.sdbmake, Tools.fixtures, Tools.c_layout):
        if not path.exists():
            pytest.fail(f"{path} is not built; SDB_BIN_DIR names the build's bin folder")
    return Tools()


@pytest.fixture(scope="session")
def edge_file(tools, tmp_path_factory):
    """Values at the edges of every type (sdb_pytest_fixtures edge)."""
    path = tmp_path_factory.mktemp("edge") / "edge.sdb"
    tools.run(tools.fixtures, "edge", path)
    return path


@pytest.fixture(scope="session")
def cut_file(edge_file, tmp_path_factory):
    """The edge file cut where the block of its fourth record begins: three
    records of the five its header announces."""
    import sdbfilter

    with sdbfilter.open(edge_file) as db:
        end = db.positions()[3] - 4
    path = tmp_path_factory.mktemp("cut") / "cut.sdb"
    path.write_bytes(edge_file.read_bytes()[:end])
    return path


@pytest.fixture(scope="session")
def large_file(tools, tmp_path_factory):
    """65535 records of about 1 KiB: the largest file the format holds."""
    path = tmp_path_factory.mktemp("large") / "large.sdb"
    tools.run(tools.fixtures, "large", path, 65535)
    return path
