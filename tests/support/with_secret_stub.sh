#!/bin/sh
# Runs a command with the tests' stub Secret Service on the session bus
# (start it under dbus-run-session): with_secret_stub.sh STUB-OPTIONS -- CMD...
set -e
stub="$(dirname "$0")/secret_service_stub.py"
opts=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do opts="$opts $1"; shift; done
shift
fifo=$(mktemp -u /tmp/qn-stub-XXXXXX)
mkfifo "$fifo"
# shellcheck disable=SC2086
/usr/bin/python3 "$stub" $opts > "$fifo" &
stub_pid=$!
trap 'kill $stub_pid 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r line < "$fifo"
[ "$line" = "ready" ] || { echo "the stub Secret Service did not start" >&2; exit 1; }
"$@"
