#!/usr/bin/env bash
# Builds the two modules (without the tests) and prints the example chart: the
# built-in birth, or the birth given as arguments (see examples/natal_chart.py
# --help). Extra CMake arguments go in ZIWEI_CMAKE_ARGS (see tools/configure.sh).
set -euo pipefail

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/configure.sh"
# Warnings as errors, as the test command has them: it then reuses what this builds.
ziwei_configure "$root/build" -DZIWEI_BUILD_TESTS=OFF -DZIWEI_WERROR=ON
cmake --build "$root/build" -j "$jobs" --target ziwei_native morvek_native
"$root/tools/python" "$root/examples/natal_chart.py" "$@"
