#!/bin/bash
# Runs inside the USB guest, on the host's root (read-only, with tmpfs
# over the places that are written): makes USB gadgets on dummy_hcd,
# whose host side cdc_acm binds as /dev/ttyACM*, serves them with the dongle
# emulator on the gadget side (/dev/ttyGS*) and runs the build's programs
# against them, as a dongle owner's machine would. Each case writes "ok NAME"
# or "not ok NAME: why" into the verdict; "done" comes last, so a guest that
# stopped half-way has no verdict.
#   guest-cases.sh BUILD_DIR SOURCE_DIR KERNEL_DIR KERNEL_RELEASE
set -uo pipefail
build=$1 source_dir=$2 kernel=$3 release=$4
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/tmp/home LANG=C.UTF-8 LC_ALL=C.UTF-8

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm
ln -s /proc/self/fd /dev/fd
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
# The build and the source tree may live under /tmp, which the guest's own
# tmpfs hides.
mkdir -p /run/out /run/build /run/source
mount --bind "$build" /run/build
mount --bind "$source_dir" /run/source
build=/run/build source_dir=/run/source
for place in /dev/shm /tmp /var/tmp /var/log /var/lib/xkb; do
    [ -d "$place" ] && mount -t tmpfs tmpfs "$place"
done
mkdir -p "$HOME"
mount -t 9p -o trans=virtio,version=9p2000.L out /run/out
out=/run/out
verdict=$out/verdict
exec >"$out/guest.log" 2>&1
# shellcheck disable=SC1091 # written by run-usb-guest.sh
source "$out/sanitizers"
: >"$verdict"

limit_s=45  # every wait; TCG runs the ASan build slowly, and 2 cores slower still
ok() { echo "ok $1" >>"$verdict"; }
not_ok() { echo "not ok $1: $2" >>"$verdict"; echo "not ok $1: $2"; }
note() { echo "# $*" >>"$verdict"; }

# wait_for CONDITION...: true once the command succeeds, false after limit_s.
wait_for() {
    local deadline=$((SECONDS + limit_s))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.02
    done
}

modules() { modprobe -d "$kernel" -S "$release" "$@"; }
if ! { modules configfs && modules dummy_hcd num=2 && modules -a libcomposite usb_f_acm cdc_acm usbmon; }; then
    not_ok setup "the USB modules do not load"
    exit 1
fi
mount -t configfs none /sys/kernel/config
mount -t debugfs none /sys/kernel/debug
gadgets=/sys/kernel/config/usb_gadget

# gadget NAME VID PID PRODUCT: a USB serial (ACM) gadget, not yet plugged in.
gadget() {
    local dir=$gadgets/$1
    mkdir "$dir" "$dir/strings/0x409" "$dir/configs/c.1" "$dir/functions/acm.$1"
    echo "0x$2" >"$dir/idVendor"
    echo "0x$3" >"$dir/idProduct"
    echo "Tarnwick" >"$dir/strings/0x409/manufacturer"
    echo "$4" >"$dir/strings/0x409/product"
    echo "$1-0001" >"$dir/strings/0x409/serialnumber"
    ln -s "$dir/functions/acm.$1" "$dir/configs/c.1/"
}
gadget_tty() { echo "/dev/ttyGS$(cat "$gadgets/$1/functions/acm.$1/port_num")"; }
plug() { echo "dummy_udc.${2:-0}" >"$gadgets/$1/UDC"; }
unplug() { echo "" >"$gadgets/$1/UDC"; }
# Its emulator goes first: the kernel waits for the gadget's tty to be closed.
remove_gadget() {
    local dir=$gadgets/$1
    [ -d "$dir" ] || return 0
    [ -z "$(cat "$dir/UDC")" ] || unplug "$1"
    stop_emulator "$1"
    rm "$dir/configs/c.1/acm.$1"
    rmdir "$dir/configs/c.1" "$dir/functions/acm.$1" "$dir/strings/0x409" "$dir"
}
# The host side's tty of gadget NAME, by the serial number it reports.
acm_of() {
    local tty
    for tty in /sys/class/tty/ttyACM*; do
        [ -e "$tty" ] || continue
        [ "$(cat "$tty/device/../serial" 2>/dev/null)" = "$1-0001" ] && echo "/dev/${tty##*/}"
    done
}
acm_there() { [ -n "$(acm_of "$1")" ] && [ -c "$(acm_of "$1")" ]; }
acm_gone() { [ -z "$(acm_of "$1")" ]; }

