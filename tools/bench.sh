#!/usr/bin/env bash
# Builds a Release tree in build-bench/ and prints the speed and memory
# figures against their targets as one Markdown table (see bench/README.md).
# BENCH_REPETITIONS (default 10) sets the repetitions of each Google Benchmark
# figure, whose median is taken; with 1 the figure is that one run's. Extra
# CMake arguments go in ZIWEI_CMAKE_ARGS (see tools/configure.sh).
set -euo pipefail

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/configure.sh"
folder=$root/build-bench
results=$folder/bench-results
repetitions=${BENCH_REPETITIONS:-10}
log=$folder/bench-build.log
if [[ ! $repetitions =~ ^[0-9]+$ ]] || ((10#$repetitions < 1)); then
  echo "bench.sh: BENCH_REPETITIONS must be a whole number from 1 up, not '$repetitions'" >&2
  exit 2
fi

mkdir -p "$folder"
echo "== building the Release tree in $folder (log: $log)" >&2
if ! { ziwei_configure "$folder" -DCMAKE_BUILD_TYPE=Release -DZIWEI_BUILD_TESTS=ON \
                       -DZIWEI_BUILD_BENCHMARKS=ON &&
       cmake --build "$folder" -j "$jobs" --target standard_natal_chart_bench reverse_search_bench \
             calendar_bench ziwei_native morvek_native; } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "== bench: the build failed (log: $log)" >&2
  exit 1
fi
python=$(ziwei_python "$folder")
rm -rf "$results"
mkdir -p "$results"

# run_benchmark PROGRAM FILTER: the aggregates of PROGRAM's benchmarks matching FILTER.
run_benchmark() {
  echo "== $1 $2" >&2
  "$folder/bench/$1" --benchmark_filter="$2" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$results/$1.json"
}

# run_script NAME: the JSON line of bench/NAME.py on the Release modules.
run_script() {
  echo "== $1.py" >&2
  "$python" "$root/bench/$1.py" "$folder/python" --json >"$results/$1.json"
}

started=$SECONDS
run_benchmark standard_natal_chart_bench '^BM_BuildStandardNatalChart$'
run_benchmark reverse_search_bench '^BM_ReverseSearchCentury/'
run_benchmark calendar_bench '^BM_Warm/(lunar_year_table|true_to_mean_solar)$'
run_script create_chart_timing
run_script chart_memory
echo "== measured in $((SECONDS - started)) s; load average $(cut -d' ' -f1-3 /proc/loadavg)" >&2
"$python" "$root/bench/bench_table.py" "$results"
