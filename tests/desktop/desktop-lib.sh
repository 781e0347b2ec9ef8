# Shared by the desktop scripts: the stand-in services of desktop-services.py
# and waits on what they print. Sourced after the end-to-end library (for
# workdir, fail and the cleanup), with python and limit_s set.

services="$(dirname "${BASH_SOURCE[0]}")/desktop-services.py"

# Starts a service of desktop-services.py as <role>.out/.err, its pid in <role>.pid.
start_service() {
    local role=$1
    "$python" "$services" "$role" >"$workdir/$role.out" 2>"$workdir/$role.err" &
    echo $! >"$workdir/$role.pid"
    local deadline=$((SECONDS + limit_s))
    until grep -q '^ready ' "$workdir/$role.out"; do
        ((SECONDS < deadline)) || fail "$role: not ready"
        sleep 0.1
    done
}

stop_service() {
    kill "$(cat "$workdir/$1.pid")"
    rm "$workdir/$1.pid"
}

# Waits until <file> (in $workdir) has a line <line> after its first <from> lines.
wait_in() {
    local file=$1 line=$2 from=${3:-0}
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((from + 1))" "$workdir/$file" | grep -qxF -- "$line"; do
        ((SECONDS < deadline)) || fail "$file: no \"$line\" within $limit_s s"
        sleep 0.1
    done
}

probe() {
    "$python" "$services" probe "$@"
}

expect_equal() {
    local what=$1 expected=$2 actual=$3
    [ "$actual" = "$expected" ] || fail "$what: \"$actual\", expected \"$expected\""
}

# Waits until <command...> succeeds; <what> names it in the failure.
wait_until() {
    local what=$1
    shift
    local deadline=$((SECONDS + limit_s))
    until "$@"; do
        ((SECONDS < deadline)) || fail "$what within $limit_s s"
        sleep 0.1
    done
}

# Starts xfwm4 on $DISPLAY with a configuration directory of the test's own
# (xfconfd, which the bus starts for it, reads it from there), then waits
# until it manages the screen.
start_window_manager() {
    export XDG_CONFIG_HOME="$workdir/config"
    mkdir -p "$XDG_CONFIG_HOME"
    dbus-update-activation-environment XDG_CONFIG_HOME DISPLAY
    xfwm4 --compositor=off --sm-client-disable >"$workdir/xfwm4.out" 2>"$workdir/xfwm4.err" &
    echo $! >"$workdir/xfwm4.pid"
    wait_until "xfwm4 did not take the screen" \
        eval "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"
}

# The window program's frame, as the X server and the window manager see it:
# the program's pid in $workdir/window.pid, its frame in $frame, its tray
# item in $item.

# Starts the window program as the desktop does, through the command line
# ($cli) with no token of its own, and waits for its frame.
start_window() {
    env -u XDG_ACTIVATION_TOKEN -u DESKTOP_STARTUP_ID LANG=C.UTF-8 GDK_BACKEND=x11 "$cli" \
        >"$workdir/window.out" 2>"$workdir/window.err" &
    echo $! >"$workdir/window.pid"
    wait_for_line window "LumvaraApp: window shown"
    wait_for_line window "LumvaraTaskBarIcon: in the tray"
    wait_until "no frame on the screen" frame_on_screen
    frame=$(frame_id)
}

# The frame, shown at the start (GTK's group leader, never mapped, has its
# name too).
frame_id() {
    xdotool search --onlyvisible --pid "$(cat "$workdir/window.pid")" --name '^Lumvara$' \
        2>/dev/null | head -n 1
}

# A predicate for wait_until, which runs its command again on every try (a
# "$(frame_id)" in its arguments would be looked at only once).
frame_on_screen() {
    [ -n "$(frame_id)" ]
}

# What the window manager and the X server say of the frame, on one line.
frame_state() {
    echo "$(xwininfo -id "$frame" | sed -n 's/^ *Map State: //p')" \
        "$(xprop -id "$frame" WM_STATE | sed -n 's/^.*window state: //p')" \
        "$(xprop -id "$frame" WM_HINTS | sed -n 's/^.*Initial state is //p')"
}

is_shown() {
    [ "$(frame_state)" = "IsViewable Normal Normal State." ]
}

# In the tray: unmapped and withdrawn, not merely minimised.
is_in_tray() {
    case "$(frame_state)" in
    "IsUnMapped Withdrawn "* | "IsUnMapped  "*) return 0 ;;
    *) return 1 ;;
    esac
}

expect_shown() {
    wait_until "the window is not shown ($(frame_state)) after $1" is_shown
    # A call through the window's main loop lets it act on what the window
    # manager told it; the window must still be there after that.
    probe get "$item" Title >/dev/null
    is_shown || fail "the window hid itself again after $1: $(frame_state)"
}

expect_in_tray() {
    wait_until "the window is not in the tray ($(frame_state)) after $1" is_in_tray
}
