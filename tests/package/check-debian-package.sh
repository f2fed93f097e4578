#!/usr/bin/env bash
# The Debian package as apt would install it: made from this build by scripts/package, its
# Depends computed from the binaries, its file list, lintian without error, installed into a
# scratch root with dpkg --root, the installed tool started there keeping its files in the XDG
# folders (never in /opt), and the removal leaving no file behind.
#
#   check-debian-package.sh <source folder> <build folder>
test_name="debian package test"
source "$(dirname "$0")/package-test-lib.sh"

# 1. The package beside the tarball, named <name>_<version>_<debian arch>.deb.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build_dir/CMakeCache.txt"
deb=$("$source_dir/scripts/package" --from "$build_dir" --out "$work/dist" | tail -n 1)
[ "$deb" = "$work/dist/zelk-drelo7-pem4-tool_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "scripts/package made '$deb'"
[ "$(dpkg-deb -f "$deb" Package)" = zelk-drelo7-pem4-tool ] || fail "wrong package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "wrong version: $(dpkg-deb -f "$deb" Version)"

# 1b. Reproducible: the changelog carries the time of the commit built (not of the build), and
#     packing the same build again gives the same bytes.
doc=./usr/share/doc/zelk-drelo7-pem4-tool
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  # The time of a commit of the checkout (the one built, which may lie behind the newest).
  changelog_date=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "$doc/changelog.gz" | gzip -dc | sed -n 's/^ -- .*>  //p')
  changelog_time=$(date -u -d "$changelog_date" +%s) || fail "the changelog's date '$changelog_date' does not read"
  git -C "$source_dir" log --format=%ct | grep -x "$changelog_time" >/dev/null ||
    fail "the changelog is dated '$changelog_date', the time of no commit (the build's time?)"
fi
again=$("$source_dir/scripts/package" --from "$build_dir" --out "$work/dist-again" | tail -n 1)
cmp -s "$deb" "$again" || fail "two packs of one build differ: $(diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") | head -n 5)"
# The README in the package links to nothing the package lacks (the screenshots stay in the checkout).
if dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "$doc/README.md" | grep -n ']('"docs/"; then
  fail "the packaged README links into docs/, which the package does not hold"
fi

# 2. Depends: every library the binaries link, with the versions dpkg-shlibdeps found, and the
#    two packages the tool loads without linking them.
depends=$(dpkg-deb -f "$deb" Depends)
for need in 'libqt6widgets6 (>= ' 'libqt6gui6 (>= ' 'libqt6core6 (>= ' 'libpugixml1v5 (>= ' 'libgif7 (>= ' \
  'libc6 (>= ' 'libstdc++6 (>= ' 'qt6-qpa-plugins' 'fonts-wqy-microhei | fonts-noto-cjk'; do
  grep -qF "$need" <<<"$depends" || fail "Depends lacks '$need': $depends"
done
if grep -q zelk <<<"$depends"; then fail "Depends names the package's own library: $depends"; fi

# 3. Exactly these files (directories aside), with the programs executable.
expected="./opt/zelk-drelo7-pem4-tool/Image/HumanMotion.png
./opt/zelk-drelo7-pem4-tool/Image/HumanMotionLess.png
./opt/zelk-drelo7-pem4-tool/Image/HumanNobody.png
./opt/zelk-drelo7-pem4-tool/ZELK_Drelo7_Pem4Tool
./opt/zelk-drelo7-pem4-tool/installed-system-wide
./opt/zelk-drelo7-pem4-tool/lib/libzelk_imaging.so
./opt/zelk-drelo7-pem4-tool/radar_simulator
./opt/zelk-drelo7-pem4-tool/zelk-radar
./usr/bin/ZELK_Drelo7_Pem4Tool -> /opt/zelk-drelo7-pem4-tool/ZELK_Drelo7_Pem4Tool
./usr/bin/zelk-radar -> /opt/zelk-drelo7-pem4-tool/zelk-radar
./usr/share/applications/zelk-drelo7-pem4-tool.desktop
./usr/share/doc/zelk-drelo7-pem4-tool/README.Debian
./usr/share/doc/zelk-drelo7-pem4-tool/README.md
./usr/share/doc/zelk-drelo7-pem4-tool/changelog.gz
./usr/share/doc/zelk-drelo7-pem4-tool/copyright
./usr/share/doc/zelk-drelo7-pem4-tool/device-protocol.md
./usr/share/doc/zelk-drelo7-pem4-tool/tuning.md
./usr/share/icons/hicolor/256x256/apps/zelk-drelo7-pem4-tool.png
./usr/share/lintian/overrides/zelk-drelo7-pem4-tool"
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' <<<"$listing" | sort)
[ "$files" = "$expected" ] || fail "the file list differs:
$(diff <(echo "$expected") <(echo "$files") || true)"
for program in ZELK_Drelo7_Pem4Tool radar_simulator zelk-radar; do
  grep -qE "^-rwxr-xr-x root/root .* \./opt/zelk-drelo7-pem4-tool/$program\$" <<<"$listing" ||
    fail "$program is not an executable of root's"
