# The third-party libraries of the window's Windows build, cross-built with MinGW-w64 from Debian's
# own sources: Qt 6 (qt6-base, the version of the host's Qt, so that the host's moc, rcc and uic
# serve the cross build through QT_HOST_PATH), Qt's TIFF plugin (qt6-imageformats) and giflib
# (static). Each is built once into a cache folder named by its Debian version and a hash of how
# it is configured, and taken from there while that folder is present:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/zelk/qt6-base-<version>-mingw-w64-<hash>/
#   ${XDG_CACHE_HOME:-$HOME/.cache}/zelk/qt6-imageformats-<version>-mingw-w64-<hash>/
#   ${XDG_CACHE_HOME:-$HOME/.cache}/zelk/giflib-<version>-mingw-w64-<hash>/
# The sources come through apt (apt-get source --download-only) with a configuration of its own
# in ${XDG_CACHE_HOME:-$HOME/.cache}/zelk/apt/: one deb-src line for the mirror and suite this
# machine's own sources name, its lists and downloads kept there; /etc/apt is only read.
# Sourced; needs bash, and scripts/lib/windows.sh's packages (scripts/setup --windows).

zelk_windows_cache=${XDG_CACHE_HOME:-$HOME/.cache}/zelk

# The Debian mirrors and suites among the machine's apt sources (one-line and deb822 files), the
# security archive's included, each with the keyring that signs it, as deb-src lines: the version
# the host has installed is in one of them.
zelk_windows_deb_src_line() {
  python3 - /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources <<'PY'
import re, sys

def entries():
    for path in sys.argv[1:]:
        try:
            text = open(path, encoding="utf-8").read()
        except OSError:
            continue
        if path.endswith(".sources"):
            for stanza in re.split(r"\n\s*\n", text):
                fields = {}
                for line in stanza.splitlines():
                    if line.startswith("#") or ":" not in line:
                        continue
                    key, value = line.split(":", 1)
                    fields[key.strip().lower()] = value.strip()
                if fields.get("enabled", "yes").lower() == "no" or "deb" not in fields.get("types", "").split():
                    continue
                for uri in fields.get("uris", "").split():
                    for suite in fields.get("suites", "").split():
                        yield uri, suite, fields.get("signed-by", "")
        else:
            for line in text.splitlines():
                words = line.split("#", 1)[0].split()
                if not words or words[0] != "deb":
                    continue
                options = ""
                if words[1].startswith("["):
                    end = next(i for i, w in enumerate(words) if w.endswith("]"))
                    options, words = " ".join(words[1:end + 1]), words[:1] + words[end + 1:]
                key = re.search(r"signed-by=(\S+?)\]?(\s|$)", options)
                if len(words) >= 3:
                    yield words[1], words[2], key.group(1) if key else ""

lines = []
for uri, suite, key in entries():
    if re.search(r"/debian(-security)?/?$", uri) and not suite.endswith("-backports"):
        key = key or "/usr/share/keyrings/debian-archive-keyring.gpg"
        line = f"deb-src [signed-by={key}] {uri} {suite} main"
        if line not in lines:
            lines.append(line)
if not lines:
    sys.exit("no Debian mirror among the machine's apt sources (/etc/apt/sources.list*)")
print("\n".join(lines))
PY
}

# Runs apt-get with the configuration of its own folder (made on the first call).
zelk_windows_apt() {  # apt-get arguments
  local apt=$zelk_windows_cache/apt line
  line=$(zelk_windows_deb_src_line) || return 1
  mkdir -p "$apt/etc/apt.conf.d" "$apt/etc/sources.list.d" "$apt/etc/preferences.d" \
    "$apt/etc/trusted.gpg.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/log"
  [ "$(cat "$apt/etc/sources.list" 2>/dev/null)" = "$line" ] || echo "$line" >"$apt/etc/sources.list"
  : >>"$apt/state/status"
  cat >"$apt/apt.conf" <<EOF
Dir::Etc "$apt/etc";
Dir::Etc::main "apt.conf";
Dir::Etc::parts "apt.conf.d";
Dir::Etc::sourcelist "sources.list";
Dir::Etc::sourceparts "sources.list.d";
Dir::Etc::preferences "preferences";
Dir::Etc::preferencesparts "preferences.d";
Dir::Etc::trusted "trusted.gpg";
Dir::Etc::trustedparts "trusted.gpg.d";
Dir::State "$apt/state";
Dir::State::status "$apt/state/status";
Dir::Cache "$apt/cache";
Dir::Log "$apt/log";
Acquire::Languages "none";
EOF
  APT_CONFIG=$apt/apt.conf apt-get -q "$@"
}

