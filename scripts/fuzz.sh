#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a while, starting from the seeds committed in fuzz/corpus.
#   ./scripts/fuzz.sh                 every target for 60 seconds
#   ./scripts/fuzz.sh 600             every target for 600 seconds
#   ./scripts/fuzz.sh 600 audio-file  one target
# The growing corpus is kept in build-fuzz/corpus/; a crashing input lands in
# build-fuzz/findings/<target>/; the other targets still run, and the script
# ends with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(order-answer listings credentials audio-file http-request version-and-headers legacy-record saved-choices)

build_dir=build-fuzz
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLUMVARELLA_SANITIZER=fuzzer \
      -DLUMVARELLA_BUILD_TESTS=OFF -DLUMVARELLA_BUILD_BENCHMARKS=OFF -DLUMVARELLA_BUILD_PLUGIN=OFF >/dev/null
cmake --build "$build_dir" --target "${targets[@]/#/fuzz-}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

found=()
for target in "${targets[@]}"; do
    corpus="$build_dir/corpus/$target"
    findings="$build_dir/findings/$target"
    mkdir -p "$corpus" "$findings"
    echo "== $target for $seconds s"
    "$build_dir/fuzz/fuzz-$target" "$corpus" "fuzz/corpus/$target" \
        -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$findings/" -print_final_stats=1 || found+=("$target")
done

if [ ${#found[@]} -gt 0 ]; then
    echo "fuzz: findings for ${found[*]} in $build_dir/findings/" >&2
    exit 1
fi
