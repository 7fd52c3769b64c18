#!/usr/bin/env bash
# Installs what is missing, builds and runs every test headless through CTest: first the
# normal build, then everything again built with AddressSanitizer and UBSan
# (ZAZ_SANITIZE_RUN=0 skips the second round). Extra arguments go to ctest. Each test
# executable runs whole, in a random order whose seed it prints; GTEST_RANDOM_SEED=N
# repeats an order and GTEST_FILTER=Suite.Case picks tests (GoogleTest reads both from the
# environment).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs="$(nproc)"
start=$SECONDS
scripts/build.sh -DZAZ_BUILD_TESTS=ON -DZAZ_BUILD_BENCH=ON
export QT_QPA_PLATFORM=offscreen
built=$SECONDS
ctest --test-dir "${ZAZ_BUILD_DIR:-build}" --output-on-failure -j"$jobs" "$@"
echo "== normal round: build $((built - start)) s, tests $((SECONDS - built)) s =="

if [ "${ZAZ_SANITIZE_RUN:-1}" != 0 ]; then
    echo "== again with AddressSanitizer and UndefinedBehaviorSanitizer =="
    start=$SECONDS
    cmake --preset sanitize >/dev/null
    cmake --build --preset sanitize -j"$jobs"
    built=$SECONDS
    # The package is built from the normal build only.
    ctest --preset sanitize -j"$jobs" -LE package "$@"
    echo "== sanitizer round: build $((built - start)) s, tests $((SECONDS - built)) s =="
fi
