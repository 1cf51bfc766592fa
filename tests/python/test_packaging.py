"""`pip install --no-deps --no-build-isolation ./python` works offline, and
the installed package finds its libraries: beside it when they travel inside
it, else through SDBFILTER_LIB_DIR."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from sdbfilter import _library

SOURCE = Path(__file__).resolve().parents[2] / "python"
READ = "import sdbfilter, sys; db = sdbfilter.open(sys.argv[1]); print(sdbfilter.__file__); print(len(list(db)))"


def run(*args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, **kwargs)
    assert result.returncode == 0, f"{args}:\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A virtual environment that sees the system's setuptools and wheel."""
    folder = tmp_path_factory.mktemp("venv")
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(folder)],
                          capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"no venv with pip here (Debian: python3-venv): {made.stdout}{made.stderr}")
    return folder / "bin" / "python"


def offline_env(**extra):
    env = {k: v for k, v in os.environ.items() if k != _library.LIBRARY_DIR_VARIABLE and not k.startswith("PIP_")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", **extra)
    return env


def copy_source(folder):
    target = folder / "python"
    shutil.copytree(SOURCE, target, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "lib"))
    return target


@pytest.mark.parametrize("libraries_inside", [False, True], ids=["env", "inside"])
def test_pip_installs_the_package_offline(venv, tools, edge_file, tmp_path, libraries_inside):
    source = copy_source(tmp_path)
    if libraries_inside:
        lib = source / "sdbfilter" / "lib"
        lib.mkdir()
        for name in (_library.HOST_LIBRARY_NAME, _library.FILTER_LIBRARY_NAME, "libhargen.so", "libtomplex.so"):
            shutil.copy2(tools.lib_dir / name, lib / name)
    # Into the environment itself, as the README says; the copy with the
    # libraries inside into a folder of its own.
    target = tmp_path / "site" if libraries_inside else venv.parent.parent
    where = ["--target", target] if libraries_inside else []
    run(venv, "-m", "pip", "install", "--no-deps", "--no-build-isolation", *where, source, env=offline_env(),
        cwd=tmp_path)
    env = offline_env(PYTHONPATH=str(target)) if libraries_inside else offline_env()
    if not libraries_inside:
        env[_library.LIBRARY_DIR_VARIABLE] = str(tools.lib_dir)
    read = run(venv, "-c", READ, edge_file, env=env, cwd=tmp_path)
    installed, records = read.stdout.split()
    assert Path(installed).is_relative_to(target)
    assert records == "5"
    if libraries_inside:
        assert (Path(installed).parent / "lib" / _library.HOST_LIBRARY_NAME).is_file()
    else:
        # Without the variable and without libraries inside, the error says where to look.
        env.pop(_library.LIBRARY_DIR_VARIABLE)
        failed = subprocess.run([str(venv), "-c", READ, str(edge_file)], capture_output=True, text=True, env=env,
                                cwd=tmp_path)
        assert failed.returncode != 0
        assert "LibraryError" in failed.stderr and _library.LIBRARY_DIR_VARIABLE in failed.stderr
