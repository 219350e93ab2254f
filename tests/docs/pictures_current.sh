#!/bin/sh
# The documents' pictures are the ones the deliverables draw today (run
# `make docs` to redraw them).
#   pictures_current.sh MODHOST SOURCE_DIR
set -u
modhost=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$src/cmake/docs-pictures.sh" "$modhost" "$src" "$work" || exit 1
failed=0
count=0
for picture in $(cd "$work" && find . -name '*.svg' | sed 's|^\./||' | sort); do
    count=$((count + 1))
    if [ ! -f "$src/docs/$picture" ]; then
        echo "FAIL: docs/$picture is missing (make docs draws it)"; failed=1
    elif ! cmp -s "$work/$picture" "$src/docs/$picture"; then
        echo "FAIL: docs/$picture is out of date (run make docs)"; failed=1
    fi
done
[ "$count" -gt 0 ] || { echo "FAIL: no pictures drawn"; exit 1; }
exit $failed
