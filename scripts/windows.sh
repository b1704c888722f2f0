#!/usr/bin/env bash
# The 64-bit Windows build, made on Debian with MinGW-w64 and checked under wine.
#   ./scripts/windows.sh deps     builds the Windows libraries once, from Debian's sources, into build-windows/deps/
#   ./scripts/windows.sh build    builds lumvarella.exe, the tests, the VST3 and the Standalone into build-windows/
#   ./scripts/windows.sh test     runs the suite under wine on a private virtual display, against the Linux local service
#   ./scripts/windows.sh package  the installer build-windows/packages/Lumvarella-<version>-setup.exe (NSIS)
#   ./scripts/windows.sh screenshots   pictures of the Windows Standalone's window under wine, driven like a user,
#                                 into build-windows/screenshots/ (as scripts/screenshots.sh makes them on Linux)
#   ./scripts/windows.sh check-installer   installs the installer silently under wine, checks it and uninstalls it (part of test)
#   ./scripts/windows.sh          deps, build, package and test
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
    if [ -f "$prefix/.complete" ] && [ -f "$prefix/lib/libsqlite3.a" ]; then
        echo "windows: dependencies already built in $prefix"
        return 0
    fi

    local started=$SECONDS
    mkdir -p "$deps"

    # By suite: the security suite can list a version that the mirror lacks.
    local suite package
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    for package in libogg libvorbis flac libpng1.6 libjpeg-turbo curl sqlite3; do
        fetch_source "$package/$suite"
    done

    echo "windows: building Ogg, Vorbis, FLAC, PNG, JPEG, curl (Schannel), SQLite and GoogleTest"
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
    build_sqlite
    cmake_dependency /usr/src/googletest -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF

    touch "$prefix/.complete"
    echo "windows: dependencies built in $((SECONDS - started)) s"
}

