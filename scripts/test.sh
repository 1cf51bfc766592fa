#!/usr/bin/env bash
# Every test of the project: installs what is missing, then configures, builds
# and runs the tests of the native, sanitize and windows configurations
# (CMakePresets.json), the last under wine.  Ends with one line per
# configuration, "native: N passed, 0 failed", and fails when any
# configuration does not build or any test fails.
#
#   SDB_PRESETS="native windows" bash scripts/test.sh   runs only those
#   SDB_HARDENING=0 bash scripts/test.sh                 leaves out scripts/hardening.sh
#   SDB_FUZZ_SECONDS=600 bash scripts/test.sh            fuzzes each target that long
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh || { echo "setup failed" >&2; exit 1; }

read -r -a presets <<<"${SDB_PRESETS:-native sanitize windows}"
jobs=$(nproc 2>/dev/null || echo 4)
logs=$root/build/logs
mkdir -p "$logs"

# --- wine -------------------------------------------------------------------
# The Windows tests run in a wine prefix of their own inside build/, the one
# the windows test preset names.  The prefix is made once, with the .NET and
# HTML engines switched off so that no installer is offered; a stamp marks a
# prefix whose making ran to the end, so an interrupted one is made afresh.
export WINEPREFIX=$root/build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_started=0

make_wine_prefix() {
  local stamp=$WINEPREFIX/.sdb-prefix-ready
  [ -f "$stamp" ] && return 0
  echo "windows: making the wine prefix build/wineprefix"
  rm -rf "$WINEPREFIX"
  if ! timeout 600 wineboot --init </dev/null >"$logs/wineboot.log" 2>&1 ||
     ! timeout 300 wineserver --wait </dev/null >>"$logs/wineboot.log" 2>&1; then
    echo "windows: making the wine prefix failed; see build/logs/wineboot.log" >&2
    return 1
  fi
  touch "$stamp"
}

start_wine() {
  # One server for the whole run, and wine's own services started now with
  # no pipe of ctest's: a service started by the first test would inherit
  # that test's output pipe and keep ctest waiting for it to close.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine_started=1
  timeout 300 wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

stop_wine() {
  if [ "$wine_started" -eq 1 ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wine_started=0
  fi
}

# --- build ------------------------------------------------------------------
# The configurations build side by side, each into a log of its own; a
# failed one shows the end of its log.  The wine prefix is made meanwhile.
declare -A summary built
status=0
started=$SECONDS

# Side by side the builds share the processors: twice as many compile jobs
# in all as there are processors keeps them busy while one build links.
build_jobs=$(( (2 * jobs + ${#presets[@]} - 1) / ${#presets[@]} ))

build_preset() {
  local preset=$1
  cmake --preset "$preset" && cmake --build --preset "$preset" -j "$build_jobs"
}

declare -A build_pid
for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build (build/logs/$preset-build.log)"
  build_preset "$preset" </dev/null >"$logs/$preset-build.log" 2>&1 &
  build_pid[$preset]=$!
done
prefix_pid=
if [[ " ${presets[*]} " == *" windows "* ]]; then
  make_wine_prefix &
  prefix_pid=$!
fi
for preset in "${presets[@]}"; do
  if wait "${build_pid[$preset]}"; then
    built[$preset]=1
  else
    built[$preset]=0
    summary[$preset]="build failed"
    status=1
    echo "=== $preset: build failed; the end of build/logs/$preset-build.log:"
    grep -E 'error|Error|FAILED' "$logs/$preset-build.log" | head -n 20
    echo "---"
    tail -n 30 "$logs/$preset-build.log"
  fi
done
prefix_ok=1
if [ -n "$prefix_pid" ] && ! wait "$prefix_pid"; then
  prefix_ok=0
fi

# --- test -------------------------------------------------------------------
test_preset() {
  local preset=$1
  local testlog=$logs/$preset-ctest.log
  if [ "$preset" = windows ]; then
    if [ "$prefix_ok" -ne 1 ]; then
      summary[$preset]="wine prefix failed"
      return 1
    fi
    start_wine
  fi
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs" --timeout 300 </dev/null 2>&1 | tee "$testlog"
  local rc=${PIPESTATUS[0]}
  [ "$preset" = windows ] && stop_wine
  local line total failed
  line=$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$testlog" | tail -n 1)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
    summary[$preset]="$((total - failed)) passed, $failed failed"
  else
    summary[$preset]="tests did not run"
    return 1
  fi
  [ "$rc" -eq 0 ] && [ "$failed" -eq 0 ]
}

trap stop_wine EXIT
for preset in "${presets[@]}"; do
  [ "${built[$preset]}" -eq 1 ] || continue
  test_preset "$preset" || status=1
done

# --- hardening ----------------------------------------------------------------
# Every allocation failing in turn, valgrind on the shipped library, sixteen
# documents under ThreadSanitizer, and the fuzz targets replaying their corpus
# and running SDB_FUZZ_SECONDS each (30 by default).  SDB_HARDENING=0 leaves
# it out.
hardening=${SDB_HARDENING:-1}
if [ "$hardening" != 0 ]; then
  echo "=== hardening: scripts/hardening.sh ${SDB_FUZZ_SECONDS:-30} (build/logs/hardening.log)"
  if bash scripts/hardening.sh "${SDB_FUZZ_SECONDS:-30}" </dev/null >"$logs/hardening.log" 2>&1; then
    hardening_summary="passed"
  else
    hardening_summary="FAILED (build/logs/hardening.log)"
    status=1
    tail -n 40 "$logs/hardening.log"
  fi
fi

echo
for preset in "${presets[@]}"; do
  echo "$preset: ${summary[$preset]}"
done
[ "$hardening" != 0 ] && echo "hardening: $hardening_summary"
echo "time: $((SECONDS - started)) s"
exit $status
