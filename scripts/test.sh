#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${ZAZ_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