# emulator NAME [COMMANDS]: the dongle emulator on gadget NAME's tty, its
# output in NAME.emu.log, its commands through emu_command NAME LINE.
emulator() {
    local log=$out/$1.emu.log fifo=/tmp/$1.emu.in
    mkfifo "$fifo"
    "$build/lumvara-dongle-emu" --tty "$(gadget_tty "$1")" <"$fifo" >"$log" 2>&1 &
    eval "emu_pid_$1=$!"
    eval "exec {emu_$1}>\"\$fifo\""
    local line
    for line in "${@:2}"; do emu_command "$1" "$line"; done
    # Bytes reaching the gadget's tty before it is raw are lost: the host
    # opens the port only once the emulator has said it serves it.
    wait_for grep -q "^/dev/ttyGS" "$log"
}
stop_emulator() {
    local pid
    eval "pid=\${emu_pid_$1:-}"
    [ -n "$pid" ] || return 0
    kill "$pid"
    wait "$pid"
    eval "exec {emu_$1}>&-; unset emu_pid_$1"
}
emu_command() { eval "echo \"\$2\" >&\$emu_$1"; }
emulator_mark() { wc -l <"$out/$1.emu.log"; }
emulator_received() { tail -n "+$(($2 + 1))" "$out/$1.emu.log" | grep -qxF "rx $3"; }

# cli ARGS...: the command line on its own (no session bus); rc, cli.out, cli.err.
cli() {
    env -u DBUS_SESSION_BUS_ADDRESS "$build/lumvara" "$@" >/tmp/cli.out 2>/tmp/cli.err </dev/null
    rc=$?
}
has() { grep -qF -- "$2" "$1"; }

# --- Enumeration: only the dongle's USB identity qualifies, through the
# kernel's sysfs as it lays it out. The emulator answers on the gadget side
# in each case, so a port that is not taken was not chosen.
enumeration_case() {
    local name=$1 vid=$2 pid=$3 product=$4 qualifies=$5 acm
    gadget "$name" "$vid" "$pid" "$product"
    emulator "$name"
    plug "$name"
    if ! wait_for acm_there "$name"; then
        not_ok "enumeration $vid:$pid \"$product\"" "cdc_acm made no ttyACM"
        remove_gadget "$name"
        return
    fi
    acm=$(acm_of "$name")
    cli status --json
    if [ "$qualifies" = yes ]; then
        if [ "$rc" = 0 ] && has /tmp/cli.out "\"port\":\"${acm#/dev/}\""; then
            ok "enumeration $vid:$pid \"$product\" is the dongle on $acm"
        else
            not_ok "enumeration $vid:$pid \"$product\"" "not taken ($rc: $(cat /tmp/cli.err) $(cat /tmp/cli.out))"
        fi
    elif [ "$rc" = 3 ] && [ ! -s /tmp/cli.out ] && [ "$(emulator_mark "$name")" = 1 ]; then
        ok "enumeration $vid:$pid \"$product\" is not the dongle ($acm left alone)"
    else
        not_ok "enumeration $vid:$pid \"$product\"" "taken ($rc: $(cat /tmp/cli.out))"
    fi
    [ "$qualifies" = yes ] || remove_gadget "$name"
}

# The kernel sends the line coding only when it changes: watched from the start.
cat /sys/kernel/debug/usb/usbmon/0u >"$out/usbmon.log" &
usbmon=$!
enumeration_case other 0a12 4007 "Tarnwick Speaker" no
enumeration_case later 0a12 4008 "QNV208" no
enumeration_case dongle 0a12 4007 "QNV208" yes

# --- The whole state over the kernel's ttyACM, at 921600 8N1: the line
# coding the command line sets reaches the device as the CDC request
# SET_LINE_CODING (0x21 0x20) with 921600 (0x000E1000), 1 stop bit, no
# parity, 8 data bits; stty reads the same back from the port. Only the
# programs under test ask for 921600: the kernel's own default is 9600.
acm=$(acm_of dongle)
mark=$(emulator_mark dongle)
cli status --json
kill "$usbmon"
missing=""
for query in VR AM ST LA LF BM BN FN FT AC; do
    emulator_received dongle "$mark" "BC:$query" || missing+=" BC:$query"
done
for field in '"connected":true' '"firmwareVersion":"1.4.2"' '"broadcastName":"Lumvara Cast"' \
    '"recentDevices":["Aurel Buds","Studio Desk","Jürgen'"'"'s Phone"]' '"codec":"aptX'; do
    has /tmp/cli.out "$field" || missing+=" $field"
done
if [ "$rc" = 0 ] && [ -z "$missing" ]; then
    ok "status --json reads the whole state over $acm"
else
    not_ok "status --json over $acm" "rc $rc, missing:$missing"
