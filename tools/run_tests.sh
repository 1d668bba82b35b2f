#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then an ASan + UBSan build.
# Each build ends with a one-line summary, and the last line says whether
# everything passed. Warnings fail both builds. The arguments, then the words
# of ZIWEI_CMAKE_ARGS (see tools/configure.sh), are added to both CMake
# configurations.
set -euo pipefail

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/configure.sh"
started=$SECONDS
failures=0

# junit_count FILE ATTRIBUTE: one count of ctest's JUnit report.
junit_count() {
  sed -n "s/^[[:space:]]*$2=\"\([0-9]*\)\"\$/\1/p" "$1" | head -n 1
}

# build_and_test NAME FOLDER [CMAKE ARGUMENTS...]
build_and_test() {
  local name=$1 folder=$2
  shift 2
  local build_started=$SECONDS status=0 summary stage="configuration failed"
  local report=$folder/ctest-report.xml
  rm -f "$report"
  ziwei_configure "$folder" -DZIWEI_BUILD_TESTS=ON "$@" || status=$?
  ((status != 0)) || { stage="build failed"; cmake --build "$folder" -j "$jobs"; } || status=$?
  ((status != 0)) || { stage="tests did not run"
                       ctest --test-dir "$folder" --output-on-failure --no-tests=error -j "$jobs" \
                             --output-junit "$report"; } || status=$?
  if [[ -f $report ]]; then
    local tests failed skipped
    tests=$(junit_count "$report" tests)
    failed=$(junit_count "$report" failures)
    skipped=$(junit_count "$report" skipped)
    summary="$((tests - failed - skipped)) passed, $failed failed, $skipped skipped"
  else
    summary=$stage
  fi
  echo "== $name build: $summary, $((SECONDS - build_started)) s"
  ((status == 0)) || failures=$((failures + 1))
}

build_and_test normal "$root/build" -DZIWEI_WERROR=ON "$@"
# Only what the tests need: the benchmarks stay out of the sanitizer tree.
build_and_test sanitizer "$root/build-sanitize" -DZIWEI_WERROR=ON -DZIWEI_SANITIZE=ON \
               -DZIWEI_BUILD_BENCHMARKS=OFF "$@"

if ((failures == 0)); then
  echo "== run_tests: everything passed in both builds, $((SECONDS - started)) s"
else
  echo "== run_tests: FAILED in $failures of 2 builds, $((SECONDS - started)) s"
  exit 1
fi
