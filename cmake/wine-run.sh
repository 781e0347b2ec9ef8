#!/bin/sh
# wine-run.sh PREFIX WINE PROGRAM [ARGUMENT...]: runs a Windows program under
# wine in PREFIX, created on first use.
#
# A new prefix is made without the Mono and Gecko installers (nothing here
# needs them, and they would ask), and with X11 windows left unmanaged:
# without a window manager, each hidden or destroyed managed window costs
# wine 2 s.
#
# wine's background processes (wineserver, services.exe and the rest) keep the
# standard handles of the program that started them. Started by a test they
# would hold ctest's output pipe, and ctest would wait for them to exit, about
# 3 s after every case; a first program with its output on /dev/null starts
# them instead, and the test's program finds them running. Only wine's errors
# are shown: a program that wine fails to start would otherwise fail silently.
set -e
# Debian's wine64 comes without wine's preloader, which would reserve the
# addresses wine needs before anything else is mapped; with the address
# space randomised, a start then fails now and then ("failed to map the
# shared user data"). Without randomisation it does not.
norandom="setarch $(uname -m) -R"
WINEPREFIX=$1
WINEDEBUG=${WINEDEBUG:--all,err+all}
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
wine=$2
shift 2
if [ ! -e "$WINEPREFIX/.lumvara-prefix" ]; then
    $norandom "$wine" wineboot -i </dev/null >/dev/null 2>&1 || true
    $norandom "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
    # The session that made the prefix does not take the setting up: it ends
    # first, and the program starts the next one.
    "$(dirname "$wine")/wineserver" -w 2>/dev/null || true
    touch "$WINEPREFIX/.lumvara-prefix"
fi
# Should it fail, the program's own start below shows wine's error.
$norandom "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
exec $norandom "$wine" "$@"
