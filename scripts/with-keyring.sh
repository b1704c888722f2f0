#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus with an unlocked GNOME
# keyring of its own, as a desktop session has them: the Secret Service the
# credential store's tests talk to. Nothing of the user's own keyring is used.
#   scripts/with-keyring.sh COMMAND [ARGUMENT...]
set -euo pipefail

keyring_home="$(mktemp -d)"
trap 'rm -rf "$keyring_home"' EXIT

XDG_DATA_HOME="$keyring_home" LUMVARELLA_TEST_SECRET_SERVICE=1 dbus-run-session -- bash -c '
    printf "the keyring password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$@"
' with-keyring "$@"
