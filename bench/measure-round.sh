#!/usr/bin/env bash
# A round over the whole address list, measured from outside: the Release
# program under its own Xvfb and openbox watches PAGES generated pages of
# PAGE-BYTES each (bench/round_server.py, spread over 4 loopback hosts, one
# port) with 全ページを巡回 on and a poll every minute. Before each measured
# round a tenth of the pages gets news holding the alert word, so every such
# round ends with its alert box. For each round it prints:
#   round_ms  from the round's first request reaching the server until the
#             alert box is managed (the round's summary is shown just before)
#   curl_ms   curl of the same PAGES addresses from the same server, 4 at a
#             time (4 processes, a quarter of the pages each), taken right
#             before the round; curl_per_page_process_ms the same with
#             `xargs -P4 -n1 curl -s -o /dev/null`, one process per page
#   ping_ms   the longest the main window left a _NET_WM_PING unanswered,
#             from the end of the round before until the box showed
# and the peak resident memory of the program (VmHWM) at the end.
# Rounds come a minute apart: the first (every page read for the first time)
# two minutes after start, unmeasured.
#
# Usage: bench/measure-round.sh [BUILD-DIR] [PAGES] [PAGE-BYTES] [ROUNDS] [validators|no-validators]
#   defaults: build/bench 200 100000 3 no-validators
# With "validators" the server names each page's version and answers 304 to
# a request that names the current one; curl asks for every page whole.
set -euo pipefail
trap 'echo "measure-round.sh: failed at line $LINENO" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/bench}" && pwd)
pages=${2:-200}
bytes=${3:-100000}
rounds=${4:-3}
mode=${5:-no-validators}
hosts=4
[ -x "$build/hx_pagebot" ] && [ -x "$build/bench/window_ping" ] ||
  { echo "build $build first (targets hx_pagebot window_ping)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
# HX_BENCH_KEEP=1 keeps the program folder and the server's log for a look.
cleanup() {
  kill "${pids[@]}" 2>/dev/null || true
  if [ -n "${HX_BENCH_KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# shellcheck source=bench/private-display.sh
source "$root/bench/private-display.sh"
start_private_display 130

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
flag=""
[ "$mode" = validators ] && flag=--validators
python3 "$root/bench/round_server.py" "$port" "$pages" "$bytes" "$hosts" "$work/server.log" $flag \
  >"$work/server.out" 2>&1 & pids+=($!)
for _ in $(seq 600); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done

for ((k = 0; k < pages; k++)); do
  printf 'http://127.0.0.%d:%d/%d.html\n' $((k % hosts + 1)) "$port" "$k"
done >"$work/urls.txt"
requests() { awk '/ arrival /{n++} END{print n+0}' "$work/server.log"; }
# The same pages with curl, 4 at a time: one process per page, and 4
# processes that fetch a quarter of the pages each (no process start-up per
# page: the stricter of the two).
curl_ms() {
  local start end per=$(((pages + 3) / 4))
  start=$(date +%s%N)
  if [ "$1" = each ]; then
    xargs -P4 -n1 curl -s -o /dev/null <"$work/urls.txt"
  else
    xargs -P4 -n"$per" sh -c 'exec curl -s "$@" >/dev/null' curl <"$work/urls.txt"
  fi
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

mkdir -p "$work/app" "$work/run"
cp "$build/hx_pagebot" "$work/app/"
sed 's/$/\r/' "$work/urls.txt" >"$work/app/address.log"
printf '[Hx_pagebot]\r\nDefultURL=%s\r\nTIME=1\r\nWatchAll=1\r\nAlert=Goal\r\nNotify=0\r\n' \
  "$(head -1 "$work/urls.txt")" >"$work/app/hx_pagebot.ini"
(cd "$work/app" && XDG_RUNTIME_DIR="$work/run" exec ./hx_pagebot >"$work/app.log" 2>&1) & app=$!
pids+=($app)
window=""
for _ in $(seq 100); do window=$(xdotool search --name '^Pipopa$' 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done
[ -n "$window" ] || { echo "the main window did not show" >&2; exit 1; }

echo "pages: $pages x $bytes bytes, $hosts hosts, $mode"
# The first round: every page read and its snapshot written.
for _ in $(seq 3000); do
  [ "$(requests)" -ge "$pages" ] && [ "$(find "$work/app" -name 'Page*.txt' | wc -l)" -ge "$pages" ] && break
  sleep 0.1
done
sleep 2
printf 'after the first round: %s\n' "$(grep -E 'VmHWM|VmRSS' /proc/$app/status | tr -s ' \n' ' ')"

for ((r = 1; r <= rounds; r++)); do
  curl -s -o /dev/null "http://127.0.0.1:$port/bump"
  curl_each=$(curl_ms each)
  curl=$(curl_ms quarters)
  before=$(requests)
  ping=$("$build/bench/window_ping" "$window" 150 5 hx_pagebot)
  appeared=${ping##*appeared_at=}
  # One reader of the log: with grep | tail | head, tail could die of SIGPIPE
  # once head had its line, and pipefail ended the script without a word.
  first=$(awk -v n=$((before + 1)) '/ arrival /{ if (++c == n) { print $1; exit } }' "$work/server.log")
  round=$(python3 -c "print(round(($appeared - $first) * 1000))")
  read_now=$(($(requests) - before))
  [ "$read_now" -eq "$pages" ] || echo "round $r: $read_now pages requested, not $pages" >&2
  printf 'round %d: round_ms=%s curl_ms=%s ratio=%s curl_per_page_process_ms=%s ping_ms=%s\n' \
    "$r" "$round" "$curl" "$(python3 -c "print(f'{$round / $curl:.2f}')")" "$curl_each" \
    "$(echo "$ping" | sed 's/.*longest_ms=\([0-9.]*\).*/\1/')"
  # Close the alert box before the next poll.
  for box in $(xdotool search --name '^hx_pagebot$' 2>/dev/null); do
    xdotool windowactivate --sync "$box" 2>/dev/null && xdotool key Return || true
  done
  sleep 1
done
printf 'peak: %s\n' "$(grep -E 'VmHWM|VmRSS' /proc/$app/status | tr -s ' \n' ' ')"
