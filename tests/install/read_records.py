"""read_records.c in Python: opens the file named on the command line with the
sdbfilter package and prints the column names and every record as the C host
prints them, then "library: PATH" for each of the project's libraries the
process has mapped while the file is open (Linux)."""

import datetime
import sys
import warnings

import sdbfilter

PROJECT_LIBRARIES = ("libsdbhost.so", "libsdbfilter.so", "libhargen.so", "libtomplex.so")


def shown(value):
    if value is None:
        return "(none)"
    if isinstance(value, float):
        text = repr(value)
        return text[:-2] if text.endswith(".0") else text
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    return str(value)


def project_libraries():
    found = []
    with open("/proc/self/maps", encoding="utf-8") as maps:
        for line in maps:
            path = line[line.find("/"):].rstrip("\n") if "/" in line else ""
            name = path.rsplit("/", 1)[-1]
            if name.startswith(PROJECT_LIBRARIES) and path not in found:
                found.append(path)
    return found


def main():
    with warnings.catch_warnings():
        warnings.simplefilter("error", sdbfilter.TruncatedFileWarning)
        with sdbfilter.open(sys.argv[1]) as db:
            print("|".join(db.columns))
            count = 0
            for record in db:
                print("|".join(shown(value) for value in record))
                count += 1
            print(f"complete after {count} records")
            for path in project_libraries():
                print(f"library: {path}")


if __name__ == "__main__":
    main()