fi
settings=$(stty -F "$acm" -a)
if [[ "$settings" == *"speed 921600 baud"* && "$settings" == *" cs8 "* &&
    "$settings" == *"-parenb"* && "$settings" == *"-cstopb"* ]]; then
    ok "stty reads 921600 8N1 on $acm"
else
    not_ok "line settings on $acm" "$settings"
fi
if grep -q " s 21 20 0000 0000 0007 7 = 00100e00 000008" "$out/usbmon.log"; then
    ok "usbmon: SET_LINE_CODING 921600 8N1 reached the device"
else
    not_ok "usbmon" "no SET_LINE_CODING for 921600 8N1: $(grep -F " Co:" "$out/usbmon.log" | cut -d' ' -f4- | tr '\n' ';')"
fi

# --- udev applies the package's rule, from the guest's own rules.d (a
# tmpfs over the host's, which it copies): the dongle's port is tagged for
# uaccess and kept from ModemManager. From here on udevd runs, as on a
# desktop, so the window also hears of ports coming and going.
rules=/etc/udev/rules.d
mkdir -p /tmp/rules
cp -a "$rules/." /tmp/rules/
mount -t tmpfs tmpfs "$rules"
cp -a /tmp/rules/. "$rules/"
cp "$source_dir/resources/desktop/70-lumvara.rules" "$rules/"
/lib/systemd/systemd-udevd --daemon
# Events sent before udevd listens are lost to it: trigger once it answers.
wait_for udevadm control --ping
settle() {
    udevadm trigger --action=add --subsystem-match=usb --subsystem-match=tty
    udevadm settle --timeout="$limit_s"
}
settle
# udev_marks TTY: whether udev kept the port from ModemManager, and tagged it.
udev_marks() {
    local properties
    properties=$(udevadm info --query=property --name="$1")
    [[ "$properties" == *"ID_MM_DEVICE_IGNORE=1"* ]] && echo ignored-by-modemmanager
    grep -q "^CURRENT_TAGS=.*:uaccess:" <<<"$properties" && echo uaccess
    grep -q "^TAGS=.*:uaccess:" <<<"$properties" && echo uaccess-ever
}
acm=$(acm_of dongle)
marks=$(udev_marks "$acm" | tr '\n' ' ')
if [ "$marks" = "ignored-by-modemmanager uaccess uaccess-ever " ]; then
    ok "udev with the rule: $acm has ID_MM_DEVICE_IGNORE=1 and the uaccess tag"
else
    not_ok "udev with the rule" "$acm: $marks"
fi

# --- A user who may not open the port: udev gives it to root and dialout,
# and without logind there is no uaccess ACL either.
mkdir -p /tmp/user
cp "$build/lumvara" /tmp/user/  # the build may be in a directory they cannot enter
dialout=$(getent group dialout | cut -d: -f3)
as_user() {
    setpriv --reuid=65534 --regid=65534 "$@" env HOME=/tmp/user /tmp/user/lumvara status \
        >/tmp/cli.out 2>/tmp/cli.err </dev/null
    rc=$?
}
as_user --clear-groups
if [ "$rc" = 4 ] && has /tmp/cli.err "may not open" && has /tmp/cli.err "$acm"; then
    ok "a user without dialout: status says the port $acm may not be opened, exit status 4"
else
    not_ok "a user without dialout" "rc $rc: $(cat /tmp/cli.err) ($(stat -c '%U:%G %a' "$acm"))"
fi
as_user --groups="$dialout"
if [ "$rc" = 0 ] && has /tmp/cli.out "Connected: yes"; then
    ok "a user in dialout: status works"
else
    not_ok "a user in dialout" "rc $rc: $(cat /tmp/cli.err)"
fi

# --- A silent dongle listed first: its chain fails, and the next pass takes
# the port that answers. The silent one is plugged in first, so that it is
# ttyACM0 and the answering one ttyACM1.
unplug dongle
wait_for acm_gone dongle
gadget silent 0a12 4007 "QNV208"
emulator silent "silence on"
wait_for grep -q "^silence on" "$out/silent.emu.log"
plug silent 1
wait_for acm_there silent
plug dongle 0
wait_for acm_there dongle
silent_acm=$(acm_of silent) acm=$(acm_of dongle)
note "silent dongle on $silent_acm, answering dongle on $acm"
cli status --json
if [ "$rc" = 0 ] && has /tmp/cli.out "\"port\":\"${acm#/dev/}\""; then
    ok "command line: past the silent $silent_acm to $acm"
