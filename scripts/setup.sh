#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests, the fuzzers and the
# benchmarks need and this machine lacks.  Quiet and quick when everything is
# there: apt-get runs only when a package is missing, and prints one line per
# package it installs.  Runs as root, or through sudo when that is at hand.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake ninja-build g++                 # native build
  g++-mingw-w64-x86-64-posix            # Windows build
  wine wine64                           # Windows tests
  googletest                            # /usr/src/googletest, built with each configuration
  libbenchmark-dev                      # bench/
  libshp-dev                            # bench/: shapelib's DBF reader, for comparison
  clang libclang-rt-14-dev              # fuzz/ (libFuzzer)
  clang-format                          # .clang-format, checked by the format test
  valgrind python3
  python3-matplotlib                    # bench/plot_bench.py
  libsqlite3-dev                        # sdbdump --format sqlite
  libxlsxwriter-dev                     # sdbdump --format xlsx
  python3-openpyxl                      # reads the xlsx export back in its tests
  pkg-config                            # tests/install: a host built with sdbhost.pc
  python3-pytest python3-pandas         # the Python package's tests
  python3-venv python3-pip              # the fresh-environment install test
  python3-dask python3-distributed      # sdbfilter.dask and its cluster test
  python3-tqdm                          # sdbfilter.read_many(progress=True)
  help2man                              # the man pages, from each tool's --help
  libuchardet-dev                       # the host library: the encoding found from a file's text
  dpkg-dev                              # scripts/debian_source.sh: apt-get source unpacks with dpkg-source
  nettle-dev                            # sdbdump --report: the input's SHA-256
  tcl                                   # Windows build: SQLite's make sqlite3.c runs tclsh
  sqlite3                               # sqlite3's shell: the SQLite extension's tests (.load), bench/peer_compare.sh
  postgresql mariadb-server             # --format sql loaded by each database's own client in the tests
  libunistring-dev                      # sdbmake: a letter written as a letter of the page and its combining marks
)

# A package counts as present when dpkg has it installed, or when what the
# build uses of it is there all the same (installed some other way).
present() {
  local package=$1
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    return 0
  fi
  case $package in
    cmake) command -v cmake ;;
    ninja-build) command -v ninja ;;
    g++) command -v g++ ;;
    g++-mingw-w64-x86-64-posix) command -v x86_64-w64-mingw32-g++-posix ;;
    wine) command -v wine ;;
    wine64) command -v wine64 || test -x /usr/lib/wine/wine64 ;;
    googletest) test -f /usr/src/googletest/CMakeLists.txt ;;
    clang) command -v clang ;;
    clang-format) command -v clang-format ;;
    valgrind) command -v valgrind ;;
    python3) command -v python3 ;;
    pkg-config) command -v pkg-config ;;
    help2man) command -v help2man ;;
    dpkg-dev) command -v dpkg-source ;;
    tcl) command -v tclsh ;;
    sqlite3) command -v sqlite3 ;;
    *) false ;;
  esac >/dev/null 2>&1
}

missing=()
for package in "${packages[@]}"; do
  present "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: apt-get not found; install these packages by hand: ${missing[*]}" >&2
  exit 1
fi
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo -n env DEBIAN_FRONTEND=noninteractive)
  else
    echo "setup: not root and no sudo; install these packages: ${missing[*]}" >&2
    exit 1
  fi
fi

for package in "${missing[@]}"; do
  echo "setup: installing $package"
done

log=$(mktemp "${TMPDIR:-/tmp}/sdb-setup.XXXXXX")
apt_options=(-y -q -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600)
if ! "${as_root[@]}" apt-get "${apt_options[@]}" update >"$log" 2>&1 ||
   ! "${as_root[@]}" apt-get "${apt_options[@]}" install "${missing[@]}" </dev/null >>"$log" 2>&1; then
  echo "setup: apt-get failed; the end of its output:" >&2
  tail -n 30 "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"

still_missing=()
for package in "${missing[@]}"; do
  present "$package" || still_missing+=("$package")
done
if [ ${#still_missing[@]} -ne 0 ]; then
  echo "setup: still missing after apt-get: ${still_missing[*]}" >&2
  exit 1
fi
