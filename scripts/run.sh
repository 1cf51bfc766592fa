#!/usr/bin/env bash
# The main job: installs what is missing, builds the native configuration and
# dumps the bundled example database with sdbdump, which loads the filter as a
# host does.  Arguments go to sdbdump in place of the example (for instance
# `bash scripts/run.sh --schema examples/contacts.sdb --encoding 1252`).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh

mkdir -p build/logs
log=build/logs/run-build.log
if ! { cmake --preset native && cmake --build --preset native -j "$(nproc 2>/dev/null || echo 4)"; } </dev/null >"$log" 2>&1; then
  echo "run: the native build failed; the end of build/logs/run-build.log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi

if [ $# -eq 0 ]; then
  set -- examples/inventory.sdb
fi
exec build/native/bin/sdbdump "$@"
