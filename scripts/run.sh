#!/usr/bin/env bash
# The main job: installs what is missing, builds the native configuration and
# runs the demonstration host on it.  Arguments go to that program.  Until the
# demonstration host exists, sdbinfo stands in: it loads the filter as a host
# does and prints its entry table and its answers to the information requests.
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

bin=build/native/bin
if [ -x "$bin/sdbdemo" ]; then
  exec "$bin/sdbdemo" "$@"
fi
exec "$bin/sdbinfo" "$@"
