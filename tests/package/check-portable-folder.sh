#!/usr/bin/env bash
# Packs this build with scripts/package, unpacks the tarball into a fresh folder whose path has a
# space in it, and checks that the folder stands on its own: every RUNPATH entry is relative to
# $ORIGIN, ldd resolves nothing into the build or the checkout, the running tool maps no file from
# them, it writes appConfig.xml and its session log beside itself (not into the working folder),
# and SIGTERM closes it cleanly with the settings saved. Started then by a user who cannot write
# the folder, it keeps that user's settings and logs in the user's XDG folders.
#
#   check-portable-folder.sh <source folder> <build folder>
test_name="package test"
source "$(dirname "$0")/package-test-lib.sh"
# Nothing may be found through the environment instead of the folder itself.
unset LD_LIBRARY_PATH LD_PRELOAD
has_session_log() { compgen -G "$folder/Log/Drelo7Pem4TOOL_*.log" >/dev/null; }
# Fails when the text names a path inside the build or the checkout.
refuse_own_paths() {  # what, text
  if grep -F -e "$build_dir" -e "$source_dir" <<<"$2"; then fail "$1 refers to the build or the checkout"; fi
}

# 1. The tarball, named after the project's version and the machine.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build_dir/CMakeCache.txt"
tarball=$("$source_dir/scripts/package" --from "$build_dir" --out "$work/dist" | sed -n 1p)
expected="$work/dist/zelk-drelo7-pem4-tool-$version-linux-$(uname -m).tar.gz"
[ "$tarball" = "$expected" ] || fail "scripts/package made '$tarball', expected '$expected'"

# 2. Unpacked somewhere else, with everything the folder promises.
mkdir "$work/unpacked here"
tar -xzf "$tarball" -C "$work/unpacked here"
folder="$work/unpacked here/zelk-drelo7-pem4-tool-$version"
for item in ZELK_Drelo7_Pem4Tool radar_simulator zelk-radar add-to-menu; do
  [ -x "$folder/$item" ] || fail "$item is missing or not executable"
done
for item in lib/libzelk_imaging.so Image/HumanNobody.png Image/HumanMotion.png Image/HumanMotionLess.png \
  README.txt zelk-drelo7-pem4-tool.desktop zelk-drelo7-pem4-tool.png; do
  [ -s "$folder/$item" ] || fail "$item is missing"
done
grep -q "^Icon=zelk-drelo7-pem4-tool$" "$folder/zelk-drelo7-pem4-tool.desktop" || fail "the .desktop file names no icon"

# The menu entry add-to-menu writes points at this folder (the path quoted, it has a space).
XDG_DATA_HOME="$work/data" "$folder/add-to-menu" >/dev/null
entry="$work/data/applications/zelk-drelo7-pem4-tool.desktop"
grep -qxF "Exec=\"$folder/ZELK_Drelo7_Pem4Tool\" --review %f" "$entry" || fail "the menu entry does not start this folder's tool: $(grep ^Exec= "$entry")"
grep -qxF "Icon=$folder/zelk-drelo7-pem4-tool.png" "$entry" || fail "the menu entry lacks this folder's icon"

