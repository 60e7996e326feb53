#!/usr/bin/env bash
# The window's responsiveness measured from outside: the Release program under
# its own Xvfb and openbox reads a large page from a local server while
# window_ping pings its main window every 5 ms, as a window manager does. For
# each read (first read, an update with 1 % new text and an alert box, a read
# without news) it prints the longest wait for an answer.
# Usage: bench/measure-window-pings.sh [BUILD-DIR (default build/bench)] [PAGE-BYTES (default 10000000)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
bytes=${2:-10000000}
[ -x "$build/hx_pagebot" ] && [ -x "$build/bench/window_ping" ] ||
  { echo "build $build first (tools/build-extras.sh)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

# shellcheck source=bench/private-display.sh
source "$root/bench/private-display.sh"
start_private_display 120

mkdir -p "$work/site" "$work/app" "$work/run"
python3 "$root/bench/make_news_page.py" "$bytes" 0 1 "$work/site/base.html"
python3 "$root/bench/make_news_page.py" "$bytes" 0.01 1 "$work/site/news.html"
ln -s base.html "$work/site/page.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$work/site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) & pids+=($!)
for _ in $(seq 50); do python3 -c "import urllib.request as u; u.urlopen(\"http://127.0.0.1:$port/page.html\").read(1)" 2>/dev/null && break; sleep 0.1; done

# A copy of the program keeps its files beside itself: a folder of its own.
cp "$build/hx_pagebot" "$work/app/"
url="http://127.0.0.1:$port/page.html"
printf '%s?a\r\n%s?b\r\n' "$url" "$url" >"$work/app/address.log"
printf '[Hx_pagebot]\r\nDefultURL=%s?a\r\nTIME=30\r\nAlert=Goal\r\nNotify=0\r\n' "$url" >"$work/app/hx_pagebot.ini"
(cd "$work/app" && XDG_RUNTIME_DIR="$work/run" exec ./hx_pagebot >"$work/app.log" 2>&1) & pids+=($!)
window=""
for _ in $(seq 100); do window=$(xdotool search --name '^Pipopa$' 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done
[ -n "$window" ] || { echo "the main window did not show" >&2; exit 1; }
sleep 1

# Each read: ping for `seconds` while the address box chooses the next entry.
measure() {
  local name=$1 key=$2 seconds=$3
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool mousemove --window "$window" 140 40 click 1
  sleep 0.3
  "$build/bench/window_ping" "$window" "$seconds" >"$work/ping.txt" &
  local ping=$!
  sleep 0.2
  xdotool key "$key"
  wait "$ping"
  printf '%-28s %s\n' "$name" "$(cat "$work/ping.txt")"
}
close_boxes() {
  for box in $(xdotool search --name '^hx_pagebot$' 2>/dev/null); do
    xdotool windowactivate --sync "$box" 2>/dev/null && xdotool key Return || true
  done
  sleep 0.5
}

echo "page: $bytes bytes"
measure "first read" Down 8
ln -sfn news.html "$work/site/page.html"
measure "update, 1 % new, alert box" Down 8
close_boxes
measure "read without news" Up 8
