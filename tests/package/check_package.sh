#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what it holds.
set -euo pipefail
build="$1"
source_dir="$2"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/zazudezizuzazir_*.deb)
echo "package: $(basename "$deb")"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/zazudezizuzazir \
            ./usr/share/applications/zazudezizuzazir.desktop \
            ./usr/share/icons/hicolor/256x256/apps/zazudezizuzazir.png \
            ./usr/share/icons/hicolor/16x16/apps/zazudezizuzazir.png; do
    grep -q " $path\$" <<<"$contents" || { echo "missing in package: $path"; exit 1; }
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6gui6 libpng16-16 libjpeg62-turbo fonts-liberation; do
    grep -q "$lib" <<<"$depends" || { echo "Depends lacks $lib"; exit 1; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "$(sed -n 's/^ *project(zazudezizuzazir VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")" ] \
    || { echo "version differs from the project's"; exit 1; }
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || { echo "no maintainer"; exit 1; }

desktop-file-validate "$source_dir/resources/zazudezizuzazir.desktop"
dpkg-deb -x "$deb" "$out/root"
file "$out/root/usr/share/icons/hicolor/256x256/apps/zazudezizuzazir.png" | grep -q "256 x 256" \
    || { echo "the 256 px icon is not 256 x 256"; exit 1; }
echo "package ok"
