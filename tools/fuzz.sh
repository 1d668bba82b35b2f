#!/usr/bin/env bash
# Builds the libFuzzer binaries with clang (ASan + UBSan) in build-fuzz/ and
# runs each harness for SECONDS; name harnesses to run only those.
#   tools/fuzz.sh SECONDS [json_reader|rule_module|catalog_file ...]
# Extra libFuzzer flags come from FUZZ_FLAGS (e.g. FUZZ_FLAGS="-jobs=4 -workers=4").
# New inputs go to build-fuzz/corpus/<harness>/, crashes to build-fuzz/findings/;
# a crash found belongs in tests/fuzz/corpus/<harness>/ once it is mended.
set -euo pipefail

if [[ $# -lt 1 ]]; then
  echo "usage: $0 SECONDS [harness ...]" >&2
  exit 2
fi
seconds=$1
# libFuzzer reads 0 seconds as no limit at all.
if [[ ! $seconds =~ ^[0-9]+$ ]] || ((10#$seconds < 1)); then
  echo "fuzz.sh: SECONDS must be a whole number from 1 up, not '$seconds'" >&2
  exit 2
fi
shift
harnesses=("$@")
((${#harnesses[@]} > 0)) || harnesses=(json_reader rule_module catalog_file)

root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
build=$root/build-fuzz
command -v clang++ >/dev/null || { echo "clang++ is needed: apt-get install -y clang" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DZIWEI_FUZZ=ON -DZIWEI_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${harnesses[@]/#/fuzz_}"

# A smaller quarantine than ASan's 256 MB keeps freed pages warm: the catalog
# harness allocates heavily and runs half again as fast with it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
declare -A max_len=([json_reader]=4096 [rule_module]=8192 [catalog_file]=8192)
status=0
for harness in "${harnesses[@]}"; do
  corpus=$build/corpus/$harness
  findings=$build/findings
  mkdir -p "$corpus" "$findings"
  echo "== $harness: $seconds s"
  # shellcheck disable=SC2086
  (cd "$build" && "$build/tests/fuzz/fuzz_$harness" "$corpus" "$root/tests/fuzz/corpus/$harness" \
    -max_total_time="$seconds" -max_len="${max_len[$harness]}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/$harness-" ${FUZZ_FLAGS:-}) || status=1
done
exit $status
