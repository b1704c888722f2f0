# Sourced, not run: start_virtual_display starts Xvfb on a free display number
# with the window-manager atoms JUCE looks for, exports DISPLAY and sets
# virtual_display_pid. The caller stops it.
start_virtual_display() {
    local size="${1:-1280x800x24}" number
    for number in $(shuf -i 90-499 -n 20); do
        [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] || break
    done
    Xvfb ":$number" -screen 0 "$size" -noreset -nolisten tcp >/dev/null 2>&1 &
    virtual_display_pid=$!
    export DISPLAY=":$number"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    local atom
    for atom in WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW _NET_WM_PING WM_CHANGE_STATE WM_STATE \
                _NET_WM_WINDOW_TYPE _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_FRAME_EXTENTS _NET_WORKAREA \
                _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_DIALOG; do
        xprop -root -f "$atom" 8s -set "$atom" x && xprop -root -remove "$atom"
    done
}
