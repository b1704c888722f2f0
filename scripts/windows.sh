#!/usr/bin/env bash
# The 64-bit Windows build, made on Debian with MinGW-w64 and checked under wine.
#   ./scripts/windows.sh deps     builds the Windows libraries once, from Debian's sources, into build-windows/deps/
#   ./scripts/windows.sh build    builds lumvarella.exe, the tests, the VST3 and the Standalone into build-windows/
#   ./scripts/windows.sh test     runs the suite under wine on a private virtual display, against the Linux local service
#   ./scripts/windows.sh          all three
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

toolchain="$root/cmake/windows-x86_64.cmake"
deps="$root/build-windows/deps"
prefix="$deps/install"
build="$root/build-windows"
jobs="$(nproc)"

#==============================================================================
fetch_source()   # package/suite into $deps/src/<package>, once
{
    local package="${1%/*}"
    local folder="$deps/src/$package"
    [ -d "$folder" ] && return 0

    mkdir -p "$deps/download/$package" "$deps/src"
    (cd "$deps/download/$package" && apt-get source -o APT::Sandbox::User=root --download-only -qq "$1" >/dev/null)
    dpkg-source --no-check -x "$deps"/download/"$package"/*.dsc "$folder" >/dev/null
}

cmake_dependency()   # source folder, then its CMake options
{
    local source="$1"; shift
    local binary="$deps/build/$(basename "$source")"
    cmake -S "$source" -B "$binary" -G Ninja -Wno-dev \
          -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
    cmake --build "$binary" -j "$jobs" >/dev/null
    cmake --install "$binary" >/dev/null
}

build_dependencies()
{
    if [ -f "$prefix/.complete" ]; then
        echo "windows: dependencies already built in $prefix"
        return 0
    fi

    local started=$SECONDS
    mkdir -p "$deps"

    for package in libogg/bookworm libvorbis/bookworm flac/bookworm libpng1.6/bookworm \
                   libjpeg-turbo/bookworm curl/bookworm; do
        fetch_source "$package"
    done

    echo "windows: building Ogg, Vorbis, FLAC, PNG, JPEG, curl (Schannel) and GoogleTest"
    cmake_dependency "$deps/src/libogg" -DINSTALL_DOCS=OFF
    cmake_dependency "$deps/src/libvorbis" -DCMAKE_PREFIX_PATH="$prefix"
    cmake_dependency "$deps/src/flac" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
                          -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=ON \
                          -DBUILD_CXXLIBS=OFF -DWITH_STACK_PROTECTOR=OFF
    cmake_dependency "$deps/src/libpng1.6" -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    cmake_dependency "$deps/src/libjpeg-turbo" -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
    cmake_dependency "$deps/src/curl" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBPSL=OFF \
                          -DCURL_USE_LIBSSH2=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON \
                          -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZSTD=OFF -DCURL_BROTLI=OFF \
                          -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
    install_jpeg_internals
    cmake_dependency /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF

    touch "$prefix/.complete"
    echo "windows: dependencies built in $((SECONDS - started)) s"
}

# JUCE's JPEG code defines JPEG_INTERNALS, which reads jpegint.h, and
# includes jpeglib.h inside a namespace of its own, after windows.h, naming
# that namespace's 'boolean': jconfig.h must declare it even when rpcndr.h
# has declared the global one already.
install_jpeg_internals()
{
    cp "$deps/src/libjpeg-turbo/jpegint.h" "$prefix/include/"
    sed -i '/^#ifndef __RPCNDR_H__/,/^#endif/c\typedef unsigned char boolean;' "$prefix/include/jconfig.h"
}

#==============================================================================
case "${1:-all}" in
    deps)  build_dependencies ;;
    all)   build_dependencies ;;
    *)     echo "usage: $0 [deps|build|test]" >&2; exit 2 ;;
esac
