#!/usr/bin/env bash
# sdbdump's CSV, JSON lines and SQLite export and read_sdb beside sqlite3's
# command-line tool and pandas on the same rows, pair by pair in one run
# (bench/peer_compare.py), with the instruction counts and the peak memory.
#
#   bash bench/peer_compare.sh [--out DIR] [--bin-dir DIR] [ARGS of peer_compare.py...]
#
# Builds the native tree first (cmake --preset native) unless --bin-dir names
# a folder of built tools; installs what is missing (scripts/setup.sh:
# sqlite3, valgrind, python3-pandas).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bin_dir=""
args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --bin-dir) bin_dir="$2"; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) args+=("$1") ;;
  esac
  shift
done
if [[ -z "$bin_dir" ]]; then
  bash "$root/scripts/setup.sh"
  (cd "$root" && cmake --preset native && cmake --build --preset native -j 4)
  bin_dir="$root/build/native/bin"
fi
exec /usr/bin/python3 "$root/bench/peer_compare.py" --bin-dir "$bin_dir" --callgrind --memory "${args[@]}"
