#!/usr/bin/env bash
# Installs what is missing, builds the program (only the program: no tests, no benchmark)
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
dir="${ZAZ_BUILD_DIR:-build}"
# A fresh build folder is set up for the program alone (the preset "program"); one the
# tests have set up is kept.
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake --preset program -B "$dir" >/dev/null
fi
cmake --build "$dir" --target zazudezizuzazir
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: DISPLAY and WAYLAND_DISPLAY are not set, so the window cannot open." >&2
    echo "Run this from a desktop session, or under a virtual one: xvfb-run -a scripts/run.sh" >&2
    exit 1
fi
exec "$dir/app/zazudezizuzazir" "$@"