# 3. Libraries: found through $ORIGIN, nothing from the build or the checkout.
for elf in "$folder/ZELK_Drelo7_Pem4Tool" "$folder/radar_simulator" "$folder/zelk-radar" "$folder"/lib/*.so; do
  dynamic=$(readelf -d "$elf")
  refuse_own_paths "$elf (dynamic section)" "$dynamic"
  runpath=$(sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p' <<<"$dynamic")
  IFS=: read -ra entries <<<"$runpath"
  for entry in "${entries[@]}"; do
    case "$entry" in
      '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "$elf has the search path '$entry' outside its folder" ;;
    esac
  done
  resolved=$(ldd "$elf")
  refuse_own_paths "ldd $elf" "$resolved"
  if grep -F "not found" <<<"$resolved"; then fail "ldd $elf finds not every library"; fi
done
# Every system library the programs load comes from a package the folder's README.txt tells the
# user to install (the C and C++ runtimes and what those packages bring with them aside).
readme_packages=$(sed -n '/sudo apt-get install/,/^$/p' "$folder/README.txt" | tr -s ' \\\n' '\n')
for elf in "$folder/ZELK_Drelo7_Pem4Tool" "$folder/radar_simulator" "$folder/zelk-radar"; do
  for library in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
    case "$library" in
      libzelk_*|libc.so.*|libm.so.*|libstdc++.so.*|libgcc_s.so.*|ld-linux*) continue ;;
    esac
    path=$(ldd "$elf" | awk -v l="$library" '$1 == l { print $3 }')
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n 1 | cut -d: -f1) || true
    [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -n 1 | cut -d: -f1) || true
    case "$owner" in
      libqt6core6|libqt6gui6|libqt6dbus6) continue ;; # brought by libqt6widgets6
    esac
    grep -qxF "$owner" <<<"$readme_packages" ||
      fail "$(basename "$elf") needs $library of the package '$owner', which README.txt does not list"
  done
done
[ "$("$folder/zelk-radar" --version)" = "zelk-radar $version" ] || fail "the unpacked zelk-radar does not run"
grep -qF "libzelk_imaging.so => $folder/lib/libzelk_imaging.so" <<<"$(ldd "$folder/ZELK_Drelo7_Pem4Tool")" ||
  fail "the tool does not load the image library from its own lib/"

# 4. Started from another working folder: its files appear beside it.
mkdir "$work/elsewhere"
export XDG_RUNTIME_DIR="$work/runtime" # the port list sees only this run's virtual ports
mkdir -m 700 "$XDG_RUNTIME_DIR"
(cd "$work/elsewhere" && exec "$folder/ZELK_Drelo7_Pem4Tool") >"$work/tool.out" 2>&1 &
pid=$!
wait_for "appConfig.xml beside the tool" 30 test -s "$folder/appConfig.xml"
wait_for "session log in Log/ beside the tool" 30 has_session_log
refuse_own_paths "the running tool's mapped files" "$(cat "/proc/$pid/maps")"
grep -qF "$folder/lib/libzelk_imaging.so" "/proc/$pid/maps" || fail "the running tool has not mapped its own image library"
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the tool wrote into its working folder: $(ls -A "$work/elsewhere")"

# 5. SIGTERM closes it as the close box does: exit status 0 and the settings saved.
kill -TERM "$pid"
wait_for "end of the tool after SIGTERM" 30 has_ended
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the tool ended with status $status after SIGTERM"
grep -q 'BaudRate="256000"' "$folder/appConfig.xml" || fail "appConfig.xml was not saved at the close: $(cat "$folder/appConfig.xml")"
# 6. A user who cannot write the folder (run as root: "nobody", in a child with its ids) gets the
#    settings and the logs in the default XDG folders under the home folder, the folder untouched.
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  home="$work/home of nobody"
  mkdir -p "$home/runtime"
  chmod 700 "$home/runtime"
  chown -R 65534:65534 "$home"
  before=$(cd "$folder" && find . -printf '%p %s %T@\n' | sort)
  (cd "$home" && exec setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
    "$folder/ZELK_Drelo7_Pem4Tool") >"$work/tool.out" 2>&1 &
  pid=$!
  user_config="$home/.config/zelk-drelo7-pem4-tool/appConfig.xml"
  has_user_log() { compgen -G "$home/.local/share/zelk-drelo7-pem4-tool/Log/Drelo7Pem4TOOL_*.log" >/dev/null; }
  wait_for "appConfig.xml in ~/.config of the user" 30 test -s "$user_config"
  wait_for "a session log in ~/.local/share of the user" 30 has_user_log
  kill -TERM "$pid"
  wait_for "end of the tool after SIGTERM" 30 has_ended
  status=0
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "the tool run by nobody ended with status $status"
  grep -q 'BaudRate="256000"' "$user_config" || fail "nobody's settings were not saved at the close"
  [ "$(stat -c %U "$user_config")" = nobody ] || fail "the settings file is not the user's own"
  user_log=$(compgen -G "$home/.local/share/zelk-drelo7-pem4-tool/Log/Drelo7Pem4TOOL_*.log" | head -n 1)
  grep -qF "Session logs and recordings: $home/.local/share/zelk-drelo7-pem4-tool/Log (the user's own folder" \
    "$user_log" || fail "the session log does not name the user's folder: $(head -n 3 "$user_log")"
  [ "$(cd "$folder" && find . -printf '%p %s %T@\n' | sort)" = "$before" ] ||
    fail "the tool run by a user who cannot write the folder changed it"
fi

echo "package test: $(basename "$tarball") ($(stat -c %s "$tarball") bytes) runs from $folder"
