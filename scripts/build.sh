#!/usr/bin/env bash
# Configures with the preset "default" (CMakePresets.json) and builds, into build/ or
# $ZAZ_BUILD_DIR; extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${ZAZ_BUILD_DIR:-build}"
cmake --preset default -B "$dir" "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
