#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build/fuzz, replays the checked-in corpus through each, then fuzzes each
# target for SECONDS (default 30) from that corpus and what earlier runs found.
#
#   scripts/fuzz.sh [SECONDS]
#   scripts/fuzz.sh --build-only TARGET...   builds these targets of the same
#                                            tree (build/fuzz) and stops
#
# Exits non-zero on any finding: a crash, a failed check, a leak, a timeout or
# running out of memory.  The input that caused it is left in
# build/fuzz/findings/, named after its target; replay it with
#   build/fuzz/bin/fuzz_filter build/fuzz/findings/<file>
# Inputs the fuzzers add to the corpus go to build/fuzz/corpus/<target>, never
# into fuzz/corpus/.  SDB_FUZZ_BUILD names another build folder.
set -euo pipefail

build_only=0
targets=(fuzz_filter fuzz_stream)
if [ "${1:-}" = --build-only ]; then
  build_only=1
  shift
  targets+=("$@")
  seconds=0
else
  seconds=${1:-30}
fi
case $seconds in '' | *[!0-9]*) echo "usage: $0 [SECONDS] | --build-only TARGET..." >&2; exit 2 ;; esac

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${SDB_FUZZ_BUILD:-$root/build/fuzz}
findings=$build/findings

for tool in clang clang++ cmake ninja; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool not found (scripts/setup.sh installs it)" >&2; exit 1; }
done

mkdir -p "$build" "$findings"
echo "fuzz: building in $build"
if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
       -DSDB_SANITIZE=ON -DSDB_FUZZ=ON >"$build/configure.log" 2>&1; then
  tail -n 30 "$build/configure.log" >&2
  exit 1
fi
if ! cmake --build "$build" --target "${targets[@]}" >"$build/build.log" 2>&1; then
  grep -E 'error|FAILED' -A5 "$build/build.log" | head -n 60 >&2
  exit 1
fi
[ "$build_only" -eq 1 ] && exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The [libfuzzer] settings of fuzz/<target>.options as flags; the dictionary
# is named relative to fuzz/.
options_of() {
  sed -n 's/^[[:space:]]*\([a-z_]*\)[[:space:]]*=[[:space:]]*\(.*[^[:space:]]\)[[:space:]]*$/\1 \2/p' \
    "$root/fuzz/$1.options" |
    while read -r key value; do
      [ "$key" = dict ] && value=$root/fuzz/$value
      echo "-$key=$value"
    done
}

status=0
for target in fuzz_filter fuzz_stream; do
  corpus=${target#fuzz_}
  seeds=$root/fuzz/corpus/$corpus
  work=$build/corpus/$corpus
  mkdir -p "$work"
  mapfile -t options < <(options_of "$target")
  log=$build/$target.log

  echo "fuzz: $target: replaying $(find "$seeds" -type f | wc -l) corpus files"
  if ! "$build/bin/$target" "${options[@]}" -runs=0 -artifact_prefix="$findings/$target-" "$seeds" >"$log.replay" 2>&1; then
    echo "fuzz: $target: FAILED on the checked-in corpus; see $log.replay" >&2
    grep -E 'check failed|ERROR|SUMMARY|Test unit written' -A2 "$log.replay" | head -n 30 >&2
    status=1
    continue
  fi

  echo "fuzz: $target: fuzzing for $seconds s"
  if ! "$build/bin/$target" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
         -artifact_prefix="$findings/$target-" "$work" "$seeds" >"$log" 2>&1; then
    echo "fuzz: $target: FINDING; see $log" >&2
    grep -E 'check failed|ERROR|SUMMARY|Test unit written' -A2 "$log" | head -n 30 >&2
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[^ ]+')
  echo "fuzz: $target: ok, $runs runs, $speed exec/s, $last"
done
exit $status
