#!/usr/bin/env bash
# Runs a command on a virtual display of its own (Xvfb), which is stopped
# afterwards: for the tests that need a real window system.
set -euo pipefail
source "$(dirname "$0")/virtual-display.sh"

start_virtual_display 1024x768x24
trap 'kill "$virtual_display_pid" 2>/dev/null; wait "$virtual_display_pid" 2>/dev/null || true' EXIT
"$@"
