# A display for scripts/run on a machine without one: an Xvfb server on a free display number and,
# on request, a VNC server on it that listens on the loopback address only, behind a password made
# for this run. Sourced by scripts/run, which kills what headless_pids holds when it ends.

# Starts Xvfb on the first free display from :20 on and exports DISPLAY.
zelk_start_xvfb() {
  local number=20
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
    number=$((number + 1))
  done
  Xvfb ":$number" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  headless_pids+=($!)
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$number" ] && break
    sleep 0.1
  done
  [ -e "/tmp/.X11-unix/X$number" ] || { echo "run: Xvfb did not start on :$number" >&2; exit 1; }
  export DISPLAY=":$number"
}

# Starts x11vnc on DISPLAY, on 127.0.0.1 only, with a fresh password that only this user can read.
zelk_start_vnc() {
  if ! command -v x11vnc >/dev/null; then
    echo "run: x11vnc is not installed (scripts/setup --vnc installs it); going on without VNC" >&2
    return 0
  fi
  local folder password port=5900
  folder=$(mktemp -d)
  password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=' | head -c 12)
  (umask 077 && printf '%s\n' "$password" >"$folder/password")
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((port + 1))
  done
  # rm: makes x11vnc delete the password file once it has read it.
  x11vnc -display "$DISPLAY" -localhost -rfbport "$port" -forever -shared -quiet \
    -passwdfile "rm:$folder/password" >"$folder/x11vnc.log" 2>&1 &
  headless_pids+=($!)
  echo "run: a VNC server shows the window on 127.0.0.1:$port (password $password). From another machine:"
  echo "       ssh -L $port:localhost:$port $(hostname)    then a VNC viewer on localhost:$port"
}
