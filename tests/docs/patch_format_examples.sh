#!/bin/sh
# Renders every ```json example of docs/patch-format.md; each must run
# without an error or a warning.
#   patch_format_examples.sh MODHOST SOURCE_DIR
set -u
modhost=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src/examples/wave_player_tone.wav" "$work/"
awk -v dir="$work" '
    /^```json$/ { n++; file = sprintf("%s/example%02d.json", dir, n); inside = 1; next }
    /^```$/ && inside { inside = 0; close(file); next }
    inside { print > file }
' "$src/docs/patch-format.md"
count=0
failed=0
for patch in "$work"/example*.json; do
    [ -f "$patch" ] || continue
    count=$((count + 1))
    if ! "$modhost" render "$patch" -o "$work/out.wav" -q 2> "$work/err.txt"; then
        echo "FAIL: example $(basename "$patch") does not render:"; cat "$work/err.txt"; cat "$patch"; failed=1
    elif [ -s "$work/err.txt" ]; then
        echo "FAIL: example $(basename "$patch") warns:"; cat "$work/err.txt"; cat "$patch"; failed=1
    fi
done
if [ "$count" -eq 0 ]; then echo "FAIL: no examples found in docs/patch-format.md"; exit 1; fi
echo "$count examples rendered"
exit $failed
