#!/usr/bin/env bash
# Builds everything and runs the whole test suite. This is the command CI runs.
#   ./scripts/test.sh            the plain build, in build/
#   ./scripts/test.sh address    AddressSanitizer + UndefinedBehaviorSanitizer, in build-address/
#   ./scripts/test.sh thread     ThreadSanitizer, in build-thread/
set -euo pipefail
cd "$(dirname "$0")/.."

sanitizer="${1:-}"

if [ -z "$sanitizer" ]; then
    build_dir="${LUMVARELLA_BUILD_DIR:-build}"
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
else
    build_dir="build-$sanitizer"
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMVARELLA_SANITIZER="$sanitizer" \
          -DLUMVARELLA_BUILD_BENCHMARKS=OFF >/dev/null
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    export TSAN_OPTIONS="halt_on_error=1"
fi

cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
