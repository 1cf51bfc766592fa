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
#                 bench/callgrind_host reads an 8 MiB mixed packed file once
#                 through the library under valgrind; prints instructions per
#                 input byte and the top functions and lines, and keeps the
#                 summary in OUT/callgrind.txt.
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
  profile="$cgdir/callgrind.out"
  rm -f "$profile"
  # Instrumentation starts off; callgrind_host switches it on around the read.
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$profile" \
    "$build/bin/callgrind_host" --mib="$cg_mib" --kb="$cg_kb" >"$cgdir/host.txt" 2>"$cgdir/valgrind.log"
  bytes="$(awk '$1 == "file_bytes" {print $2}' "$cgdir/host.txt")"
  records="$(awk '$1 == "records" {print $2}' "$cgdir/host.txt")"
  callgrind_annotate --inclusive=no "$profile" >"$cgdir/annotate.txt" 2>/dev/null || true
  callgrind_annotate --inclusive=yes "$profile" >"$cgdir/annotate-inclusive.txt" 2>/dev/null || true
  {
    echo "callgrind: mixed table, packed layout, ${cg_mib} MiB, ${cg_kb} KB buffer, one VwStreamRead pass"
    echo
    (cd "$root" && "$python" bench/callgrind_summary.py "$profile" "$bytes" --records "$records" --top 20)
  } | tee "$out/callgrind.txt"
  echo
  echo "full reports: $cgdir/annotate.txt (exclusive), $cgdir/annotate-inclusive.txt (inclusive)"
fi
