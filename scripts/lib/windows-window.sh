# The window's Windows build as a folder of its own (what the zip holds), the check that it
# carries every DLL it loads, and the end-to-end check of its window under Wine and Xvfb against
# the simulated module. Sourced by scripts/test-windows and scripts/package after
# scripts/lib/windows.sh; needs bash.

# The DLLs and plugins of the window, beside the programs, as Qt looks for them (the program's
# folder and its platforms/, imageformats/ and styles/).
zelk_windows_tool_files=(
  ZELK_Drelo7_Pem4Tool.exe zelk-radar.exe libzelk_imaging.dll
  Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll
  libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll
  platforms/qwindows.dll
  imageformats/qgif.dll imageformats/qico.dll imageformats/qjpeg.dll imageformats/qtiff.dll
  styles/qwindowsvistastyle.dll
)

# Lays the whole tool out in dest from a build folder with the window (its bin/): the programs,
# the DLLs, the plugins, Image/ and README.txt (with Windows line ends).
zelk_windows_tool_folder() {  # build dir, dest folder
  local bin=$1/bin dest=$2 file
  mkdir -p "$dest"
  for file in "${zelk_windows_tool_files[@]}"; do
    [ -f "$bin/$file" ] || { echo "windows: $bin/$file is missing (a build with ZELK_WINDOWS_WINDOW=ON?)" >&2; return 1; }
    mkdir -p "$dest/$(dirname "$file")"
    cp "$bin/$file" "$dest/$file"
  done
  cp -r "$bin/Image" "$dest/"
  sed 's/$/\r/' packaging/windows/tool/README.txt >"$dest/README.txt"
}

# Every DLL that a program or DLL of the folder imports is in the folder or one of Windows' own
# (in the Wine prefix's system32, or an API set, api-ms-win-* and ext-ms-*, which the loader
# maps to them); prints the missing ones and fails when there are any.
zelk_windows_check_dlls() {  # folder
  local folder=$1 missing=0 module dll name
  local -A system_dlls=()
  for name in "$WINEPREFIX/drive_c/windows/system32"/*; do
    name=${name##*/}
    system_dlls[${name,,}]=1
  done
  while IFS= read -r -d '' module; do
    while read -r dll; do
      if [ ! -f "$folder/$dll" ] && [[ ! "${dll,,}" =~ ^(api|ext)-ms- ]] && [ -z "${system_dlls[${dll,,}]:-}" ]; then
        echo "windows: ${module#"$folder"/} needs $dll, which the folder lacks" >&2
        missing=1
      fi
    done < <(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^\s*DLL Name: //p')
  done < <(find "$folder" \( -name '*.exe' -o -name '*.dll' \) -print0)
  return $missing
}

# A part of the window's picture, given in the main dialog's units (449 x 224 wide and high).
zelk_windows_window_part() {  # window id, out.png, x, y, width, height (dialog units)
  local id=$1 out=$2 WIDTH HEIGHT X Y SCREEN
  eval "$(xdotool getwindowgeometry --shell "$id")"
  import -window "$id" -crop "$(($5 * WIDTH / 449))x$(($6 * HEIGHT / 224))+$(($3 * WIDTH / 449))+$(($4 * HEIGHT / 224))" \
    +repage "$out" 2>/dev/null
}

# Waits until a part of the window looks other than it did in before.png.
zelk_windows_wait_part_changes() {  # seconds, what, window id, before.png, x, y, width, height
  local limit=$1 what=$2 id=$3 before=$4 end=$((SECONDS + $1)) now
  now="${before%.png}-now.png"
  while [ $SECONDS -lt $end ]; do
    zelk_windows_window_part "$id" "$now" "$5" "$6" "$7" "$8"
    if [ "$(compare -metric AE "$before" "$now" null: 2>&1 || true)" != 0 ]; then
      return 0
    fi
    sleep 0.2
  done
  echo "windows: waited $limit s for $what" >&2
  return 1
}

# Waits until a command succeeds.
zelk_windows_wait_for() {  # seconds, what, command...
  local limit=$1 what=$2 end=$((SECONDS + $1))
  shift 2
  until "$@"; do
    [ $SECONDS -lt $end ] || { echo "windows: waited $limit s for $what" >&2; return 1; }
    sleep 0.2
  done
}

