# Sourced by the scripts that need an X server of their own.
#
# start_xvfb PREFIX [SCREEN]: starts Xvfb on a free display (SCREEN as WxHxDEPTH, default
# 1024x768x24) and returns once a client has connected to it. Sets XVFB_PID and XVFB_DISPLAY
# (":N"); PREFIX.display and PREFIX.log are its files. When the server does not come up it is
# stopped, and start_xvfb returns 1 with XVFB_ERROR set to one line saying why (nothing is
# printed: the caller says it under its own name).
#
# The server picks its display itself (-displayfd): it binds the sockets of each number in turn
# and takes the first it can bind, which no check made beforehand could do without a race against
# another server starting at the same moment. It reads no lock file, so a stale one (or a socket
# file) of a server long gone does not hold it back.
#
# -noreset: by default the server resets when its last client leaves and drops every connection
# still being set up, so a program started by a client that then ends at once (gtk-launch), or
# connecting just as a probe leaves, now and then finds no display.
XVFB_PATIENCE=${XVFB_PATIENCE:-20}  # seconds for the server to answer; never a measurement

start_xvfb() {
  local prefix=$1 screen=${2:-1024x768x24}
  XVFB_DISPLAY='' XVFB_ERROR=''
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$prefix.display" \
    >"$prefix.log" 2>&1 &
  XVFB_PID=$!
  local deadline=$((SECONDS + XVFB_PATIENCE))
  until [ -s "$prefix.display" ]; do
    _xvfb_wait_a_moment "$prefix" "$deadline" "told no display" || return 1
  done
  XVFB_DISPLAY=:$(head -n1 "$prefix.display")
  # The number is written once the sockets listen; a client that completes the connection
  # set-up shows the server answers too.
  command -v xdpyinfo >/dev/null || return 0
  until xdpyinfo -display "$XVFB_DISPLAY" >/dev/null 2>&1; do
    _xvfb_wait_a_moment "$prefix" "$deadline" "on $XVFB_DISPLAY accepted no client" || return 1
  done
}

# Sleeps a little while the server runs and time is left; otherwise stops it, sets XVFB_ERROR
# and fails.
_xvfb_wait_a_moment() {
  local prefix=$1 deadline=$2 what=$3
  if ! kill -0 "$XVFB_PID" 2>/dev/null; then
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_ERROR="Xvfb did not start: $(_xvfb_why "$prefix.log")"
    return 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    kill -KILL "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_ERROR="Xvfb $what within $XVFB_PATIENCE s"
    return 1
  fi
  sleep 0.05
}

# The server's own reason from its log: the line after "Fatal server error:", else the last line
# with any text.
_xvfb_why() {
  local reason
  reason=$(sed -n '/Fatal server error/{n;s/^(EE) *//;s/ *(EE) *$//;p;q}' "$1" 2>/dev/null || true)
  [ -n "$reason" ] || reason=$({ grep -v '^[[:space:]]*\((EE)\)\?[[:space:]]*$' "$1" || true; } |
    tail -n1 | sed 's/^(EE) *//')
  echo "${reason:-it ended without saying why}"
}
