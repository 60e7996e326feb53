#!/usr/bin/env bash
# Installs what the program needs, builds it (release) and starts it on the
# current display. The program keeps its files beside the executable
# (build/release/), see the README.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/deps.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_TESTS=OFF
cmake --build build/release --target hx_pagebot -j "$(nproc)"
exec build/release/hx_pagebot "$@"
