#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what it holds: the files, the
# control fields, lintian (no error, no warning, no hardening tag), the AppStream metadata,
# the manual pages against the program's --help, the desktop entry.
# A third argument says why the build cannot give a hardened package: the check is then
# skipped with status 77, which CTest reports as a skip.
set -euo pipefail
build="$1"
source_dir="$2"
if [ -n "${3:-}" ]; then
    echo "Skipped: $3, so lintian would report hardening tags; a release build" \
         "(cmake --preset default) gives the package."
    exit 77
fi
here="$(cd "$(dirname "$0")" && pwd)"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "$*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/zazudezizuzazir_*.deb)
echo "package: $(basename "$deb")"

metainfo=./usr/share/metainfo/invalid.zazudezizuzazir.zazudezizuzazir.metainfo.xml
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zazudezizuzazir \
            ./usr/share/applications/zazudezizuzazir.desktop \
            ./usr/share/icons/hicolor/256x256/apps/zazudezizuzazir.png \
            ./usr/share/icons/hicolor/16x16/apps/zazudezizuzazir.png \
            ./usr/share/man/man1/zazudezizuzazir.1.gz \
            ./usr/share/man/de/man1/zazudezizuzazir.1.gz \
            ./usr/share/doc/zazudezizuzazir/changelog.gz \
            ./usr/share/doc/zazudezizuzazir/copyright \
            "$metainfo"; do
    grep -q " $path\$" <<<"$contents" || fail "missing in package: $path"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libpng16-16 libjpeg62-turbo fonts-liberation \
           qt6-translations-l10n libopenexr-3-1-30; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
version=$(sed -n 's/^ *project(zazudezizuzazir VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version differs from the project's"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"

# lintian, with the informational tags: errors, warnings and hardening tags fail.
status=0
lintian_out=$(lintian -I --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) || status=$?
[ -z "$lintian_out" ] || echo "$lintian_out"
[ "$status" -eq 0 ] || fail "lintian failed (status $status)"
if grep -E 'hardening-' <<<"$lintian_out"; then fail "lintian found hardening tags"; fi

dpkg-deb -x "$deb" "$out/root"
root="$out/root"

# The changelog's newest entry is this version.
zcat "$root/usr/share/doc/zazudezizuzazir/changelog.gz" >"$out/changelog"
[ "$(dpkg-parsechangelog -l "$out/changelog" -S Version)" = "$version" ] \
    || fail "the changelog's newest entry is not version $version"

# AppStream: the file alone and together with the desktop entry and icon it launches.
appstreamcli validate --no-net "$root/$metainfo"
appstreamcli validate-tree --no-net "$root"

# Manual pages: found by man in the package's tree, in English and German, and every
# option of the packaged program's --help documented in both.
# (MANPATH, unlike -M, also has man look in the language's folders.)
export MANPATH="$root/usr/share/man" MANWIDTH=80
LC_ALL=C.UTF-8 man zazudezizuzazir | grep -q "^OPTIONS" || fail "man does not show the English page"
LC_ALL=de_DE.UTF-8 LANGUAGE= man zazudezizuzazir | grep -q "^OPTIONEN" \
    || fail "man does not show the German page under de_DE.UTF-8"
unset MANPATH MANWIDTH
"$here/check_man_pages.sh" "$root/usr/bin/zazudezizuzazir" \
    "$root/usr/share/man/man1/zazudezizuzazir.1.gz" \
    "$root/usr/share/man/de/man1/zazudezizuzazir.1.gz"

# One main category, no hints.
validate=$(desktop-file-validate "$root/usr/share/applications/zazudezizuzazir.desktop" 2>&1) || true
[ -z "$validate" ] || fail "desktop-file-validate: $validate"

file "$root/usr/share/icons/hicolor/256x256/apps/zazudezizuzazir.png" | grep -q "256 x 256" \
    || fail "the 256 px icon is not 256 x 256"
echo "package ok"
