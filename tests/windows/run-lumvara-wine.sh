#!/usr/bin/env bash
# The Windows program as users start it, under wine on an Xvfb of its own,
# with the real Win32 serial code on a COM port that leads to the dongle
# emulator: it finds the dongle, completes the query chain, notices the
# dongle being unplugged and plugged in again, and starts in German as well.
# Every wait is bounded; everything started here is stopped on exit.
#
# Usage: run-lumvara-wine.sh PREFIX WINE LUMVARA_EXE EMULATOR
#   PREFIX       the wine prefix to use (created when missing)
#   LUMVARA_EXE  a Unix path, or a Windows one such as
#                'C:\Program Files\Lumvara\lumvara.exe' inside PREFIX
# LUMVARA_WINE_TIMING=N starts the program N times more and prints the median
# time from the start to the completed query chain.
set -euo pipefail

export WINEPREFIX=$1
wine=$2
app=$3
emulator=$4
here=$(cd "$(dirname "$0")" && pwd)
limit_s=${LUMVARA_SMOKE_LIMIT_S:-60}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

workdir=$(mktemp -d)
emulator_pid=
xvfb_pid=
app_pid=

cleanup() {
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    [ -z "$emulator_pid" ] || kill "$emulator_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/com9"
    rm -rf "$workdir"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$workdir"/*.out "$workdir"/*.err; do
        [ -s "$log" ] || continue
        echo "--- last lines of $(basename "$log")" >&2
        tail -n 30 "$log" >&2
    done
    exit 1
}

# One X server and one wine session for the whole run: a wine session keeps
# the display it started on.
start_display() {
    local display
    for display in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$workdir/xvfb.err" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$display" ] && break
            sleep 0.1
        done
        if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ]; then
            export DISPLAY=":$display"
            return
        fi
    done
    fail "no display for Xvfb"
}

# The emulator keeps COM9 of the prefix pointing at its pty; it reads its
# commands from a pipe held open here (fd 3): `echo unplug >&3`.
start_emulator() {
    mkfifo "$workdir/emulator-commands"
    exec 3<>"$workdir/emulator-commands"
    "$emulator" --link "$WINEPREFIX/dosdevices/com9" <&3 >"$workdir/emulator.out" 2>&1 &
    emulator_pid=$!
    for _ in $(seq 50); do [ -e "$WINEPREFIX/dosdevices/com9" ] && break; sleep 0.1; done
    [ -e "$WINEPREFIX/dosdevices/com9" ] || fail "the emulator made no COM9"
}

# Starts lumvara.exe as run <name> with the given environment assignments.
start_app() {
    local name=$1
    shift
    env "$@" LUMVARA_EXTRA_PORT=COM9 "$here/../../cmake/wine-run.sh" "$WINEPREFIX" "$wine" "$app" \
        >"$workdir/$name.out" 2>"$workdir/$name.err" &
    app_pid=$!
}

stop_app() {
    local name=$1
    kill -0 "$app_pid" 2>/dev/null || fail "$name: lumvara ended by itself"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

# Waits until run <name> has printed <line> after its first <from> lines.
wait_for_line() {
    local name=$1 line=$2 from=${3:-0}
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((from + 1))" "$workdir/$name.out" | tr -d '\r' | grep -qxF -- "$line"; do
        kill -0 "$app_pid" 2>/dev/null || fail "$name: lumvara died"
        ((SECONDS < deadline)) || fail "$name: no \"$line\" within $limit_s s"
        sleep 0.05
    done
}

check_clean_run() {
    local name=$1
    if grep -q '^LumvaraApp: cannot read' "$workdir/$name.out"; then
        fail "$name: a resource beside the program is missing"
    fi
    if grep -q '^wx assertion' "$workdir/$name.err"; then
        fail "$name: a wxWidgets check failed"
    fi
}

lines_of() {
    wc -l <"$workdir/$1.out"
}

# The Windows form of the directory lumvara.exe is in, as the program logs it.
app_directory() {
    local path
    case $app in
    [A-Za-z]:\\*) path=$app ;;
    *) path=$("$wine" winepath -w "$app" 2>/dev/null | tr -d '\r') ;;
    esac
    echo "${path%\\*}"
}

median_start_to_connected() {
    local runs=$1 times=() run started
    for run in $(seq "$runs"); do
        # wine lets go of a killed program's COM port a moment after it is gone.
        sleep 1
        started=$(date +%s%N)
        start_app "timing$run" LANG=C.UTF-8
        wait_for_line "timing$run" "update paired list len 3"
        times+=($((($(date +%s%N) - started) / 1000000)))
        stop_app "timing$run"
    done
    printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

start_display
# The prefix and its session, before the emulator's COM9 and before the
# clock of any run starts.
"$here/../../cmake/wine-run.sh" "$WINEPREFIX" "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
start_emulator

start_app english LANG=C.UTF-8
wait_for_line english "LumvaraApp: texts in English"
wait_for_line english "LumvaraApp: window shown"
wait_for_line english "monitor_port: try open COM9"
wait_for_line english "update paired list len 3"
unplugged_at=$(lines_of english)
echo unplug >&3
wait_for_line english "VeskInterface: close port" "$unplugged_at"
wait_for_line english "VeskStateMachine reset bypass" "$unplugged_at"
replugged_at=$(lines_of english)
echo replug >&3
wait_for_line english "monitor_port: try open COM9" "$replugged_at"
wait_for_line english "update paired list len 3" "$replugged_at"
check_clean_run english
stop_app english
echo "english: window shown, query chain over COM9 completed, unplug and replug noticed"

start_app german LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES=
wait_for_line german "LumvaraApp: texts from $(app_directory)\\locales\\de\\LC_MESSAGES\\messages.mo"
wait_for_line german "update paired list len 3"
check_clean_run german
stop_app german
echo "german: German catalog beside the program, query chain completed"

if [ -n "${LUMVARA_WINE_TIMING:-}" ]; then
    echo "start to completed query chain under wine, median of $LUMVARA_WINE_TIMING runs:" \
        "$(median_start_to_connected "$LUMVARA_WINE_TIMING") ms"
fi
