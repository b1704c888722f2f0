#!/usr/bin/env bash
# The main job on a fresh machine: builds the tool and the local service,
# starts the service with its demo account, signs in, and converts a short
# spoken recording (made with espeak-ng) through the plug-in's processor in a
# simulated offline host: two renders, the second serving the converted audio.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${LUMVARELLA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target lumvarella lumvarella-standin

# The demo keeps its data folder (log, credentials) apart from yours.
export HOME="${LUMVARELLA_DEMO_HOME:-$PWD/$build_dir/demo-home}"
mkdir -p "$HOME"

# The local service on its default ports: the addresses the build embeds.
service_output=$(mktemp)
"$build_dir/standin/lumvarella-standin" >"$service_output" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null; wait $service_pid 2>/dev/null; rm -f "$service_output"' EXIT

for _ in $(seq 50); do [ -s "$service_output" ] && break; sleep 0.1; done
if ! kill -0 $service_pid 2>/dev/null; then
    echo "The local service could not start (ports 8470 and 8471 in use?)" >&2
    exit 1
fi
echo "Local service: $(head -n 1 "$service_output")"

LUMVARELLA_PASSWORD=demo-password "$build_dir/cli/lumvarella" login --email demo@lumvarella.test

speech="$HOME/speech.wav"
converted="$HOME/speech-as-anna.wav"
espeak-ng -w "$speech" "Good evening. This recording was made by a speech synthesiser, and it is about to become somebody else."
echo "Recorded $speech"

"$build_dir/cli/lumvarella" convert "$speech" "$converted" --voice Anna --pitch 2
echo
echo "The converted recording:     $converted"
echo "As the service delivered it: $(ls -t "$HOME"/Lumvarella/Conversions/*.wav | head -n 1)"
echo "The day's log:               $(ls "$HOME"/Lumvarella/Logs/log_*.txt)"
