#!/usr/bin/env bash
# Smoke test of the program as users start it: lumvara, under an Xvfb of its
# own, finds the emulated dongle, shows its window, completes the query chain
# and notices the dongle being unplugged; then it starts in German as well.
# The program may be a command on PATH or a symlink: its files are expected
# beside the executable it resolves to.
# Every wait is bounded; everything started here is stopped on exit.
# Usage: run-lumvara-smoke.sh <lumvara> <lumvara-dongle-emu>
set -euo pipefail

app=$1
emulator=$2
app_dir=$(dirname "$(readlink -f "$(command -v "$app")")")
limit_s=${LUMVARA_SMOKE_LIMIT_S:-40}  # a connection includes the firmware web query (≤ 10 s)

workdir=$(mktemp -d)
link="$workdir/qnv208"
emulator_pid=
xvfb_run_pids=()

cleanup() {
    local pidfile
    for pidfile in "$workdir"/*.pid; do
        if [ -e "$pidfile" ]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
    done
    if [ -n "$emulator_pid" ]; then kill "$emulator_pid" 2>/dev/null || true; fi
    # xvfb-run stops its X server once its program has gone.
    wait "${xvfb_run_pids[@]}" 2>/dev/null || true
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

# Starts lumvara as run <name> with the given environment assignments; its
# pid goes to <name>.pid, its output to <name>.out and <name>.err.
start_app() {
    local name=$1
    shift
    # The inner shell records its own pid, then becomes lumvara.
    # shellcheck disable=SC2016
    env "$@" LUMVARA_EXTRA_PORT="$link" xvfb-run -a -s "-screen 0 1600x1200x24" \
        bash -c 'echo $$ >"$0.tmp" && mv "$0.tmp" "$0" && exec "$1"' "$workdir/$name.pid" "$app" \
        >"$workdir/$name.out" 2>"$workdir/$name.err" &
    xvfb_run_pids+=($!)
    local deadline=$((SECONDS + limit_s))
    until [ -e "$workdir/$name.pid" ]; do
        ((SECONDS < deadline)) || fail "$name: lumvara did not start"
        sleep 0.1
    done
}

stop_app() {
    local name=$1
    local pid
    pid=$(cat "$workdir/$name.pid")
    kill -0 "$pid" 2>/dev/null || fail "$name: lumvara ended by itself"
    kill "$pid"
    rm "$workdir/$name.pid"
}

# Waits until run <name> has printed <line> after its first <from> lines.
wait_for_line() {
    local name=$1 line=$2 from=${3:-0}
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((from + 1))" "$workdir/$name.out" | grep -qxF -- "$line"; do
        kill -0 "$(cat "$workdir/$name.pid")" 2>/dev/null || fail "$name: lumvara died"
        ((SECONDS < deadline)) || fail "$name: no \"$line\" within $limit_s s"
        sleep 0.1
    done
}

check_clean_run() {
    local name=$1
    if grep -q '^LumvaraApp: cannot read' "$workdir/$name.out"; then
        fail "$name: a resource beside the program is missing"
    fi
    if grep -q -- '-CRITICAL' "$workdir/$name.err"; then
        fail "$name: GTK reported a critical error"
    fi
    if grep -q '^wx assertion' "$workdir/$name.err"; then
        fail "$name: a wxWidgets check failed"
    fi
}

# The emulator reads its commands from a pipe held open here, so that it
# keeps running while nothing is written.
mkfifo "$workdir/emulator-commands"
exec 3<>"$workdir/emulator-commands"
"$emulator" --link "$link" <&3 >"$workdir/emulator.out" 2>&1 &
emulator_pid=$!
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || fail "the emulator made no link at $link"

start_app english LANG=C.UTF-8 LC_ALL= LC_MESSAGES=
wait_for_line english "LumvaraApp: texts in English"
wait_for_line english "LumvaraApp: window shown"
wait_for_line english "update paired list len 3"
unplugged_at=$(wc -l <"$workdir/english.out")
echo unplug >&3
wait_for_line english "VeskInterface: close port" "$unplugged_at"
wait_for_line english "VeskStateMachine reset bypass" "$unplugged_at"
check_clean_run english
stop_app english
echo "english: window shown, query chain completed, unplug noticed"

echo replug >&3
start_app german LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES=
wait_for_line german "LumvaraApp: texts from $app_dir/locales/de/LC_MESSAGES/messages.mo"
wait_for_line german "LumvaraApp: window shown"
wait_for_line german "update paired list len 3"
check_clean_run german
stop_app german
echo "german: German catalog from $app_dir, window shown, query chain completed"
