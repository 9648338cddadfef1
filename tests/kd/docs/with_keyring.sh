#!/bin/sh
# Runs a command with a Secret Service of its own: a GNOME Keyring on the
# session bus that dbus-run-session made, unlocked with a throwaway
# password, in a temporary home (the user's keyring is never touched).
set -e
home=$(mktemp -d /tmp/qn-keyring-XXXXXX)
trap 'kill $keyring_pid 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'throwaway' | gnome-keyring-daemon --unlock --components=secrets --foreground >/dev/null 2>&1 &
keyring_pid=$!
sleep 1
"$@"
