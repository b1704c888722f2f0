#!/usr/bin/env bash
# The benchmarks, each printing its ratios:
#  - transfers: upload and download throughput against curl's command line, the
#    upload's peak memory, and the peak memory of `lumvarella convert`, on a
#    10-minute stereo 48 kHz 16-bit file through the local service;
#  - engine: the content hash, the first render pass and the block output
#    against plain copies, on a 30-minute stereo selection;
#  - library: lookups among 10,000 records of earlier conversions, cold and
#    warm, and a render pass with that library against one with none.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${LUMVARELLA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target lumvarella-transfer-benchmark lumvarella-engine-benchmark \
    lumvarella-library-benchmark

"$build_dir/benchmarks/lumvarella-transfer-benchmark"
"$build_dir/benchmarks/lumvarella-engine-benchmark" 2>/dev/null
"$build_dir/benchmarks/lumvarella-library-benchmark" 2>/dev/null
