#!/usr/bin/env bash
# Takes the README's picture of tuning: the tool under Xvfb (with a small window manager for the
# frames) running on the simulated module's scripted walk-in, the tuning panel marking the truth as
# the script goes (nobody, someone at 200 cm from 5 s, gone at 15 s), then the panel with its
# figures beside the main window.
#
#   docs/screenshots/capture-tuning.sh <build folder>      e.g. build/run
#
# Needs xvfb, openbox, xdotool and imagemagick (scripts/setup installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
out="$root/docs/screenshots"
work=$(mktemp -d)
display_number=67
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

Xvfb "$display" -screen 0 1600x900x24 >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
sleep 1
openbox >/dev/null 2>&1 &
pids+=($!)
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

program="$work/program"
mkdir -p "$program"
cp -r "$build/bin/ZELK_Drelo7_Pem4Tool" "$build/bin/Image" "$program/"
printf '<?xml version="1.0"?>\n<AppConfig\n\tLanguage="ENG" />\n' >"$program/appConfig.xml"
"$build/bin/radar_simulator" --scene walkin >/dev/null &
pids+=($!)
sleep 1
"$program/ZELK_Drelo7_Pem4Tool" &
pids+=($!)
window=""
for _ in $(seq 50); do
  window=$(xdotool search --classname ZELK_Drelo7_Pem4Tool 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done
xdotool windowactivate --sync "$window"
xdotool windowmove "$window" 0 0
sleep 0.5
# Connect and start, as the main window's screenshots do; the walk-in begins with the run.
xdotool key --window "$window" Tab End Tab Tab space
sleep 1
xdotool key --window "$window" Tab Tab space
xdotool key --window "$window" ctrl+shift+e
sleep 0.3
xdotool key --window "$window" ctrl+shift+t
sleep 4.0
xdotool windowactivate --sync "$window"
xdotool key --window "$window" ctrl+shift+d
sleep 9.4
xdotool windowactivate --sync "$window"
xdotool key --window "$window" ctrl+shift+e
sleep 3.5
panel=$(xdotool search --name '^Tuning$' | head -n 1)
xdotool windowmove "$panel" 760 0
xdotool windowactivate --sync "$panel"
sleep 1.5
import -window root -crop 1205x420+0+0 +repage "$out/tuning-en.png"
echo "screenshot in $out/tuning-en.png"
