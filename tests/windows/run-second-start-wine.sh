#!/usr/bin/env bash
# One Lumvara per session, under wine on an Xvfb of its own against the
# dongle emulator: a second start brings the running window forward from
# minimised and exits at once with success; a start after a quit, or after a
# killed Lumvara, is the running one itself; of two starts at once, one runs
# and the other brings it forward. Every wait is bounded; everything started
# here is stopped on exit.
#
# Usage: run-second-start-wine.sh PREFIX WINE LUMVARA_EXE EMULATOR PROBE_EXE
#   PROBE_EXE  lumvara-window-probe.exe, which acts on the window from outside
# LUMVARA_WINE_TIMING=N starts the second one N times more and prints the
# median time from its start to its exit.
set -euo pipefail

export WINEPREFIX=$1
wine=$2
app=$3
emulator=$4
probe=$5
limit_s=${LUMVARA_SMOKE_LIMIT_S:-60}
# The second start gives up looking for a window after 5 s; wine's own start
# of a process comes on top.
second_limit_s=${LUMVARA_SECOND_START_LIMIT_S:-20}
already="LumvaraApp: Lumvara runs already; its window is brought forward"
brought="MainFrame: window brought forward"

# shellcheck source=tests/windows/wine-e2e-lib.sh
source "$(dirname "$0")/wine-e2e-lib.sh"
export WINEDEBUG=${WINEDEBUG:--all,err+all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
norandom="setarch $(uname -m) -R"
declare -A pid_of=()
stop_all() {
    local pid
    for pid in "${pid_of[@]}"; do kill "$pid" 2>/dev/null || true; done
    cleanup
}
trap stop_all EXIT

# start <name>: lumvara.exe as run <name>, in the session start_session made,
# so that the time to its exit is its own.
start() {
    local name=$1
    : >"$workdir/$name.out"
    LANG=C.UTF-8 LUMVARA_EXTRA_PORT=COM9 $norandom "$wine" "$app" \
        >"$workdir/$name.out" 2>"$workdir/$name.err" &
    pid_of[$name]=$!
}

running() {
    kill -0 "${pid_of[$1]}" 2>/dev/null
}

output_has() {
    tr -d '\r' <"$workdir/$1.out" | grep -qxF -- "$2"
}

wait_for_line() {
    local name=$1 line=$2
    local deadline=$((SECONDS + limit_s))
    until output_has "$name" "$line"; do
        running "$name" || fail "$name: lumvara died"
        ((SECONDS < deadline)) || fail "$name: no \"$line\" within $limit_s s"
        sleep 0.05
    done
}

# wait_for_exit <name> <limit_s>: fails unless run <name> ends with status 0.
wait_for_exit() {
    local name=$1 limit=$2 status=0
    local deadline=$((SECONDS + limit))
    while running "$name"; do
        ((SECONDS < deadline)) || fail "$name: still running after $limit s"
        sleep 0.02
    done
    wait "${pid_of[$name]}" || status=$?
    unset "pid_of[$name]"
    ((status == 0)) || fail "$name: exit status $status"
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

probe() {
    $norandom "$wine" "$probe" "$@" 2>>"$workdir/probe.err" | tr -d '\r'
}

# window_state_becomes <pattern>: waits until the running window's state,
# set in window_state, matches.
window_state_becomes() {
    local pattern=$1
    local deadline=$((SECONDS + limit_s))
    until window_state=$(probe state) && [[ $window_state =~ $pattern ]]; do
        ((SECONDS < deadline)) ||
            fail "window is \"$window_state\", not /$pattern/, after $limit_s s"
        sleep 0.1
    done
}

# second_start <name>: a start while one runs; its time to exit in exit_ms.
second_start() {
    local name=$1 started
    started=$(date +%s%N)
    start "$name"
    wait_for_exit "$name" "$second_limit_s"
    exit_ms=$((($(date +%s%N) - started) / 1000000))
    output_has "$name" "$already" || fail "$name: no \"$already\""
    ! output_has "$name" "LumvaraApp: window shown" || fail "$name: made a window of its own"
}

start_display
start_session
start_emulator

start first
wait_for_line first "LumvaraApp: window shown"
probe minimise
window_state_becomes '^(minimised|hidden)'
echo "first: window shown, then $window_state"
second_start second
wait_for_line first "$brought"
window_state_becomes '^shown'
echo "second: exit status 0 after $exit_ms ms; first: brought forward, window $window_state"

if [ -n "${LUMVARA_WINE_TIMING:-}" ]; then
    times=()
    for run in $(seq "$LUMVARA_WINE_TIMING"); do
        second_start "timing$run"
        times+=("$exit_ms")
    done
    echo "second start to its exit under wine, median of $LUMVARA_WINE_TIMING runs:" \
        "$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }') ms"
fi

probe close
wait_for_exit first "$limit_s"
check_clean_run first
echo "first: closed, exit status 0"

start after-quit
wait_for_line after-quit "LumvaraApp: window shown"
kill "${pid_of[after-quit]}"
wait "${pid_of[after-quit]}" 2>/dev/null || true
unset "pid_of[after-quit]"
echo "after-quit: runs itself; killed"

# Nothing of the killed one's claim is left to turn these away.
together_started=$(date +%s%N)
start together-a
start together-b
deadline=$((SECONDS + limit_s))
while running together-a && running together-b; do
    ((SECONDS < deadline)) || fail "two starts at once: both still running after $limit_s s"
    sleep 0.02
done
if running together-a; then stayed=together-a left=together-b; else stayed=together-b left=together-a; fi
wait_for_exit "$left" 0
left_ms=$((($(date +%s%N) - together_started) / 1000000))
output_has "$left" "$already" || fail "$left: no \"$already\""
wait_for_line "$stayed" "LumvaraApp: window shown"
wait_for_line "$stayed" "$brought"
window_state_becomes '^shown'
probe close
wait_for_exit "$stayed" "$limit_s"
check_clean_run "$stayed"
echo "two starts at once: $stayed runs and was brought forward," \
    "$left exited with status 0 after $left_ms ms"
