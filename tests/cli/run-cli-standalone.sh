#!/usr/bin/env bash
# The real `lumvara` command line with no window running and no session bus:
# it opens the emulated dongle itself. Each change must reach the dongle as
# its command line (the emulator's "rx" lines), each refusal must leave the
# dongle alone, and the exit status must say which happened.
# Usage: run-cli-standalone.sh LUMVARA EMULATOR
set -euo pipefail

lumvara=$1
emulator=$2
# shellcheck source=tests/cli/cli-test-lib.sh
source "$(dirname "$0")/cli-test-lib.sh"

# No bus: the command line must not find a real desktop's window.
mkdir "$workdir/runtime"
export XDG_RUNTIME_DIR="$workdir/runtime"
unset DBUS_SESSION_BUS_ADDRESS
export LUMVARA_EXTRA_PORT="$link"

# Bad usage needs no dongle and leaves stdout empty.
for args in "mode loud" "switch led maybe" "device connect 0" "broadcast key s3cret" "bogus"; do
    # shellcheck disable=SC2086
    cli $args
    expect_rc 2 "$args"
    expect_stdout "" "$args"
    grep -q '^usage: lumvara' "$workdir/cli.err" || fail "lumvara $args: no usage on stderr"
done
cli --version
expect_rc 0 --version
grep -qE '^lumvara [0-9]+\.[0-9]+\.[0-9]+$' "$workdir/cli.out" || fail "--version: $(cat "$workdir/cli.out")"

# No dongle: given up after 3 s, not before and not much later.
started=$SECONDS
cli status --json
expect_rc 3 "status without a dongle"
expect_stdout "" "status without a dongle"
expect_stderr "lumvara: No dongle found within 3 s." "status without a dongle"
((SECONDS - started <= 5)) || fail "lumvara waited $((SECONDS - started)) s for a dongle"

start_emulator

cli status --json
expect_rc 0 "status --json"
expect_json 'd["connected"] and d["port"] == "'"$link"'" and d["firmwareVersion"] == "1.4.2"'
expect_json 'd["audioMode"] == "hq" and d["sourceState"] == 4 and d["leAudioState"] == 0'
expect_json 'd["broadcastName"] == "Lumvara Cast" and d["led"] and not d["aptxLossless"]'
expect_json 'd["recentDevices"] == ["Aurel Buds", "Studio Desk", "Jürgen'"'"'s Phone"]'
expect_json 'sorted(d) == sorted(["connected", "port", "firmwareVersion", "audioMode",
    "sourceState", "leAudioState", "codec", "rssi", "broadcastName", "publicBroadcast",
    "broadcastHighQuality", "broadcastEncrypt", "led", "aptxLossless", "gattClient",
    "preferLeAudio", "recentDevices"])'

cli status
expect_rc 0 status
grep -qxF "Audio mode: high quality" "$workdir/cli.out" || fail "status: $(cat "$workdir/cli.out")"
grep -qxF "Recent device 3: Jürgen's Phone" "$workdir/cli.out" || fail "status: no third device"

