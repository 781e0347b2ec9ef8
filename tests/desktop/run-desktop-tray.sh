#!/usr/bin/env bash
# The window program on a desktop as KDE or GNOME with AppIndicator make it:
# a StatusNotifierWatcher and a notification server (the test's own, on the
# session bus dbus-run-session gives this script) and the emulated dongle.
# The watcher comes only after the window, so the item must follow it; the
# host's calls (menu, clicks, activation) hide and show the window; the icon
# and the notifications follow the dongle; once the watcher has gone, the
# hidden window comes back.
# Every wait is bounded; everything started here is stopped on exit.
# Usage: dbus-run-session -- run-desktop-tray.sh <lumvara-window> <lumvara-dongle-emu> <python3>
set -euo pipefail

app=$1
emulator=$2
python=$3
limit_s=${LUMVARA_DESKTOP_LIMIT_S:-40}
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "FAIL: no session bus" >&2; exit 1; }

# shellcheck source=tests/e2e/lumvara-e2e-lib.sh
source "$(dirname "$0")/../e2e/lumvara-e2e-lib.sh"
# shellcheck source=tests/desktop/desktop-lib.sh
source "$(dirname "$0")/desktop-lib.sh"

# Waits until the item's property <name> is <value>.
wait_for_property() {
    local name=$1 value=$2
    local deadline=$((SECONDS + limit_s))
    until [ "$(probe get "$item" "$name")" = "$value" ]; do
        ((SECONDS < deadline)) || fail "$name is not \"$value\" within $limit_s s"
        sleep 0.1
    done
}

notifications_seen() {
    grep -c '^notify ' "$workdir/notifications.out" || true
}

start_service notifications
start_emulator
# The library keeps the program off the caller's bus; this one is the test's own.
start_app window LANG=C.UTF-8 LC_ALL= LC_MESSAGES= DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
wait_for_line window "LumvaraApp: window shown"
wait_for_line window "update paired list len 3"

# A watcher that comes later gets the item.
start_service watcher
wait_in watcher.out "registered org.kde.StatusNotifierItem-$(cat "$workdir/window.pid")-1"
item=$(sed -n 's/^registered //p' "$workdir/watcher.out" | head -n 1)
wait_for_line window "LumvaraTaskBarIcon: in the tray"
echo "item $item registered by a watcher that came after the window"

expect_equal Title Lumvara "$(probe get "$item" Title)"
expect_equal Id lumvara "$(probe get "$item" Id)"
expect_equal Category ApplicationStatus "$(probe get "$item" Category)"
expect_equal Status Active "$(probe get "$item" Status)"
expect_equal "ToolTip title" Lumvara "$(probe get "$item" ToolTip | head -n 1)"
expect_equal "menu version" 3 "$(probe menu-version "$item")"
expect_equal "menu entries" "Show Window
Minimize to System Tray
Start at login
Quit" "$(probe entries "$item")"

# The icon follows the dongle, found by name in the program's own theme
# directory, or else from its pixmaps.
wait_for_property IconName com.tarnwick.Lumvara-symbolic
theme=$(probe get "$item" IconThemePath)
for name in com.tarnwick.Lumvara-symbolic com.tarnwick.Lumvara-disconnected-symbolic; do
    [ -s "$theme/hicolor/scalable/apps/$name.svg" ] || fail "no $name.svg in $theme"
done
[ -n "$(probe get "$item" IconPixmap)" ] || fail "no IconPixmap"
echo "item: title, tool tip, menu and icon as shown"

# Connected: told once, with the firmware version.
connected_line='^notify Lumvara|com\.tarnwick\.Lumvara|Tarnwick dongle connected|Firmware version [0-9][^|]*|com\.tarnwick\.Lumvara$'
deadline=$((SECONDS + limit_s))
until grep -q -- "$connected_line" "$workdir/notifications.out"; do
    ((SECONDS < deadline)) || fail "no connected notification with the firmware version"
    sleep 0.1
done
expect_equal "notifications after the start" 1 "$(notifications_seen)"
first_notification=$(grep -m 1 '^notify ' "$workdir/notifications.out")
echo "start: $first_notification"

# Unplugged: a new icon, and the removal told after its grace.
icon_signals=$(grep -c '^signal NewIcon' "$workdir/watcher.out" || true)
from=$(lines_of notifications)
unplugged_at=$SECONDS
echo unplug >&3
wait_for_property IconName com.tarnwick.Lumvara-disconnected-symbolic
((SECONDS - unplugged_at < 3)) || fail "the icon took $((SECONDS - unplugged_at)) s to change"
[ "$(grep -c '^signal NewIcon' "$workdir/watcher.out" || true)" -gt "$icon_signals" ] ||
    fail "no NewIcon signal"
wait_in notifications.out "notify Lumvara|com.tarnwick.Lumvara|Tarnwick dongle removed||com.tarnwick.Lumvara" "$from"
echo "unplug: icon changed at once (NewIcon), removal told"

# Back: connected again (after the 5 s gap at most), icon back.
from=$(lines_of notifications)
echo replug >&3
wait_for_property IconName com.tarnwick.Lumvara-symbolic
wait_in notifications.out "$first_notification" "$from"
echo "replug: icon back, connected told again"

# A quick unplug and replug says nothing, well past the grace and the gap.
sleep 6
window_from=$(lines_of window)
from=$(notifications_seen)
quick_from=$(date +%s%N)
echo unplug >&3
wait_for_line window "VeskInterface: close port" "$window_from"
echo replug >&3
wait_for_line window "update paired list len 3" "$window_from"
back_ms=$((($(date +%s%N) - quick_from) / 1000000))
sleep 6
expect_equal "notifications after a quick unplug and replug" "$from" "$(notifications_seen)"
expect_equal "icon after a quick unplug and replug" com.tarnwick.Lumvara-symbolic \
    "$(probe get "$item" IconName)"
echo "quick unplug and replug: no notification (back in the window after $back_ms ms)"

# The host's Minimize entry hides the window, a click on the icon shows it.
# (Last of the dongle's steps: the window brought forward may have the focus,
# and nothing is notified then.)
from=$(lines_of window)
probe click "$item" "Minimize to System Tray"
wait_for_line window "LumvaraTaskBarIcon: window hidden in the tray" "$from"
from=$(lines_of window)
probe activate "$item"
wait_for_line window "MainFrame: window brought forward" "$from"
from=$(lines_of window)
probe click "$item" "Show Window"
wait_for_line window "MainFrame: window brought forward" "$from"
echo "menu: Minimize hides the window, Activate and Show Window bring it forward"

# The watcher goes while the window is hidden: the window comes back.
from=$(lines_of window)
probe click "$item" "Minimize to System Tray"
wait_for_line window "LumvaraTaskBarIcon: window hidden in the tray" "$from"
stop_service watcher
wait_for_line window "StatusNotifierItem: the watcher has gone" "$from"
wait_for_line window "LumvaraTaskBarIcon: no tray" "$from"
wait_for_line window "MainFrame: window brought forward" "$from"
echo "watcher gone: no tray, the hidden window brought forward"

check_clean_run window
grep -q '^DesktopNotifications: not shown' "$workdir/window.out" &&
    fail "a notification failed with the server there"
stop_app window
echo "notifications: $(notifications_seen) in all"
