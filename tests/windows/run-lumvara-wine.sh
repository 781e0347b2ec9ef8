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
limit_s=${LUMVARA_SMOKE_LIMIT_S:-60}

# shellcheck source=tests/windows/wine-e2e-lib.sh
source "$(dirname "$0")/wine-e2e-lib.sh"

# Starts lumvara.exe as run <name> with the given environment assignments.
start_app() {
    local name=$1
    shift
    env "$@" LUMVARA_EXTRA_PORT=COM9 "$wine_run" "$WINEPREFIX" "$wine" "$app" \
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
    *) path=$(windows_path "$app") ;;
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
# The prefix and its session before the emulator's COM9 and before the clock
# of any run starts.
start_session
start_emulator

start_app english LUMVARA_VERBOSE=1 LANG=C.UTF-8
wait_for_line english "LumvaraApp: texts in English"
wait_for_line english "LumvaraApp: window shown"
wait_for_line english "monitor_port: try open COM9"
wait_for_line english "update paired list len 3"
unplugged_at=$(lines_of english)
send_emulator unplug
wait_for_line english "VeskInterface: close port" "$unplugged_at"
wait_for_line english "VeskStateMachine reset bypass" "$unplugged_at"
replugged_at=$(lines_of english)
send_emulator replug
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
