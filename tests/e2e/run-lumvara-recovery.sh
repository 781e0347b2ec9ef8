#!/usr/bin/env bash
# The shipped program against a misbehaving dongle and a second copy of
# itself: a query the dongle does not answer or refuses, a broadcast name
# that is not UTF-8, a device list sent unprompted, and two programs on one
# port. Each recovery must happen by itself, without unplugging; the time it
# took is printed.
# Usage: run-lumvara-recovery.sh <lumvara> <lumvara-dongle-emu>
set -euo pipefail

app=$1
emulator=$2
limit_s=${LUMVARA_RECOVERY_LIMIT_S:-30}

# shellcheck source=tests/e2e/lumvara-e2e-lib.sh
source "$(dirname "$0")/lumvara-e2e-lib.sh"
start_emulator

now_ms() {
    date +%s%3N
}

# A command for the emulator, run in the order given.
emulate() {
    echo "$*" >&3
}

emulate "silence on"
start_app first LANG=C.UTF-8 LC_ALL= LC_MESSAGES=
wait_for_line first "LumvaraApp: window shown"
# The version query goes unanswered: the chain gives up and starts again.
wait_for_line first "VeskStateMachine: query chain stalled at VR"
wait_for_line first "VeskInterface: close port"
from=$(lines_of first)
emulate "silence off"
answered_at=$(now_ms)
wait_for_line first "VeskStateMachine: handleMessage AC" "$from"
echo "unanswered query: connected $(($(now_ms) - answered_at)) ms after the dongle answered again"

# Waits until the emulator has printed <line> after its first <from> lines.
wait_for_emulator_line() {
    local line=$1 from=$2
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((from + 1))" "$workdir/emulator.out" | grep -qxF -- "$line"; do
        ((SECONDS < deadline)) || fail "the emulator printed no \"$line\" within $limit_s s"
        sleep 0.1
    done
}

# A refused query and a dropped one, each on a fresh connection: the fault
# is lifted as soon as it has struck (the ER has come, or the emulator has
# read the query it leaves unanswered), and the time runs from that moment.
for fault in "er FT:first:VeskStateMachine: query chain refused at FT" \
    "ignore AM:emulator:rx BC:AM"; do
    command=${fault%%:*}
    rest=${fault#*:}
    seen_by=${rest%%:*}
    struck=${rest#*:}
    emulate "$command"
    from=$(lines_of first)
    from_emulator=$(wc -l <"$workdir/emulator.out")
    emulate unplug
    emulate replug
    if [ "$seen_by" = emulator ]; then
        wait_for_emulator_line "$struck" "$from_emulator"
    else
        wait_for_line first "$struck" "$from"
    fi
    struck_at=$(now_ms)
    from=$(lines_of first)
    emulate "${command%% *} off"
    wait_for_line first "VeskStateMachine: handleMessage AC" "$from"
    echo "$command: connected again $(($(now_ms) - struck_at)) ms after \"$struck\""
done
if ! grep -qxF "VeskStateMachine: query chain stalled at AM" "$workdir/first.out"; then
    fail "first: the dropped query did not stall the chain"
fi

# A broadcast name that is not UTF-8 no longer keeps the dongle out.
emulate badname
from=$(lines_of first)
emulate unplug
emulate replug
wait_for_line first "VeskStateMachine: handleMessage AC" "$from"
wait_for_line first "update paired list len 3" "$from"
echo "broken broadcast name: connected"

# The dongle's own list, sent unprompted, replaces the one shown.
from=$(lines_of first)
emulate fn
emulate fn
deadline=$((SECONDS + limit_s))
until [ "$(count_lines first "update paired list len 3" "$from")" -ge 2 ]; do
    ((SECONDS < deadline)) || fail "first: the unprompted lists were not shown"
    sleep 0.1
done
[ "$(count_lines first "update paired list len 6" "$from")" -eq 0 ] ||
    fail "first: an unprompted list was appended to the one before"
echo "unprompted device lists: each shown as sent"

# A second copy finds the port taken and leaves the first one alone.
# Every discovery pass's lines: the command line hands --verbose on to the window.
app_args=(--verbose)
start_app second LANG=C.UTF-8 LC_ALL= LC_MESSAGES=
app_args=()
wait_for_line second "monitor_port: $link is in use by another program"
wait_for_line second "VeskStateMachine reset bypass"
# A few more discovery passes: the line is said once, not every second.
from=$(lines_of second)
wait_for_line second "sleep for 1 second" "$from"
from=$(lines_of second)
wait_for_line second "sleep for 1 second" "$from"
[ "$(count_lines second "monitor_port: $link is in use by another program")" -eq 1 ] ||
    fail "second: the port in use was reported more than once"
from=$(lines_of first)
emulate "st 03"
wait_for_line first "VeskStateMachine: handleMessage ST" "$from"
[ "$(count_lines second "VeskStateMachine: handleMessage AC")" -eq 0 ] ||
    fail "second: it talked to the dongle the first one holds"
echo "second copy: port in use, first copy still connected"

# Once the first copy quits, the second one takes the dongle.
from=$(lines_of second)
stop_app first
wait_for_line second "VeskStateMachine: handleMessage AC" "$from"
echo "second copy: connected once the first one quit"

check_clean_run first
check_clean_run second
stop_app second
