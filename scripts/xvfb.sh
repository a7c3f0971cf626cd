# Shell functions for a virtual X display, sourced by the scripts whose runs plot.
# xvfb_start: without a DISPLAY (and with Xvfb installed) starts a virtual display of
# its own and exports DISPLAY for it; xvfb_stop waits for the plot windows on it to end
# and stops it. All do nothing when a display was already there.

xvfb_pid=

xvfb_start() {
  [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null || return 0
  # A display serves once its server holds the display's lock and its socket is there
  # (a server that ends first lost the number to another).
  serving() { [ "$(tr -d ' ' 2>/dev/null <"/tmp/.X$1-lock")" = "$xvfb_pid" ] && [ -S "/tmp/.X11-unix/X$1" ]; }
  local n waited
  for n in $(seq 90 120); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    waited=0
    while ! serving "$n" && kill -0 "$xvfb_pid" 2>/dev/null && [ $waited -lt 3000 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if serving "$n"; then
      export DISPLAY=":$n"
      return 0
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
  done
}

# Waits until the plot windows on the virtual display have drawn what they were sent
# and ended (they outlive the master that opened them).
xvfb_windows_end() {
  [ -n "$xvfb_pid" ] || return 0
  local window waited=0
  for window in $(pgrep -x gnuplot); do
    while grep -qzx "DISPLAY=$DISPLAY" "/proc/$window/environ" 2>/dev/null && [ $waited -lt 3000 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
  done
  return 0
}

xvfb_stop() {
  [ -n "$xvfb_pid" ] || return 0
  xvfb_windows_end
  kill "$xvfb_pid" 2>/dev/null
  xvfb_pid=
  return 0
}
