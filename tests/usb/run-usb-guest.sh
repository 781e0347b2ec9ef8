#!/usr/bin/env bash
# The dongle through a real Linux USB stack, without hardware: boots Debian's
# own kernel in QEMU with this machine's root shared read-only over 9p, where
# guest-cases.sh makes USB gadgets on the software controller dummy_hcd and
# runs the build's programs against them. The guest writes its verdict into
# a second share; a guest that wrote none failed, whatever QEMU returned.
#   run-usb-guest.sh BUILD_DIR
# KVM is used when a short test boot works with it, otherwise pure
# emulation (TCG). Every wait is bounded.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"  # depmod and modprobe, also for a user

build=$(realpath "$1")
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source_dir=$(realpath "$here/../..")
memory_mib=512
run_limit_s=${LUMVARA_GUEST_LIMIT_S:-240}
probe_limit_s=6

for tool in qemu-system-x86_64 cpio depmod modprobe cc; do
    command -v "$tool" >/dev/null || { echo "run-usb-guest: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

kernel=$("$here/guest-kernel.sh")
release=$(cat "$kernel/release")

# The initramfs: our init and what 9p over virtio needs, in load order.
mkdir -p "$work/initramfs/modules"
cc -static -O2 -o "$work/initramfs/init" "$here/guest-init.c"
modprobe -d "$kernel" -S "$release" --show-depends -a virtio_pci 9pnet_virtio 9p |
    awk '$1 == "insmod" && !seen[$2]++ { print $2 }' | while read -r module; do
        cp "$module" "$work/initramfs/modules/"
        echo "/modules/$(basename "$module")" >>"$work/initramfs/modules.list"
    done
(cd "$work/initramfs" && find . | cpio --quiet -o -H newc) >"$work/initramfs.cpio"

mkdir -p "$work/out"
# The sanitizers' settings of this run hold in the guest too.
for variable in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    if [ -n "${!variable:-}" ]; then printf 'export %s=%q\n' "$variable" "${!variable}"; fi
done >"$work/out/sanitizers"
# boot ACCEL LIMIT_S LOG PROGRAM ARGS...: the guest's init runs PROGRAM.
boot() {
    local accel=$1 limit=$2 log=$3
    shift 3
    timeout --kill-after=5 "$limit" qemu-system-x86_64 \
        -machine "q35,accel=$accel" -cpu max -smp 2 -m "$memory_mib" \
        -kernel "$kernel/vmlinux" -initrd "$work/initramfs.cpio" \
        -append "console=ttyS0 loglevel=4 panic=-1 -- $*" \
        -nic none -display none -monitor none -no-reboot -serial "file:$log" \
        -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
        -virtfs "local,path=$work/out,mount_tag=out,security_model=none" || true
}

accel=tcg
if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
    boot kvm "$probe_limit_s" "$work/probe.log" probe
    if grep -q "probe ok" "$work/probe.log"; then accel=kvm; fi
fi
echo "run-usb-guest: $release under $accel on $(nproc) host cores"

started=$SECONDS
boot "$accel" "$run_limit_s" "$work/console.log" "$here/guest-cases.sh" "$build" "$source_dir" \
    "$kernel" "$release"
echo "run-usb-guest: the guest ran for $((SECONDS - started)) s"

# The guest's logs, kept for a look when asked.
if [ -n "${LUMVARA_GUEST_KEEP:-}" ]; then mkdir -p "$LUMVARA_GUEST_KEEP" && cp -r "$work/out/." "$LUMVARA_GUEST_KEEP/"; fi
verdict="$work/out/verdict"
if [ -s "$verdict" ]; then cat "$verdict"; fi
if ! grep -qx "done" "$verdict" 2>/dev/null || grep -q "^not ok" "$verdict"; then
    echo "--- guest console"
    tail -n 80 "$work/console.log" || true
    for log in "$work"/out/*.log; do
        [ -e "$log" ] || continue
        echo "--- $(basename "$log")"
        tail -n 60 "$log"
    done
    grep -qx "done" "$verdict" 2>/dev/null || echo "run-usb-guest: the guest ended without a verdict"
    exit 1
fi
