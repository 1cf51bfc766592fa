"""The build backend of the sdbfilter package (PEP 517, and PEP 660 for an
editable install): it writes the wheel itself with zipfile and needs nothing
from a package index, so `pip install --no-index ./python` works offline in
an environment that has nothing but pip.

The wheel holds the sdbfilter folder as it is (caches left out), with the
host library and the filter when a copy of them lies in sdbfilter/lib (the
wheel is then one of this platform).  Nothing is written into the source
tree.  The metadata come from pyproject.toml's [project] table; the version
from sdbfilter/__init__.py.
"""

import ast
import base64
import hashlib
import io
import os
import re
import sysconfig
import tarfile
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent  # the folder of pyproject.toml
PACKAGE = "sdbfilter"
_LIBRARY_SUFFIXES = (".so", ".dll", ".dylib")


# ---- the project's metadata -------------------------------------------------

def _toml(text):
    """pyproject.toml as a dict: tomllib where the interpreter has it
    (3.11), else the small part of TOML this file uses (tables, strings,
    arrays of strings, inline tables of strings)."""
    try:
        import tomllib
    except ImportError:
        pass
    else:
        return tomllib.loads(text)
    data, table, pending = {}, None, ""
    for line in text.splitlines():
        line = (pending + re.sub(r"\s+#[^\"]*$", "", line)).strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("[") and not pending:
            table = data
            for key in line.strip("[]").split("."):
                table = table.setdefault(key.strip().strip('"'), {})
            continue
        if line.count("[") > line.count("]") or line.count("{") > line.count("}"):
            pending = line + " "
            continue
        pending = ""
        key, _, value = line.partition("=")
        value = value.strip()
        if value.startswith("{"):
            value = dict(re.findall(r'([\w-]+)\s*=\s*"([^"]*)"', value))
        else:
            value = ast.literal_eval(value)
        table[key.strip().strip('"')] = value
    return data


def _project():
    project = dict(_toml((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"])
    if "version" in project.get("dynamic", ()):
        init = (ROOT / PACKAGE / "__init__.py").read_text(encoding="utf-8")
        project["version"] = re.search(r'^__version__ = "([^"]+)"', init, re.M).group(1)
    return project


def _metadata(project):
    lines = ["Metadata-Version: 2.1", f"Name: {project['name']}", f"Version: {project['version']}"]
    if "description" in project:
        lines.append(f"Summary: {project['description']}")
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    if "text" in project.get("license", {}):
        lines.append(f"License: {project['license']['text']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", ())]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    return "\n".join(lines) + "\n"


def _distribution(project):
    return re.sub(r"[-_.]+", "_", project["name"]), project["version"]


# ---- the wheel --------------------------------------------------------------

def _package_files():
    """(name in the wheel, path) of every file of the package, caches left out."""
    out = []
    for folder, subfolders, files in os.walk(ROOT / PACKAGE):
        subfolders[:] = sorted(d for d in subfolders if d != "__pycache__")
        for name in sorted(files):
            if name.endswith((".pyc", ".pyo")):
                continue
            path = Path(folder) / name
            out.append((path.relative_to(ROOT).as_posix(), path))
    return out


def _has_libraries(files):
    return any("/lib/" in name and (name.endswith(_LIBRARY_SUFFIXES) or ".so." in name) for name, _ in files)


def _tag(pure):
    if pure:
        return "py3-none-any"
    return "py3-none-" + re.sub(r"[-.]", "_", sysconfig.get_platform())


def _date_time():
    # SOURCE_DATE_EPOCH makes the wheel the same from build to build.
    stamp = max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800)
    return time.gmtime(stamp)[:6]


def _digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")


def _write_wheel(wheel_directory, entries, pure):
    """entries: (name, bytes, executable) of the files; the dist-info is added."""
    project = _project()
    name, version = _distribution(project)
    tag = _tag(pure)
    info = f"{name}-{version}.dist-info"
    wheel = (f"Wheel-Version: 1.0\nGenerator: sdbfilter_backend\nRoot-Is-Purelib: {'true' if pure else 'false'}\n"
             f"Tag: {tag}\n")
    entries = list(entries) + [(f"{info}/METADATA", _metadata(project).encode("utf-8"), False),
                               (f"{info}/WHEEL", wheel.encode("utf-8"), False),
                               (f"{info}/top_level.txt", f"{PACKAGE}\n".encode("utf-8"), False)]
    record = "".join(f"{n},{_digest(data)},{len(data)}\n" for n, data, _ in entries) + f"{info}/RECORD,,\n"
    entries.append((f"{info}/RECORD", record.encode("utf-8"), False))
    filename = f"{name}-{version}-{tag}.whl"
    target = Path(wheel_directory) / filename
    partial = target.with_name(filename + ".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for entry, data, executable in entries:
            item = zipfile.ZipInfo(entry, _date_time())
            item.external_attr = (0o100755 if executable else 0o100644) << 16
            item.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(item, data)
    os.replace(partial, target)
    return filename


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    files = _package_files()
    entries = [(name, path.read_bytes(), os.access(path, os.X_OK) and "/lib/" in name) for name, path in files]
    return _write_wheel(wheel_directory, entries, pure=not _has_libraries(files))


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    """A wheel that puts this source folder on sys.path: the package is used
    where it lies."""
    line = f"{ROOT}\n".encode("utf-8")
    return _write_wheel(wheel_directory, [(f"__editable__.{PACKAGE}.pth", line, False)], pure=True)


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


# ---- the source archive -----------------------------------------------------

def build_sdist(sdist_directory, config_settings=None):
    project = _project()
    name, version = _distribution(project)
    base = f"{name}-{version}"
    members = [("pyproject.toml", ROOT / "pyproject.toml"), ("backend/sdbfilter_backend.py", Path(__file__))]
    members += [(n, p) for n, p in _package_files() if "/lib/" not in n]
    target = Path(sdist_directory) / f"{base}.tar.gz"
    partial = target.with_name(target.name + ".partial")
    stamp = time.mktime(_date_time() + (0, 0, -1))
    with tarfile.open(partial, "w:gz", format=tarfile.PAX_FORMAT) as archive:
        pkg_info = _metadata(project).encode("utf-8")
        for member, data in [("PKG-INFO", pkg_info)] + [(n, p.read_bytes()) for n, p in members]:
            item = tarfile.TarInfo(f"{base}/{member}")
            item.size, item.mtime, item.mode = len(data), stamp, 0o644
            archive.addfile(item, io.BytesIO(data))
    os.replace(partial, target)
    return target.name
