#!/usr/bin/env bash
# Builds everything and runs the whole test suite. This is the command CI runs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${LUMVARELLA_BUILD_DIR:-build}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
