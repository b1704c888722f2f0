#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the local service,
# the demo and the screenshot script need. Run as root; safe to run again (quiet when all is there).
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config git
    juce-modules-source lv2-dev     # JUCE 7 with its codec, X11 and curl dependencies
    libcurl4-openssl-dev            # the JSON exchanges talk to libcurl directly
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
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
