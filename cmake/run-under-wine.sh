#!/bin/sh
# Runs one Windows test program under wine, quietly and without the
# prompts wine would otherwise show on a fresh prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-modhost}"
# Tests run in parallel: the first one to find no prefix makes it while
# the others wait, so that they do not all set it up at once.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    flock "$WINEPREFIX.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1; wineserver -w'
fi
exec wine "$@"
