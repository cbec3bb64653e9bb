# Sourced by the scripts that need an X server of their own.
#
# start_xvfb PREFIX [SCREEN]: starts Xvfb on the first free display (SCREEN as WxHxDEPTH, default
# 1024x768x24) and returns once it accepts connections. Sets XVFB_PID and XVFB_DISPLAY (":N");
# PREFIX.display and PREFIX.log are its files. Returns 1, with the server's log on stderr, when
# it did not start.
start_xvfb() {
  local prefix=$1 screen=${2:-1024x768x24}
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$prefix.display" >"$prefix.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 200); do
    [ -s "$prefix.display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  if ! [ -s "$prefix.display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$prefix.log" >&2
    return 1
  fi
  XVFB_DISPLAY=:$(head -n1 "$prefix.display")
}
