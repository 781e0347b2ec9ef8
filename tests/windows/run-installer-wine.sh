#!/usr/bin/env bash
# The Windows installer under wine, in a fresh prefix on an Xvfb of its own,
# the way Lumvara is used: always running. A silent install into Program
# Files with its Start-menu entry and its entry in Apps & features; the
# installed program against the dongle emulator on COM9; a newer installer
# run silently while it runs, which closes it (it ends by itself, closing its
# port), puts the new files in place and starts it again; then a silent
# uninstall while that one runs, which leaves nothing behind. Every wait is
# bounded; everything started here is stopped on exit.
#
# Usage: run-installer-wine.sh PREFIX WINE INSTALLER NEXT_INSTALLER EMULATOR PROBE_EXE
#   PREFIX          the wine prefix, made afresh (an old one made here is removed)
#   INSTALLER       lumvara-<version>-win64.exe
#   NEXT_INSTALLER  the same for a higher version
#   EMULATOR        the host build's lumvara-dongle-emu
#   PROBE_EXE       lumvara-window-probe.exe, which finds the running window
set -euo pipefail

export WINEPREFIX=$1
wine=$2
installer=$3
next_installer=$4
emulator=$5
probe=$6
limit_s=${LUMVARA_INSTALLER_LIMIT_S:-60}

version_of() {
    local name
    name=$(basename "$1")
    name=${name#lumvara-}
    echo "${name%-win64.exe}"
}
for file in "$installer" "$next_installer"; do
    case $(basename "$file") in
    lumvara-*-win64.exe) ;;
    *) echo "FAIL: $file is not named lumvara-<version>-win64.exe" >&2 && exit 1 ;;
    esac
    [ -f "$file" ] || { echo "FAIL: no installer at $file" >&2 && exit 1; }
done
version=$(version_of "$installer")
next_version=$(version_of "$next_installer")

wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
if [ -e "$WINEPREFIX" ]; then
    [ -e "$WINEPREFIX/.lumvara-prefix" ] ||
        { echo "FAIL: $WINEPREFIX is not a prefix made here; not removing it" >&2 && exit 1; }
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi

export WINEDEBUG=${WINEDEBUG:--all,err+all}
# winemenubuilder would copy the Start-menu entry into the host's menus.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# shellcheck source=tests/windows/wine-e2e-lib.sh
source "$(dirname "$0")/wine-e2e-lib.sh"
norandom="setarch $(uname -m) -R"

install_dir="$WINEPREFIX/drive_c/Program Files/Lumvara"
install_dir_w='C:\Program Files\Lumvara'
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Lumvara"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumvara'
vendor_key='HKLM\Software\Tarnwick'
installed_files=(
    lumvara.exe Uninstall.exe cacert.pem LumvaraApp.ico onS.png offS.png LumvaraHeader.png
    onS@1.5x.png offS@1.5x.png LumvaraHeader@1.5x.png onS@2x.png offS@2x.png LumvaraHeader@2x.png
    locales/de/LC_MESSAGES/messages.mo
)

