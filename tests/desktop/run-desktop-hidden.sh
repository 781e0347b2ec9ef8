#!/usr/bin/env bash
# `lumvara --hidden`, as the autostart entry starts it, under a real window
# manager (xfwm4): with the test's StatusNotifierWatcher the frame is never
# mapped and the tray's "Show Window" brings it up; without a tray it is an
# ordinary minimised window, which a second `lumvara` brings back. The
# autostart entry itself is written and removed by `lumvara autostart`, in a
# configuration home of the test's own.
# Every wait is bounded; everything started here is stopped on exit.
# Usage: xvfb-run -a dbus-run-session -- run-desktop-hidden.sh <lumvara> <python3>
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

start_hidden() {
    env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID LANG=C.UTF-8 GDK_BACKEND=x11 \
        "$cli" --hidden >"$workdir/window.out" 2>"$workdir/window.err" &
    echo $! >"$workdir/window.pid"
    wait_for_line window "LumvaraApp: window shown"
}

# The program's windows named Lumvara, mapped or not.
frames() {
    xdotool search --pid "$(cat "$workdir/window.pid")" --name '^Lumvara$' 2>/dev/null || true
}

no_frame_mapped() {
    local window
    for window in $(frames); do
        xwininfo -id "$window" | grep -q 'Map State: IsViewable' && return 1
    done
    return 0
}

minimised_frame() {
    local window
    for window in $(frames); do
        if xprop -id "$window" WM_STATE 2>/dev/null | grep -q 'window state: Iconic'; then
            echo "$window"
            return
        fi
    done
}

frame_minimised() {
    [ -n "$(minimised_frame)" ]
}

start_window_manager

# The autostart entry: what the desktop starts at login.
"$cli" autostart on
entry="$XDG_CONFIG_HOME/autostart/com.tarnwick.Lumvara.desktop"
exec_line=$(grep '^Exec=' "$entry")
expect_equal "the entry's command" "Exec=$(readlink -f "$(dirname "$cli")")/lumvara --hidden" \
    "$exec_line"
expect_equal "lumvara autostart" on "$("$cli" autostart)"
echo "autostart on: $exec_line"

start_service watcher
start_hidden
wait_for_line window "MainFrame: started hidden in the tray"
wait_for_line window "LumvaraTaskBarIcon: in the tray"
item=$(sed -n 's/^registered //p' "$workdir/watcher.out" | head -n 1)
no_frame_mapped || fail "the window was shown at a hidden start"
# The tray's check item reads the entry, also after a change behind its back.
expect_equal "Start at login, on" "checkmark 1" "$(probe toggle-state "$item" "Start at login")"
probe click "$item" "Start at login"
wait_until "the tray's Start at login left the entry" test ! -e "$entry"
expect_equal "Start at login, off" "checkmark 0" "$(probe toggle-state "$item" "Start at login")"
probe click "$item" "Start at login"
wait_until "the tray's Start at login wrote no entry" test -e "$entry"
rm "$entry"
expect_equal "Start at login, removed elsewhere" "checkmark 0" \
    "$(probe toggle-state "$item" "Start at login")"
"$cli" autostart on
echo "the tray's Start at login: ticked as the entry is, turns it off and on"
probe click "$item" "Show Window"
wait_until "no frame on the screen after Show Window" frame_on_screen
frame=$(frame_id)
expect_shown "Show Window after a hidden start"
echo "with a tray: started hidden, shown by the tray's Show Window"
check_clean_run window
stop_app window

stop_service watcher
start_hidden
wait_for_line window "MainFrame: no tray; started minimised"
wait_until "no minimised frame without a tray" frame_minimised
frame=$(minimised_frame)
env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID LANG=C.UTF-8 "$cli" \
    >"$workdir/second.out" 2>"$workdir/second.err" || fail "the second lumvara ended with $?"
# Mapped and Normal; WM_HINTS keeps the iconic initial state it was first
# mapped with, which GTK drops when it next maps the frame.
viewable_normal() {
    case "$(frame_state)" in
    "IsViewable Normal "*) return 0 ;;
    *) return 1 ;;
    esac
}
wait_until "the window is not shown ($(frame_state)) after a second start" viewable_normal
echo "without a tray: started minimised, brought back by a second start"
check_clean_run window
stop_app window

"$cli" autostart off
[ ! -e "$entry" ] || fail "lumvara autostart off left $entry"
expect_equal "lumvara autostart" off "$("$cli" autostart)"
echo "autostart off: the entry is gone"
echo "PASS"
