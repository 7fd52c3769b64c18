#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless through CTest: first the
# normal build, then everything again built with AddressSanitizer and UBSan
# (ZAZ_SANITIZE_RUN=0 skips the second round). Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/build.sh -DZAZ_BUILD_TESTS=ON -DZAZ_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${ZAZ_BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"

if [ "${ZAZ_SANITIZE_RUN:-1}" != 0 ]; then
    echo "== again with AddressSanitizer and UndefinedBehaviorSanitizer =="
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize -j"$(nproc)"
    # The package is built from the normal build only.
    ctest --preset sanitize -j"$(nproc)" -LE package "$@"
fi
