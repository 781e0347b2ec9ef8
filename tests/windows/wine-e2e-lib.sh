# Shared by the scripts that run a Windows program under wine against the
# dongle emulator: a scratch directory, an Xvfb and one wine session for the
# whole run (a wine session keeps the display it started on), and the
# emulator keeping COM9 of the prefix pointing at its pty. Every wait is
# bounded; everything started here is stopped on exit.
# Sourced with WINEPREFIX, wine and emulator set.

workdir=$(mktemp -d)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
wine_run=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/wine-run.sh
emulator_commands=$workdir/emulator-commands
emulator_output=$workdir/emulator.out
emulator_pid=
xvfb_pid=
app_pid=

cleanup() {
    [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
    "$wineserver" -k 2>/dev/null || true
    # The emulator ends with the tail that feeds it.
    [ -z "$emulator_pid" ] || pkill -P "$emulator_pid" 2>/dev/null || true
    [ -z "$emulator_pid" ] || kill "$emulator_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    rm -f "$WINEPREFIX/dosdevices/com9"
    rm -rf "$workdir"
}
trap cleanup EXIT

# shellcheck source=tests/support/fail-with-logs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/fail-with-logs.sh"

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

# The prefix (created when missing) and its session, on the display.
start_session() {
    "$wine_run" "$WINEPREFIX" "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 ||
        fail "wine does not start in $WINEPREFIX"
}

# The emulator reads the lines appended to $emulator_commands:
# `send_emulator unplug`.
start_emulator() {
    : >"$emulator_commands"
    (tail -n +1 -f "$emulator_commands" |
        "$emulator" --link "$WINEPREFIX/dosdevices/com9" >"$emulator_output" 2>&1) &
    emulator_pid=$!
    for _ in $(seq 50); do [ -e "$WINEPREFIX/dosdevices/com9" ] && break; sleep 0.1; done
    [ -e "$WINEPREFIX/dosdevices/com9" ] || fail "the emulator made no COM9"
}

send_emulator() {
    echo "$*" >>"$emulator_commands"
}

# A path of this machine as programs under wine see it.
windows_path() {
    setarch "$(uname -m)" -R "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'
}
