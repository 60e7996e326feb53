#!/usr/bin/env bash
# Installs what the tests need, builds the test configuration (warnings as
# errors, AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test.
# The X11 tests get their own Xvfb and openbox, so no display is needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/deps.sh test

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHX_WERROR=ON -DHX_SANITIZE=ON \
      -DHX_BUILD_TESTS=ON
cmake --build "$build" -j "$(nproc)"

# A private X server with a window manager that keeps _NET_ACTIVE_WINDOW, for
# the tests labelled x11; the run stops here when either is not up in 60 s.
source tools/test-display.sh
trap stop_test_display EXIT
if ! start_test_display "$build" 60; then
  echo "tools/test-all.sh: no test display, so the x11 tests cannot run; stopping." >&2
  exit 1
fi

cd "$build"
ctest --output-on-failure -j 2 "$@"
