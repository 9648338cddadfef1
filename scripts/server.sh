#!/usr/bin/env bash
# Builds the list server (installing what is missing first) and runs it with
# the given arguments, e.g.  scripts/server.sh --database lists.db
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target quarnel-server >/dev/null
exec "$root/build/server/quarnel-server" "$@"
