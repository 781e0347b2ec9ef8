#!/usr/bin/env bash
# Times a dongle being found while the vendor's web service accepts the
# connection and never answers, and clicks while the dongle stops reading.
# The vendor address is a build setting, so this configures a build tree of
# its own whose address is a loopback port that bench_detection listens on.
# Usage: scripts/bench-detection.sh [build-dir] [runs]
#   build-dir  default: build-bench-detection at the top of the tree
#   runs       unplug/replug cycles (default 15)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench-detection}
runs=${2:-15}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMVARA_BUILD_TESTS=OFF \
    -DLUMVARA_VENDOR_BASE_URL=https://127.0.0.1:47208 >/dev/null
cmake --build "$build" --target bench_detection
exec xvfb-run -a -s "-screen 0 1600x1200x24" \
    env GDK_BACKEND=x11 LANG=C.UTF-8 "$build/bench_detection" "$runs"
