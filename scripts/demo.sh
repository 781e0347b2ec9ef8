#!/usr/bin/env bash
# Builds Lumvara, starts the dongle emulator on a pseudo-terminal and points
# Lumvara's link at it. Type commands for Lumvara here; the emulator's
# commands go to the pipe named in the first lines of output.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target lumvara-dongle-emu lumvara-link-probe

workdir=$(mktemp -d)
link="$workdir/qnv208"
commands="$workdir/emulator-commands"
mkfifo "$commands"
# The emulator reads its commands from a pipe held open here, so that it keeps
# running while nothing is written.
exec 3<>"$commands"
build/lumvara-dongle-emu --link "$link" <&3 >"$workdir/emulator.log" &
emulator=$!
trap 'kill $emulator 2>/dev/null; rm -rf "$workdir"' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

echo "Emulator on $link; its log is $workdir/emulator.log"
echo "Send it commands with: echo 'st 6' > $commands   (help lists them)"
LUMVARA_EXTRA_PORT="$link" build/lumvara-link-probe
