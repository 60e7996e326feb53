#!/usr/bin/env bash
# Resident memory of the Release program, under its own Xvfb and openbox,
# after each of READS reads of the same generated 10 MB page from a local
# server (the address box switches between two addresses of the page, so
# every switch reads it again): big buffers must not pile up from read to read.
# Usage: bench/measure-resident-memory.sh [BUILD-DIR (default build/bench)] [READS (default 20)]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
reads=${2:-20}
[ -x "$build/hx_pagebot" ] || { echo "build $build first (--target hx_pagebot)" >&2; exit 2; }
work=$(mktemp -d); pids=()
cleanup() { kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
# shellcheck source=bench/private-display.sh
source "$root/bench/private-display.sh"
start_private_display 140
mkdir -p "$work/site" "$work/app" "$work/run"
python3 "$root/bench/make_news_page.py" 10000000 0 1 "$work/site/page.html"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
(cd "$work/site" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) & pids+=($!)
sleep 1
cp "$build/hx_pagebot" "$work/app/"
url="http://127.0.0.1:$port/page.html"
printf '%s?a\r\n%s?b\r\n' "$url" "$url" >"$work/app/address.log"
printf '[Hx_pagebot]\r\nDefultURL=%s?a\r\nTIME=30\r\nAlert=Goal\r\nNotify=0\r\n' "$url" >"$work/app/hx_pagebot.ini"
(cd "$work/app" && XDG_RUNTIME_DIR="$work/run" exec ./hx_pagebot >"$work/app.log" 2>&1) & app=$!; pids+=($app)
window=""
for _ in $(seq 100); do window=$(xdotool search --name '^Pipopa$' 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done
sleep 1
rss() { grep VmRSS /proc/$app/status | awk '{print $2/1024}'; }
echo "start: $(rss) MB"
for i in $(seq "$reads"); do
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool mousemove --window "$window" 140 40 click 1
  sleep 0.2
  if [ $((i % 2)) -eq 1 ]; then xdotool key Down; else xdotool key Up; fi
  sleep 2.5
  echo "after read $i: $(rss) MB"
done
