#!/usr/bin/env bash
# The Windows installer's round trip under wine, in a fresh prefix: a silent
# install into Program Files with its Start-menu entry and its entry in Apps &
# features, a second install over the first (as an upgrade does), the
# installed program against the dongle emulator, and a silent uninstall that
# leaves nothing behind. Every wait is bounded; wine is stopped on exit.
#
# Usage: run-installer-wine.sh PREFIX WINE INSTALLER EMULATOR
#   PREFIX     the wine prefix, made afresh (an old one made here is removed)
#   INSTALLER  lumvara-<version>-win64.exe
#   EMULATOR   the host build's lumvara-dongle-emu
set -euo pipefail

export WINEPREFIX=$1
wine=$2
installer=$3
emulator=$4
here=$(cd "$(dirname "$0")" && pwd)
limit_s=${LUMVARA_INSTALLER_LIMIT_S:-60}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
export WINEDEBUG=${WINEDEBUG:--all,err+all}
# winemenubuilder would copy the Start-menu entry into the host's menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Installing needs no window; the program's run brings its own Xvfb.
unset DISPLAY WAYLAND_DISPLAY

version=$(basename "$installer")
version=${version#lumvara-}
version=${version%-win64.exe}
install_dir="$WINEPREFIX/drive_c/Program Files/Lumvara"
install_dir_w='C:\Program Files\Lumvara'
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Lumvara"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumvara'
location_key='HKLM\Software\Tarnwick\Lumvara'
installed_files=(
    lumvara.exe Uninstall.exe cacert.pem LumvaraApp.ico onS.png offS.png LumvaraHeader.png
    locales/de/LC_MESSAGES/messages.mo
)

workdir=$(mktemp -d)
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$workdir"/*.log; do
        [ -s "$log" ] || continue
        echo "--- last lines of $(basename "$log")" >&2
        tail -n 30 "$log" >&2
    done
    exit 1
}

case $(basename "$installer") in
lumvara-*-win64.exe) ;;
*) fail "$installer is not named lumvara-<version>-win64.exe" ;;
esac
[ -f "$installer" ] || fail "no installer at $installer"

# Waits until the command succeeds; wine's installers return before their
# work is done.
wait_until() {
    local deadline=$((SECONDS + limit_s))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Ends the wine session once everything in it has finished: the installer's
# last registry writes come after its files.
end_session() {
    timeout "$limit_s" "$wineserver" -w || fail "wine's processes still running after $limit_s s"
}

# Ends a session that only ran queries.
stop_session() {
    "$wineserver" -k 2>/dev/null || true
    end_session
}

wine_run() {
    timeout -k 5 "$limit_s" setarch "$(uname -m)" -R "$wine" "$@" </dev/null >>"$workdir/wine.log" 2>&1
}

# Prints the key's values; fails when it is missing.
registry_key() {
    timeout -k 5 "$limit_s" setarch "$(uname -m)" -R "$wine" reg query "$1" </dev/null 2>>"$workdir/wine.log" | tr -d '\r'
}

has_value() {
    local key=$1 name=$2 value=$3
    grep -qxF "    $name    REG_SZ    $value" <<<"$key" || fail "$name is not $value in:$key"
}

all_installed() {
    local file
    for file in "${installed_files[@]}"; do [ -f "$install_dir/$file" ] || return 1; done
    [ -f "$start_menu/Lumvara.lnk" ]
}

gone() {
    [ ! -e "$install_dir" ]
}

install() {
    wine_run "$installer" /S || fail "the installer failed"
    wait_until all_installed || fail "no complete install within $limit_s s"
    end_session
}

check_installed() {
    local key
    # The shortcut holds its target's path, in one string encoding or another.
    tr -d '\0' <"$start_menu/Lumvara.lnk" | grep -qaF "$install_dir_w\\lumvara.exe" ||
        fail "the Start-menu entry does not start $install_dir_w\\lumvara.exe"
    key=$(registry_key "$uninstall_key") || fail "no $uninstall_key"
    has_value "$key" DisplayName Lumvara
    has_value "$key" DisplayVersion "$version"
    has_value "$key" DisplayIcon "$install_dir_w\\lumvara.exe"
    has_value "$key" UninstallString "\"$install_dir_w\\Uninstall.exe\""
    stop_session
}

if [ -e "$WINEPREFIX" ]; then
    [ -e "$WINEPREFIX/.lumvara-prefix" ] || fail "$WINEPREFIX is not a prefix made here; not removing it"
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
"$here/../../cmake/wine-run.sh" "$WINEPREFIX" "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 ||
    fail "no wine prefix at $WINEPREFIX"

install
check_installed
echo "installed: files in $install_dir_w, Start-menu entry, Apps & features entry for $version"

# The installer first removes what is installed, through its uninstaller.
install
check_installed
echo "installed over the installed one"

"$here/run-lumvara-wine.sh" "$WINEPREFIX" "$wine" "$install_dir_w\\lumvara.exe" "$emulator" ||
    fail "the installed program did not complete its run"

# The uninstaller runs from a copy of itself and returns at once.
wine_run "$install_dir_w\\Uninstall.exe" /S || fail "the uninstaller failed"
wait_until gone || fail "left in $install_dir_w: $(cd "$install_dir" && find . -mindepth 1)"
end_session
[ ! -e "$start_menu" ] || fail "the Start-menu entry is left: $(ls -A "$start_menu")"
if registry_key "$uninstall_key" >/dev/null; then fail "$uninstall_key is left"; fi
if registry_key "$location_key" >/dev/null; then fail "$location_key is left"; fi
stop_session
echo "uninstalled: no files, Start-menu entry or registry keys left"
