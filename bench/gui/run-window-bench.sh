#!/usr/bin/env bash
# Runs bench_window under an X server of its own, the way the GUI tests run.
# Usage: bench/gui/run-window-bench.sh [build-dir] [runs]
#   build-dir  a build with the benchmarks (default: build at the top of the tree)
#   runs       start-ups of each program, and 20 reports per run (default 15)
# Both programs run with one environment: this script's, with LANG=C.UTF-8
# and GDK_BACKEND=x11, and GDK_GL=disable unless given (lumvara's own
# default). A variable given to this script reaches both, so its effect on
# start-up can be seen, e.g. GDK_GL=gles.
set -euo pipefail
build=${1:-"$(dirname "$0")/../../build"}
runs=${2:-15}
exec xvfb-run -a -s "-screen 0 1600x1200x24" \
    env GDK_BACKEND=x11 LANG=C.UTF-8 "$build/bench_window" "$runs"
