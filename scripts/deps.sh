#!/usr/bin/env bash
# Installs the Debian 12 packages that building and running the program need, when missing
# (MPFR with GMP for the full-precision reference orbits of deep views; toml++, used as a
# header-only library, for the TOML location files; OpenEXR for the command line's .exr
# files of counts).
# Qt's translations give Qt's own texts in the window (context menus, the save dialog) in
# the user's language. `scripts/deps.sh test` adds what the tests need: GoogleTest, Google
# Benchmark, the fonts of the desktops the window is tested under, the German locale, the
# package tools and checkers (lintian, appstreamcli, man for the manual pages).
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev libpng-dev zlib1g-dev libjpeg62-turbo-dev libhwy-dev libmpfr-dev
          libtomlplusplus-dev libopenexr-dev
          fonts-liberation qt6-translations-l10n)
if [ "${1:-}" = test ]; then
    packages+=(libgtest-dev libbenchmark-dev locales xvfb xauth
               dpkg-dev file desktop-file-utils lintian appstream man-db bsdextrautils
               fonts-cantarell fonts-noto-core)
fi
[ "${ZAZ_EXTRA_PACKAGES:-}" ] && packages+=(${ZAZ_EXTRA_PACKAGES})

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The tests also run under a German locale.
if [ "${1:-}" = test ] && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    if [ "$(id -u)" -eq 0 ]; then
        sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
        grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
        locale-gen >/dev/null
    else
        echo "Note: the locale de_DE.UTF-8 is not generated (sudo locale-gen de_DE.UTF-8)." >&2
    fi
fi
