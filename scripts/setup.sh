#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the local service,
# the demo and the screenshot script need. Run as root; safe to run again (quiet when all is there).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config git
    juce-modules-source lv2-dev     # JUCE 7 with its codec, X11 and curl dependencies
    sordi                           # lv2_validate's checker, for the LV2 bundle's metadata
    lilv-utils file                 # scripts/package.sh check: lv2ls finds the installed LV2; stripped binaries
    libcurl4-openssl-dev            # the JSON exchanges talk to libcurl directly
    libsqlite3-dev                  # the library of earlier conversions
    libsecret-1-dev                 # the remembered password in the Secret Service
    dbus-daemon gnome-keyring       # the tests of the Secret Service: a private session bus and keyring
    libgtest-dev googletest         # the tests
    nlohmann-json3-dev              # the local service's JSON
    libcli11-dev                    # the command lines of lumvarella and the local service
    librubberband-dev               # the local service's voice conversion
    espeak-ng                       # spoken test recordings and the demo's sentence
    curl                            # the transfer benchmark's reference
    xvfb xdotool x11-utils          # the screenshot script: a virtual display driven like a user
    imagemagick python3             # the screenshot script's pictures and fixtures; scripts/draw-pictures.sh
    clang libclang-rt-14-dev        # scripts/fuzz.sh: clang with libFuzzer
    openbox jalv jackd2 ardour      # scripts/host-trials.sh: real hosts with a window manager
    python3-gi gir1.2-gtk-3.0       # scripts/host-trials.sh: a GTK program that drags files and takes drops
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev   # scripts/windows.sh: the Windows build
    wine wine64 dpkg-dev            # scripts/windows.sh: its tests, and the Windows libraries from Debian's sources
    tcl                             # scripts/windows.sh: SQLite's one-file form, made from its source
    patch                           # scripts/windows.sh with the AAX SDK: its MinGW patch, on a copy
    nsis                            # scripts/windows.sh package: the Windows installer
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# The Windows libraries are built from Debian's own sources (apt-get source),
# which needs the source index of the machine's own Debian mirror.
source_list=/etc/apt/sources.list.d/lumvarella-deb-src.sources
needs_source_index=no
[ -f "$source_list" ] || needs_source_index=yes

[ ${#missing[@]} -eq 0 ] && [ "$needs_source_index" = no ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: installing these packages (and Debian's source index) needs root: ${missing[*]}" >&2
    exit 1
fi

# The machine's own Debian mirror: the first source that serves this release's
# suite with its main component, in either of apt's two formats.
debian_mirror() {
    local suite="$1"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v suite="$suite" '
            function flush() { if (isdeb && hassuite && hasmain && uri != "") { print uri; found = 1; exit } }
            /^[ \t]*$/ { flush(); isdeb = hassuite = hasmain = 0; uri = ""; next }
            /^Types:/      { for (i = 2; i <= NF; i++) if ($i == "deb") isdeb = 1 }
            /^URIs:/       { uri = $2 }
            /^Suites:/     { for (i = 2; i <= NF; i++) if ($i == suite) hassuite = 1 }
            /^Components:/ { for (i = 2; i <= NF; i++) if ($i == "main") hasmain = 1 }
            END { if (!found) flush() }' "$f"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk -v suite="$suite" '$1 == "deb" && $3 == suite { for (i = 4; i <= NF; i++) if ($i == "main") { print $2; exit } }' "$f"
    done
}

if [ "$needs_source_index" = yes ]; then
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(debian_mirror "$suite" | head -n 1)
    if [ -z "$mirror" ]; then
        echo "setup: none of this machine's apt sources serves Debian $suite's main component;" >&2
        echo "setup: add the machine's Debian mirror to /etc/apt/sources.list.d/ and run this again" >&2
        exit 1
    fi
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
           "$mirror" "$suite" > "$source_list"
    echo "setup: added Debian's source index from $mirror ($source_list)"
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
