#!/usr/bin/env bash
# The hardening checks, one after another; exits non-zero on any finding.
#
#   scripts/hardening.sh [FUZZ_SECONDS]
#
#   1. build/hardening (native, RelWithDebInfo): every allocation of a
#      document's life failing in turn, sixteen documents on sixteen threads,
#      and the shipped library under valgrind --leak-check=full.
#   2. build/tsan (ThreadSanitizer, SDB_TSAN): the sixteen threads again.
#   3. build/fuzz (clang, AddressSanitizer and UBSan): the failure paths and the
#      threads again, where any byte touched outside a block is an error.
#   4. scripts/fuzz.sh FUZZ_SECONDS (default 30): the corpus replayed and each
#      fuzz target run for that long.
set -uo pipefail

fuzz_seconds=${1:-30}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
failed=()

step() { echo; echo "== hardening: $*"; }

configure_and_build() {  # folder, cmake options..., -- targets...
  local folder=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  targets=("$@")
  mkdir -p "$folder"
  if ! cmake -S "$root" -B "$folder" -G Ninja "${options[@]}" >"$folder/configure.log" 2>&1; then
    tail -n 20 "$folder/configure.log"
    return 1
  fi
  if ! cmake --build "$folder" --target "${targets[@]}" >"$folder/build.log" 2>&1; then
    grep -E 'error|FAILED' -A5 "$folder/build.log" | head -n 40
    return 1
  fi
}

step "failure paths, concurrency and valgrind (build/hardening)"
native=$root/build/hardening
if ! command -v valgrind >/dev/null; then
  echo "hardening: valgrind not found (scripts/setup.sh installs it)"
  failed+=("valgrind missing")
elif configure_and_build "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -- \
       hardening_failure_paths_test hardening_concurrency_test hardening_leak_host sdbfilter hargen tomplex; then
  if ! (cd "$native" && ctest -R '^hardening_' --output-on-failure); then
    failed+=("native hardening tests")
  elif ! (cd "$native" && ctest -N -R '^hardening_valgrind_leaks$' | grep -q 'Total Tests: 1'); then
    echo "hardening: the valgrind test was not registered"
    failed+=("valgrind test missing")
  fi
else
  failed+=("native build")
fi

step "ThreadSanitizer (build/tsan)"
tsan=$root/build/tsan
if configure_and_build "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSDB_TSAN=ON -- hardening_concurrency_test; then
  if ! TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
       "$tsan/bin/hardening_concurrency_test" >"$tsan/concurrency.log" 2>&1; then
    grep -E 'WARNING: ThreadSanitizer|SUMMARY|Failure|FAILED' -A8 "$tsan/concurrency.log" | head -n 60
    failed+=("ThreadSanitizer")
  else
    grep -E '^\[  PASSED' "$tsan/concurrency.log"
  fi
else
  failed+=("tsan build")
fi

step "failure paths and concurrency under AddressSanitizer and UBSan (build/fuzz, clang)"
asan=$root/build/fuzz
if "$root/scripts/fuzz.sh" --build-only hardening_failure_paths_test hardening_concurrency_test; then
  for test in hardening_failure_paths_test hardening_concurrency_test; do
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
         "$asan/bin/$test" >"$asan/$test.log" 2>&1; then
      grep -E 'ERROR|SUMMARY|Failure|FAILED' -A8 "$asan/$test.log" | head -n 40
      failed+=("$test under ASan")
    else
      echo "$test: $(grep -E '^\[  PASSED' "$asan/$test.log")"
    fi
  done
else
  failed+=("ASan build")
fi

step "fuzzing, $fuzz_seconds s per target (build/fuzz)"
"$root/scripts/fuzz.sh" "$fuzz_seconds" || failed+=("fuzzing")

echo
if [ ${#failed[@]} -ne 0 ]; then
  printf 'hardening: FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "hardening: all checks passed"
