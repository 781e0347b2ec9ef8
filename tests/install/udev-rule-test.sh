#!/usr/bin/env bash
# The udev rule as udev itself applies it: udevadm test runs every rule of
# the system together with this one on a USB serial device made up in a
# private sysfs. The dongle's port must get the uaccess tag (acted on by
# 73-seat-late.rules) and ID_MM_DEVICE_IGNORE, on the port and on its USB
# device; a port of any other device gets neither. Then the package's
# postinst must re-apply the rules to the dongle, and to nothing else.
# Needs root (a mount namespace) and udevadm; exits 77 (skipped) without.
# Usage: udev-rule-test.sh <rules file> <postinst>
set -euo pipefail
rules=$(realpath "$1")
postinst=$(realpath "$2")

if [ "${LUMVARA_UDEV_TEST_INSIDE:-}" != 1 ]; then
    if ! command -v udevadm >/dev/null; then
        echo "SKIPPED: udevadm is missing (apt-get install udev)"
        exit 77
    fi
    # Everything udevadm test writes (/dev links, its database) stays in
    # the namespace too.
    if ! unshare -m true 2>/dev/null; then
        echo "SKIPPED: a mount namespace needs root"
        exit 77
    fi
    exec env LUMVARA_UDEV_TEST_INSIDE=1 SYSTEMD_DEVICE_VERIFY_SYSFS=0 \
        unshare -m bash "$0" "$rules" "$postinst"
fi

for directory in /sys /dev /run/udev; do
    mkdir -p "$directory"
    mount -t tmpfs none "$directory"
done
ln -s /proc/self/fd /dev/fd
mkdir -p /sys/bus/usb/devices /sys/class/tty /run/udev/rules.d
cp "$rules" /run/udev/rules.d/

# Makes a USB device <vendor>:<product> with a CDC ACM port <tty>; prints
# the port's and the device's sysfs paths.
make_usb_serial() {
    local vendor=$1 product=$2 tty=$3 number=$4
    local usb=/sys/devices/pci0000:00/0000:00:14.0/usb1/1-$number
    local interface=$usb/1-$number:1.0
    local port=$interface/tty/$tty
    mkdir -p "$port"
    printf 'MAJOR=189\nMINOR=%s\nDEVNAME=bus/usb/001/%03d\nDEVTYPE=usb_device\nDRIVER=usb\n' \
        "$number" "$number" >"$usb/uevent"
    echo "$vendor" >"$usb/idVendor"
    echo "$product" >"$usb/idProduct"
    ln -s /sys/bus/usb "$usb/subsystem"
    ln -s "$usb" "/sys/bus/usb/devices/1-$number"
    printf 'DEVTYPE=usb_interface\nDRIVER=cdc_acm\n' >"$interface/uevent"
    ln -s /sys/bus/usb "$interface/subsystem"
    printf 'MAJOR=166\nMINOR=%s\nDEVNAME=%s\n' "$number" "$tty" >"$port/uevent"
    echo "166:$number" >"$port/dev"
    ln -s /sys/class/tty "$port/subsystem"
    echo "$port $usb"
}

failures=0
check() { # <device> <expected: yes|no> <what>
    local device=$1 expected=$2 what=$3
    local output tagged=no ignored=no
    output=$(udevadm test --action=add "$device" 2>&1)
    # A faulty line is reported with the file's path and line number.
    if grep -F "$(basename "$rules"):" <<<"$output"; then
        echo "FAIL: udev reports faults in the rules file"
        failures=$((failures + 1))
    fi
    grep -q '^TAGS=.*:uaccess:' <<<"$output" && grep -qx "run: 'uaccess'" <<<"$output" && tagged=yes
    grep -qx 'ID_MM_DEVICE_IGNORE=1' <<<"$output" && ignored=yes
    if [[ $device == */tty/* && $tagged != "$expected" ]]; then
        echo "FAIL: $what: uaccess applied: $tagged, expected $expected"
        failures=$((failures + 1))
    fi
    if [ "$ignored" != "$expected" ]; then
        echo "FAIL: $what: hidden from ModemManager: $ignored, expected $expected"
        failures=$((failures + 1))
    fi
}

number=0
devices=()
while read -r vendor product expected what; do
    number=$((number + 1))
    read -r port usb < <(make_usb_serial "$vendor" "$product" "ttyACM$number" "$number")
    check "$port" "$expected" "$what, port"
    check "$usb" "$expected" "$what, USB device"
    devices+=("$port $usb $expected $what")
done <<'CASES'
0a12 4007 yes the dongle
0a12 4008 no another product of the same vendor
1d6b 4007 no another vendor's device with the same product number
CASES

# udevadm trigger writes the action into each device's uevent file; here
# that file is ours to read back.
mkdir -p /run/udev/control
sh "$postinst" configure
for entry in "${devices[@]}"; do
    read -r port usb expected what <<<"$entry"
    for device in "$port" "$usb"; do
        triggered=no
        [ "$(head -c 6 "$device/uevent")" = change ] && triggered=yes
        if [ "$triggered" != "$expected" ]; then
            echo "FAIL: $what: postinst re-applied the rules to $device: $triggered, expected $expected"
            failures=$((failures + 1))
        fi
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "udev rule: the dongle's port is tagged uaccess and hidden from ModemManager; others are not"
echo "postinst: the rules are applied again to the dongle only"