# Fetches a Debian source package of the given version and unpacks it (with Debian's patches)
# into dest.
zelk_windows_debian_source() {  # source package, version, dest folder
  local package=$1 version=$2 dest=$3 downloads
  mkdir -p "$zelk_windows_cache"
  downloads=$(mktemp -d "$zelk_windows_cache/download.XXXXXX")
  if ! (cd "$downloads" && zelk_windows_apt update && zelk_windows_apt source --download-only "$package=$version"); then
    rm -rf "$downloads"
    echo "windows-qt: apt-get source could not fetch $package $version" >&2
    return 1
  fi
  rm -rf "$dest"
  dpkg-source --no-check -x "$downloads/${package}_${version#*:}.dsc" "$dest" >/dev/null
  local status=$?
  rm -rf "$downloads"
  return $status
}

# A short hash of a build's configuration (its options and the toolchain file it uses).
zelk_windows_config_hash() {  # words of the configuration
  { printf '%s\n' "$@"; cat "$PWD/cmake/toolchains/mingw-w64-x86_64-libraries.cmake"; } | sha256sum | cut -c1-12
}

# Fetches a Debian source package, configures it with CMake for MinGW-w64 (the toolchain file
# and options given), builds and installs it into prefix; prints the work folder (the source
# stays there for its licence files; the caller removes it). On a failure the logs stay there.
zelk_windows_cmake_package() {  # source package, version, prefix, jobs, toolchain file, cmake options...
  local package=$1 version=$2 prefix=$3 jobs=$4 toolchain=$5 work
  shift 5
  mkdir -p "$zelk_windows_cache"
  work=$(mktemp -d "$zelk_windows_cache/$package-build.XXXXXX")
  zelk_windows_debian_source "$package" "$version" "$work/src" >"$work/fetch.log" 2>&1 ||
    { cat "$work/fetch.log" >&2; rm -rf "$work"; return 1; }
  if ! cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
         -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$work/configure.log" 2>&1 ||
     ! cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 ||
     ! cmake --install "$work/build" >"$work/install.log" 2>&1; then
    echo "windows-qt: building $package for Windows failed; the logs are in $work" >&2
    tail -n 40 "$(ls -t "$work"/*.log | head -n 1)" >&2
    rm -rf "$prefix"
    return 1
  fi
  echo "$work"
}

