# Sourced by the build commands: the repository root, the job count,
# ziwei_configure FOLDER [CMAKE ARGUMENTS...], which installs the missing
# packages and configures one build tree, and ziwei_python FOLDER, which
# prints the interpreter a configured tree was made with. The words of the
# environment variable ZIWEI_CMAKE_ARGS come after the given arguments, so
# they win, e.g.
#   ZIWEI_CMAKE_ARGS="-DPython_EXECUTABLE=/opt/python3.10/bin/python3.10" bash tools/run_tests.sh

root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
jobs=$(nproc)

ziwei_configure() {
  local folder=$1
  shift
  local extra=()
  read -r -a extra <<<"${ZIWEI_CMAKE_ARGS:-}"
  local generator=()
  # Ninja schedules the build best; a tree keeps the generator it was made with.
  if [[ ! -f $folder/CMakeCache.txt ]] && command -v ninja >/dev/null; then
    generator=(-G Ninja)
  fi
  bash "$root/tools/setup.sh"
  # ccache when installed: a fresh tree of sources compiled before builds in seconds.
  local launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=)
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  # A configuration that fails (with an interpreter that does not exist, say) leaves the tree's
  # cache as it was, so that the same command without the failing arguments works again.
  local saved=""
  if [[ -f $folder/CMakeCache.txt ]]; then
    saved=$(mktemp)
    cp "$folder/CMakeCache.txt" "$saved"
  fi
  if ! cmake -S "$root" -B "$folder" "${generator[@]}" "${launcher[@]}" \
             -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" "${extra[@]}"; then
    if [[ -n $saved ]]; then mv "$saved" "$folder/CMakeCache.txt"; else rm -f "$folder/CMakeCache.txt"; fi
    return 1
  fi
  [[ -z $saved ]] || rm -f "$saved"
}

ziwei_python() {
  local python
  python=$(sed -n 's/^ZIWEI_PYTHON_EXECUTABLE:INTERNAL=//p' "$1/CMakeCache.txt")
  if [[ -z $python ]]; then
    echo "$1 names no interpreter; configure it again: bash $root/tools/run_example.sh" >&2
    return 1
  fi
  echo "$python"
}
