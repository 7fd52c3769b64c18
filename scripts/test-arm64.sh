#!/usr/bin/env bash
# The program on 64-bit ARM, from this x86-64 machine: installs Debian's cross toolchain,
# the arm64 libraries (multiarch) and qemu-user when missing, cross-builds into
# build-arm64/, runs the kernels' and the number scanners' tests under emulation in both
# locales, builds and checks zazudezizuzazir_<version>_arm64.deb, and compares the files
# the emulated command line writes with those of the x86-64 build in build/, byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
started=$SECONDS

fail() {
    echo "test-arm64: $*" >&2
    exit 1
}

# Packages: the x86-64 build's and the tools the package check uses, then the arm64 side.
# Debian's libopenexr-dev is not multiarch and cannot sit beside the x86-64 one: the cross
# build takes its headers (the same on every architecture) and links the arm64 run-time
# libraries of libopenexr-3-1-30:arm64 (surface/CMakeLists.txt).
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    [ "$(id -u)" -eq 0 ] || fail "run as root, or first: sudo dpkg --add-architecture arm64"
    dpkg --add-architecture arm64
    apt-get update -qq
fi
ZAZ_EXTRA_PACKAGES="crossbuild-essential-arm64 qemu-user-static
    libhwy-dev:arm64 libgtest-dev:arm64 qt6-base-dev:arm64
    libpng-dev:arm64 zlib1g-dev:arm64 libjpeg62-turbo-dev:arm64 libmpfr-dev:arm64
    libtomlplusplus-dev:arm64 libopenexr-3-1-30:arm64 libimath-dev:arm64" \
    bash scripts/deps.sh test

export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-ccache}
command -v "$CMAKE_CXX_COMPILER_LAUNCHER" >/dev/null 2>&1 || unset CMAKE_CXX_COMPILER_LAUNCHER
jobs=${ZAZ_JOBS:-2}
# qemu's "max" CPU has every feature it emulates (AdvSIMD, SVE, SVE2, AES).
export QEMU_CPU=max
emulate() { qemu-aarch64-static "$@"; }

# The x86-64 program the ARM files are compared with.
[ -f build/CMakeCache.txt ] || cmake --preset default >/dev/null
cmake --build build -j"$jobs" --target zazudezizuzazir

# The arm64 build: what the package holds (program, icons drawn by the emulated icon tool,
# manual pages and changelog) and the Qt-free tests.
[ -f build-arm64/CMakeCache.txt ] || cmake --preset arm64 >/dev/null
cmake --build build-arm64 -j"$jobs" --target zazudezizuzazir zaz_icons zaz_docs test_render test_deep \
    test_input test_colour

program=build-arm64/app/zazudezizuzazir
file -b "$program" | grep -q 'ARM aarch64' || fail "$program is not an arm64 program"

# The kernels', the scanners' and the colouring's tests need no Qt, on ARM as on x86-64.
for binary in build-arm64/tests/test_render build-arm64/tests/test_deep \
    build-arm64/tests/test_input build-arm64/tests/test_colour; do
    if readelf -d "$binary" | grep -i 'NEEDED.*Qt'; then fail "$binary links Qt"; fi
done