done

# 4. lintian finds no error (warnings and the reasoned overrides are printed, not failed on).
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"
lintian --fail-on error "$deb" || fail "lintian reports an error"

# 5. Installed into a scratch root: files in place, the links resolve inside it.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
# The scratch root has none of the dependencies; the host (which built the package) has them.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$work/dpkg.out" 2>&1 ||
  fail "dpkg --root -i failed: $(cat "$work/dpkg.out")"
folder="$root/opt/zelk-drelo7-pem4-tool"
[ "$(readlink "$root/usr/bin/zelk-radar")" = /opt/zelk-drelo7-pem4-tool/zelk-radar ] || fail "the zelk-radar link"
[ "$("$folder/zelk-radar" --version)" = "zelk-radar $version" ] || fail "the installed zelk-radar does not run"
grep -qxF "Exec=ZELK_Drelo7_Pem4Tool --review %f" "$root/usr/share/applications/zelk-drelo7-pem4-tool.desktop" ||
  fail "the menu entry does not start the program on the PATH"

# 6. The installed tool keeps its files in the XDG folders, even as root, who could write /opt.
export XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
before=$(find "$root" -path "$root/var" -prune -o -print | sort)
(cd "$work" && exec "$folder/ZELK_Drelo7_Pem4Tool") >"$work/tool.out" 2>&1 &
pid=$!
config="$XDG_CONFIG_HOME/zelk-drelo7-pem4-tool/appConfig.xml"
has_log() { compgen -G "$XDG_DATA_HOME/zelk-drelo7-pem4-tool/Log/Drelo7Pem4TOOL_*.log" >/dev/null; }
wait_for "appConfig.xml in \$XDG_CONFIG_HOME" 30 test -s "$config"
wait_for "a session log in \$XDG_DATA_HOME" 30 has_log
kill -TERM "$pid"
wait_for "end of the tool after SIGTERM" 30 has_ended
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || fail "the tool ended with status $status"
grep -q 'BaudRate="256000"' "$config" || fail "the settings were not saved at the close"
log=$(compgen -G "$XDG_DATA_HOME/zelk-drelo7-pem4-tool/Log/Drelo7Pem4TOOL_*.log" | head -n 1)
grep -qF "Settings: $config (the user's own folder" "$log" || fail "the session log does not name the settings file: $(head -n 3 "$log")"
[ "$(stat -c %a "$XDG_CONFIG_HOME/zelk-drelo7-pem4-tool")" = 700 ] || fail "the settings folder is not private"
[ "$(find "$root" -path "$root/var" -prune -o -print | sort)" = "$before" ] || fail "the tool wrote into the installed files"

# 7. Removal leaves no file of the package behind.
dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -r zelk-drelo7-pem4-tool >"$work/dpkg.out" 2>&1 ||
  fail "dpkg --root -r failed: $(cat "$work/dpkg.out")"
left=$(find "$root" -path "$root/var" -prune -o ! -type d -print)
[ -z "$left" ] || fail "files left after the removal: $left"
[ ! -e "$root/opt/zelk-drelo7-pem4-tool" ] || fail "the program folder is left after the removal"
echo "debian package test: $(basename "$deb") ($(stat -c %s "$deb") bytes), Depends: $depends"
