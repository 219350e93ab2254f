#!/bin/sh
# Every example patch and every ```json example of docs/patch-format.md
# follows docs/patch.schema.json (Debian's python3-jsonschema).
#   patch_schema.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v dir="$work" '
    /^```json$/ { n++; file = sprintf("%s/format_example%02d.json", dir, n); inside = 1; next }
    /^```$/ && inside { inside = 0; close(file); next }
    inside { print > file }
' "$src/docs/patch-format.md"
exec /usr/bin/python3 "$src/tests/docs/patch_schema.py" "$src/docs/patch.schema.json" "$src"/examples/*.json "$work"/*.json
