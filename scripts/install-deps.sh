#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Lumvara need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev clang-format clang-tidy
    libwxgtk3.2-dev libgtk-3-dev libcurl4-openssl-dev libssl-dev ca-certificates openssl gettext
    xvfb xauth x11-utils fonts-dejavu-core fonts-wqy-microhei
    file dpkg-dev lintian appstream desktop-file-utils udev
    g++-mingw-w64-x86-64-posix wine64 nsis locales
    dbus-daemon at-spi2-core python3-gi gir1.2-glib-2.0 gir1.2-atspi-2.0 python3-pyatspi
    qemu-system-x86 kmod cpio libglib2.0-bin
    xfwm4 xdotool xfce4-panel dbus-bin
    libudev-dev libqrcodegencpp-dev zbar-tools
    librsvg2-bin imagemagick
)

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# wine takes the user's Windows language from the Unix locale, which must
# exist for the German run of the Windows program.
german_locale() {
    locale -a 2>/dev/null | grep -qx 'de_DE.utf8' ||
        $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
german_locale
