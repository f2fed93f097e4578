#!/usr/bin/env bash
# Takes the README's screenshots of the main window: a real window under Xvfb (with a small window
# manager for the frame and caption), connected to the simulated module and running, in English and
# in Chinese, at the design size and at twice that size; then the review window of the recording
# that run left, in both languages.
#
#   docs/screenshots/capture.sh <build folder>      e.g. build/run
#
# Needs xvfb, openbox, xdotool and imagemagick (scripts/setup installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
out="$root/docs/screenshots"
work=$(mktemp -d)
# A display number no other X server holds, so parallel captures or test runs never meet.
display_number=57
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
display=:$display_number
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1920x1200x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
pids+=($!)
# Ports the simulator publishes for this run only.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

shoot() {  # language, file name stem
  local language=$1 stem=$2 program="$work/program-$1"
  mkdir -p "$program"
  cp -r "$build/bin/ZELK_Drelo7_Pem4Tool" "$build/bin/Image" "$program/"
  printf '<?xml version="1.0"?>\n<AppConfig\n\tLanguage="%s" />\n' "$language" >"$program/appConfig.xml"
  "$build/bin/radar_simulator" >/dev/null &
  local sim=$!
  sleep 1
  "$program/ZELK_Drelo7_Pem4Tool" &
  local tool=$!
  local window=""
  for _ in $(seq 50); do
    window=$(xdotool search --classname ZELK_Drelo7_Pem4Tool 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
  done
  xdotool windowactivate --sync "$window"
  sleep 0.5
  # Tab order: refresh, port list, baud rate, connect, parameters, start. The simulated module is
  # the first port listed (before the machine's own UARTs; this machine has no USB adapter).
  xdotool key --window "$window" Tab Home Tab Tab space
  sleep 1
  xdotool key --window "$window" Tab Tab space
  sleep 14 # a full chart and someone in the room
  import -window "$window" -frame "$out/$stem.png"
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$window")
  eval "$geometry"
  xdotool windowsize --sync "$window" $((WIDTH * 2)) $((HEIGHT * 2))
  sleep 8
  import -window "$window" -frame "$out/$stem-2x.png"
  kill "$tool" "$sim"
  wait "$tool" "$sim" 2>/dev/null || true
}

review() {  # language, file name stem: the review window of the run shoot() recorded
  local program="$work/program-$1" stem=$2
  local recording
  recording=$(ls "$program"/Log/*.dat | head -n 1)
  "$program/ZELK_Drelo7_Pem4Tool" --review "$recording" &
  local tool=$!
  local window=""
  for _ in $(seq 50); do
    window=$(xdotool search --classname ZELK_Drelo7_Pem4Tool 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.2
  done
  xdotool windowactivate --sync "$window"
  sleep 0.5
  # The slider has the focus (Tab 7 times reaches "Mark A", 8 times "Mark B"): mark the last
  # frame and the one ten seconds before it, then go back to where the presence shown began and
  # five seconds on.
  xdotool key --window "$window" End Tab Tab Tab Tab Tab Tab Tab space
  xdotool key --window "$window" shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
  for _ in $(seq 200); do xdotool key --window "$window" Left; done
  xdotool key --window "$window" Tab Tab Tab Tab Tab Tab Tab Tab space
  xdotool key --window "$window" shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Up
  for _ in $(seq 100); do xdotool key --window "$window" Right; done
  sleep 1
  import -window "$window" -frame "$out/$stem.png"
  kill "$tool"
  wait "$tool" 2>/dev/null || true
}

shoot ENG main-window-en
shoot CHS main-window-zh
review ENG review-window-en
review CHS review-window-zh
echo "screenshots in $out"
