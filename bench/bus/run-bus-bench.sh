#!/usr/bin/env bash
# Lumvara on a private session bus against the emulator: how long a report
# of the dongle takes to reach the bus as a property change, how long a
# second start takes to bring the running window forward and end, and how
# long `lumvara status --json` takes against the window (each timed from
# Python, which adds a few milliseconds of its own to a process's start).
# Usage: bench/bus/run-bus-bench.sh [build-dir] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
runs=${2:-50}
exec dbus-run-session -- bash -c '
    set -euo pipefail
    build=$1 runs=$2 here=$3
    /usr/bin/python3 "$here/../../tests/desktop/bus_over_emulator.py" \
        "$build/lumvara" "$build/lumvara-dongle-emu" --bench "$runs"
' bench "$build" "$runs" "$here" 2> >(grep -v "^dbus-daemon" >&2)
