#!/usr/bin/env bash
# Tries the built plug-in in real hosts as a new user would, on a private
# virtual display with the openbox window manager, a dummy JACK server and the
# local service, and writes pictures into build/host-trials/:
#   jalv.gtk3 hosts the LV2: the sign-in form is filled by clicking each field
#   (never Tab), the password field first, and the trial checks that the
#   service saw the right account; a file dragged from a GTK program converts
#   into the mini player, whose result is dragged back out to that program;
#   jalv again at GDK_SCALE=2;
#   Ardour 7 opens a session with the VST3 and the LV2 on two tracks and
#   shows both windows, takes a dragged file in each, saves the session with a
#   choice changed, and shows that choice again after reopening it.
#   ./scripts/host-trials.sh [jalv] [ardour]    both when none is named
# Not part of the test suite; the set-up installs the hosts (openbox, jalv,
# jackd2, ardour) and GTK for Python (the drag source). Installs nothing itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
trials=" ${*:-jalv ardour} "

build_dir="${LUMVARELLA_BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target Lumvarella_LV2 Lumvarella_VST3 lumvarella-standin >/dev/null

artefacts="$root/$build_dir/Lumvarella_artefacts/Release"
standin="$root/$build_dir/standin/lumvarella-standin"
out="$root/$build_dir/host-trials"
work=$(mktemp -d)
mkdir -p "$out"
rm -f "$out"/*.png   # a picture of an earlier run must not pass for this one's

pids=()
cleanup() {
    cp "$work"/*.log "$out/" 2>/dev/null || true
    # Hosts first, the display last: a host whose display goes first dies in its X error handler.
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME/.lv2" "$HOME/.vst3"
ln -s "$artefacts/LV2/Lumvarella.lv2" "$HOME/.lv2/Lumvarella.lv2"
ln -s "$artefacts/VST3/Lumvarella.vst3" "$HOME/.vst3/Lumvarella.vst3"
export LV2_PATH="$HOME/.lv2:/usr/lib/lv2" VST3_PATH="$HOME/.vst3"

source "$root/scripts/virtual-display.sh"
start_virtual_display 1600x1000x24
pids+=("$virtual_display_pid")
openbox >/dev/null 2>&1 &
pids+=($!)

export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER="lumvarella-trials-$$"
jackd --no-realtime -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
sleep 1

source "$root/scripts/local-service.sh"
start_local_service "$standin" "$work"

log_files() { ls "$HOME"/Lumvarella/Logs/log_*.txt 2>/dev/null || true; }

wait_for_log() {
    for _ in $(seq "${2:-150}"); do
        grep -qF "$1" $(log_files) /dev/null 2>/dev/null && return 0
        sleep 0.2
    done
    echo "host-trials: the log never said \"$1\"" >&2
    return 1
}

# The plug-in's editor: the first viewable window of its size, in screen coordinates.
find_editor() {
    for _ in $(seq 100); do
        local line
        line=$(xwininfo -root -tree 2>/dev/null | grep -E ' 610x250\+' | head -n 1 || true)
        if [ -n "$line" ]; then
            # "... 610x250+x+y  +absX+absY"
            editor_x=$(echo "$line" | awk '{print $NF}' | cut -d+ -f2)
            editor_y=$(echo "$line" | awk '{print $NF}' | cut -d+ -f3)
            return 0
        fi
        sleep 0.1
    done
    echo "host-trials: no plug-in window appeared" >&2
    return 1
}

click_editor() { xdotool mousemove $((editor_x + $1)) $((editor_y + $2)) click 1; sleep 0.4; }

shoot() {
    import -window root "$out/$1.png"
    echo "wrote $out/$1.png"
}

# A GTK 3 program beside the hosts: drags the speech file, prints what is dropped on it.
espeak-ng -w "$work/speech.wav" "Every take we keep tells the story of the scene." >/dev/null
gtk_files_log="$work/gtk-files.log"
/usr/bin/python3 "$root/tests/tools/gtk-files.py" "$work/speech.wav" >"$gtk_files_log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --name '^GtkFiles$' >/dev/null 2>&1 && break; sleep 0.1; done
sleep 1
gtk_files_window=$(xdotool search --name '^GtkFiles$' | head -n 1)

# Shows the GTK program's window at a place on screen (it is hidden while a
# host opens its windows, so that the window manager places them as always).
show_gtk_files() {
    xdotool windowmap --sync "$gtk_files_window" windowmove --sync "$gtk_files_window" "$1" "$2"
    sleep 1
    eval "$(xdotool getwindowgeometry --shell "$gtk_files_window" | sed 's/^/gtk_/')"
    gtk_source_x=$((gtk_X + 100)); gtk_source_y=$((gtk_Y + 40))
    gtk_target_x=$((gtk_X + 100)); gtk_target_y=$((gtk_Y + 120))
}
hide_gtk_files() { xdotool windowunmap --sync "$gtk_files_window"; sleep 0.5; }

# A drag as a user makes it: press, move in steps, release.
drag() {
    xdotool mousemove "$1" "$2" mousedown 1
    local step
    for step in $(seq 1 12); do
        xdotool mousemove $(($1 + step * ($3 - $1) / 12)) $(($2 + step * ($4 - $2) / 12))
        sleep 0.08
    done
    sleep 0.5
    xdotool mouseup 1
    sleep 1
}

count_in_log() { cat $(log_files) /dev/null 2>/dev/null | grep -cF "$1" || true; }

# Drags the speech file onto the plug-in window and waits for its conversion.
drop_speech_on_editor() {
    local drops_before
    drops_before=$(count_in_log "File drop received: $work/speech.wav")
    drag "$gtk_source_x" "$gtk_source_y" $((editor_x + 300)) $((editor_y + 215))
    for _ in $(seq 50); do
        [ "$(count_in_log "File drop received: $work/speech.wav")" -gt "$drops_before" ] && return 0
        sleep 0.2
    done
    echo "host-trials: the drop from the GTK program never reached the window ($1)" >&2
    shoot drop-failed
    # Which top-level windows name a drop proxy, for the one who looks into it.
    local w
    for w in $(xwininfo -root -tree | awk '/^ *0x/ {print $1}'); do
        xprop -id "$w" XdndProxy 2>/dev/null | grep -q "window id" && echo "  $w $(xprop -id "$w" WM_NAME XdndProxy | tr '\n' ' ')" >&2
    done
    return 1
}

run_jalv_trials() {
    show_gtk_files 0 0
#==============================================================================
    # jalv: the LV2 in its own window, signed in by clicking the fields.
    jalv.gtk3 "https://lumvarella.invalid/plugin" >"$work/jalv.log" 2>&1 &
    jalv_pid=$!
    pids+=($jalv_pid)
    find_editor
    sleep 2
    find_editor     # again: the window manager may have moved the window since it appeared
    shoot jalv-1-sign-in

    # The password field first, then the e-mail field: each takes what is typed after its click.
    click_editor 305 105
    xdotool type --delay 30 "demo-password"
    click_editor 145 105
    xdotool type --delay 30 "demo@lumvarella.test"
    shoot jalv-2-typed
    click_editor 465 105

    if wait_for_log "Login successful" 50 && grep -qF "Initiating login request for user: demo@lumvarella.test" $(log_files); then
        wait_for_log "Accent Id: "
        sleep 1
        shoot jalv-3-signed-in
        echo "host-trials: jalv signed in by clicks, the password field first"
    else
        shoot jalv-3-sign-in-failed
        grep -F "Initiating login" $(log_files) >&2 || true
        exit 1
    fi

    drop_speech_on_editor jalv
    wait_for_log "Download successful"
    sleep 1
    shoot jalv-4-dropped-file-converted
    echo "host-trials: a file dragged from a GTK program converted in jalv"

    # The converted file dragged out of the mini player's waveform into the GTK program.
    drag $((editor_x + 200)) $((editor_y + 175)) "$gtk_target_x" "$gtk_target_y"
    if grep -q "^dropped file://$HOME/Lumvarella/Conversions/" "$gtk_files_log"; then
        echo "host-trials: the converted file was dragged out to the GTK program: $(tail -n 1 "$gtk_files_log")"
    else
        shoot jalv-5-drag-out-failed
        echo "host-trials: dragging the converted file out reached nothing" >&2
        exit 1
    fi

    kill -INT "$jalv_pid"; wait "$jalv_pid" 2>/dev/null || true

    # jalv on a desktop scaled twice (GDK_SCALE=2), signed in with the remembered account.
    GDK_SCALE=2 jalv.gtk3 "https://lumvarella.invalid/plugin" >"$work/jalv-scaled.log" 2>&1 &
    jalv_pid=$!
    pids+=($jalv_pid)
    sleep 8
    shoot jalv-6-scale-2
    kill -INT "$jalv_pid"; wait "$jalv_pid" 2>/dev/null || true
    rm -rf "$HOME/Lumvarella"
}

run_ardour_trials() {
#==============================================================================
    # Ardour 7: a session with the LV2 on one track and the VST3 on another, made
    # headless with Ardour's Lua tool; then the GUI opens both windows, signs in
    # in the LV2's by clicks, closes that window and opens it again.
    export LD_LIBRARY_PATH=/usr/lib/ardour7
    /usr/lib/ardour7/ardour-vst3-scanner -q -f "$HOME/.vst3/Lumvarella.vst3"
    unset LD_LIBRARY_PATH
    mkdir -p "$HOME/.config/ardour7" && touch "$HOME/.config/ardour7/.a7"    # no first-run wizard

    cat > "$work/make-session.lua" <<LUA
    AudioEngine:set_backend ("None (Dummy)", "", "")
    AudioEngine:start (false)
    local s = create_session ("$work/trial", "trial", 48000)
    local tracks = s:new_audio_track (2, 2, nil, 2, "Speech", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
    local formats = { ARDOUR.PluginType.LV2, ARDOUR.PluginType.VST3 }
    local i = 1
    for t in tracks:iter () do
      local p = ARDOUR.LuaAPI.new_plugin (s, "Lumvarella", formats[i], "")
      assert (not p:isnil (), "the plug-in was not found")
      t:add_processor_by_index (p, 0, nil, true)
      i = i + 1
    end
    s:save_state ("", false, false, false, false, false)
    close_session ()
LUA
    ardour7-lua "$work/make-session.lua" >"$work/ardour-lua.log" 2>&1

    hide_gtk_files

    # The screen positions below are those of Ardour 7.3's default layout on this display.
    start_ardour() {
        ardour -n -a "$work/trial/trial.ardour" >>"$work/ardour.log" 2>&1 &
        ardour_pid=$!
        pids+=($ardour_pid)
        sleep 25
        xdotool key Return; sleep 4                                   # "Engine I/O device has changed"
        xdotool mousemove 806 378 click 1; sleep 1                    # Audio System...
        xdotool mousemove 760 400 click 1; sleep 2                    # ... JACK
        sleep 2; xdotool mousemove 1087 680 click 1; sleep 20         # Connect to JACK
        shoot "ardour-$1-engine"
        xdotool key alt+m; sleep 3                                    # the mixer
    }

    # A double-click on the strip's plug-in opens its window; Ardour opens
    # again by itself the windows a session was saved with.
    open_plugin_window() {
        if ! xdotool search --onlyvisible --name "$2: Lumvarella" >/dev/null 2>&1; then
            xdotool mousemove "$1" 358 click --repeat 2 --delay 80 1; sleep 5
        fi
        xdotool search --name "$2: Lumvarella" windowmove 850 "$3"; sleep 2
    }

    # Each format's window: the plug-in window inside it, found by its place on screen.
    find_editor_below() {
        local line
        line=$(xwininfo -root -tree | grep -E ' 610x250\+' | awk -v top="$1" '{ split ($NF, p, "+"); if (p[3] > top) print }' | head -n 1)
        editor_x=$(echo "$line" | awk '{print $NF}' | cut -d+ -f2)
        editor_y=$(echo "$line" | awk '{print $NF}' | cut -d+ -f3)
        [ -n "$editor_x" ] || { echo "host-trials: no plug-in window below $1" >&2; return 1; }
    }
    lv2_window() { find_editor_below 0; }
    vst3_window() { find_editor_below 450; }

    start_ardour 0
    shoot ardour-1-mixer
    open_plugin_window 456 "Speech 1" 80
    open_plugin_window 566 "Speech 2" 520
    shoot ardour-2-both-windows
    kill -0 "$ardour_pid" || { echo "host-trials: Ardour is gone" >&2; exit 1; }

    lv2_window
    click_editor 145 105
    xdotool type --delay 30 "demo@lumvarella.test"
    click_editor 305 105
    xdotool type --delay 30 "demo-password"
    click_editor 465 105
    wait_for_log "Login successful" 50
    wait_for_log "Accent Id: "
    sleep 1
    shoot ardour-3-lv2-signed-in

    xdotool mousemove 1450 89 click 1; sleep 2                     # the LV2 window's close button
    open_plugin_window 456 "Speech 1" 80
    shoot ardour-4-lv2-reopened
    echo "host-trials: Ardour opened both windows and signed in"

    # A file dragged from the GTK program converts in each format's window;
    # the VST3's has signed in by itself with the remembered account.
    show_gtk_files 1380 20
    lv2_window
    drop_speech_on_editor "Ardour's LV2 window"
    wait_for_log "Download successful"
    vst3_window
    drop_speech_on_editor "Ardour's VST3 window"
    sleep 8
    shoot ardour-5-dropped-in-both
    echo "host-trials: a file dragged from a GTK program reached Ardour's LV2 and VST3 windows"
    hide_gtk_files

    # Choices made in each window, the session saved, Ardour closed and the session opened again.
    lv2_window
    click_editor 460 60                                            # Auto calibration
    click_editor 390 125                                           # Pitch correction: its list opens on "0 st"
    xdotool key Down Down Down Return; sleep 1                     # -3 st
    vst3_window
    click_editor 460 60
    shoot ardour-6-choices-made
    grep -qF "Correction index: -3" $(log_files) || { echo "host-trials: the pitch correction was not chosen" >&2; exit 1; }

    xdotool search --name "^trial - Ardour" windowactivate --sync 2>/dev/null || xdotool mousemove 400 500 click 1
    sleep 1
    xdotool key ctrl+s; sleep 3
    xdotool key ctrl+q; sleep 8
    if kill -0 "$ardour_pid" 2>/dev/null; then
        xdotool key Return; sleep 5                                  # a question on the way out
    fi
    kill "$ardour_pid" 2>/dev/null || true
    wait "$ardour_pid" 2>/dev/null || true

    # Restored before any window opens, so said on the host's output, not in the day's log.
    local restores_before
    restores_before=$(grep -c "Restoring the saved choices" "$work/ardour.log" || true)
    start_ardour 7
    open_plugin_window 456 "Speech 1" 80
    open_plugin_window 566 "Speech 2" 520
    sleep 3
    shoot ardour-8-session-reopened
    if [ "$(grep -c "Restoring the saved choices" "$work/ardour.log" || true)" -ge $((restores_before + 2)) ]; then
        echo "host-trials: Ardour's session gave both formats their saved choices back"
    else
        echo "host-trials: Ardour's session restored no choices" >&2
        exit 1
    fi
}

[[ "$trials" == *" jalv "* ]] && run_jalv_trials
[[ "$trials" == *" ardour "* ]] && run_ardour_trials
exit 0
