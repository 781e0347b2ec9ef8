#!/usr/bin/env bash
# The real `lumvara` command line on its own against the emulator, where the
# dongle is hard to get: several command lines at once each wait their turn
# for the port, and a dongle that never answers is told apart from none.
# Usage: run-cli-standalone-contention.sh LUMVARA EMULATOR
set -euo pipefail

lumvara=$1
emulator=$2
# shellcheck source=tests/cli/cli-test-lib.sh
source "$(dirname "$0")/cli-test-lib.sh"

mkdir "$workdir/runtime"
export XDG_RUNTIME_DIR="$workdir/runtime"
unset DBUS_SESSION_BUS_ADDRESS
export LUMVARA_EXTRA_PORT="$link"

start_emulator

# Four at once, in a few rounds since a lost one was a matter of timing: each
# gets the port once the one before has let go, and does its one thing.
commands=("mode gaming" "switch led off" "broadcast name Crowd" "status --json")
lines=("BC:AM=01" "BC:FT=04" "BC:BN=Crowd" "")
undo=("mode hq" "switch led on" "broadcast name Cast")
for round in 1 2 3; do
    mark=$(emulator_mark)
    pids=()
    for i in "${!commands[@]}"; do
        # shellcheck disable=SC2086 # the words of one command
        "$lumvara" ${commands[$i]} </dev/null >"$workdir/run$i.out" 2>"$workdir/run$i.err" &
        pids+=($!)
    done
    for i in "${!commands[@]}"; do
        rc=0
        wait "${pids[$i]}" || rc=$?
        [ "$rc" = 0 ] ||
            fail "round $round: lumvara ${commands[$i]}: exit status $rc ($(cat "$workdir/run$i.err"))"
        [ -z "${lines[$i]}" ] || expect_received "${lines[$i]}" "$mark"
    done
    /usr/bin/python3 -c 'import json, sys; assert json.load(open(sys.argv[1]))["connected"]' \
        "$workdir/run3.out" || fail "round $round: status --json: $(cat "$workdir/run3.out")"
    # Back to the values before, so that the next round sends its lines again.
    for command in "${undo[@]}"; do
        # shellcheck disable=SC2086
        cli $command
        expect_rc 0 "$command"
    done
done

# A dongle that opens but never answers is not a missing one.
emu "silence on"
started=$SECONDS
cli status
expect_rc 3 "status, the dongle silent"
expect_stdout "" "status, the dongle silent"
expect_stderr "lumvara: The dongle does not answer." "status, the dongle silent"
((SECONDS - started <= 5)) || fail "lumvara waited $((SECONDS - started)) s for a silent dongle"
emu "silence off"
cli status
expect_rc 0 "status, the dongle answering again"

echo "PASS: lumvara on its own waits its turn for the port and tells a silent dongle apart"
