#!/usr/bin/env bash
# Starts the local service and the Standalone plug-in on a virtual display,
# drives the window with xdotool and writes pictures of its states into
# build/screenshots/: the sign-in view, the signed-in controls, a conversion
# in progress, the mini player after a dropped file, the same file found
# among earlier conversions, a failed conversion and the update dialog. Needs the set-up's packages (xvfb, xdotool, imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

build_dir="${LUMVARELLA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target Lumvarella_Standalone lumvarella-standin lumvarella-file-drag-source >/dev/null

standalone="$root/$build_dir/Lumvarella_artefacts/Release/Standalone/Lumvarella"
standin="$root/$build_dir/standin/lumvarella-standin"
drag_source="$root/$build_dir/tests/lumvarella-file-drag-source"
out="$root/$build_dir/screenshots"
work=$(mktemp -d)
mkdir -p "$out"
rm -f "$out"/*.png   # a picture of an earlier run must not pass for this one's

pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME"

# The virtual display, with the window-manager atoms JUCE looks for.
source "$root/scripts/virtual-display.sh"
start_virtual_display
pids+=("$virtual_display_pid")

# The local service on free ports; conversions take a few seconds so the
# progress can be seen.
source "$root/scripts/local-service.sh"
start_local_service "$standin" "$work" --processing-delay-ms 5000

espeak-ng -w "$work/speech.wav" "Every take we keep tells the story of the scene." >/dev/null
python3 - "$work/silence.wav" <<'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(22050); w.writeframes(b"\0\0" * 22050)
PY

window=""
start_standalone() {
    "$standalone" >/dev/null 2>&1 &
    standalone_pid=$!
    pids+=($standalone_pid)
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --name '^Lumvarella$' 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "screenshots: the Standalone window did not appear" >&2; exit 1; }
    xdotool windowmove "$window" 400 200
    sleep 1.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The editor fills the bottom of the window, below the Standalone's own bars.
    editor_x=$((X + (WIDTH - 610) / 2))
    editor_y=$((Y + HEIGHT - 250))
}

click_editor() { xdotool mousemove $((editor_x + $1)) $((editor_y + $2)) click 1; sleep 0.3; }

shoot() {
    sleep "${2:-0.5}"
    import -window root -crop "610x250+${editor_x}+${editor_y}" +repage "$out/$1.png"
    echo "wrote $out/$1.png"
}

drop_file() {
    "$drag_source" "$1" >/dev/null 2>&1 &
    local source_pid=$!
    for _ in $(seq 50); do xdotool search --name '^FileDragSource$' >/dev/null 2>&1 && break; sleep 0.1; done
    sleep 0.5
    xdotool mousemove 100 50 mousedown 1
    for step in 1 2 3 4 5 6 7 8; do
        xdotool mousemove $((100 + step * (editor_x + 450 - 100) / 8)) $((50 + step * (editor_y + 60 - 50) / 8))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
    sleep 0.5
    kill "$source_pid" 2>/dev/null || true
}

wait_for_log() {
    for _ in $(seq 150); do
        grep -q "$1" "$HOME"/Lumvarella/Logs/log_*.txt 2>/dev/null && return 0
        sleep 0.2
    done
    echo "screenshots: the log never said \"$1\"" >&2
    return 1
}

start_standalone
shoot 1-sign-in

click_editor 145 105
xdotool type --delay 20 "demo@lumvarella.test"
click_editor 305 105
xdotool type --delay 20 "demo-password"
xdotool key Return
wait_for_log "Accent Id: "
shoot 2-signed-in 1

drop_file "$work/speech.wav"
wait_for_log "Order posted"
shoot 3-converting 1
wait_for_log "Download successful"
shoot 4-mini-player 1

drop_file "$work/speech.wav"
wait_for_log "Found an earlier conversion of this selection"
shoot 5-reused 1

drop_file "$work/silence.wav"
wait_for_log "Voice application process failed"
shoot 6-failed 1

kill "$standalone_pid"; wait "$standalone_pid" 2>/dev/null || true
curl -s -X POST --data '0.0.9' "$origin/__control/published-version" >/dev/null
start_standalone
wait_for_log "published 0.0.9"
sleep 1
import -window root -crop "$((610 + 200))x$((250 + 200))+$((editor_x - 100))+$((editor_y - 100))" +repage "$out/7-update-dialog.png"
echo "wrote $out/7-update-dialog.png"
