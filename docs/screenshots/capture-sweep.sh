#!/usr/bin/env bash
# Makes the README's sweep: the simulated module's scripted walk-in recorded three times at each of
# three hold times (nOffTime 20, 40, 60: 1, 2 and 3 s) with zelk-radar monitor --read-params, so
# the .json beside each recording holds the parameters the module held; the marks a person would
# have made (0 to 3 reports late, as keys pressed by hand are); then zelk-radar tune --by nOffTime:
# its table (sweep.txt), its plot (sweep-plot.png) and its report, as headless Chromium shows
# it (sweep-report.png).
#
#   docs/screenshots/capture-sweep.sh <build folder>      e.g. build/run
#
# Needs chromium and imagemagick (scripts/setup installs them).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
out="$root/docs/screenshots"
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Ports the simulator publishes for this run only.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
radar="$build/bin/zelk-radar"
recordings="$work/Log"
mkdir -p "$recordings"

# The walk-in as the simulator plays it, 50 ms a report: in at frame 100, out at 300, a loop of
# 20 s and the hold time. The script's time is one period per report, so the module reports as fast
# as the line takes it and a recording of many walk-ins takes half a second.
"$build/bin/radar_simulator" --scene walkin --saturate --name zelk-radar-sweep >/dev/null &
pids+=($!)
# Its port, under the name given, in this run's virtual port folder.
port="$XDG_RUNTIME_DIR/zelk-virtual-ports/zelk-radar-sweep"
for _ in $(seq 50); do [ -e "$port" ] && break; sleep 0.1; done

take=0
for off in 20 40 60; do
  "$radar" params set "$port" "nOffTime=$off" >/dev/null
  for _ in 1 2 3; do
    # Names carry the time of their start: one a second apart.
    sleep 1
    "$radar" monitor "$port" --duration 0.4 --record "$recordings" --read-params >/dev/null 2>&1
    dat=$(ls -t "$recordings"/*.dat | head -n 1)
    frames=$(($(stat -c %s "$dat") / 7))
    loop=$((400 + off)) # frames of one loop: 20 s and the hold time (nOffTime x 50 ms)
    marks="${dat%.dat}.marks.csv"
    printf 'frame,truth,distance_cm\n0,empty,\n' >"$marks"
    # Every walk-in the recording holds, the last one cut short by its end too.
    for ((start = 0; start + 100 < frames; start += loop)); do
      late=$(((take + start / loop) % 4))
      echo "$((start + 100 + late)),present,200" >>"$marks"
      if ((start + 303 < frames)); then
        echo "$((start + 300 + 3 - late)),empty," >>"$marks"
      fi
    done
    take=$((take + 1))
  done
done

cd "$recordings"
"$radar" tune ./*.dat --by nOffTime >"$out/sweep.txt"
"$radar" tune ./*.dat --by nOffTime --plot "$out/sweep-plot.png" --report "$work/sweep.html" >/dev/null
# The page as a browser shows it from the sweep's table on (the frame opens it at that table):
# the sweep, the figures of each recording, the chart.
printf '<!DOCTYPE html><html><body style="margin:0"><iframe src="sweep.html#sweep" style="%s"></iframe></body></html>' \
  'width:1600px;height:1300px;border:0' >"$work/frame.html"
# Chromium will not start as root inside its sandbox; everyone else keeps it.
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --window-size=1600,1300 \
  --screenshot="$work/report.png" "file://$work/frame.html" >/dev/null 2>&1
convert "$work/report.png" -resize 1100x "$out/sweep-report.png"
echo "sweep in $out/sweep.txt, sweep-plot.png and sweep-report.png"
