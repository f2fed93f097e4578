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
