#!/usr/bin/env bash
# Builds the benchmarks in a Release tree of their own and runs them.
#
#   bench/bench.sh [--quick] [--callgrind] [--suite] [--repetitions N]
#                    [--out DIR] [--build-dir DIR] [-- BENCHMARK ARGS...]
#
#   (no option)   the suite: docs/bench/results.json, then bench/plot_bench.py
#                 makes docs/bench/throughput_vs_buffer.png and docs/bench/results.md
#                 and prints the Markdown table.
#   --quick       a smoke run: 4 MiB files, a minimal time per benchmark, one
#                 repetition; results in the build tree (BUILD/quick) unless --out.
#   --callgrind   the profile instead of the suite (add --suite for both):
#                 bench/callgrind_host reads an 8 MiB file of every table and
#                 layout once through the library under valgrind, with host
#                 routines that only count, and the byte loop over the same
#                 stream; prints instructions per input byte of each, then the
#                 top functions and lines of the mixed packed read with
#                 routines that fold, and keeps it all in OUT/callgrind.txt.
#   --repetitions N   repetitions of each benchmark (default 3; the table
#                 shows the medians).
#   --mib N, --kb N   file size and buffer size of the profile (8 and 64).
#   --cpu N       run the suite on CPU N only (taskset), for steadier figures.
#   -- ARGS       passed to sdb_bench, e.g. -- --benchmark_filter='Seq\.'
#
# Installs what is missing first (scripts/setup.sh): cmake, ninja,
# libbenchmark-dev, valgrind for --callgrind, python3-matplotlib for the plot.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
out=""
quick=0
suite=0
callgrind=0
repetitions=""
cg_mib=8
cg_kb=64
cpu=""
extra=()

while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --suite) suite=1 ;;
    --callgrind) callgrind=1 ;;
    --repetitions) repetitions="$2"; shift ;;
    --out) out="$2"; shift ;;
    --build-dir) build="$2"; shift ;;
    --mib) cg_mib="$2"; shift ;;
    --kb) cg_kb="$2"; shift ;;
    --cpu) cpu="$2"; shift ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
if [[ $callgrind -eq 0 ]]; then suite=1; fi
bash "$root/scripts/setup.sh"
if [[ -z "$out" ]]; then
  if [[ $quick -eq 1 ]]; then out="$build/quick"; else out="$root/docs/bench"; fi
fi
if [[ -z "$repetitions" ]]; then
  if [[ $quick -eq 1 ]]; then repetitions=1; else repetitions=3; fi
fi
mkdir -p "$out"

# Release code with line information for the profile (-g does not change the
# code the compiler makes).  Only what the benchmarks need is configured.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DCMAKE_C_FLAGS=-g \
  -DSDB_BUILD_TESTS=ON "-DSDB_SKIP_DIRS=examples;fuzz" >/dev/null
targets=(sdbfilter)
[[ $suite -eq 1 ]] && targets+=(sdb_bench)
[[ $callgrind -eq 1 ]] && targets+=(callgrind_host)
cmake --build "$build" --target "${targets[@]}"

python=""
for candidate in python3 /usr/bin/python3; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" -c 'import matplotlib' >/dev/null 2>&1; then
    python="$candidate"; break
  fi
done
if [[ -z "$python" ]]; then
  python="$(command -v python3 || echo /usr/bin/python3)"
  echo "bench.sh: no python3 with matplotlib found (apt-get install python3-matplotlib); table only" >&2
  plot_args=(--no-plot)
else
  plot_args=()
fi

if [[ $suite -eq 1 ]]; then
  args=(--benchmark_out="$out/results.json" --benchmark_out_format=json)
  if [[ $quick -eq 1 ]]; then
    args+=(--quick --benchmark_min_time=0.01)
  fi
  if [[ "$repetitions" -gt 1 ]]; then
    args+=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true)
  fi
  pin=()
  [[ -n "$cpu" ]] && pin=(taskset -c "$cpu")
  "${pin[@]}" "$build/bin/sdb_bench" "${args[@]}" "${extra[@]}"
  "$python" "$root/bench/plot_bench.py" "$out/results.json" --out "$out" "${plot_args[@]}"
fi

if [[ $callgrind -eq 1 ]]; then
  command -v valgrind >/dev/null || { echo "bench.sh: valgrind is not installed" >&2; exit 1; }
  cgdir="$build/callgrind"
  mkdir -p "$cgdir"
  # Instrumentation starts off; callgrind_host switches it on around the read.
  profile_one() {  # name, callgrind_host options...
    local name=$1; shift
    rm -f "$cgdir/$name.out"
    valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$cgdir/$name.out" \
      "$build/bin/callgrind_host" --mib="$cg_mib" --kb="$cg_kb" "$@" >"$cgdir/$name.txt" 2>"$cgdir/$name.log"
  }
  summary() {  # name, callgrind_summary.py options...: the summary of that profile
    local name=$1 bytes records; shift
    bytes="$(awk '$1 == "file_bytes" {print $2}' "$cgdir/$name.txt")"
    records="$(awk '$1 == "records" {print $2}' "$cgdir/$name.txt")"
    (cd "$root" && "$python" bench/callgrind_summary.py "$cgdir/$name.out" "$bytes" --records "$records" "$@")
  }
  per_byte() {  # name, part: the instructions per input byte of the whole read or of the filter
    summary "$1" --top 0 | awk -v part="$2" '(part == "whole" && /whole read/) || (part == "filter" && /the filter:/) {
        for (i = 1; i <= NF; ++i) if ($i == "per") { print $(i - 1); exit } }'
  }
  profile_one byteloop --byteloop
  for table in mixed text number; do
    for layout in packed fixed; do profile_one "count_${table}_${layout}" --table="$table" --layout="$layout" --host=count; done
  done
  profile_one fold_mixed_packed --table=mixed --layout=packed --host=fold
  profile="$cgdir/fold_mixed_packed.out"
  callgrind_annotate --inclusive=no "$profile" >"$cgdir/annotate.txt" 2>/dev/null || true
  callgrind_annotate --inclusive=yes "$profile" >"$cgdir/annotate-inclusive.txt" 2>/dev/null || true
  {
    echo "callgrind: ${cg_mib} MiB files, ${cg_kb} KB buffer, one VwStreamRead pass"
    echo
    echo "instructions (Ir) per input byte: the byte loop (every byte through NextByte, summed) $(per_byte byteloop whole)"
    echo
    echo "| table | layout | the filter's own | the whole read (host routines that only count) |"
    echo "|---|---|---:|---:|"
    for table in mixed text number; do
      for layout in packed fixed; do
        echo "| $table | $layout | $(per_byte "count_${table}_${layout}" filter) | $(per_byte "count_${table}_${layout}" whole) |"
      done
    done
    echo
    echo "mixed table, packed layout, host routines that fold every value:"
    echo
    summary fold_mixed_packed --top 20
  } | tee "$out/callgrind.txt"
  echo
  echo "full reports: $cgdir/annotate.txt (exclusive), $cgdir/annotate-inclusive.txt (inclusive)"
fi
