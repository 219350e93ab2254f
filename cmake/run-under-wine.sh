#!/bin/sh
# Runs one Windows test program under wine, quietly and without the
# prompts wine would otherwise show on a fresh prefix.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-modhost}"
exec wine "$@"
