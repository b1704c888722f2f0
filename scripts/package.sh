#!/usr/bin/env bash
# Builds the Release configuration in build/ and makes the Debian package
# build/packages/lumvarella_<version>_amd64.deb with CPack: the VST3 in
# /usr/lib/vst3, the LV2 in /usr/lib/lv2, lumvarella, lumvarella-standalone
# and lumvarella-standin in /usr/bin, the desktop entry, the icon and the
# licences; its dependencies are the libraries dpkg-shlibdeps finds. The
# binaries are stripped; their symbols stay in build/debug/.
#   sudo apt-get install ./build/packages/lumvarella_<version>_amd64.deb
#   ./scripts/package.sh check   (as root) also installs it with apt, checks what
#                                hosts and users find, removes it and checks that
#                                nothing of it is left
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
(cd build && cpack -G DEB >/dev/null)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
package="build/packages/lumvarella_${version}_amd64.deb"
[ -f "$package" ] || { echo "package: CPack made no $package" >&2; exit 1; }
echo "package: $package"
dpkg-deb --field "$package" Package Version Depends

[ "${1:-}" = check ] || exit 0

apt-get install -y -qq "./$package" >/dev/null
mapfile -t files < <(dpkg-query -L lumvarella | while read -r f; do [ -f "$f" ] && echo "$f"; done)
trap 'apt-get remove -y -qq lumvarella >/dev/null 2>&1 || true' EXIT

failed=0
check() {   # what, then the command that shows it
    local what="$1"
    shift
    if "$@" >/dev/null 2>&1; then echo "package check: $what"; else echo "package check FAILED: $what" >&2; failed=1; fi
}
answers() { [ "$("$1" --version)" = "$2" ]; }
lv2_found() { env -u LV2_PATH lv2ls | grep -qx 'https://lumvarella.invalid/plugin'; }
stripped() { ! file -L "$@" | grep -q 'not stripped'; }

vst3_binary=/usr/lib/vst3/Lumvarella.vst3/Contents/x86_64-linux/Lumvarella.so
check "lv2ls finds the LV2 without LV2_PATH" lv2_found
check "the VST3 is in /usr/lib/vst3" test -f "$vst3_binary"
check "the LV2 is in /usr/lib/lv2" test -f /usr/lib/lv2/Lumvarella.lv2/manifest.ttl
check "lumvarella --version answers $version" answers lumvarella "lumvarella $version"
check "lumvarella-standin --version answers $version" answers lumvarella-standin "lumvarella-standin $version"
check "the binaries are stripped" stripped /usr/bin/lumvarella /usr/bin/lumvarella-standalone "$vst3_binary" /usr/lib/lv2/Lumvarella.lv2/libLumvarella.so
check "the desktop entry and its icon" test -f /usr/share/applications/lumvarella.desktop -a -f /usr/share/icons/hicolor/256x256/apps/lumvarella.png

apt-get remove -y -qq lumvarella >/dev/null
trap - EXIT
left=()
for f in "${files[@]}"; do [ -e "$f" ] && left+=("$f"); done
check "apt-get remove leaves none of its ${#files[@]} files behind" test ${#left[@]} -eq 0
exit $failed
