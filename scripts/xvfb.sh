# Sourced by the scripts that need a display of their own.
# start_xvfb DIR: starts a private Xvfb on a display it picks itself (-displayfd), exports
# DISPLAY and sets xvfb_pid; returns non-zero, with Xvfb's log on stderr, if it did not start.
start_xvfb() {
  local dir=$1
  exec 3>"$dir/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$dir/display" ]; then
    export DISPLAY=":$(head -n1 "$dir/display")"
    return 0
  fi
  cat "$dir/xvfb.log" >&2
  return 1
}
