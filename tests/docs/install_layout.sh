#!/bin/sh
# make install's layout: an installed modhost finds the installed
# deliverables by name and renders an installed example; the documents are
# there.
#   install_layout.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; exit 1; }
rm -f "$prefix.log"
failed=0
for f in bin/modhost share/doc/modhost/README.md share/doc/modhost/docs/patch-format.md \
         share/doc/modhost/docs/modules/wave_player.md share/doc/modhost/examples/demo.json \
         share/man/man1/modhost.1 share/man/man1/modhost-render.1 share/man/man1/modhost-apply.1 \
         share/bash-completion/completions/modhost; do
    [ -f "$prefix/$f" ] || { echo "FAIL: $f is not installed"; failed=1; }
done
# The installed documents name the installed modhost, not a build's.
if grep -rl "build/native/bin" "$prefix/share/doc/modhost"; then
    echo "FAIL: installed documents name the build tree"; failed=1
fi
grep -q "^    modhost render examples/demo.json" "$prefix/share/doc/modhost/README.md" ||
    { echo "FAIL: the installed README does not name the installed modhost"; failed=1; }
found=$(cd / && MODHOST_PLUGIN_PATH= "$prefix/bin/modhost" info unit_delay | head -1)
case "$found" in
    "$prefix"/bin/../lib/modhost/plugins/unit_delay.so) ;;
    *) echo "FAIL: the installed modhost found '$found'"; failed=1 ;;
esac
(cd / && "$prefix/bin/modhost" render "$prefix/share/doc/modhost/examples/demo.json" -o "$prefix/demo.wav" -q) ||
    { echo "FAIL: the installed example does not render"; failed=1; }
exit $failed
