#!/usr/bin/env bash
# Builds quarnel (installing what is missing first) and starts it with the
# given arguments: nothing or "new", a list file, a "quarnel:" link, or
# --print FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quarnel

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: quarnel shows windows and needs a desktop session (DISPLAY or WAYLAND_DISPLAY)." >&2
  echo "Without one, try it on a virtual display: xvfb-run -a bash scripts/run.sh $*" >&2
  exit 1
fi
exec build/client/kd/quarnel "$@"
