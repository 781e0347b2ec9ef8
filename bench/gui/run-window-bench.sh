#!/usr/bin/env bash
# Runs bench_window under an X server of its own, the way the GUI tests run,
# and on a session bus of its own, as a desktop has one and lumvara claims a
# name on it: dbus-run-session, unless DBUS_SESSION_BUS_ADDRESS names a bus.
# Usage: bench/gui/run-window-bench.sh [build-dir] [runs] [rounds]
#   build-dir  a build with the benchmarks (default: build at the top of the tree)
#   runs       start-ups of each program, and 20 reports per run (default 15)
#   rounds     whole runs of bench_window one after the other, each on a new
#              X server and printed with the load average (default 1)
# Both programs run with one environment: this script's, with LANG=C.UTF-8
# and GDK_BACKEND=x11, and GDK_GL=disable unless given (lumvara's own
# default). A variable given to this script reaches both, so its effect on
# start-up can be seen, e.g. GDK_GL=gles.
set -euo pipefail
build=${1:-"$(dirname "$0")/../../build"}
runs=${2:-15}
rounds=${3:-1}
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- "$0" "$build" "$runs" "$rounds"
fi
for round in $(seq 1 "$rounds"); do
    echo "=== round $round of $rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    xvfb-run -a -s "-screen 0 1600x1200x24" \
        env GDK_BACKEND=x11 LANG=C.UTF-8 "$build/bench_window" "$runs"
done
