#!/usr/bin/env bash
# Takes the README's screenshots of the real window against the dongle
# emulator, each on an Xvfb of its own and cut to the window: Linux in the
# light and the dark theme, in German and at scale 2, and the Windows program
# under wine. Writes docs/lumvara-*.png.
#
# Usage: scripts/screenshots.sh [BUILD] [WINDOWS_BUILD]
#   BUILD          a Linux build (default build): lumvara-window and
#                  lumvara-dongle-emu
#   WINDOWS_BUILD  a Windows build (default build-windows, as scripts/test.sh
#                  makes it): lumvara.exe; without it the Windows shot is
#                  left as it is
# Needs Xvfb, xdotool, imagemagick's import and, for Windows, wine. Every wait
# is bounded; everything started here is stopped on exit.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
windows_build=${2:-build-windows}
docs=$PWD/docs
limit_s=60

for tool in Xvfb xdotool import dbus-daemon; do
    command -v "$tool" >/dev/null || {
        echo "$0: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 1
    }
done
for program in lumvara-window lumvara-dongle-emu; do
    [ -x "$build/$program" ] || {
        echo "$0: no $build/$program: build Lumvara first" >&2
        exit 1
    }
done

workdir=$(mktemp -d)
started=()
wineserver=
cleanup() {
    local pid
    for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -z "$wineserver" ] || WINEPREFIX=$wine_prefix "$wineserver" -k 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

fail() {
    echo "$0: $*" >&2
    local log
    for log in "$workdir"/*.out "$workdir"/*.err; do
        [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
}

# Runs a command in the background, to be stopped at the end of its shot.
background() {
    "$@" &
    started+=($!)
    last_pid=$!
}

stop_all() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    started=()
}

# An Xvfb of the given size on a free display, as DISPLAY.
start_display() {
    local size=$1 display
    for display in $(seq 150 200); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        background Xvfb ":$display" -screen 0 "${size}x24" -nolisten tcp 2>"$workdir/xvfb.err"
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$display" ] && break
            sleep 0.1
        done
        if kill -0 "$last_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ]; then
            export DISPLAY=":$display"
            return
        fi
    done
    fail "no display for Xvfb"
}

# The emulator on a pty reached through LINK. It reads its commands from a
# pipe held open here, so that it keeps running while nothing is written.
mkfifo "$workdir/emulator-commands"
exec 3<>"$workdir/emulator-commands"
start_emulator() {
    local link=$1
    background "$build/lumvara-dongle-emu" --link "$link" <&3 >"$workdir/emulator.out" 2>&1
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    [ -e "$link" ] || fail "the emulator made no $link"
}

wait_for_line() {
    local file=$1 line=$2 deadline=$((SECONDS + limit_s))
    until tr -d '\r' <"$file" | grep -qxF -- "$line"; do
        ((SECONDS < deadline)) || fail "no \"$line\" in $file within $limit_s s"
        sleep 0.1
    done
}

# The window named Lumvara once it is shown, as its X id.
window_id() {
    local id deadline=$((SECONDS + limit_s))
    until id=$(xdotool search --onlyvisible --name '^Lumvara$' 2>/dev/null | head -n 1) &&
        [ -n "$id" ]; do
        ((SECONDS < deadline)) || fail "no window named Lumvara within $limit_s s"
        sleep 0.2
    done
    echo "$id"
}

# The window into OUTPUT once two pictures of it in a row are the same: the
# last report has been drawn.
capture() {
    local id=$1 output=$2 previous="$workdir/previous.png" current="$workdir/current.png"
    local deadline=$((SECONDS + limit_s))
    import -window "$id" -strip "$previous"
    while :; do
        sleep 0.5
        import -window "$id" -strip "$current"
        cmp -s <(convert "$previous" rgb:-) <(convert "$current" rgb:-) && break
        ((SECONDS < deadline)) || fail "the window kept changing for $limit_s s"
        mv "$current" "$previous"
    done
    convert "$current" -strip -define png:compression-level=9 "$output"
    echo "$output: $(identify -format '%wx%h' "$output")"
}

# linux_shot NAME SCREEN ENVIRONMENT...: lumvara-window on a private session
# bus, so that a Lumvara already running elsewhere is not asked instead.
linux_shot() {
    local name=$1 screen=$2
    shift 2
    start_display "$screen"
    start_emulator "$workdir/qnv208"
    background dbus-daemon --session --nofork --address="unix:path=$workdir/bus" \
        >"$workdir/dbus.err" 2>&1
    for _ in $(seq 50); do [ -e "$workdir/bus" ] && break; sleep 0.1; done
    : >"$workdir/$name.out"
    background env "$@" DBUS_SESSION_BUS_ADDRESS="unix:path=$workdir/bus" GDK_BACKEND=x11 \
        NO_AT_BRIDGE=1 LUMVARA_VERBOSE=1 LUMVARA_EXTRA_PORT="$workdir/qnv208" "$build/lumvara-window" \
        >"$workdir/$name.out" 2>"$workdir/$name.err"
    wait_for_line "$workdir/$name.out" "update paired list len 3"
    capture "$(window_id)" "$docs/lumvara-$name.png"
    stop_all
    rm -f "$workdir/bus"
}

linux_shot linux-light 1600x1200 LANG=C.UTF-8 GTK_THEME=Adwaita
linux_shot linux-dark 1600x1200 LANG=C.UTF-8 GTK_THEME=Adwaita:dark
linux_shot linux-german 1600x1200 LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES= GTK_THEME=Adwaita
linux_shot linux-scale2 3200x2400 LANG=C.UTF-8 GTK_THEME=Adwaita GDK_SCALE=2

# Windows: lumvara.exe in a wine prefix of its own, the emulator on its COM9.
if [ -x "$windows_build/lumvara.exe" ]; then
    wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
    [ -x "$wine" ] || fail "wine is missing"
    wineserver=$(dirname "$wine")/wineserver
    [ -x "$wineserver" ] || wineserver=wineserver
    wine_prefix=$(realpath "$windows_build")/wine-screenshots
    start_display 1600x1200
    cmake/wine-run.sh "$wine_prefix" "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 ||
        fail "wine does not start in $wine_prefix"
    start_emulator "$wine_prefix/dosdevices/com9"
    : >"$workdir/windows.out"
    background env LANG=C.UTF-8 LUMVARA_VERBOSE=1 LUMVARA_EXTRA_PORT=COM9 \
        cmake/wine-run.sh "$wine_prefix" "$wine" "$windows_build/lumvara.exe" \
        >"$workdir/windows.out" 2>"$workdir/windows.err"
    wait_for_line "$workdir/windows.out" "update paired list len 3"
    capture "$(window_id)" "$docs/lumvara-windows.png"
    stop_all
    WINEPREFIX=$wine_prefix "$wineserver" -k 2>/dev/null || true
    rm -f "$wine_prefix/dosdevices/com9"
else
    echo "No $windows_build/lumvara.exe: docs/lumvara-windows.png left as it is"
fi
