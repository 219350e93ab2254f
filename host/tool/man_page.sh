#!/bin/sh
# One man page from modhost's --help, through help2man.
#   man_page.sh HELP2MAN MODHOST COMMAND VERSION OUT
# An empty COMMAND is modhost itself; otherwise the page is
# modhost-COMMAND's, from `modhost COMMAND --help`.
set -eu
help2man=$1 modhost=$2 command=$3 version=$4 out=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$command" ]; then
    name="modhost"
    summary="load, describe, run and check deliverables of the module interface"
    see="modhost-list(1), modhost-info(1), modhost-render(1), modhost-apply(1), modhost-response(1), modhost-validate(1)"
else
    name="modhost-$command"
    summary=$("$modhost" --help | sed -n "s/^  $command  *//p" | head -1)
    see="modhost(1)"
fi
# help2man runs a program by its name with --help and --version.
printf '#!/bin/sh\ncase "$1" in --version) echo "%s %s" ;; *) exec "%s" %s --help ;; esac\n' \
    "$name" "$version" "$modhost" "$command" > "$work/$name"
chmod +x "$work/$name"
printf '[SEE ALSO]\n%s\n\nThe documents in /usr/local/share/doc/modhost (or PREFIX/share/doc/modhost).\n' "$see" > "$work/include"
"$help2man" --no-info --no-discard-stderr --name="$summary" --include="$work/include" \
    --output="$out" "$work/$name"
