"""The package's copy of the C API (the structures and enumerators of
sdbfilter._library) against the C compiler's layout of sdb/host/session.h,
which sdb_pytest_c_layout prints: a change to the header that the copy
misses fails here."""

import ctypes

import pytest

from sdbfilter import _library as lib

STRUCTURES = (lib.FieldInfoRecord, lib.SdbField, lib.SdbSessionOptions, lib.SdbColumnTarget, lib.SdbTypeInfo,
              lib.SdbEncodingInfo, lib.SdbDamage)
STRUCTURES += (lib.SdbSalvageNote,)
STRUCTURES += (lib.SdbEncodingChoice,)


@pytest.fixture(scope="module")
def c_layout(tools):
    """The sizes of the structures, their fields (name, offset, size) in
    order, and the values of the enumerators and constants."""
    sizes, fields, values = {}, {}, {}
    for line in tools.run(tools.c_layout).stdout.decode("ascii").splitlines():
        what, name, *numbers = line.split()
        if what == "struct":
            sizes[name] = int(numbers[0])
        elif what == "field":
            fields.setdefault(name, []).append((numbers[0], int(numbers[1]), int(numbers[2])))
        else:
            values[name] = int(numbers[0])
    return sizes, fields, values


@pytest.mark.parametrize("structure", STRUCTURES, ids=lambda s: s.__name__)
def test_a_structure_is_laid_out_as_the_c_compiler_lays_it_out(c_layout, structure):
    sizes, fields, _ = c_layout
    ours = [(name, getattr(structure, name).offset, getattr(structure, name).size) for name, _ in structure._fields_]
    assert ours == fields[structure.__name__]
    assert ctypes.sizeof(structure) == sizes[structure.__name__]


def python_name(c_name: str) -> str:
    """The package's name of a C enumerator or constant: the results as they
    are (SDB_OK, SDB_ERROR_...), the others without SDB_."""
    return c_name if c_name == "SDB_OK" or c_name.startswith("SDB_ERROR_") else c_name[len("SDB_"):]


def test_every_number_of_the_c_api_the_package_copies_is_the_headers(c_layout):
    _, _, values = c_layout
    ours = {name: getattr(lib, name) for name in dir(lib) if name.isupper() and type(getattr(lib, name)) is int}
    assert ours == {python_name(name): value for name, value in values.items()}
