"""The packages that parts of sdbfilter need and the package itself does not:
imported when first used, with an ImportError that says how to install them."""

import importlib
import sys
from pathlib import Path
from types import ModuleType

# module: (the Debian package, the name to give pip)
_PACKAGES = {
    "pandas": ("python3-pandas", "pandas"),
    "numpy": ("python3-numpy", "numpy"),
    "dask": ("python3-dask (and python3-distributed for a cluster)", "dask[dataframe] distributed"),
    "distributed": ("python3-distributed", "distributed"),
    "tqdm": ("python3-tqdm", "tqdm"),
}


def require(module: str, user: str) -> ModuleType:
    """The module, or a ModuleNotFoundError (an ImportError) that tells that
    `user` needs it and names the Debian package to install."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        # dask.dataframe without pandas names pandas: the one to install.
        missing = (error.name or module).partition(".")[0]
        if missing not in _PACKAGES:
            missing = module.partition(".")[0]
        debian, pip = _PACKAGES.get(missing, (f"python3-{missing}", missing))
        raise ModuleNotFoundError(
            f"{user} needs {missing}, which is not installed (Debian: apt-get install {debian}; "
            f"elsewhere: pip install {pip}){_unseen_system_packages()}", name=missing) from error


def _unseen_system_packages() -> str:
    """What to add to the hint in a virtual environment that does not see
    the system's packages (so not Debian's python3-pandas either), else
    nothing."""
    if sys.prefix == sys.base_prefix:
        return ""
    try:
        settings = (Path(sys.prefix) / "pyvenv.cfg").read_text(encoding="utf-8", errors="replace")
    except OSError:
        return ""
    for line in settings.splitlines():
        key, _, value = line.partition("=")
        if key.strip() == "include-system-site-packages" and value.strip().lower() == "true":
            return ""
    return (f"; the virtual environment {sys.prefix} does not see the system's packages: make it with "
            "python3 -m venv --system-site-packages, or use the system's python3 (Debian: /usr/bin/python3)")
