#!/usr/bin/env bash
# Builds what the test build leaves out, so that it cannot break unseen: the
# benchmarks (Release) and the fuzz targets (clang), then runs each fuzz
# target for a few seconds from its seed corpus.
# Usage: tools/build-extras.sh [seconds per fuzz target, default 5]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/deps.sh test
seconds=${1:-5}

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_BUILD_BENCH=ON -DHX_BUILD_TESTS=OFF
cmake --build build/bench -j "$(nproc)"

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DHX_BUILD_FUZZ=ON -DHX_BUILD_TESTS=OFF
cmake --build build/fuzz -j "$(nproc)" --target fuzz_normalize fuzz_compare fuzz_address_list fuzz_profile_file

for seeds in fuzz/seeds/*/; do
  target=$(basename "$seeds")
  corpus=$(mktemp -d)
  cp "$seeds"* "$corpus"/
  echo "== $target: ${seconds}s"
  status=0
  (cd build/fuzz && ASAN_OPTIONS=detect_leaks=1 "./fuzz/$target" -max_total_time="$seconds" \
      -print_final_stats=1 "$corpus") >"build/fuzz/$target.log" 2>&1 || status=$?
  tail -n 4 "build/fuzz/$target.log"
  rm -rf "$corpus"
  [ "$status" -eq 0 ] || { echo "fuzz target $target failed (build/fuzz/$target.log)" >&2; exit 1; }
done
