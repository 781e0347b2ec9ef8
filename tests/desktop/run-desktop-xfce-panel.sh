#!/usr/bin/env bash
# The tray in a real host: Xfce's panel, whose systray plugin is the
# session's StatusNotifierWatcher and draws the item, alone at the top left
# of the screen (a panel configuration of the test's own), under xfwm4.
# The panel shows the item; a left click on the icon hides the shown window
# and brings it back, also once the window manager has minimised it; the
# icon's menu's Quit ends the program.
# Every wait is bounded; everything started here is stopped on exit.
# Usage: xvfb-run -a dbus-run-session -- run-desktop-xfce-panel.sh <lumvara> <python3>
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

# Where the panel draws the one icon: the panel is 30 px high across the
# top, the tray its only plugin.
icon_x=15
icon_y=15

start_window_manager
panel_xml="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
mkdir -p "$panel_xml"
cat >"$panel_xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
xfce4-panel --disable-wm-check >"$workdir/panel.out" 2>"$workdir/panel.err" &
echo $! >"$workdir/panel.pid"
wait_until "the panel offers no StatusNotifierWatcher" \
    eval "probe items org.kde.StatusNotifierWatcher >/dev/null 2>&1"

start_window
window_pid=$(cat "$workdir/window.pid")
item="org.kde.StatusNotifierItem-$window_pid-1"
wait_until "the panel does not list the item" \
    eval "probe items org.kde.StatusNotifierWatcher | grep -qxF '$item/StatusNotifierItem'"
expect_shown "the start"
echo "the panel shows $item"

left_click() {
    xdotool mousemove "$icon_x" "$icon_y" click 1
}

left_click
expect_in_tray "a left click on the icon of the shown window"
left_click
expect_shown "a left click on the icon of the hidden window"
xdotool windowminimize "$frame"
expect_in_tray "minimising with the window manager"
left_click
expect_shown "a left click on the icon after the window manager's minimise"
echo "left click: the shown window goes to the tray, the hidden one comes back"

# The menu opens on a right click (in the plugin's own process, a window
# more on the screen); Up selects its last entry, Quit.
shown_windows() {
    xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | wc -l
}
menu_shown() {
    [ "$(shown_windows)" -gt "$before_menu" ]
}
before_menu=$(shown_windows)
xdotool mousemove "$icon_x" "$icon_y" click 3
wait_until "no menu on the icon" menu_shown
xdotool key Up Return
wait_until "the program still runs after the menu's Quit" eval "! kill -0 $window_pid 2>/dev/null"
rm "$workdir/window.pid"
status=0
wait "$window_pid" || status=$?
expect_equal "the program's exit status after Quit" 0 "$status"
check_clean_run window
wait_until "the panel still lists the item" \
    eval "! probe items org.kde.StatusNotifierWatcher | grep -qF '$item'"
echo "the menu's Quit ended the program"