else
    not_ok "command line with a silent dongle first" "rc $rc: $(cat /tmp/cli.err) $(cat /tmp/cli.out)"
fi

# --- The window under Xvfb, on a session bus of its own, so that what it
# holds can also be read over the bus.
Xvfb :7 -nolisten tcp >"$out/xvfb.log" 2>&1 &
wait_for test -S /tmp/.X11-unix/X7 || not_ok window "Xvfb did not start"
dbus-daemon --session --fork --address=unix:path=/run/session-bus >/dev/null
export DBUS_SESSION_BUS_ADDRESS=unix:path=/run/session-bus DISPLAY=:7
window_log=$out/window.log
LUMVARA_VERBOSE=1 "$build/lumvara" >"$window_log" 2>&1 &
window=$!

window_mark() { wc -l <"$window_log"; }
# window_says MARK TEXT: the window printed the line TEXT after line MARK.
window_says() { tail -n "+$(($1 + 1))" "$window_log" | grep -qxF -- "$2"; }
# The window's own view, over the bus.
window_state() {
    gdbus call --session --dest com.tarnwick.Lumvara --object-path /com/tarnwick/Lumvara \
        --method org.freedesktop.DBus.Properties.GetAll com.tarnwick.Lumvara1 2>&1
}
# window_shows TEXT...: every text is in the window's state.
window_shows() {
    local state text
    state=$(window_state)
    for text in "$@"; do [[ "$state" == *"$text"* ]] || return 1; done
}
connected_to() { window_shows "'Connected': <true>" "'Port': <'${1#/dev/}'>" "'FirmwareVersion': <'1.4.2'>" "'Aurel Buds'"; }
window_empty() { window_shows "'Connected': <false>" "'FirmwareVersion': <''>" "'RecentDevices': <@as []>"; }

filled="update paired list len 3"
if wait_for window_says 0 "$filled" && wait_for connected_to "$acm"; then
    ok "window: past the silent $silent_acm to $acm"
else
    not_ok "window with a silent dongle first" "$(window_state)"
fi
remove_gadget silent

# Unplugged, the window says so and shows no state; plugged in, it is filled
# again, five times. The status bar's text follows the link's state, which
# the bus's Connected shows.
cycles_ok=0
for cycle in 1 2 3 4 5; do
    mark=$(window_mark)
    unplug dongle
    if ! wait_for window_says "$mark" "VeskInterface: close port" || ! wait_for window_empty; then
        not_ok "window unplug $cycle" "$(window_state)"
        break
    fi
    mark=$(window_mark)
    plug dongle
    wait_for acm_there dongle
    if ! wait_for window_says "$mark" "$filled" || ! wait_for connected_to "$(acm_of dongle)"; then
        not_ok "window replug $cycle" "$(window_state)"
        break
    fi
    cycles_ok=$cycle
done
[ "$cycles_ok" = 5 ] && ok "window: five unplugs empty it and five replugs fill it again"

# --- Plug-to-ready: from writing the UDC to the chain's last answer (the
# link is then CONNECTED), through the kernel's enumeration, cdc_acm, the
# window's discovery pass and the query chain.
times=()
for run in $(seq 10); do
    unplug dongle
    wait_for acm_gone dongle
    mark=$(window_mark)
    started=$(date +%s%N)
    plug dongle
    if ! wait_for window_says "$mark" "VeskStateMachine: handleMessage AC"; then
        not_ok "plug-to-ready" "run $run: no CONNECTED within $limit_s s"
        break
    fi
    times+=($((($(date +%s%N) - started) / 1000000)))
done
if [ "${#times[@]}" = 10 ]; then
    mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
    note "plug-to-ready, from the bind to CONNECTED, ms: ${times[*]}"
    ok "plug-to-ready median $(((sorted[4] + sorted[5]) / 2)) ms (min ${sorted[0]}, max ${sorted[9]})"
fi
kill "$window"
wait "$window"
window_status=$?
[ "$window_status" = 0 ] || [ "$window_status" = 143 ] || not_ok window "ended with status $window_status"

# --- Without the rule (masked, as the package's own would be), a freshly
# plugged dongle gets neither mark.
ln -sf /dev/null "$rules/70-lumvara.rules"
udevadm control --reload
unplug dongle
wait_for acm_gone dongle
plug dongle
wait_for acm_there dongle
settle
acm=$(acm_of dongle)
marks=$(udev_marks "$acm" | tr '\n' ' ')
if [ -z "$marks" ]; then
    ok "udev without the rule: $acm has neither mark"
else
    not_ok "udev without the rule" "$acm: $marks"
fi
udevadm control --exit

echo "done" >>"$verdict"
