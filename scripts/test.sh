#!/usr/bin/env bash
# Builds everything and runs the whole test suite. This is the command CI runs.
#   ./scripts/test.sh            the plain build, in build/
#   ./scripts/test.sh address    AddressSanitizer + UndefinedBehaviorSanitizer, in build-address/
#   ./scripts/test.sh thread     ThreadSanitizer, in build-thread/
#   ./scripts/test.sh sdk        the plain build with the host bridge on the real AAX SDK
#                                (../shared/third_party/aax-sdk, or LUMVARELLA_AAX_SDK_PATH), in build-sdk/
# With LUMVARELLA_AAX_SDK_PATH set, a sanitizer build uses that SDK too, in build-<sanitizer>-sdk/.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer="${1:-}"

if [ "$sanitizer" = sdk ]; then
    sdk="${LUMVARELLA_AAX_SDK_PATH:-../shared/third_party/aax-sdk}"
    [ -f "$sdk/Interfaces/AAX.h" ] || { echo "test: no AAX SDK in $sdk" >&2; exit 1; }
    build_dir=build-sdk
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMVARELLA_AAX_SDK_PATH="$sdk" \
          -DLUMVARELLA_BUILD_BENCHMARKS=OFF >/dev/null
elif [ -z "$sanitizer" ]; then
    build_dir="${LUMVARELLA_BUILD_DIR:-build}"
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
else
    build_dir="build-$sanitizer"
    sdk_option=()
    if [ -n "${LUMVARELLA_AAX_SDK_PATH:-}" ]; then
        build_dir="build-$sanitizer-sdk"
        sdk_option=(-DLUMVARELLA_AAX_SDK_PATH="$LUMVARELLA_AAX_SDK_PATH")
    fi
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMVARELLA_SANITIZER="$sanitizer" \
          -DLUMVARELLA_BUILD_BENCHMARKS=OFF "${sdk_option[@]}" >/dev/null
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1:suppressions=$(pwd)/tests/sanitizers/tsan-suppressions.txt"
fi

cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
