#!/usr/bin/env bash
# Checks that every option the program's --help lists is documented in each manual page
# given, as an entry of its options section, so that the pages cannot drift from the help.
# Usage: check_man_pages.sh PROGRAM PAGE...   (pages as roff source, plain or gzipped)
set -euo pipefail
program="$1"
shift

# The options of the help: the first column of its indented lines that start with "-".
help=$(LC_ALL=C "$program" --help)
options=$(sed -n 's/^ \{1,\}\(-[^ ].*\)$/\1/p' <<<"$help" | sed 's/   .*//' |
          grep -oE -- '(^|[ ,])--?[[:alnum:]][-[:alnum:]]*' | tr -d ' ,' | sort -u)
count=$(wc -l <<<"$options")
# A help whose layout the parser no longer understands must not pass as "nothing to check".
if [ -z "$options" ] || ! grep -qx -- --render <<<"$options" || ! grep -qx -- --help <<<"$options"; then
    echo "could not read the options from $program --help:"
    echo "$help"
    exit 1
fi
echo "options in --help ($count): $(tr '\n' ' ' <<<"$options")"

failed=0
for page in "$@"; do
    # The page as man shows it, without hyphenation or justification, wide enough that
    # no entry is wrapped; then the entries of the options section (OPTIONS, OPTIONEN):
    # the lines indented by the section's own indent that start with "-".
    text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man --nh --nj -E UTF-8 -l "$page" 2>&1 | col -bx)
    entries=$(awk '/^[^ ]/ { in_options = ($0 ~ /^OPTION/) ; next }
                   in_options && /^       -/' <<<"$text" |
              grep -oE -- '(^|[ ,])--?[[:alnum:]][-[:alnum:]]*' | tr -d ' ,' | sort -u)
    if [ -z "$entries" ]; then
        echo "$page: no options section with entries"
        failed=1
        continue
    fi
    missing=$(comm -23 <(echo "$options") <(echo "$entries"))
    if [ -n "$missing" ]; then
        echo "$page: options of --help without an entry: $(tr '\n' ' ' <<<"$missing")"
        failed=1
    else
        echo "$page: every option of --help has an entry"
    fi
done
exit $failed
