#!/usr/bin/env bash
# The floor under measure-window-pings.sh: a Qt window that does nothing at
# all (bench/idle_window), under its own Xvfb and openbox like the program,
# pinged every 5 ms for RUNS spans of 8 s (the span of one measured read).
# Prints the longest wait of each span: what the machine alone costs a ping.
# Usage: bench/measure-idle-window-pings.sh [BUILD-DIR (default build/bench)] [RUNS (default 10)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
runs=${2:-10}
[ -x "$build/bench/idle_window" ] && [ -x "$build/bench/window_ping" ] ||
  { echo "build $build first (targets idle_window window_ping)" >&2; exit 2; }
work=$(mktemp -d); pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# shellcheck source=bench/private-display.sh
source "$root/bench/private-display.sh"
start_private_display 160
XDG_RUNTIME_DIR="$work" "$build/bench/idle_window" idle_window >/dev/null 2>&1 & pids+=($!)
window=""
for _ in $(seq 100); do window=$(xdotool search --name '^idle_window$' 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done
[ -n "$window" ] || { echo "the idle window did not show" >&2; exit 1; }
sleep 1
for ((r = 1; r <= runs; r++)); do
  printf 'idle window, 8 s   %s\n' "$("$build/bench/window_ping" "$window" 8)"
done
