#!/usr/bin/env bash
# Smoke test of the program as users start it: lumvara, under an Xvfb of its
# own, finds the emulated dongle, shows its window, completes the query chain
# and notices the dongle being unplugged; then it starts in German as well.
# The program may be a command on PATH or a symlink: its files are expected
# beside the executable it resolves to.
# Every wait is bounded; everything started here is stopped on exit.
# Usage: run-lumvara-smoke.sh <lumvara> <lumvara-dongle-emu>
set -euo pipefail

app=$1
emulator=$2
app_dir=$(dirname "$(readlink -f "$(command -v "$app")")")
limit_s=${LUMVARA_SMOKE_LIMIT_S:-40}

# shellcheck source=tests/e2e/lumvara-e2e-lib.sh
source "$(dirname "$0")/lumvara-e2e-lib.sh"
start_emulator

start_app english LUMVARA_VERBOSE=1 LANG=C.UTF-8 LC_ALL= LC_MESSAGES=
wait_for_line english "LumvaraApp: texts in English"
wait_for_line english "LumvaraApp: window shown"
wait_for_line english "update paired list len 3"
unplugged_at=$(wc -l <"$workdir/english.out")
echo unplug >&3
wait_for_line english "VeskInterface: close port" "$unplugged_at"
wait_for_line english "VeskStateMachine reset bypass" "$unplugged_at"
check_clean_run english
stop_app english
echo "english: window shown, query chain completed, unplug noticed"

echo replug >&3
start_app german LANG=de_DE.UTF-8 LC_ALL= LC_MESSAGES=
wait_for_line german "LumvaraApp: texts from $app_dir/locales/de/LC_MESSAGES/messages.mo"
wait_for_line german "LumvaraApp: window shown"
wait_for_line german "update paired list len 3"
check_clean_run german
stop_app german
echo "german: German catalog from $app_dir, window shown, query chain completed"
