#!/bin/sh
# The commands of README.md run as written, from the top of a fresh copy
# of the source tree (only the files under version control) whose
# build/native is the build under test, and they write nothing outside
# out/. For a `make` command the target must exist (a real `make demo`
# would build the tree again).
#   readme_commands.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree"
if git -C "$src" rev-parse --git-dir > /dev/null 2>&1; then
    (cd "$src" && git ls-files -z | xargs -0 cp --parents -t "$tree")
else
    (cd "$src" && tar cf - --exclude=./build --exclude=./out --exclude=./dist .) | (cd "$tree" && tar xf -)
fi
mkdir -p "$tree/build"
ln -s "$build" "$tree/build/native"
snapshot() { (cd "$tree" && find . -path ./build -prune -o -path ./out -prune -o -type f -print | sort | xargs md5sum); }
snapshot > "$work/before"
# Indented code lines that start with a command, continuation lines joined.
awk '
    /^    (build\/native\/bin\/modhost|make|mkdir) / { line = substr($0, 5) }
    line != "" {
        if (line ~ /\\$/) { sub(/\\$/, "", line); pending = pending line; line = ""; getline; line = $0; sub(/^ +/, "", line); }
        print pending line; pending = ""; line = ""
    }
' "$src/README.md" > "$work/commands"
count=0
failed=0
while IFS= read -r command; do
    count=$((count + 1))
    case "$command" in
        make\ *)
            target=$(echo "${command#make }" | awk '{print $1}')
            run="make -qp 2>/dev/null | grep -q '^$target:'" ;;
        *) run="$command" ;;
    esac
    if ! (cd "$tree" && sh -c "$run") > "$work/log" 2>&1; then
        echo "FAIL: $command"; cat "$work/log"; failed=1
    else
        echo "ok: $command"
    fi
done < "$work/commands"
snapshot > "$work/after"
if ! diff "$work/before" "$work/after" > "$work/changed"; then
    echo "FAIL: README commands changed files outside out/:"; cat "$work/changed"; failed=1
fi
[ "$count" -gt 0 ] || { echo "FAIL: no commands found in README.md"; exit 1; }
exit $failed
