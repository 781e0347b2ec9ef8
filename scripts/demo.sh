#!/usr/bin/env bash
# Builds Lumvara, starts the dongle emulator on a pseudo-terminal and starts
# Lumvara pointed at it. Lines typed here go to the emulator (type help);
# Lumvara's diagnostic lines appear here too. Closing the window ends the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target lumvara lumvara-dongle-emu

workdir=$(mktemp -d)
link="$workdir/qnv208"
commands="$workdir/emulator-commands"
mkfifo "$commands"
# The emulator reads its commands from a pipe held open here, so that it keeps
# running while nothing is written.
exec 3<>"$commands"
build/lumvara-dongle-emu --link "$link" <&3 >"$workdir/emulator.log" &
emulator=$!
cleanup() {
    kill "$emulator" 2>/dev/null || true
    [ -n "${forwarder:-}" ] && kill "$forwarder" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done

echo "Emulator on $link; its log is $workdir/emulator.log"
echo "Type emulator commands here (st 6, unplug, replug, help); close the window to stop."
# A background job reads /dev/null unless told otherwise: hand it this stdin.
(while IFS= read -r line; do printf '%s\n' "$line" >&3; done) <&0 &
forwarder=$!

run=(build/lumvara)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running Lumvara on a virtual one (Xvfb); nothing will be visible."
    run=(xvfb-run -a build/lumvara)
fi
LUMVARA_EXTRA_PORT="$link" "${run[@]}"
