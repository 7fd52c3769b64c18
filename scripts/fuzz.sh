#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the preset "fuzz") into build-fuzz/ (or
# $ZAZ_FUZZ_DIR) and runs each of them for the given number of seconds (default 60), one
# after the other, on a copy of its corpus, so that the inputs it finds stay out of the
# repository. Further arguments go to every fuzzer, e.g. scripts/fuzz.sh 600 -max_len=100.
# The targets are those tests/fuzz/CMakeLists.txt lists; FUZZ_TARGETS picks some of them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds="${1:-60}"
[ $# -gt 0 ] && shift
dir="${ZAZ_FUZZ_DIR:-$root/build-fuzz}"

ZAZ_EXTRA_PACKAGES="clang libclang-rt-14-dev" scripts/deps.sh test

cmake --preset fuzz -B "$dir" >/dev/null
mapfile -t known <"$dir/tests/fuzz/fuzz_targets.txt"
targets=(${FUZZ_TARGETS:-${known[*]}})
for t in "${targets[@]}"; do
    [[ " ${known[*]} " == *" $t "* ]] || { echo "no fuzz target $t (known: ${known[*]})" >&2; exit 2; }
done
cmake --build "$dir" --target "${targets[@]/#/fuzz_}"

failed=()
for t in "${targets[@]}"; do
    work="$dir/fuzz-runs/$t"
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    cp "$root/tests/fuzz/corpus/$t/"* "$work/corpus/"
    echo "== $t: ${seconds}s"
    # One process, in the foreground (-jobs would fork and log to a file). A finding stops
    # this target's run; its input is in $work/artifacts, and the next target still runs.
    "$dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=300 \
        -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" ||
        failed+=("$t")
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "Findings in: ${failed[*]} (inputs under $dir/fuzz-runs/<target>/artifacts)" >&2
    exit 1
fi
