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
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    DISPLAY= "$zelk_wine" wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
  fi
}