# SQLite's one-file form is made from Debian's source by its own build, with
# this machine's tclsh, then compiled for Windows as a static library.
build_sqlite()
{
    local binary="$deps/build/sqlite3"
    mkdir -p "$binary" "$prefix/lib/pkgconfig" "$prefix/include"
    (cd "$binary" && "$deps/src/sqlite3/configure" --disable-tcl >/dev/null && make sqlite3.c >/dev/null)
    x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION=1 \
        -c "$binary/sqlite3.c" -o "$binary/sqlite3-windows.o"
    rm -f "$prefix/lib/libsqlite3.a"
    x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$binary/sqlite3-windows.o"
    cp "$binary/sqlite3.h" "$prefix/include/"
    printf 'prefix=%s\nName: sqlite3\nDescription: SQLite\nVersion: %s\nLibs: -L${prefix}/lib -lsqlite3\nCflags: -I${prefix}/include\n' \
           "$prefix" "$(cat "$deps/src/sqlite3/VERSION")" > "$prefix/lib/pkgconfig/sqlite3.pc"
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
build_windows()
{
    [ -f "$prefix/.complete" ] || { echo "windows: run '$0 deps' first" >&2; exit 1; }
    local started=$SECONDS sdk_option=() sdk="${LUMVARELLA_AAX_SDK_PATH:-../shared/third_party/aax-sdk}"

    # With the AAX SDK, the host bridge is built on it and the AAX plug-in too.
    [ -f "$sdk/Interfaces/AAX.h" ] && sdk_option=(-DLUMVARELLA_AAX_SDK_PATH="$(realpath "$sdk")")
    cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
          -DJUCE_DIR=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 -DLUMVARELLA_BUILD_BENCHMARKS=OFF "${sdk_option[@]}" >/dev/null
    cmake --build "$build"
    echo "windows: built in $((SECONDS - started)) s: $build/cli/lumvarella.exe, $build/tests/lumvarella_tests.exe,"
    echo "         $build/Lumvarella_artefacts/Release/VST3/Lumvarella.vst3, $build/Lumvarella_artefacts/Release/Standalone/Lumvarella.exe"
    [ -f "$build/Lumvarella_artefacts/AAX/Lumvarella.aaxplugin/Contents/x64/Lumvarella.aaxplugin" ] &&
        echo "         $build/Lumvarella_artefacts/AAX/Lumvarella.aaxplugin (on the AAX SDK in $sdk)"
    return 0
}

#==============================================================================
# The installer: stripped copies of the built binaries, staged with the plug-in
# bundles laid out as hosts and Explorer expect them, then NSIS.
windows_version() { sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt"; }
installer_path() { echo "$build/packages/Lumvarella-$(windows_version)-setup.exe"; }

# A bundle folder's icon (folder, icon name: Plugin.ico for VST3, PlugIn.ico
# for AAX, as their SDKs name it) and the desktop.ini that names it.
add_folder_icon()
{
    cp "$stage/PlugIn.ico" "$1/$2"
    printf '[.ShellClassInfo]\r\nIconResource=%s,0\r\nIconFile=%s\r\nIconIndex=0\r\n' "$2" "$2" > "$1/desktop.ini"
}

package_windows()
{
    local standalone="$build/Lumvarella_artefacts/Release/Standalone/Lumvarella.exe"
    local vst3="$build/Lumvarella_artefacts/Release/VST3/Lumvarella.vst3"
    local aax="$build/Lumvarella_artefacts/AAX/Lumvarella.aaxplugin/Contents/x64/Lumvarella.aaxplugin"
    local strip=x86_64-w64-mingw32-strip aax_option=()
    [ -f "$standalone" ] || { echo "windows: run '$0 build' first" >&2; exit 1; }

    stage="$build/package-stage"
    rm -rf "$stage"
    mkdir -p "$stage" "$build/packages"

    # The Standalone and the tool would differ only in case on a file system that ignores it.
    "$strip" --strip-unneeded -o "$stage/LumvarellaStandalone.exe" "$standalone"
    "$strip" --strip-unneeded -o "$stage/lumvarella.exe" "$build/cli/lumvarella.exe"
    cp LICENSE "$stage/LICENSE.txt"
    cp README.md resources/fonts/OFL.txt "$stage/"
    convert resources/images/lumvarella-icon.png -define icon:auto-resize=256,48,32,16 "$stage/PlugIn.ico"

    cp -R "$vst3" "$stage/Lumvarella.vst3"
    "$strip" --strip-unneeded "$stage/Lumvarella.vst3/Contents/x86_64-win/Lumvarella.vst3"
    add_folder_icon "$stage/Lumvarella.vst3" Plugin.ico

    # The AAX bundle as the SDK's packaging lays it out (Utilities/CreatePackage.bat).
    if [ -f "$aax" ]; then
        mkdir -p "$stage/Lumvarella.aaxplugin/Contents/x64" "$stage/Lumvarella.aaxplugin/Contents/Resources"
        "$strip" --strip-unneeded -o "$stage/Lumvarella.aaxplugin/Contents/x64/Lumvarella.aaxplugin" "$aax"
        add_folder_icon "$stage/Lumvarella.aaxplugin" PlugIn.ico
        aax_option=(-DWITH_AAX)
    fi

    makensis -V2 -DVERSION="$(windows_version)" -DSTAGE="$stage" -DOUTFILE="$(installer_path)" "${aax_option[@]}" \
             scripts/windows-installer.nsi
    echo "windows: $(installer_path)"
}

#==============================================================================
# The local service and its launcher are programs of this machine, from the
# ordinary build in build/.
build_linux_service()
{
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build --target lumvarella-standin lumvarella-standin-launcher >/dev/null
}

wine64=/usr/lib/wine/wine64
run_dir="$build/test-run"
background=()

stop_background()
{
    for pid in "${background[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${background[@]}"; do wait "$pid" 2>/dev/null || true; done
    WINEPREFIX="$build/wine" wineserver -k 2>/dev/null || true
}

run_tests()
{
    [ -f "$build/tests/lumvarella_tests.exe" ] || { echo "windows: run '$0 build' first" >&2; exit 1; }
    build_linux_service

    rm -rf "$run_dir"
    mkdir -p "$run_dir"
    trap stop_background EXIT

    source scripts/virtual-display.sh
    start_virtual_display 1024x768x24
    background+=("$virtual_display_pid")

    build/tests/lumvarella-standin-launcher > "$run_dir/launcher.out" &
    background+=($!)
    for _ in $(seq 50); do [ -s "$run_dir/launcher.out" ] && break; sleep 0.1; done

    # What a Windows program under wine cannot make or start itself.
    espeak-ng -w "$run_dir/speech.wav" "Hello there. This is a short test of the voice conversion."
    export LUMVARELLA_TEST_SERVICE_LAUNCHER="$(sed -n 's/^port=//p' "$run_dir/launcher.out")"
    export LUMVARELLA_TEST_SPEECH="Z:$run_dir/speech.wav"

    # A wine of the build's own, without the .NET and browser installers.
    export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -d "$WINEPREFIX" ] || "$wine64" wineboot --init >/dev/null 2>&1

    # The suite in two halves side by side, one per core.
    local started=$SECONDS shards=2
    for shard in $(seq 0 $((shards - 1))); do
        GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
            "$wine64" "$build/tests/lumvarella_tests.exe" --gtest_color=no > "$run_dir/shard-$shard.log" 2>&1 &
        background+=($!)
    done

    local failed=0
    for pid in "${background[@]: -$shards}"; do wait "$pid" || failed=1; done

    summarise_tests "$shards" $((SECONDS - started))
    convert_with_the_tool || failed=1

    # The installer of this build, made when there is none yet.
    [ "$(installer_path)" -nt "$build/cli/lumvarella.exe" ] || package_windows
    check_installer || failed=1
    return $failed
}

# The installer under wine, as a user runs it silently: what it installs,
# where, the entry in the list of installed programs, the installed tool's
# version, and that the uninstaller takes all of it away.
check_installer()
{
    local installer version failed=0
    installer="$(installer_path)"
    version="$(windows_version)"
    [ -f "$installer" ] || { echo "windows: no installer to check; run '$0 package'" >&2; return 1; }

    export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -d "$WINEPREFIX" ] || "$wine64" wineboot --init >/dev/null 2>&1

    local drive="$WINEPREFIX/drive_c"
    local programs="$drive/Program Files/Lumvarella" common="$drive/Program Files/Common Files"
    local installed=("$programs/LumvarellaStandalone.exe" "$programs/lumvarella.exe" "$programs/Uninstall.exe"
                     "$common/VST3/Lumvarella.vst3/Contents/x86_64-win/Lumvarella.vst3"
                     "$common/VST3/Lumvarella.vst3/desktop.ini"
                     "$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Lumvarella.lnk")
    [ -f "$build/Lumvarella_artefacts/AAX/Lumvarella.aaxplugin/Contents/x64/Lumvarella.aaxplugin" ] &&
        installed+=("$common/Avid/Audio/Plug-Ins/Lumvarella.aaxplugin/Contents/x64/Lumvarella.aaxplugin"
                    "$common/Avid/Audio/Plug-Ins/Lumvarella.aaxplugin/PlugIn.ico"
                    "$common/Avid/Audio/Plug-Ins/Lumvarella.aaxplugin/Contents/Resources")

    local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumvarella'
    check() {
        local what="$1"; shift
        if "$@" >/dev/null 2>&1; then echo "windows: installer: $what"; else echo "windows: installer FAILED: $what" >&2; failed=1; fi
    }
    all_there() { local f; for f in "${installed[@]}"; do [ -e "$f" ] || return 1; done; }
    none_there() { local f; for f in "${installed[@]}" "$programs"; do [ ! -e "$f" ] || return 1; done; }
    registered() { "$wine64" reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q "$version"; }
    not_registered() { ! registered; }
    answers() { [ "$("$wine64" "C:\\Program Files\\Lumvarella\\lumvarella.exe" --version | tr -d '\r')" = "lumvarella $version" ]; }

    "$wine64" "$installer" /S
    check "/S installed ${#installed[@]} files where hosts and users find them" all_there
    check "the list of installed programs names Lumvarella $version" registered
    check "the installed lumvarella.exe --version answers $version" answers

    # The user's data folder is the user's: a file there outlives the uninstaller.
    local kept="$drive/users/$(whoami)/Lumvarella/Logs/kept-by-the-user.txt"
    mkdir -p "$(dirname "$kept")" && echo "the user's" > "$kept"

    # The uninstaller hands over to a copy of itself and returns at once.
    "$wine64" "C:\\Program Files\\Lumvarella\\Uninstall.exe" /S
    for _ in $(seq 100); do none_there && break; sleep 0.2; done
    check "the uninstaller removed everything it installed" none_there
    check "and its entry in the list of installed programs" not_registered
    check "and left the user's data folder alone" test -f "$kept"
    rm -f "$kept"
    return $failed
}

