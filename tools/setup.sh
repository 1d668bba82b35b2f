#!/usr/bin/env bash
# Installs the Debian packages the build needs, when any is missing.
set -euo pipefail

# ccache is optional for the build, which uses it when present.
packages=(cmake ninja-build ccache g++ pybind11-dev libtoml11-dev libgtest-dev libbenchmark-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  sudo_prefix=()
  [[ $(id -u) -eq 0 ]] || sudo_prefix=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_prefix[@]}" apt-get update
  "${sudo_prefix[@]}" apt-get install -y "${missing[@]}"
fi
