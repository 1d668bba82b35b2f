#!/usr/bin/env bash
# Builds the modules and prints the example chart: the built-in birth, or the
# birth given as arguments (see examples/natal_chart.py --help).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)" --target ziwei_native morvek_native
python=$(sed -n 's/^Python_EXECUTABLE:FILEPATH=//p' "$root/build/CMakeCache.txt")
PYTHONPATH="$root/build/python" "$python" "$root/examples/natal_chart.py" "$@"
