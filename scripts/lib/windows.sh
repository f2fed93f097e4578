# The Windows stage of scripts/test and scripts/package: a MinGW-w64 cross build in build/win64
# (or another folder) and the Wine prefix its programs run in. Sourced; needs bash.

zelk_wine=/usr/lib/wine/wine64

# Configures and builds the cross build in dir; extra arguments go to cmake's configure.
zelk_windows_build() {  # build dir, jobs, extra cmake arguments
  local dir=$1 jobs=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
    "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# The Windows zip of zelk-radar from the build in dir: the stripped .exe, README.txt and
# THIRD-PARTY-NOTICES.txt (CR LF line ends, the files' times SOURCE_DATE_EPOCH's, so one commit
# packs to the same zip), then checked: the notices must cover whatever the .exe was linked from;
# the zip is only put at zip_path (absolute) once they do. Run from the checkout.
zelk_windows_zip() {  # build dir, zip path
  local dir=$1 zip_path=$2 files
  files=$(mktemp -d)
  x86_64-w64-mingw32-strip -o "$files/zelk-radar.exe" "$dir/bin/zelk-radar.exe"
  sed 's/$/\r/' packaging/windows/README.txt >"$files/README.txt"
  python3 scripts/lib/windows_notices.py compose . "$files/THIRD-PARTY-NOTICES.txt"
  sed -i 's/$/\r/' "$files/THIRD-PARTY-NOTICES.txt"
  rm -f "$zip_path" "$zip_path.part"
  (cd "$files" && TZ=UTC touch -d "@${SOURCE_DATE_EPOCH:-315532800}" zelk-radar.exe README.txt THIRD-PARTY-NOTICES.txt &&
    TZ=UTC zip -q -X -D "$zip_path.part" zelk-radar.exe README.txt THIRD-PARTY-NOTICES.txt)
  rm -rf "$files"
  python3 scripts/lib/windows_notices.py check . "$dir" "$zip_path.part" || { rm -f "$zip_path.part"; return 1; }
  mv "$zip_path.part" "$zip_path"
}

# A Wine prefix inside the build folder, made once; console programs need no display.
zelk_windows_prefix() {  # build dir
  export WINEPREFIX
  WINEPREFIX=$(cd "$1" && pwd)/wineprefix
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  local try
  for try in 1 2; do
    [ -f "$WINEPREFIX/system.reg" ] && return 0
    # A prefix left half made by an interrupted start is made again from nothing.
    rm -rf "$WINEPREFIX"
    DISPLAY= "$zelk_wine" wineboot -i >"$1/wineboot.log" 2>&1 || echo "wineboot -i ended with $? (try $try)"
    /usr/lib/wine/wineserver -w || true
  done
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix:"; tail -20 "$1/wineboot.log"; return 1; }
}

# Stops the prefix's Wine server and starts a persistent one, then runs program --version on it;
# tried three times, since a server still shutting down refuses a new one.
zelk_windows_server_start() {  # program.exe
  local try
  for try in 1 2 3; do
    /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w >/dev/null 2>&1 || true
    if /usr/lib/wine/wineserver -p >/dev/null 2>&1 && "$zelk_wine" "$1" --version >/dev/null; then
      return 0
    fi
    echo "the Wine server or $1 did not start (try $try)"
    sleep 1
  done
  return 1
}
