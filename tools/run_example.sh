#!/usr/bin/env bash
# Builds the modules and runs the example on the standard catalog.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)" --target ziwei_native morvek_native
python=$(sed -n 's/^Python_EXECUTABLE:FILEPATH=//p' "$root/build/CMakeCache.txt")
PYTHONPATH="$root/build/python" "$python" -c '
import _ziwei_native
print(_ziwei_native.__doc__)
print("registered:", ", ".join(name for name in dir(_ziwei_native) if not name.startswith("__")))
'
