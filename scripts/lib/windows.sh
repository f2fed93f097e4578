# The Windows stage of scripts/test and scripts/package: a MinGW-w64 cross build in build/win64
# (or another folder) and the Wine prefix its programs run in. Sourced; needs bash.

zelk_wine=/usr/lib/wine/wine64

# Debian's pugixml source package (the version the Linux build links), fetched once into
# <build>/deps with apt's own client and checked against Debian's signed index. Prints the folder
# that holds pugixml.cpp.
zelk_windows_pugixml() {  # build dir
  local deps
  deps=$(mkdir -p "$1" && cd "$1" && pwd)/deps
  local found
  found=$(find "$deps" -name pugixml.cpp -path '*/src/*' 2>/dev/null | head -n 1)
  if [ -z "$found" ]; then
    local version
    version=$(dpkg-query -W -f='${source:Version}' libpugixml-dev)
    mkdir -p "$deps/apt/lists/partial" "$deps/src"
    echo "deb-src http://deb.debian.org/debian bookworm main" > "$deps/apt/sources.list"
    local apt_options=(-o Dir::Etc::SourceList="$deps/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
                       -o Dir::State::Lists="$deps/apt/lists" -o Debug::NoLocking=1 -qq)
    apt-get "${apt_options[@]}" update >&2
    (cd "$deps/src" && apt-get "${apt_options[@]}" --download-only source "pugixml=$version" >&2)
    tar -xzf "$deps"/src/pugixml_*.orig.tar.gz -C "$deps/src"
    found=$(find "$deps" -name pugixml.cpp -path '*/src/*' | head -n 1)
  fi
  dirname "$found"
}

# Configures and builds the cross build in dir; extra arguments go to cmake's configure.
zelk_windows_build() {  # build dir, jobs, extra cmake arguments
  local dir=$1 jobs=$2; shift 2
  local pugixml
  pugixml=$(zelk_windows_pugixml "$dir")
  cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-w64-x86_64.cmake" \
    -DZELK_PUGIXML_SOURCE="$pugixml" "$@" >/dev/null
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