# The main job under wine: lumvarella.exe signs in, converts a spoken sentence
# and signs out, against a local service of its own.
convert_with_the_tool()
{
    local pids=() tool="$build/cli/lumvarella.exe" home="$run_dir/tool-home"
    source scripts/local-service.sh
    start_local_service build/standin/lumvarella-standin "$run_dir"
    background+=("${pids[@]}")
    mkdir -p "$home"
    export LUMVARELLA_TEST_PROFILE="Z:$home"     # keeps the wine profile's data folder out of it

    local converted="$run_dir/speech-converted.wav"
    if LUMVARELLA_PASSWORD=demo-password "$wine64" "$tool" login --email demo@lumvarella.test >/dev/null \
        && "$wine64" "$tool" convert "Z:$run_dir/speech.wav" "Z:$converted" --voice Anna >/dev/null \
        && "$wine64" "$tool" logout >/dev/null && [ -s "$converted" ]; then
        echo "windows: lumvarella.exe converted a spoken sentence under wine: $converted"
    else
        echo "windows: lumvarella.exe could not convert under wine" >&2
        return 1
    fi
}

# The Windows Standalone under wine, driven with xdotool as a user would:
# each picture shows that the window repaints after its first one.
take_screenshots()
{
    local standalone="$build/Lumvarella_artefacts/Release/Standalone/Lumvarella.exe"
    [ -f "$standalone" ] || { echo "windows: run '$0 build' first" >&2; exit 1; }
    build_linux_service

    local out="$build/screenshots" shots_dir="$build/screenshot-run"
    rm -rf "$shots_dir"
    mkdir -p "$out" "$shots_dir/home"
    rm -f "$out"/*.png   # a picture of an earlier run must not pass for this one's
    trap stop_background EXIT

    source scripts/virtual-display.sh
    start_virtual_display 1280x800x24
    background+=("$virtual_display_pid")
    openbox >/dev/null 2>&1 &
    background+=($!)

    local pids=()
    source scripts/local-service.sh
    start_local_service build/standin/lumvarella-standin "$shots_dir" --processing-delay-ms 5000
    background+=("${pids[@]}")
    espeak-ng -w "$shots_dir/speech.wav" "Every take we keep tells the story of the scene." >/dev/null

    export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export LUMVARELLA_TEST_PROFILE="Z:$shots_dir/home"     # the data folder (log, conversions) where this script reads it
    [ -d "$WINEPREFIX" ] || "$wine64" wineboot --init >/dev/null 2>&1

    "$wine64" "$standalone" >/dev/null 2>&1 &
    background+=($!)

    # wine shows a window or two on the way: the one that stays is taken.
    local window="" geometry="" X Y WIDTH HEIGHT SCREEN
    for _ in $(seq 300); do
        window=$(xdotool search --onlyvisible --name '^Lumvarella$' 2>/dev/null | tail -n 1 || true)
        [ -n "$window" ] && geometry=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null || true)
        [ -n "$geometry" ] && break
        sleep 0.2
    done
    [ -n "$geometry" ] || { echo "windows: the Standalone window did not appear under wine" >&2; exit 1; }
    sleep 3
    xdotool windowmove "$window" 300 150
    sleep 2
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The editor fills the bottom of the window, below the Standalone's own bars.
    local editor_x=$((X + (WIDTH - 610) / 2)) editor_y=$((Y + HEIGHT - 250))

    click() { xdotool mousemove $((editor_x + $1)) $((editor_y + $2)) click 1; sleep 0.5; }
    shoot() {
        sleep "${2:-0.5}"
        import -window root -crop "610x250+${editor_x}+${editor_y}" +repage "$out/$1.png"
        echo "wrote $out/$1.png"
    }
    wait_for_log() {
        for _ in $(seq 150); do
            grep -q "$1" "$shots_dir"/home/Lumvarella/Logs/log_*.txt 2>/dev/null && return 0
            sleep 0.2
        done
        echo "windows: the log never said \"$1\"" >&2
        return 1
    }

    shoot 1-sign-in
    click 145 105
    xdotool type --delay 40 "demo@lumvarella.test"
    click 305 105
    xdotool type --delay 40 "demo-password"
    shoot 2-typed
    xdotool key Return
    wait_for_log "Accent Id: "
    shoot 3-signed-in 1

    # Open file... and the file dialog: wine's own, which takes a typed path.
    click 390 55
    sleep 3
    xdotool type --delay 20 "Z:${shots_dir//\//\\}\\speech.wav"
    xdotool key Return
    wait_for_log "Order posted"
    shoot 4-converting 1
    wait_for_log "Download successful"
    shoot 5-mini-player 1
}

summarise_tests()   # shards, seconds
{
    local passed=0 skipped=0 failures=()
    sed -i 's/\r$//' "$run_dir"/shard-*.log     # Windows line ends
    for log in "$run_dir"/shard-*.log; do
        passed=$((passed + $(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$log" | head -n 1)))
        skipped=$((skipped + $(grep -c '^\[  SKIPPED \] [A-Za-z]*\.[A-Za-z]* (' "$log" || true)))
        mapfile -t -O "${#failures[@]}" failures < <(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_]*\.[A-Za-z0-9_]*\) (.*/\1/p' "$log")
        grep -q '^\[==========\] .* ran\.' "$log" || failures+=("(a shard ended early: $log)")
    done

    echo "windows: under wine, in $2 s: $passed passed ($skipped of them skipped), ${#failures[@]} failed"
    for f in "${failures[@]}"; do echo "  FAILED $f"; done
    # A skipped test's reason is the line before its verdict.
    awk '/^\[  SKIPPED \] [A-Za-z0-9_]+\.[A-Za-z0-9_]+ \(/ { print "  skipped " $4 ": " reason } { reason = $0 }' \
        "$run_dir"/shard-*.log
}

#==============================================================================
case "${1:-all}" in
    deps)  build_dependencies ;;
    build) build_windows ;;
    test)  run_tests ;;
    package) package_windows ;;
    check-installer) check_installer ;;
    screenshots) take_screenshots ;;
    all)   build_dependencies; build_windows; package_windows; run_tests ;;
    *)     echo "usage: $0 [deps|build|test|package|screenshots]" >&2; exit 2 ;;
esac
