#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: DISPLAY and WAYLAND_DISPLAY are not set, so the window cannot open." >&2
    echo "Run this from a desktop session, or under a virtual one: xvfb-run scripts/run.sh" >&2
    exit 1
fi
exec "${ZAZ_BUILD_DIR:-build}/app/zazudezizuzazir"
