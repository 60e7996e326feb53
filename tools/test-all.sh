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

# A private X server on the first free display, with a window manager that
# keeps _NET_ACTIVE_WINDOW, for the tests labelled x11.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$build/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() { kill "${wm_pid:-}" "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >"$build/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

cd "$build"
ctest --output-on-failure -j 2 "$@"
