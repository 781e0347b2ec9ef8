#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that Windows itself does not
# ship: the program is linked statically and must run from its own directory
# with nothing installed beside it (HidDfu.dll is loaded at run time, not
# imported).
# Usage: check-imports.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1
program=$2

system_dlls="advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll
    kernel32.dll msvcrt.dll ole32.dll oleacc.dll oleaut32.dll rpcrt4.dll setupapi.dll
    shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winmm.dll winspool.drv
    ws2_32.dll winhttp.dll cfgmgr32.dll"
# One line, a blank on each side of every name.
system_dlls=" $(echo $system_dlls) "

imports=$("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || { echo "FAIL: no imports read from $program" >&2; exit 1; }
status=0
for dll in $imports; do
    case $system_dlls in
    *" $dll "*) ;;
    *) echo "FAIL: $program imports $dll, which Windows does not ship" >&2; status=1 ;;
    esac
done
[ "$status" -eq 0 ] && echo "$(basename "$program") imports only Windows' own DLLs:" $imports
exit "$status"
