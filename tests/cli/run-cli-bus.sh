#!/usr/bin/env bash
# The real `lumvara` command line with a window running: a stand-in for the
# window (fake-lumvara-bus.py) owns the name on a session bus of the test's
# own, shows canned properties and records each call. Each subcommand must
# become its one call, the window's refusals its exit status 1 with the
# window's message, and with nobody owning the name the command line must
# open the dongle itself.
# Usage (inside dbus-run-session): run-cli-bus.sh LUMVARA EMULATOR INTERFACE_XML
set -euo pipefail

lumvara=$1
emulator=$2
interface_xml=$3
# shellcheck source=tests/cli/cli-test-lib.sh
source "$(dirname "$0")/cli-test-lib.sh"

[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "run this under dbus-run-session"
export LUMVARA_EXTRA_PORT="$link"
calls="$workdir/calls"

# Starts the stand-in with the options given, and waits until it owns the name.
start_window() {
    rm -f "$workdir/ready" "$calls"
    touch "$calls"
    /usr/bin/python3 "$(dirname "$0")/fake-lumvara-bus.py" "$interface_xml" "$calls" \
        "$workdir/ready" "$@" >"$workdir/window.out" 2>"$workdir/window.err" &
    echo $! >"$workdir/window.pid"
    local deadline=$((SECONDS + limit_s))
    until [ -e "$workdir/ready" ]; do
        ((SECONDS < deadline)) || fail "the stand-in window did not take the name"
        sleep 0.05
    done
}

stop_window() {
    local pid
    pid=$(cat "$workdir/window.pid")
    kill "$pid"
    rm "$workdir/window.pid"
    while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
}

expect_calls() {
    local got
    got=$(cat "$calls")
    [ "$got" = "$1" ] || fail "the window got the calls \"$got\", not \"$1\""
    : >"$calls"
}

start_window

cli status --json
expect_rc 0 "status --json"
expect_json 'd["connected"] and d["port"] == "ttyACM0" and d["codec"] == "LC3" and d["rssi"] == -61'
# 255 on the bus is "not told".
expect_json 'd["audioMode"] == "hq" and d["sourceState"] == 4 and d["leAudioState"] is None'
expect_json 'd["broadcastName"] == "Fake \"Cast\"" and d["broadcastEncrypt"] and not d["gattClient"]'
expect_json 'd["recentDevices"] == ["Aurel Buds", "Tab\tand \\ slash", "Jürgen'"'"'s Phone"]'
# The command line never loads the toolkit, neither linked nor loaded later.
if LD_DEBUG=libs "$lumvara" status 2>&1 >/dev/null | grep -E 'calling init: .*(gtk|gdk|wx_|atk|X11)'; then
    fail "lumvara loaded a toolkit library"
fi

cli status
expect_rc 0 status
grep -qxF "LE Audio state: unknown" "$workdir/cli.out" || fail "status: $(cat "$workdir/cli.out")"
cli devices --json
expect_json 'd["devices"][1] == {"number": 2, "name": "Tab\tand \\ slash"}'
cli devices
# The tab and the backslash escaped, as every control character is.
expect_stdout "$(printf '%s\n' '1  Aurel Buds' '2  Tab\tand \\ slash' "3  Jürgen's Phone")" devices
expect_calls ""

# The bash completion offers the words, and the numbers `lumvara devices` prints.
complete_words() {
    # shellcheck disable=SC2016
    bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _lumvara
             echo "${COMPREPLY[*]}"' _ "$(dirname "$0")/../../resources/desktop/lumvara.bash-completion" \
        "$lumvara" "$@"
}
[ "$(complete_words device connect "")" = "1 2 3" ] || fail "completion: $(complete_words device connect "")"
[ "$(complete_words switch "")" = "led lossless gatt public hq-music encrypt prefer-le" ] ||
    fail "completion: $(complete_words switch "")"
[ "$(complete_words switch gatt "")" = "on off" ] || fail "completion: $(complete_words switch gatt "")"

# Each change is its one call, with the bus's names and rows from 0.
check_call() {
    local call=$1
    shift
    cli "$@"
    expect_rc 0 "$*"
    expect_stdout "" "$*"
    expect_calls "$call"
}
check_call '["SetAudioMode", 1]' mode gaming
check_call '["SetAudioMode", 2]' mode broadcast
check_call '["SetBroadcastName", "Ünïcode \"Cast\""]' broadcast name 'Ünïcode "Cast"'
check_call '["SetSwitch", "BroadcastHighQuality", true]' switch hq-music on
check_call '["SetSwitch", "AptxLossless", false]' switch lossless off
check_call '["ToggleConnection", 1]' device connect 2
check_call '["DeleteDevice", 2]' device delete 3
check_call '["ClearDevices"]' devices clear
cli_stdin=$'k3y-secret\r\n' check_call '["SetBroadcastKey", "k3y-secret"]' broadcast key
grep -qF k3y-secret "$workdir/cli.out" "$workdir/cli.err" && fail "the key was printed"

# The first device is connected: nothing to do, and no toggle.
cli device connect 1
expect_rc 0 "device connect 1"
expect_stderr "lumvara: Recent device 1 is connected already." "device connect 1"
expect_calls ""

# What a D-Bus string cannot carry is refused here.
cli broadcast name $'bad \xff name'
expect_rc 1 "an invalid name"
expect_stderr "lumvara: The broadcast name is not valid UTF-8." "an invalid name"
expect_calls ""
stop_window

# The window's refusals: exit 1 with its message as it is; a row the window
# does not have is told in the numbers the user sees.
start_window \
    --refuse "SetSwitch=NotAvailable:The GATT client can be switched in the broadcast mode only." \
    --refuse "DeleteDevice=InvalidArgument:There is no recent device 8; the list has 3." \
    --refuse "SetAudioMode=NotConnected:No dongle is connected."
cli switch gatt on
expect_rc 1 "switch gatt on, refused"
expect_stderr "lumvara: The GATT client can be switched in the broadcast mode only." "switch gatt on"
cli device delete 9
expect_rc 1 "device delete 9, refused"
expect_stderr "lumvara: There is no recent device 9; the list has 3." "device delete 9"
cli mode hq
expect_rc 1 "mode hq, refused"
expect_stderr "lumvara: No dongle is connected." "mode hq"
stop_window

# A window without a dongle: the status says so; the list is refused.
start_window --set Connected=false --set RecentDevices=[]
cli status --json
expect_rc 0 "status, no dongle"
expect_json 'd["connected"] is False and d["recentDevices"] == []'
cli devices
expect_rc 1 "devices, no dongle"
expect_stderr "lumvara: No dongle is connected." "devices, no dongle"
stop_window

# Nobody owns the name: the command line opens the dongle itself.
start_emulator
mark=$(emulator_mark)
cli status --json
expect_rc 0 "status, no window"
expect_json 'd["connected"] and d["port"] == "'"$link"'"'
cli mode gaming
expect_rc 0 "mode gaming, no window"
expect_received "BC:AM=01" "$mark"

echo "PASS: lumvara over the session bus"
