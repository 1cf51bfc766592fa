"""`pip install --no-index ./python` works offline in a fresh environment
without the system's packages, leaves nothing behind in the source folder,
and the installed package finds its libraries: inside it when they travel
with it, else through SDBFILTER_LIB_DIR; pandas and dask missing are named
with the Debian package to install.  The editable install too."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from sdbfilter import _library

SOURCE = Path(__file__).resolve().parents[2] / "python"
READ = ("import sdbfilter, sys; db = sdbfilter.open(sys.argv[1]); print(sdbfilter.__file__); print(len(list(db)))\n"
        "for use in ('sdbfilter.read_sdb(sys.argv[1])', 'import sdbfilter.dask'):\n"
        "    try:\n"
        "        exec(use)\n"
        "    except ImportError as error:\n"
        "        print(error)\n")


def run(*args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=300, **kwargs)
    assert result.returncode == 0, f"{args}:\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture
def venv(tmp_path):
    """A fresh virtual environment that sees none of the system's packages."""
    folder = tmp_path / "venv"
    made = subprocess.run([sys.executable, "-m", "venv", str(folder)], capture_output=True, text=True)
    if made.returncode != 0:
        pytest.skip(f"no venv with pip here (Debian: python3-venv): {made.stdout}{made.stderr}")
    return folder / "bin" / "python"


def offline_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in (_library.LIBRARY_DIR_VARIABLE, "PYTHONPATH", "PYTHONDONTWRITEBYTECODE")
           and not k.startswith("PIP_")}
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", **extra)
    return env


def files_of(folder):
    return sorted(str(p.relative_to(folder)) for p in folder.rglob("*"))


def copy_source(folder):
    target = folder / "python"
    shutil.copytree(SOURCE, target, ignore=shutil.ignore_patterns("__pycache__", "lib"))
    return target


@pytest.mark.parametrize("how", ["env", "inside", "editable"])
def test_pip_installs_the_package_offline(venv, tools, edge_file, tmp_path, how):
    source = copy_source(tmp_path)
    if how == "inside":
        lib = source / "sdbfilter" / "lib"
        lib.mkdir()
        for name in (_library.HOST_LIBRARY_NAME, _library.FILTER_LIBRARY_NAME, "libhargen.so", "libtomplex.so"):
            shutil.copy2(tools.lib_dir / name, lib / name)
    before = files_of(source)
    run(venv, "-m", "pip", "install", "--no-index", *(["-e"] if how == "editable" else []), source,
        env=offline_env(), cwd=tmp_path)
    # The build leaves nothing in the source folder (byte code of the
    # backend aside, which git ignores).
    assert [f for f in files_of(source) if f not in before and "__pycache__" not in f] == []
    env = offline_env() if how == "inside" else offline_env(**{_library.LIBRARY_DIR_VARIABLE: str(tools.lib_dir)})
    read = run(venv, "-c", READ, edge_file, env=env, cwd=tmp_path).stdout.splitlines()
    installed = Path(read[0])
    if how == "editable":
        assert installed == source / "sdbfilter" / "__init__.py"
    else:
        assert installed.is_relative_to(venv.parent.parent)
    assert read[1] == "5"
    # The environment has neither pandas nor dask.
    assert "read_sdb needs pandas" in read[2] and "python3-pandas" in read[2]
    assert f"the virtual environment {venv.parent.parent} does not see the system's packages" in read[2]
    assert "--system-site-packages" in read[2] and "--system-site-packages" in read[3]
    assert "sdbfilter.dask needs dask" in read[3] and "python3-dask" in read[3] and "python3-distributed" in read[3]
    if how == "inside":
        assert (installed.parent / "lib" / _library.HOST_LIBRARY_NAME).is_file()
        wheel = run(venv, "-m", "pip", "show", "-f", "sdbfilter", env=env).stdout
        assert f"sdbfilter/lib/{_library.HOST_LIBRARY_NAME}" in wheel
    if how == "env":
        # Without the variable and without libraries inside, the error says where to look.
        failed = subprocess.run([str(venv), "-c", READ, str(edge_file)], capture_output=True, text=True,
                                env=offline_env(), cwd=tmp_path)
        assert failed.returncode != 0
        assert "LibraryError" in failed.stderr and _library.LIBRARY_DIR_VARIABLE in failed.stderr
        # help() shows the docstrings; the type hints travel (py.typed).
        shown = run(venv, "-c", "import sdbfilter; help(sdbfilter.read_many)", env=env).stdout
        assert "Reads many Smart DataBase files into one pandas.DataFrame" in shown
        assert (installed.parent / "py.typed").is_file()


def test_readmes_recipe_gives_frames_with_the_systems_pandas(tools, edge_file, tmp_path):
    # python3 -m venv --system-site-packages V && V/bin/pip install --no-index ./python
    pytest.importorskip("pandas")
    if sys.prefix != sys.base_prefix:
        pytest.skip("the tests run in a virtual environment, not the system's python3")
    folder = tmp_path / "V"
    made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(folder)], capture_output=True,
                          text=True)
    if made.returncode != 0:
        pytest.skip(f"no venv with pip here (Debian: python3-venv): {made.stdout}{made.stderr}")
    python = folder / "bin" / "python"
    run(python, "-m", "pip", "install", "--no-index", copy_source(tmp_path), env=offline_env(), cwd=tmp_path)
    env = offline_env(**{_library.LIBRARY_DIR_VARIABLE: str(tools.lib_dir)})
    shape = run(python, "-c", "import sdbfilter, sys; print(sdbfilter.read_sdb(sys.argv[1]).shape)", edge_file,
                env=env, cwd=tmp_path).stdout
    assert shape.strip() == "(5, 8)"


def test_the_wheel_and_the_source_archive(venv, tmp_path):
    source = copy_source(tmp_path)
    out = tmp_path / "dist"
    run(venv, "-m", "pip", "wheel", "--no-index", "--no-deps", "-w", out, source, env=offline_env(), cwd=tmp_path)
    (wheel,) = out.glob("*.whl")
    assert wheel.name == "sdbfilter-1.0.0-py3-none-any.whl"
    import zipfile

    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        record = archive.read("sdbfilter-1.0.0.dist-info/RECORD").decode()
    assert "sdbfilter/_frame.py" in names and "sdbfilter/py.typed" in names and "sdbfilter/dask.py" in names
    assert not [n for n in names if "__pycache__" in n or n.endswith(".pyc")]
    assert sorted(line.split(",")[0] for line in record.splitlines()) == sorted(names)
    sys.path.insert(0, str(source / "backend"))
    try:
        import sdbfilter_backend

        archive_name = sdbfilter_backend.build_sdist(str(out))
    finally:
        sys.path.remove(str(source / "backend"))
        sys.modules.pop("sdbfilter_backend", None)
    run(venv, "-m", "pip", "install", "--no-index", out / archive_name, env=offline_env(), cwd=tmp_path)
