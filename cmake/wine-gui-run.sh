#!/bin/sh
# wine-gui-run.sh PREFIX WINE PROGRAM [ARGUMENT...]: runs a Windows program
# with a window under wine in PREFIX, on an Xvfb of its own.
#
# A wine session keeps the display it started on: the session of PREFIX is
# ended before and after, so that each run starts on its own display.
set -e
here=$(dirname "$0")
WINEPREFIX=$1
export WINEPREFIX
wineserver=$(dirname "$2")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
status=0
xvfb-run -a -s "-screen 0 1600x1200x24" "$here/wine-run.sh" "$@" || status=$?
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
exit $status
