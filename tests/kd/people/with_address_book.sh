#!/bin/sh
# Runs a test program on a private session bus, with the desktop's
# address-book service (Evolution Data Server) activated on it and its
# data in a temporary home, so the user's own contacts are never touched.
set -eu
home=$(mktemp -d /tmp/qn-eds-XXXXXX)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
unset DBUS_SESSION_BUS_ADDRESS
# The factories outlive the bus by a moment; they end with it.
dbus-run-session -- "$@"
