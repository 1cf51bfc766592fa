"""read_records.c through the installed SQLite extension: Python's sqlite3
loads the extension named first on the command line (as .load names it, the
suffix left to SQLite), makes a table of the file named second, and prints
its columns and records as the C host prints them, then "library: PATH" for
each of the project's libraries the process has mapped while the file is
being read (Linux)."""

import sqlite3
import sys

PROJECT_LIBRARIES = ("libsdbsqlite.so", "libsdbhost.so", "libsdbfilter.so", "libhargen.so", "libtomplex.so")


def cell(value):
    if value is None:
        return "(none)"
    if isinstance(value, float) and value.is_integer():
        return str(int(value))
    return str(value)


def mapped_libraries():
    paths = []
    with open("/proc/self/maps", encoding="utf-8") as maps:
        for line in maps:
            path = line[line.index("/"):].strip() if "/" in line else ""
            if path.rsplit("/", 1)[-1].startswith(PROJECT_LIBRARIES) and path not in paths:
                paths.append(path)
    return paths


def main():
    extension, database = sys.argv[1], sys.argv[2]
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(extension)
    db.execute("CREATE VIRTUAL TABLE temp.records USING sdb('%s')" % database.replace("'", "''"))
    print("|".join(row[1] for row in db.execute("SELECT * FROM pragma_table_info('records')")))
    cursor = db.execute("SELECT * FROM records")
    rows = [cursor.fetchone()]
    libraries = mapped_libraries()  # the query's session open
    rows += cursor.fetchall()
    for row in rows:
        print("|".join(cell(value) for value in row))
    print(f"complete after {len(rows)} records")
    for path in libraries:
        print(f"library: {path}")
    db.close()


if __name__ == "__main__":
    main()
