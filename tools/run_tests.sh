#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then an ASan + UBSan build.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
bash "$root/tools/setup.sh"

build_and_test() {
  local folder=$1
  shift
  cmake -S "$root" -B "$folder" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$folder" -j "$jobs"
  ctest --test-dir "$folder" --output-on-failure --no-tests=error -j "$jobs"
}

build_and_test "$root/build"
build_and_test "$root/build-sanitize" -DZIWEI_SANITIZE=ON -DZIWEI_BUILD_BENCHMARKS=OFF
