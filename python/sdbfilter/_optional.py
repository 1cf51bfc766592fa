"""The packages that parts of sdbfilter need and the package itself does not:
imported when first used, with an ImportError that says how to install them."""

import importlib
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
            f"elsewhere: pip install {pip})", name=missing) from error
