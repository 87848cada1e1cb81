#!/usr/bin/env bash
# Installs what this machine lacks (Debian 12) and builds the game into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make libsdl2-dev libgtest-dev libbenchmark-dev xvfb libx11-dev libxtst-dev
          clang-14 libclang-rt-14-dev valgrind libpng-dev openbox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARNBY_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
