# Sourced by tools/test-all.sh: a private X server with a window manager for
# the tests labelled x11. Either both are up and DISPLAY names the server, or
# the run stops at once with the reason: without them every x11 test would
# only run into its own time-out, minutes later.
#
#   start_test_display LOG_DIR [TIMEOUT_SECONDS]
#
# sets DISPLAY, test_xvfb_pid and test_wm_pid; stop_test_display ends both.

# Xvfb names its display on the descriptor given to -displayfd once clients
# can connect; a display another run took in the meantime makes it exit, and
# the next free one is tried.
_start_test_xvfb() {
  local logs=$1 timeout=$2 display=90 attempt ready_file deadline
  ready_file="$logs/xvfb.displayfd"
  deadline=$((SECONDS + timeout))
  for attempt in 1 2 3 4 5; do
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
      display=$((display + 1))
    done
    : >"$ready_file"
    Xvfb ":$display" -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
      3>"$ready_file" >"$logs/xvfb.log" 2>&1 &
    test_xvfb_pid=$!
    while [ "$SECONDS" -lt "$deadline" ]; do
      if [ -s "$ready_file" ] && grep -qx "$display" "$ready_file"; then
        export DISPLAY=":$display"
        return 0
      fi
      kill -0 "$test_xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$test_xvfb_pid" 2>/dev/null; then
      echo "Xvfb on :$display was not ready within $timeout s; its log ($logs/xvfb.log):" >&2
      tail -n 20 "$logs/xvfb.log" >&2
      return 1
    fi
    wait "$test_xvfb_pid" 2>/dev/null || true
    test_xvfb_pid=
    echo "Xvfb could not open :$display (attempt $attempt), trying the next display" >&2
    display=$((display + 1))
  done
  echo "Xvfb did not start on any display; its last log ($logs/xvfb.log):" >&2
  tail -n 20 "$logs/xvfb.log" >&2
  return 1
}

# The window that _NET_SUPPORTING_WM_CHECK names, on the window given (the
# root when none); empty when there is none.
_wm_check_window() {
  local where=(-root)
  [ -n "${1:-}" ] && where=(-id "$1")
  xprop "${where[@]}" -notype _NET_SUPPORTING_WM_CHECK 2>/dev/null |
    sed -n 's/^_NET_SUPPORTING_WM_CHECK: window id # \(0x[0-9a-fA-F]*\)$/\1/p'
}

# A window manager manages once the root names its check window and that
# window names itself: a manager that died and left the root's property
# behind does not count.
_wm_is_managing() {
  local check
  check=$(_wm_check_window)
  [ -n "$check" ] && [ "$(_wm_check_window "$check")" = "$check" ]
}

_start_test_wm() {
  local logs=$1 timeout=$2 deadline
  deadline=$((SECONDS + timeout))
  openbox >"$logs/openbox.log" 2>&1 &
  test_wm_pid=$!
  while [ "$SECONDS" -lt "$deadline" ]; do
    _wm_is_managing && return 0
    if ! kill -0 "$test_wm_pid" 2>/dev/null; then
      echo "openbox ended before it managed $DISPLAY; its log ($logs/openbox.log):" >&2
      tail -n 20 "$logs/openbox.log" >&2
      test_wm_pid=
      return 1
    fi
    sleep 0.1
  done
  echo "openbox did not manage $DISPLAY within $timeout s; its log ($logs/openbox.log):" >&2
  tail -n 20 "$logs/openbox.log" >&2
  return 1
}

start_test_display() {
  local logs=$1 timeout=${2:-60}
  mkdir -p "$logs"
  _start_test_xvfb "$logs" "$timeout" && _start_test_wm "$logs" "$timeout"
}

stop_test_display() {
  local pid
  for pid in "${test_wm_pid:-}" "${test_xvfb_pid:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "${test_wm_pid:-}" "${test_xvfb_pid:-}"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  return 0
}
