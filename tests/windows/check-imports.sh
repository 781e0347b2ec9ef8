#!/usr/bin/env bash
# Fails when a Windows program imports a DLL that Windows itself does not
# ship: the program is linked statically and must run from its own directory
# with nothing installed beside it (HidDfu.dll is loaded at run time, not
# imported).
# Usage: check-imports.sh OBJDUMP PROGRAM.exe
set -euo pipefail
objdump=$1
program=$2

system_dlls=(
    advapi32.dll bcrypt.dll cfgmgr32.dll comctl32.dll comdlg32.dll crypt32.dll gdi32.dll
    kernel32.dll msvcrt.dll ole32.dll oleacc.dll oleaut32.dll rpcrt4.dll setupapi.dll
    shell32.dll shlwapi.dll user32.dll uxtheme.dll version.dll winhttp.dll winmm.dll
    winspool.drv ws2_32.dll
)

mapfile -t imports < <("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p' |
    tr '[:upper:]' '[:lower:]' | sort -u)
[ ${#imports[@]} -gt 0 ] || { echo "FAIL: no imports read from $program" >&2; exit 1; }
status=0
for dll in "${imports[@]}"; do
    if ! printf '%s\n' "${system_dlls[@]}" | grep -qxF "$dll"; then
        echo "FAIL: $program imports $dll, which Windows does not ship" >&2
        status=1
    fi
done
if [ "$status" -eq 0 ]; then
    echo "$(basename "$program") imports only Windows' own DLLs: ${imports[*]}"
fi
exit "$status"
