#!/usr/bin/env bash
# Takes the README's pictures of tuning, with the tool under Xvfb (and a small window manager for
# the frames):
#   tuning-en.png         the tuning panel beside the main window after its Walk-in test on the
#                         simulated module's guided scene (the test's own steps), the parameters
#                         read at the start;
#   review-tuning-en.png  the review of a recording whose module missed now and then (a simulated
#                         module playing a list of frames), with its marks: the truth strip, the
#                         runs of false presence and drop-outs, and the range A-B.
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
printf '<?xml version="1.0"?>\n<AppConfig\n\tLanguage="ENG"\n\tCaptions="ENG" />\n' >"$program/appConfig.xml"

find_window() {  # xdotool search options: the first window that matches, once there is one
  local found=""
  for _ in $(seq 50); do
    found=$(xdotool search --onlyvisible "$@" 2>/dev/null | head -n 1) && [ -n "$found" ] && break
    sleep 0.2
  done
  echo "$found"
}

# ---- The panel after a guided walk-in
"$build/bin/radar_simulator" --scene guided >/dev/null &
sim=$!
pids+=($sim)
sleep 1
"$program/ZELK_Drelo7_Pem4Tool" &
tool=$!
pids+=($tool)
window=$(find_window --classname ZELK_Drelo7_Pem4Tool)
sleep 1 # the window manager takes the new window
xdotool windowmove --sync "$window" 0 0
xdotool windowactivate --sync "$window"
sleep 0.5
# Connect to the simulated module, the first port listed, as the main window's screenshots do.
xdotool key Tab Home Tab Tab space
sleep 1
# The panel, and in it (the first of its controls has the focus; six on) the setting that reads the
# parameters at each start.
xdotool key ctrl+shift+t
panel=$(find_window --name '^Tuning$')
sleep 0.5
xdotool windowmove --sync "$panel" 800 0
xdotool windowactivate --sync "$panel"
sleep 0.5
xdotool key Tab Tab Tab Tab Tab Tab space
# Start (the main window's focus is back on Disconnect: two on), and as soon as the run goes the
# Walk-in test (two on from the setting): the guided scene begins when the module is told to
# report, a few hundredths of a second after the press, and the test 0.35 s after the press, so
# the panel's latencies come out about 0.3 s short of the scene's.
xdotool windowactivate --sync "$window"
sleep 0.5
xdotool key Tab Tab space
pressed=$(date +%s%N)
xdotool windowactivate --sync "$panel"
xdotool key Tab Tab
left=$((350 - ($(date +%s%N) - pressed) / 1000000))
if [ "$left" -gt 0 ]; then sleep "$(printf '0.%03d' "$left")"; fi
xdotool key space
sleep 47 # the test's 45 s
eval "$(xdotool getwindowgeometry --shell "$panel")"
import -window root -crop "$((X + WIDTH + 4))x440+0+0" +repage "$out/tuning-en.png"
kill "$tool" "$sim"
wait "$tool" "$sim" 2>/dev/null || true

# ---- The review of a module that missed now and then. One loop of 15 s at 50 ms a report:
# nobody, a ghost 1.2 s in (false presence, 0.3 s); someone walks in at 3 s, seen 0.5 s later at
# 250 cm, lost for 0.4 s at 7 s (a drop-out), still from 7.4 s; they leave at 11 s, let go 1 s later;
# another ghost at 13.5 s (0.2 s).
frames=""
add() {  # count state distance
  for _ in $(seq "$1"); do frames+="$2:$3,"; done
}
add 24 0 0; add 6 2 420; add 40 0 0; add 70 1 250; add 8 0 0; add 72 2 240; add 20 1 260
add 30 0 0; add 4 1 380; add 26 0 0
"$build/bin/radar_simulator" --frames "${frames%,}" --name zelk-radar-review-scene >/dev/null &
pids+=($!)
# Its port, under the name given, in this run's virtual port folder.
port="$XDG_RUNTIME_DIR/zelk-virtual-ports/zelk-radar-review-scene"
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done
mkdir -p "$work/review"
"$build/bin/zelk-radar" monitor "$port" --duration 14.9 --record "$work/review" --read-params >/dev/null 2>&1
recording=$(ls "$work"/review/*.dat | head -n 1)
printf 'frame,truth,distance_cm\n0,empty,\n60,present,250\n220,empty,\n' >"${recording%.dat}.marks.csv"
"$program/ZELK_Drelo7_Pem4Tool" --review "$recording" &
tool=$!
pids+=($tool)
review=$(find_window --classname ZELK_Drelo7_Pem4Tool)
sleep 1
xdotool windowmove --sync "$review" 0 0
xdotool windowactivate --sync "$review"
sleep 0.5
# The slider has the focus (Tab 7 times reaches "Mark A", 8 times "Mark B"): A where someone
# walked in, B where they left, then the position in the drop-out.
xdotool key Home
for _ in $(seq 60); do xdotool key Right; done
xdotool key Tab Tab Tab Tab Tab Tab Tab space
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
for _ in $(seq 160); do xdotool key Right; done
xdotool key Tab Tab Tab Tab Tab Tab Tab Tab space
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
for _ in $(seq 77); do xdotool key Left; done
sleep 1
import -window "$review" -frame "$out/review-tuning-en.png"
echo "screenshots in $out/tuning-en.png and $out/review-tuning-en.png"