cli devices
expect_rc 0 devices
expect_stdout "$(printf "1  Aurel Buds\n2  Studio Desk\n3  Jürgen's Phone")" devices
cli devices --json
expect_json 'd == {"devices": [{"number": 1, "name": "Aurel Buds"},
    {"number": 2, "name": "Studio Desk"}, {"number": 3, "name": "Jürgen'"'"'s Phone"}]}'

# Each change: exit 0, nothing on stdout, its line on the wire.
check_sent() {
    local line=$1
    shift
    local mark
    mark=$(emulator_mark)
    cli "$@"
    expect_rc 0 "$*"
    expect_stdout "" "$*"
    expect_stderr "" "$*"
    expect_received "$line" "$mark"
}
check_sent "BC:AM=01" mode gaming
check_sent "BC:BN=Night Cast" broadcast name "Night Cast"
check_sent "BC:FT=04" switch led off
check_sent "BC:LF=00" switch prefer-le off
check_sent "BC:BM=03" switch encrypt on
check_sent "BC:TC=01" device connect 2
cli_stdin=$'k3y-secret\n' check_sent "BC:BE=<key hidden>" broadcast key
grep -qF k3y-secret "$workdir/cli.out" "$workdir/cli.err" && fail "the key was printed"

# Refusals: exit 1, the reason on stderr, nothing sent.
check_refused() {
    local message=$1 prefix=$2
    shift 2
    local mark
    mark=$(emulator_mark)
    cli "$@"
    expect_rc 1 "$*"
    expect_stdout "" "$*"
    expect_stderr "lumvara: $message" "$*"
    # The next run's queries come after anything this one sent.
    cli status
    expect_not_received "$prefix" "$mark"
}
check_refused "The GATT client can be switched in the broadcast mode only." "BC:FT=" switch gatt on
check_refused "There is no recent device 9; the list has 3." "BC:CP" device delete 9
check_refused "The broadcast name takes 31 bytes; the dongle takes at most 30." "BC:BN=" \
    broadcast name "$(printf 'x%.0s' $(seq 31))"
cli_stdin='' check_refused "The broadcast key is empty." "BC:BE" broadcast key
cli_stdin=$'0123456789abcdefg\n' check_refused \
    "The broadcast key takes 17 bytes; the dongle takes at most 16." "BC:BE" broadcast key

# What the dongle has already is not sent again.
mark=$(emulator_mark)
cli broadcast name "Night Cast"
expect_rc 0 "the same name again"
cli status
expect_not_received "BC:BN=" "$mark"

# The first device while connected: `connect` does not toggle it off.
mark=$(emulator_mark)
cli device connect 1
expect_rc 0 "device connect 1"
expect_stderr "lumvara: Recent device 1 is connected already." "device connect 1"
cli status
expect_not_received "BC:TC" "$mark"

# The dongle's own ER is a refusal too.
emu "er TC"
mark=$(emulator_mark)
cli device connect 2
expect_rc 1 "device connect 2, refused by the dongle"
expect_stderr "lumvara: The dongle refused the change." "device connect 2, refused by the dongle"
expect_received "BC:TC=01" "$mark"
emu "er off"

check_sent "BC:CP=02" device delete 3
check_sent "BC:CP" devices clear

# A port that another program holds is said to be held, after the 3 s.
/usr/bin/python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.flock(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").write(str(os.getpid()))
time.sleep(60)
' "$link" "$workdir/holder.pid" &
for _ in $(seq 50); do [ -s "$workdir/holder.pid" ] && break; sleep 0.1; done
cli status
expect_rc 3 "status while the port is held"
expect_stderr "lumvara: The dongle on ${link#/dev/} is in use by another program." \
    "status while the port is held"
kill "$(cat "$workdir/holder.pid")"

# A port this user may not open is said so, after the 3 s, with a status of
# its own. Root opens a port whatever its mode, so it runs without the
# capabilities that let it.
pty=$(readlink -f "$link")
chmod 000 "$pty"
shut_out=()
[ "$(id -u)" != 0 ] || shut_out=(setpriv --bounding-set "-dac_override,-dac_read_search")
forbidden() {
    set +e
    "${shut_out[@]}" "$lumvara" "$@" </dev/null >"$workdir/cli.out" 2>"$workdir/cli.err"
    rc=$?
    set -e
}
problem="Lumvara may not open your Tarnwick dongle ($link): see Permissions in the README"
forbidden status
expect_rc 4 "status without access to the port"
expect_stdout "" "status without access to the port"
expect_stderr "lumvara: $problem" "status without access to the port"
# --verbose prints every pass's lines, on stderr, before the answer.
forbidden --verbose status
expect_rc 4 "--verbose status without access to the port"
[ "$(grep -c '^sleep for 1 second$' "$workdir/cli.err")" -ge 2 ] ||
    fail "--verbose: not every pass was printed: $(cat "$workdir/cli.err")"
[ "$(grep -c '^monitor_port: this user may not open ' "$workdir/cli.err")" -eq 1 ] ||
    fail "--verbose: the forbidden port was not told once: $(cat "$workdir/cli.err")"
[ "$(tail -n 1 "$workdir/cli.err")" = "lumvara: $problem" ] ||
    fail "--verbose: the answer is not the last line: $(tail -n 1 "$workdir/cli.err")"
chmod 600 "$pty"

echo "PASS: lumvara on its own against the emulator"
