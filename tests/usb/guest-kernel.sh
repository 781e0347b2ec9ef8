#!/usr/bin/env bash
# Prints the directory of Debian's own kernel for the USB guest: vmlinux (cut
# out of the package's bzImage, for QEMU's PVH entry) and lib/modules with
# their dependency files. The package is fetched by name with apt-get
# download and unpacked with dpkg-deb into a cache outside the tree, one
# directory per package version; nothing is installed and /boot is left alone.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"  # depmod and modprobe, also for a user

cache=${LUMVARA_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/lumvara/guest-kernel}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo -n"

# The versioned package linux-image-amd64 stands for, and its version.
resolve() {
    package=$(apt-cache depends linux-image-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ { print $2; exit }')
    [ -n "$package" ] || return 1
    version=$(apt-cache show --no-all-versions "$package" 2>/dev/null |
        awk '$1 == "Version:" { print $2; exit }')
    [ -n "$version" ]
}

# A machine whose package lists were never fetched knows no kernel package.
if ! resolve; then
    echo "guest-kernel: no package lists name the kernel, running apt-get update" >&2
    $sudo apt-get update >&2
    resolve || { echo "guest-kernel: apt knows no linux-image-amd64" >&2; exit 1; }
fi

target="$cache/${package}_$version"
if [ -e "$target/ready" ]; then
    echo "$target"
    exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.unpack.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Lists older than the archive name a file it no longer has.
if ! (cd "$work" && apt-get download "$package=$version" >&2 2>"$work/download.err"); then
    cat "$work/download.err" >&2
    echo "guest-kernel: download failed, running apt-get update and trying again" >&2
    $sudo apt-get update >&2
    resolve
    target="$cache/${package}_$version"
    (cd "$work" && apt-get download "$package=$version" >&2)
fi
dpkg-deb -x "$work"/*.deb "$work/root"
release=$(ls "$work/root/lib/modules")
depmod -b "$work/root" "$release"

# The bzImage holds the kernel as one xz stream after its own decompressor.
python3 - "$work/root/boot/vmlinuz-$release" "$work/root/vmlinux" <<'PY'
import lzma, sys
image = open(sys.argv[1], "rb").read()
start = image.find(b"\xfd7zXZ\x00")
while start >= 0:
    try:
        kernel = lzma.LZMADecompressor(lzma.FORMAT_XZ).decompress(image[start:])
    except lzma.LZMAError:
        kernel = b""
    if kernel.startswith(b"\x7fELF"):
        open(sys.argv[2], "wb").write(kernel)
        sys.exit(0)
    start = image.find(b"\xfd7zXZ\x00", start + 1)
sys.exit("guest-kernel: no ELF kernel inside " + sys.argv[1])
PY

rm -f "$work"/*.deb
echo "$release" >"$work/root/release"
touch "$work/root/ready"
# Other versions of the package are no longer wanted.
find "$cache" -mindepth 1 -maxdepth 1 -name 'linux-image-*' ! -name "$(basename "$target")" \
    -exec rm -rf {} +
rm -rf "$target"
mv "$work/root" "$target"
echo "$target"