# The double kernel's object code has no fused multiply-add: the counts follow the plain
# loop's rounding. (The deep kernel's files, in deep/, fuse where their code says so, std::fma
# and Highway's MulAdd, the same on every instruction set; nothing else is contracted.) The
# program uses no instruction beyond the armv8-a baseline that every arm64 CPU has: Highway
# compiles its NEON target with "+crypto" (AES, SHA, PMULL), which e.g. the Cortex-A72 of a
# Raspberry Pi 4 lacks; none of it may be used.
kernel_objects=$(ls build-arm64/render/CMakeFiles/zaz_render_core.dir/*.o)
kernel_code=$(aarch64-linux-gnu-objdump -d $kernel_objects)
if grep -Eqw 'fn?m(add|sub)|fml[as]' <<<"$kernel_code"; then
    fail "the arm64 kernel contains fused multiply-adds"
fi
if aarch64-linux-gnu-objdump -d "$program" |
    grep -Eqw 'aes[demc]+|aesimc|sha(1|256|512)[a-z0-9]*|pmull2?'; then
    fail "the arm64 program uses cryptography instructions"
fi

# Every instruction set the kernel is built for here takes part in the comparisons: on arm64
# that is NEON (the SVE targets are not built, see render/CMakeLists.txt).
targets=$(emulate build-arm64/tests/test_render --gtest_list_tests |
    sed -n 's/^ *SameCountsAndErrorAsReference\/DefaultEveryPixel_\([A-Z0-9_]*\).*/\1/p' | sort -u)
[ "$targets" = NEON ] || fail "kernel targets under emulation: '$targets', expected NEON"

# The whole tables run under emulation (test_render and test_deep together about a minute
# per locale); the deep views compare sampled pixels with the slow full-precision loop
# (ZAZ_TEST_SAMPLED).
for locale in de_DE.UTF-8 C; do
    for binary in test_render test_deep test_input test_colour; do
        echo "== $binary, LC_ALL=$locale, emulated arm64"
        LC_ALL=$locale ZAZ_TEST_SAMPLED=1 emulate "build-arm64/tests/$binary" \
            >"build-arm64/$binary.$locale.log" ||
            { cat "build-arm64/$binary.$locale.log"; fail "$binary failed under LC_ALL=$locale"; }
        grep -E '^\[  (PASSED|SKIPPED) ' "build-arm64/$binary.$locale.log"
    done
done

# The package, by the same CPack set-up, checked as the x86-64 one is, and for arm64.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
ZAZ_EMULATOR=qemu-aarch64-static bash tests/package/check_package.sh "$PWD/build-arm64" "$source_dir"
rm -rf build-arm64/package
cpack --config build-arm64/CPackConfig.cmake -G DEB -B "$PWD/build-arm64/package" >/dev/null
deb=$(ls build-arm64/package/zazudezizuzazir_*_arm64.deb) || fail "no arm64 package"
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "package architecture is not arm64"
dpkg-deb -x "$deb" "$out/root"
file -b "$out/root/usr/bin/zazudezizuzazir" | grep -q 'ARM aarch64' ||
    fail "the packaged program is not an arm64 program"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
# Its dependencies resolve from Debian's archive on an arm64 machine with nothing installed:
# apt simulates the installation with arm64 as the only architecture and an empty status.
: >"$out/status"
apt-get install --simulate --no-install-recommends -o Dir::State::status="$out/status" \
    -o APT::Architecture=arm64 -o APT::Architectures::=arm64 "./$deb" >"$out/simulate.log" 2>&1 ||
    { cat "$out/simulate.log"; fail "the arm64 package's dependencies do not resolve"; }
grep -q '^Inst zazudezizuzazir (.*\[arm64\])' "$out/simulate.log" ||
    { cat "$out/simulate.log"; fail "apt would not install the arm64 package"; }
echo "package: $deb (installs on an empty arm64 root with" \
    "$(grep -c '^Inst ' "$out/simulate.log") packages)"

# The command line's files: the same bytes from the emulated arm64 program as from x86-64
# (OpenEXR with its default channels, the continuous count NF of double views included),
# for the default view, views of each loop family, one above the limit where orbits that
# repeat are finished early, and a deep view below a double's range.
views=("" "--colour" "--ya=-0.8 --ye=1.4 --colour" "--ya=0.2 --ye=1.1"
       "--xa=-0.7454 --xe=-0.7452 --ya=0.1130 --ye=0.1132 --maxit=3000 --colour"
       "--maxit=20000 --colour"
       "--re 0 --im 1 --radius 1e-1000 --maxit 3000 --colour --size 48x27")
for i in "${!views[@]}"; do
    for ext in png bmp jpg exr; do
        # shellcheck disable=SC2086  # the options are words
        build/app/zazudezizuzazir --quiet --render "$out/x86.$ext" ${views[$i]}
        # shellcheck disable=SC2086
        emulate "$program" --quiet --render "$out/arm.$ext" ${views[$i]}
        cmp "$out/x86.$ext" "$out/arm.$ext" ||
            fail "the $ext file of view '${views[$i]}' differs on arm64"
    done
    echo "view '${views[$i]}': PNG, BMP, JPEG and OpenEXR identical on arm64 and x86-64"
done

# Views whose arithmetic traps: the same message and exit status. An invalid operation (the
# axis row out of the integer range) and an overflow in the view's derivation, then
# overflows that the kernel's fast path sees in the status flags and its checked loop
# raises: in the cardioid test and in the iteration. The command line says them in German.
errors=("--size 2x65500 --ya=1 --ye=1.0000000000000002|ungültige Gleitkommaoperation"
        "--ya=-1e300 --ye=1e300|Gleitkommaüberlauf"
        "--xa=1e200 --xe=2e200|Gleitkommaüberlauf"
        "--xa=-3 --xe=-2.5 --ya=-1 --ye=1e155|Gleitkommaüberlauf")
for entry in "${errors[@]}"; do
    options=${entry%%|*}
    # shellcheck disable=SC2086
    x86=$(build/app/zazudezizuzazir --quiet --render "$out/e.png" $options 2>&1; echo "exit $?")
    # shellcheck disable=SC2086
    arm=$(emulate "$program" --quiet --render "$out/e.png" $options 2>&1; echo "exit $?")
    [ "$x86" = "$arm" ] || fail "view '$options': '$arm' on arm64, '$x86' on x86-64"
    grep -qF "${entry#*|}" <<<"$arm" || fail "view '$options' did not raise '${entry#*|}': '$arm'"
    echo "view '$options': the same error on arm64: ${arm//$'\n'/, }"
done

echo "test-arm64: all checks passed in $((SECONDS - started)) s"