wait_until() {
    local deadline=$((SECONDS + limit_s))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# wine_run LOG COMMAND...: a Windows program in the session, to its end;
# fails with its exit status. The environment is what a restarted Lumvara
# inherits.
wine_run() {
    local log=$1
    shift
    LANG=C.UTF-8 LUMVARA_EXTRA_PORT=COM9 timeout -k 5 "$limit_s" $norandom "$wine" "$@" \
        </dev/null >>"$workdir/$log" 2>&1
}

# Prints the key's values; fails when it is missing.
registry_key() {
    timeout -k 5 "$limit_s" $norandom "$wine" reg query "$1" </dev/null 2>>"$workdir/reg.err" |
        tr -d '\r'
}

has_value() {
    local key=$1 name=$2 type=$3 value=$4
    grep -qxF "    $name    $type    $value" <<<"$key" || fail "$name is not $type $value in:$key"
}

all_installed() {
    local file
    for file in "${installed_files[@]}"; do [ -f "$install_dir/$file" ] || return 1; done
    [ -f "$start_menu/Lumvara.lnk" ]
}

nothing_left() {
    [ ! -e "$install_dir" ] && [ ! -e "$start_menu" ]
}

# The version information Explorer shows for lumvara.exe.
exe_version() {
    strings -el "$install_dir/lumvara.exe" | grep -x -A1 FileVersion | tail -n 1
}

check_installed() {
    local expected=$1 key
    all_installed || fail "not all files and the Start-menu entry are there"
    [ ! -e "$start_menu/Uninstall.lnk" ] || fail "an Uninstall shortcut in the Start menu"
    # The shortcut holds its target's path, in one string encoding or another.
    tr -d '\0' <"$start_menu/Lumvara.lnk" | grep -qaF "$install_dir_w\\lumvara.exe" ||
        fail "the Start-menu entry does not start $install_dir_w\\lumvara.exe"
    [ "$(exe_version)" = "$expected" ] || fail "lumvara.exe is version $(exe_version), not $expected"
    key=$(registry_key "$uninstall_key") || fail "no $uninstall_key"
    has_value "$key" DisplayName REG_SZ Lumvara
    has_value "$key" DisplayVersion REG_SZ "$expected"
    has_value "$key" DisplayIcon REG_SZ "$install_dir_w\\lumvara.exe"
    has_value "$key" UninstallString REG_SZ "\"$install_dir_w\\Uninstall.exe\""
    has_value "$key" NoModify REG_DWORD 0x1
    has_value "$key" NoRepair REG_DWORD 0x1
    # In KB: the installed files are some megabytes.
    local size
    size=$(sed -n 's/^    EstimatedSize    REG_DWORD    //p' <<<"$key")
    [ -n "$size" ] && ((size > 1024 && size < 102400)) || fail "EstimatedSize is \"$size\" in:$key"
}

# probe_finds N: the probe sees N Lumvara windows (0 or 1).
probe_finds() {
    if [ "$1" = 1 ]; then
        $norandom "$wine" "$probe" state </dev/null >/dev/null 2>&1
    else
        ! $norandom "$wine" "$probe" state </dev/null >/dev/null 2>&1
    fi
}

# queries_of_emulator N: the emulator has been asked for its version N times,
# once by each Lumvara that opened its port.
queries_of_emulator() {
    (($(grep -cxF "rx BC:VR" "$emulator_output") >= $1))
}

output_has() {
    tr -d '\r' <"$workdir/$1" | grep -qxF -- "$2"
}

start_display
start_session
start_emulator

wine_run install.out "$installer" /S || fail "the installer of $version failed"
check_installed "$version"
echo "installed $version: files in $install_dir_w, Start-menu entry, Apps & features entry"

# The published sums are those of the installer and of the exe it installed.
sums=$(dirname "$installer")/SHA256SUMS
[ -f "$sums" ] || fail "no SHA256SUMS beside $installer"
for file in "$installer" "$install_dir/lumvara.exe"; do
    sum=$(sha256sum "$file" | cut -d' ' -f1)
    grep -qxF "$sum  $(basename "$file")" "$sums" || fail "SHA256SUMS does not give $sum for $file"
done
echo "SHA256SUMS holds the sums of the installer and of the installed lumvara.exe"

# A Lumvara that does not quit: the newer installer gives up and changes nothing.
: >"$workdir/hang.out"
$norandom "$wine" "$probe" hang >"$workdir/hang.out" 2>"$workdir/hang.err" &
hang_pid=$!
wait_until output_has hang.out "holding the window" || fail "the stand-in holds no window"
status=0
wine_run refused.out "$next_installer" /S || status=$?
kill "$hang_pid"
wait "$hang_pid" 2>/dev/null || true
((status == 2)) || fail "the installer of $next_version ended with status $status, not 2"
check_installed "$version"
echo "a Lumvara that does not quit: the installer of $next_version ended with status 2, nothing changed"

: >"$workdir/first.out"
LANG=C.UTF-8 LUMVARA_EXTRA_PORT=COM9 $norandom "$wine" "$install_dir_w\\lumvara.exe" \
    >"$workdir/first.out" 2>"$workdir/first.err" &
app_pid=$!
deadline=$((SECONDS + limit_s))
until output_has first.out "update paired list len 3"; do
    kill -0 "$app_pid" 2>/dev/null || fail "the installed lumvara died"
    ((SECONDS < deadline)) || fail "the installed lumvara did not complete the query chain"
    sleep 0.05
done
echo "the installed $version runs against the emulator on COM9"

wine_run upgrade.out "$next_installer" /S || fail "the installer of $next_version failed"
kill -0 "$app_pid" 2>/dev/null && fail "the running $version is still running after the upgrade"
status=0
wait "$app_pid" || status=$?
app_pid=
((status == 0)) || fail "the running $version ended with status $status"
output_has first.out "WindowsInstance: asked to quit" || fail "the running $version was not asked to quit"
check_installed "$next_version"
wait_until probe_finds 1 || fail "Lumvara is not running again after the upgrade"
# The port is free for the new one only if the old one let go of it.
wait_until queries_of_emulator 2 || fail "the restarted Lumvara did not read the dongle"
echo "upgraded to $next_version while it ran: it quit; new files in place;" \
    "running again, on the port the old one closed"

# Uninstall.exe runs from a copy of itself and returns at once; run that
# copy as it does, to wait for its end and see its exit status. `_?=` must
# reach it unquoted, as the last argument: cmd passes the line as it is.
uninstaller="$WINEPREFIX/drive_c/windows/temp/lumvara-uninstall.exe"
cp "$install_dir/Uninstall.exe" "$uninstaller"
wine_run uninstall.out cmd /c "C:\windows\temp\lumvara-uninstall.exe /S _?=$install_dir_w" ||
    fail "the uninstaller failed"
rm -f "$uninstaller"
wait_until probe_finds 0 || fail "Lumvara still runs after the uninstall"
wait_until nothing_left || fail "left: $(find "$install_dir" "$start_menu" -mindepth 1 2>/dev/null)"
if registry_key "$uninstall_key" >/dev/null; then fail "$uninstall_key is left"; fi
if registry_key "$vendor_key" >/dev/null; then fail "$vendor_key is left"; fi
echo "uninstalled while it ran: no files, Start-menu entry or registry keys left"
