#!/usr/bin/env bash
# Upload and download throughput against curl's command line, and the upload's
# peak memory, on a 10-minute stereo 48 kHz 16-bit file through the local service.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${LUMVARELLA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target lumvarella-transfer-benchmark
"$build_dir/benchmarks/lumvarella-transfer-benchmark" "$@"