# The whole tool from its folder under Wine and Xvfb (DISPLAY, a window manager running) against
# the simulated module on a Wine COM port that replays sent.dat once: the window shows, connects
# (the firmware label changes from "Unknown"), starts, shows reports (the distance changes), records
# a .dat equal to sent.dat, reads the parameters in the parameter window, and on close (WM_CLOSE,
# as taskkill sends it) saves appConfig.xml beside itself with the rate and the module's
# parameters. The module must hold nOffTime=33 (not the tool's default) before. A screenshot of
# the running window goes to screenshot (when given).
zelk_windows_window_check() {  # tool folder, port, baud, sent.dat, scratch folder, [screenshot]
  local folder=$1 port=$2 baud=$3 sent=$4 scratch=$5 screenshot=${6:-} id exe
  exe="$folder/ZELK_Drelo7_Pem4Tool.exe"
  rm -rf "$folder/Log" "$folder/appConfig.xml"
  # The default settings, but for the link's rate: typed into the box below, stored on close. Qt's
  # windows platform, whatever the caller's tests use (scripts/test exports offscreen).
  QT_QPA_PLATFORM=windows "$zelk_wine" "$exe" >"$scratch/window.log" 2>&1 &
  local tool=$!
  id=$(zelk_windows_wait_for_name 60 '^ZELK_Drelo7_Pem4Tool') ||
    { echo "windows: the window did not show within 60 s" >&2; return 1; }
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id"
  # The firmware label and the distance number as they are before the module is reached.
  zelk_windows_window_part "$id" "$scratch/firmware-before.png" 2 39 65 8
  zelk_windows_window_part "$id" "$scratch/distance-before.png" 293 2 72 55
  # Tab order: refresh, port list, baud rate, connect, parameters, start. The Wine COM port of
  # the stage has the highest number: the last entry of the list.
  xdotool key --clearmodifiers Tab End Tab ctrl+a
  xdotool type --delay 20 "$baud"
  xdotool key --clearmodifiers Tab space
  zelk_windows_wait_part_changes 20 "the firmware version in the window (connected)" "$id" \
    "$scratch/firmware-before.png" 2 39 65 8 || return 1
  xdotool key --clearmodifiers Tab Tab space
  local recording
  find_recording() { recording=$(find "$folder/Log" -name 'Drelo7Pem4TOOL_*.dat' 2>/dev/null | head -n 1); [ -n "$recording" ]; }
  zelk_windows_wait_for 20 "the run's recording in Log\\" find_recording || return 1
  recording_whole() { [ "$(stat -c %s "$recording")" -ge "$(stat -c %s "$sent")" ]; }
  zelk_windows_wait_for 30 "every report the module sent in the recording" recording_whole || return 1
  zelk_windows_wait_part_changes 10 "a distance in the window" "$id" "$scratch/distance-before.png" 293 2 72 55 ||
    return 1
  if [ -n "$screenshot" ]; then
    import -window "$id" -frame "$screenshot"
  fi
  cmp "$recording" "$sent" || { echo "windows: the window's recording differs from what the module sent" >&2; return 1; }
  local shown
  shown=$(tr -d '\r' <"$(find "$folder/Log" -name 'Drelo7Pem4TOOL_*.log' | head -n 1)" | grep -c 'State=[0-9], M_D=' || true)
  [ "$shown" -ge 60 ] || { echo "windows: the session log holds $shown reports of 60" >&2; return 1; }
  # Stop (the start button has the focus), then the parameter window: its first box has the
  # focus; ten fields on, the read button.
  xdotool key --clearmodifiers space
  xdotool key --clearmodifiers shift+Tab space
  local params
  params=$(zelk_windows_wait_for_name 20 '^(参数配置|Parameters)') ||
    { echo "windows: the parameter window did not show within 20 s" >&2; return 1; }
  xdotool windowactivate --sync "$params" >/dev/null 2>&1 || xdotool windowfocus --sync "$params"
  xdotool key --clearmodifiers Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
  # The read ends with a message box; its OK closes it.
  local box
  box=$(zelk_windows_wait_for_new_window 20 "$id" "$params") ||
    { echo "windows: no message after reading the parameters within 20 s" >&2; return 1; }
  xdotool windowactivate --sync "$box" >/dev/null 2>&1 || true
  xdotool key --clearmodifiers Return
  # Closed as Windows closes a program that is asked to (WM_CLOSE to its windows).
  "$zelk_wine" taskkill /im ZELK_Drelo7_Pem4Tool.exe >/dev/null 2>&1 || true
  ended() { ! kill -0 "$tool" 2>/dev/null; }
  zelk_windows_wait_for 30 "the program to end after WM_CLOSE" ended || { kill "$tool"; return 1; }
  wait "$tool" || true
  local config="$folder/appConfig.xml"
  [ -f "$config" ] || { echo "windows: no appConfig.xml beside the program after the close" >&2; return 1; }
  grep -q "BaudRate=\"$baud\"" "$config" || { echo "windows: appConfig.xml lacks BaudRate=\"$baud\": $(cat "$config")" >&2; return 1; }
  grep -q 'nOffTime="33"' "$config" ||
    { echo "windows: appConfig.xml lacks the module's nOffTime=\"33\" (the parameters read): $(cat "$config")" >&2; return 1; }
  python3 - "${recording%.dat}.json" "$port" "$baud" <<'PY' || { echo "windows: the recording's facts are wrong" >&2; return 1; }
import json, sys
facts = json.load(open(sys.argv[1], encoding="utf-8"))
assert facts["port"]["path"] == "\\\\.\\" + sys.argv[2], facts["port"]
assert facts["baud_rate"] == int(sys.argv[3]), facts["baud_rate"]
assert facts["firmware_version"], facts
PY
}

# A visible window whose name matches, within the time allowed.
zelk_windows_wait_for_name() {  # seconds, name pattern
  local end=$((SECONDS + $1)) id
  while [ $SECONDS -lt $end ]; do
    id=$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

# A visible window other than the ones given, within the time allowed.
zelk_windows_wait_for_new_window() {  # seconds, known window ids...
  local end=$((SECONDS + $1)) id known
  shift
  while [ $SECONDS -lt $end ]; do
    for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null || true); do
      known=0
      for k in "$@"; do [ "$id" = "$k" ] && known=1; done
      [ $known = 0 ] && { echo "$id"; return 0; }
    done
    sleep 0.2
  done
  return 1
}
