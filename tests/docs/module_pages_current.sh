#!/bin/sh
# Every deliverable has a reference page in docs/modules/, and each page's
# generated part matches the deliverable's pin table (run `make docs` to
# bring them up to date).
#   module_pages_current.sh MODHOST PLUGIN_DIR SOURCE_DIR
set -u
modhost=$1
plugins=$2
src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$src/cmake/module-docs.sh" "$modhost" "$plugins" "$src/docs/modules" "$work" || exit 1
failed=0
for page in "$work"/*.md; do
    name=$(basename "$page")
    if [ ! -f "$src/docs/modules/$name" ]; then
        echo "FAIL: docs/modules/$name is missing (make docs writes it)"; failed=1
    elif ! diff -u "$src/docs/modules/$name" "$page"; then
        echo "FAIL: docs/modules/$name is out of date (run make docs)"; failed=1
    fi
done
exit $failed
