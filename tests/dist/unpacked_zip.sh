#!/bin/sh
# The Windows package as a user meets it: unpacked, every file matches its
# line in SHA256SUMS, it holds what the README says, and its own
# modhost.exe passes all nine of its DLLs under wine with no FAIL and no
# WARN.
#
#   unpacked_zip.sh ZIP SOURCE_DIR WINE_RUNNER WORK_DIR
set -eu
zip="$1"; source="$2"; wine="$3"; work="$4"
rm -rf "$work"; mkdir -p "$work"; cd "$work"
cmake -E tar xf "$zip"
root=$(basename "$zip" .zip)
cd "$root"

tr -d '\r' < SHA256SUMS | sha256sum --quiet -c -

# Exactly the files a user is promised, no more.
expected=$( {
    for n in $(sed -n 's/^ *"\([a-z0-9_]*\)|.*/\1/p' "$source/cmake/Deliverables.cmake"); do echo "plugins/$n.dll"; done
    printf '%s\n' bin/modhost.exe README.txt LICENSE.txt CHANGELOG.md SHA256SUMS
} | sort)
found=$(find . -type f | sed 's|^\./||' | sort)
if [ "$found" != "$expected" ]; then
    echo "the package holds:"; echo "$found"; echo "expected:"; echo "$expected"; exit 1
fi
# Each shipped file has its checksum line.
for f in $found; do
    [ "$f" = SHA256SUMS ] || tr -d "\r" < SHA256SUMS | grep -q "  $f\$" || { echo "SHA256SUMS has no line for $f"; exit 1; }
done

out=$("$wine" bin/modhost.exe validate --level 5 --seed 1 plugins 2>&1) || { echo "$out"; exit 1; }
echo "$out" | tail -1
echo "$out" | tail -1 | grep -q "^modhost validate: 0 FAIL, 0 WARN, [0-9]* NOTE in 9 deliverable(s)" || {
    echo "$out"; exit 1; }
