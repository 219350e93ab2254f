#!/bin/sh
# Two builds of the same sources in different folders, at different times,
# give the same Windows package byte for byte: the sources are copied to a
# folder of their own and built again (the deliverables, modhost.exe and the
# zip only), and the two zips are compared, then each file in them.
#
#   reproducible.sh SOURCE_DIR ZIP TOOLCHAIN WORK_DIR
set -eu
source="$1"; zip="$2"; toolchain="$3"; work="$4"
rm -rf "$work"; mkdir -p "$work/src"
# The files of the source tree (tracked or new, as in a clean clone of the
# current state), else everything but the build outputs.
if git -C "$source" rev-parse --show-toplevel > /dev/null 2>&1; then
    # (Files deleted but not yet committed appear in both lists and are left out.)
    (cd "$source" && { git ls-files --cached --others --exclude-standard; git ls-files --deleted; } | sort | uniq -u |
        tr '\n' '\0' | xargs -0 cp --parents -t "$work/src") || { echo "cannot copy the sources"; exit 1; }
    # The copy has no history: it takes the date the first build took.
    SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}; export SOURCE_DATE_EPOCH
else
    (cd "$source" && tar cf - --exclude=./build --exclude=./dist --exclude=./out .) | (cd "$work/src" && tar xf -)
fi
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
      -DSE_TESTS=OFF -DSE_BENCH=OFF -DSE_TOOLS=OFF > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j 2 --target package_win32 > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
again="$work/build/dist/$(basename "$zip")"
if cmp -s "$zip" "$again"; then
    echo "$(basename "$zip"): the same bytes from $work/src"
    exit 0
fi
echo "$zip and $again differ"
mkdir -p "$work/a" "$work/b"
(cd "$work/a" && cmake -E tar xf "$zip"); (cd "$work/b" && cmake -E tar xf "$again")
diff -r "$work/a" "$work/b" || true
exit 1
