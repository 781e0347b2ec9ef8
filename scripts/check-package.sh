#!/usr/bin/env bash
# Builds the Debian package from a configured build tree, checks it, installs
# it on this machine with apt-get, starts the installed lumvara from PATH
# against the dongle emulator (the smoke test of the build tree, now from
# /usr), and removes it again, also when a check fails. Needs root or sudo:
# it changes the system. A lumvara package installed before is replaced by
# this one and left installed.
# Usage: check-package.sh <build directory>
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/..")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

rm -f "$build"/lumvara_*.deb
(cd "$build" && cpack -G DEB)
packages=("$build"/lumvara_*.deb)
[ ${#packages[@]} -eq 1 ] || fail "expected one package in $build, found ${packages[*]}"
package=${packages[0]}
dpkg-deb --info "$package" | sed -n 's/^ Depends: /Depends: /p'

lintian --fail-on error,warning "$package" || fail "lintian found faults in $package"

was_installed=false
dpkg-query -W -f='${Status}' lumvara 2>/dev/null | grep -q "install ok installed" && was_installed=true
remove_package() { $sudo apt-get remove -y lumvara; }
$was_installed || trap 'remove_package >/dev/null 2>&1 || true' EXIT
# --reinstall: the same version installed before must not hide this build.
$sudo apt-get install -y --reinstall --allow-downgrades --no-install-recommends \
    -o DPkg::Lock::Timeout=120 "$package"

# The package's command, ahead of any other install (such as /usr/local).
export PATH="/usr/bin:$PATH"
[ "$(command -v lumvara)" = /usr/bin/lumvara ] || fail "lumvara on PATH is $(command -v lumvara)"
[ "$(readlink -f /usr/bin/lumvara)" = /usr/lib/lumvara/lumvara ] || fail "/usr/bin/lumvara leads elsewhere"
[ -r /usr/lib/lumvara/cacert.pem ] || fail "the CA certificates are not readable"
# The window falls back to its own query without it, so nothing else would tell.
[ -x /usr/lib/lumvara/lumvara-version-query ] || fail "the firmware query's program is not installed"
desktop_file=/usr/share/applications/com.tarnwick.Lumvara.desktop
desktop-file-validate "$desktop_file"
icon=$(sed -n 's/^Icon=//p' "$desktop_file")
for size in 16x16 48x48 256x256; do
    [ -e "/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon named $icon"
done
appstreamcli validate --no-net /usr/share/metainfo/com.tarnwick.Lumvara.metainfo.xml
[ -e /usr/lib/udev/rules.d/70-lumvara.rules ] || fail "the udev rule is not installed"

# From elsewhere, so that nothing can come from the working directory.
(cd / && bash "$source_dir/tests/e2e/run-lumvara-smoke.sh" lumvara "$build/lumvara-dongle-emu")

if $was_installed; then
    echo "lumvara was installed before this check; this build stays installed"
    exit 0
fi
trap - EXIT
remove_package
for path in /usr/bin/lumvara /usr/lib/lumvara /usr/lib/udev/rules.d/70-lumvara.rules "$desktop_file"; do
    [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path is left after removing the package"
done
echo "Package $(basename "$package"): installed, started from PATH, removed"
