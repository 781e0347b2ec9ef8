#!/usr/bin/env bash
# The window minimised and brought back as on an Xfce desktop: a real window
# manager (xfwm4) on the X display this script is given, and the test's
# StatusNotifierWatcher on the session bus dbus-run-session gives it.
# Each way down (the window manager's minimise, as the title bar's button and
# `xdotool windowminimize` ask for it, and the tray's "Minimize to System
# Tray") is followed by each way back (the item's Activate, the menu's "Show
# Window", a second `lumvara`), twice: the window must then be mapped,
# viewable and WM_STATE Normal, with no iconic initial state in WM_HINTS.
# Then the item's Activate toggles, and the activation tokens of a tray host
# and of a second start reach the window; without a tray, a second start
# brings back a minimised window; a Lumvara from before the tokens still
# answers a second start.
# Every wait is bounded; everything started here is stopped on exit.
# Usage: xvfb-run -a dbus-run-session -- run-desktop-restore.sh <lumvara> <python3>
set -euo pipefail

cli=$1
python=$2
limit_s=${LUMVARA_DESKTOP_LIMIT_S:-40}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: no session bus" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display" >&2; exit 1; }

# shellcheck source=tests/e2e/lumvara-e2e-lib.sh
source "$(dirname "$0")/../e2e/lumvara-e2e-lib.sh"
# shellcheck source=tests/desktop/desktop-lib.sh
source "$(dirname "$0")/desktop-lib.sh"

minimise() {
    case $1 in
    wm) xdotool windowminimize "$frame" ;;
    tray) probe click "$item" "Minimize to System Tray" ;;
    esac
}

second_start() {
    local name=$1
    shift
    env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID "$@" LANG=C.UTF-8 "$cli" \
        >"$workdir/$name.out" 2>"$workdir/$name.err" || fail "$name: the second lumvara ended with $?"
    grep -qxF "LumvaraApp: Lumvara runs already; its window is brought forward" \
        "$workdir/$name.out" || fail "$name: the second lumvara did not hand over"
}

bring_back() {
    case $1 in
    activate) probe activate "$item" ;;
    show) probe click "$item" "Show Window" ;;
    second) second_start second ;;
    esac
}

start_window_manager
start_service watcher

start_window
item=$(sed -n 's/^registered //p' "$workdir/watcher.out" | head -n 1)
expect_shown "the start"

for down in wm tray; do
    for back in activate show second; do
        for round in 1 2; do
            minimise "$down"
            expect_in_tray "minimising ($down, round $round)"
            bring_back "$back"
            expect_shown "$back (after minimising with $down, round $round)"
        done
        echo "minimised with $down, brought back with $back, twice: shown each time"
    done
done

# The tray host's left click: a shown window goes to the tray, a hidden one
# comes back.
from=$(lines_of window)
probe activate "$item"
expect_in_tray "Activate on the shown window"
wait_for_line window "LumvaraTaskBarIcon: window hidden in the tray" "$from"
probe activate "$item"
expect_shown "Activate on the hidden window"
echo "Activate: hides the shown window, shows the hidden one"

# The tokens: the host's for its next Activate, a second start's from its
# environment; each one is used once, for the window it brought forward.
with_token="MainFrame: window brought forward with the desktop's activation token"
for via in host second; do
    minimise tray
    expect_in_tray "minimising before the $via's token"
    from=$(lines_of window)
    token="token-of-the-$via"
    if [ "$via" = host ]; then
        probe provide-token "$item" "$token"
        probe activate "$item"
    else
        second_start second-with-token DESKTOP_STARTUP_ID="$token"
    fi
    expect_shown "the $via's token"
    wait_for_line window "$with_token" "$from"
done
minimise tray
expect_in_tray "minimising after the tokens"
from=$(lines_of window)
probe activate "$item"
expect_shown "Activate without a token"
[ "$(count_lines window "$with_token" "$from")" = 0 ] || fail "a token was used twice"
# GTK ends the startup notification as it maps a hidden window; one shown
# already keeps the token as its startup id.
from=$(lines_of window)
probe activate-with-token com.tarnwick.Lumvara "token-over-the-bus"
wait_for_line window "$with_token" "$from"
expect_equal "the startup id the shown window took" \
    '_NET_STARTUP_ID(UTF8_STRING) = "token-over-the-bus"' "$(xprop -id "$frame" _NET_STARTUP_ID)"
echo "tokens: the host's and a second start's reach the window, once each"

# Without a tray the window manager's minimise leaves an ordinary minimised
# window, which a second start brings back.
from=$(lines_of window)
stop_service watcher
wait_for_line window "LumvaraTaskBarIcon: no tray" "$from"
is_minimised() {
    case "$(frame_state)" in
    "IsUnMapped Iconic "*) return 0 ;;
    *) return 1 ;;
    esac
}
for round in 1 2; do
    xdotool windowminimize "$frame"
    wait_until "the window is not minimised ($(frame_state)) without a tray, round $round" \
        is_minimised
    second_start second-without-tray
    expect_shown "a second start without a tray, round $round"
done
echo "without a tray: minimised, brought back by a second start, twice"

check_clean_run window
window_pid=$(cat "$workdir/window.pid")
stop_app window
wait_until "the window program still runs" eval "! kill -0 $window_pid 2>/dev/null"

# A Lumvara from before the tokens knows Activate alone.
start_service old-lumvara
second_start second-to-old XDG_ACTIVATION_TOKEN=token-for-an-old-lumvara
wait_in old-lumvara.out "called Activate"
echo "a second start hands over to a Lumvara without ActivateWithToken"