# giflib as a static library for the cross build; sets ZELK_WINDOWS_GIFLIB to its prefix
# (include/gif_lib.h, lib/libgif.a, share/doc/giflib/COPYING).
zelk_windows_giflib() {
  local version cflags=(-O2 -fno-strict-aliasing -Wno-format-truncation) hash prefix
  version=$(dpkg-query -W -f='${Version}' libgif7) || { echo "windows-qt: libgif7 is not installed" >&2; return 1; }
  hash=$(zelk_windows_config_hash giflib "${cflags[@]}")
  prefix=$zelk_windows_cache/giflib-$version-mingw-w64-$hash
  ZELK_WINDOWS_GIFLIB=$prefix
  [ -f "$prefix/lib/libgif.a" ] && return 0
  local work
  mkdir -p "$zelk_windows_cache"
  work=$(mktemp -d "$zelk_windows_cache/giflib-build.XXXXXX")
  zelk_windows_debian_source giflib "$version" "$work/src" >"$work/fetch.log" 2>&1 ||
    { cat "$work/fetch.log" >&2; rm -rf "$work"; return 1; }
  (
    set -e
    cd "$work/src"
    mkdir -p "$work/obj" "$work/install/include" "$work/install/lib" "$work/install/share/doc/giflib"
    for source in dgif_lib.c egif_lib.c gif_err.c gif_font.c gif_hash.c gifalloc.c openbsd-reallocarray.c quantize.c; do
      x86_64-w64-mingw32-gcc-posix "${cflags[@]}" -c "$source" -o "$work/obj/${source%.c}.o"
    done
    x86_64-w64-mingw32-ar rcs "$work/install/lib/libgif.a" "$work/obj"/*.o
    cp gif_lib.h "$work/install/include/"
    cp COPYING "$work/install/share/doc/giflib/COPYING"
  ) || { echo "windows-qt: building giflib failed" >&2; rm -rf "$work"; return 1; }
  rm -rf "$prefix"
  mv "$work/install" "$prefix"
  rm -rf "$work"
}

# Qt 6 (Core, Gui, Widgets, Test and the windows, offscreen and minimal platform plugins) as
# DLLs; sets ZELK_WINDOWS_QT to its prefix. Built with the given number of jobs when missing.
zelk_windows_qt() {  # jobs
  local jobs=$1 version hash prefix
  version=$(dpkg-query -W -f='${Version}' libqt6core6) || { echo "windows-qt: the host's Qt 6 (libqt6core6) is not installed" >&2; return 1; }
  # What the window uses and nothing more. Debian's source leaves out the Wintab header, hence
  # no tablet events; the libraries Qt bundles (zlib, libpng, pcre2, harfbuzz, freetype, …) are
  # compiled in, never taken from the MinGW root.
  local options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_doubleconversion=OFF
  )
  hash=$(zelk_windows_config_hash qt6-base notices "${options[@]}")
  prefix=$zelk_windows_cache/qt6-base-$version-mingw-w64-$hash
  ZELK_WINDOWS_QT=$prefix
  [ -f "$prefix/.built" ] && return 0
  echo "windows-qt: building Qt $version for Windows into $prefix (once; about 20 minutes of CPU time)"
  local work
  work=$(zelk_windows_cmake_package qt6-base "$version" "$prefix" "$jobs" \
    "$PWD/cmake/toolchains/mingw-w64-x86_64-libraries.cmake" "${options[@]}") || return 1
  # The licences that go with the DLLs: Qt's own and those of the libraries it compiles in.
  local notices=$prefix/share/doc/qt6-base third_party
  mkdir -p "$notices/3rdparty"
  cp -r "$work/src/LICENSES" "$notices/"
  for third_party in "$work/src/src/3rdparty"/*/; do
    local name
    name=$(basename "$third_party")
    find "$third_party" -maxdepth 1 -type f \( -iname '*licen[cs]e*' -o -iname 'copying*' -o -iname 'copyright*' \
      -o -name qt_attribution.json \) -exec sh -c 'mkdir -p "$1" && cp "$2" "$1/"' _ "$notices/3rdparty/$name" {} \;
  done
  rm -rf "$work"
  echo "$version" >"$prefix/.built"  # the mark of a whole install
}

# Qt's TIFF plugin (qt6-imageformats, with the libtiff it bundles) for the Qt above, which must be
# built first; sets ZELK_WINDOWS_QT_TIFF to its prefix (plugins/imageformats/qtiff.dll).
zelk_windows_qt_tiff() {  # jobs
  local jobs=$1 version hash prefix
  version=$(dpkg-query -W -f='${Version}' qt6-image-formats-plugins) ||
    { echo "windows-qt: the host's qt6-image-formats-plugins is not installed" >&2; return 1; }
  local options=(
    -DCMAKE_BUILD_TYPE=Release -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_tiff=ON -DFEATURE_system_tiff=OFF -DFEATURE_webp=OFF -DFEATURE_jasper=OFF -DFEATURE_mng=OFF
  )
  hash=$(zelk_windows_config_hash qt6-imageformats "$ZELK_WINDOWS_QT" "${options[@]}")
  prefix=$zelk_windows_cache/qt6-imageformats-$version-mingw-w64-$hash
  ZELK_WINDOWS_QT_TIFF=$prefix
  [ -f "$prefix/.built" ] && return 0
  local work
  work=$(zelk_windows_cmake_package qt6-imageformats "$version" "$prefix" "$jobs" \
    "$ZELK_WINDOWS_QT/lib/cmake/Qt6/qt.toolchain.cmake" "${options[@]}") || return 1
  if [ ! -f "$prefix/plugins/imageformats/qtiff.dll" ]; then
    echo "windows-qt: qt6-imageformats installed no qtiff.dll; the logs are in $work" >&2
    rm -rf "$prefix"
    return 1
  fi
  # The notice of the libtiff the plugin carries, for the zip.
  mkdir -p "$prefix/share/doc/libtiff"
  cp "$work/src/src/3rdparty/libtiff/COPYRIGHT" "$prefix/share/doc/libtiff/COPYRIGHT"
  rm -rf "$work"
  echo "$version" >"$prefix/.built"
}

# All three, under one lock, so that two scripts started together build them once.
zelk_windows_libraries() {  # jobs
  mkdir -p "$zelk_windows_cache"
  exec {zelk_windows_lock}>"$zelk_windows_cache/.windows-libraries.lock"
  flock "$zelk_windows_lock"
  local status=0
  { zelk_windows_giflib && zelk_windows_qt "$1" && zelk_windows_qt_tiff "$1"; } || status=$?
  flock -u "$zelk_windows_lock"
  exec {zelk_windows_lock}>&-
  return $status
}
