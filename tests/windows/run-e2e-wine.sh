#!/usr/bin/env bash
# Runs the in-process end-to-end test program (the real window, its real
# link thread and the Win32 serial code) under wine, against the dongle
# emulator on COM9 of the prefix; the program drives the emulator through
# the files named by LUMVARA_EMULATOR_COMMANDS and LUMVARA_EMULATOR_OUTPUT.
# Usage: run-e2e-wine.sh PREFIX WINE E2E_TESTS_EXE EMULATOR
set -euo pipefail

export WINEPREFIX=$1
wine=$2
tests=$3
emulator=$4

# shellcheck source=tests/windows/wine-e2e-lib.sh
source "$(dirname "$0")/wine-e2e-lib.sh"
start_display
start_session
start_emulator

status=0
LUMVARA_EXTRA_PORT=COM9 \
    LUMVARA_EMULATOR_COMMANDS="$(windows_path "$emulator_commands")" \
    LUMVARA_EMULATOR_OUTPUT="$(windows_path "$emulator_output")" \
    LANG=C.UTF-8 LC_ALL='' LC_MESSAGES='' \
    "$wine_run" "$WINEPREFIX" "$wine" "$tests" || status=$?
if [ "$status" -ne 0 ]; then
    echo "--- the emulator's last lines" >&2
    tail -n 20 "$emulator_output" >&2
fi
exit "$status"
