#!/usr/bin/env bash
# Timings of `lumvara status --json`, the whole process from exec to exit,
# with hyperfine (Debian package hyperfine):
#   - against a running instance: the stand-in window of tests/cli on a
#     session bus of its own (target: median under 15 ms);
#   - on its own against the dongle emulator, with no session bus (target:
#     median under 25 ms), and with a bus on which nobody owns the name (the
#     desktop without the window: one more round trip to the bus);
#   - for scale: `lumvara --version`, the process and its libraries alone;
# and the query chain of the state machine against the emulator (bench_link),
# which sets the standalone time. Every process started here is stopped on exit.
# Usage: run-cli-bench.sh [BUILD_DIR] [RUNS]   (default: build, 200 runs)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-200}
lumvara=$build/lumvara
emulator=$build/lumvara-dongle-emu
command -v hyperfine >/dev/null || { echo "needs hyperfine: apt-get install hyperfine" >&2; exit 2; }
for program in "$lumvara" "$emulator"; do
    [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 2; }
done

# The second pass runs inside a session bus of its own.
if [ -z "${LUMVARA_CLI_BENCH_BUS:-}" ]; then
    workdir=$(mktemp -d)
    trap 'rm -rf "$workdir"' EXIT
    link=$workdir/qnv208
    mkfifo "$workdir/emulator-commands"
    exec 3<>"$workdir/emulator-commands"
    "$emulator" --link "$link" <&3 >/dev/null 2>&1 &
    emulator_pid=$!
    trap 'kill $emulator_pid 2>/dev/null || true; wait; rm -rf "$workdir"' EXIT
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    mkdir "$workdir/runtime"

    echo "== no session bus: lumvara opens the emulator itself"
    env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$workdir/runtime" LUMVARA_EXTRA_PORT="$link" \
        hyperfine -N -w 10 -r "$runs" --export-json "$workdir/standalone.json" \
        "$lumvara status --json" "$lumvara --version"
    LUMVARA_CLI_BENCH_BUS=1 LUMVARA_CLI_BENCH_LINK=$link LUMVARA_CLI_BENCH_DIR=$workdir \
        dbus-run-session -- bash "$0" "$build" "$runs" 2> >(grep -v 'Failed to set fd limit' >&2)

    echo "== the query chain against the emulator (bench_link)"
    if [ -x "$build/bench_link" ]; then "$build/bench_link" 15; else echo "(no bench_link built)"; fi

    /usr/bin/python3 - "$workdir" <<'PY'
import json, sys
def medians(name):
    with open(f"{sys.argv[1]}/{name}.json") as f:
        return {r["command"]: r["median"] * 1000 for r in json.load(f)["results"]}
standalone, bus = medians("standalone"), medians("bus")
rows = [
    ("running instance (session bus)", next(v for k, v in bus.items() if "status" in k and "no owner" not in k), 15),
    ("standalone, no session bus", next(v for k, v in standalone.items() if "status" in k), 25),
    ("standalone, bus without the name", bus["no owner"], None),
    ("process alone (--version)", next(v for k, v in standalone.items() if "version" in k), None),
]
print("\n== lumvara status --json, medians")
for label, value, target in rows:
    verdict = "" if target is None else ("  target < %d ms: %s" % (target, "met" if value < target else "MISSED"))
    print("%-36s %7.2f ms%s" % (label, value, verdict))
PY
    exit 0
fi

workdir=$LUMVARA_CLI_BENCH_DIR
: >"$workdir/calls"
/usr/bin/python3 "$root/tests/cli/fake-lumvara-bus.py" "$root/resources/dbus/com.tarnwick.Lumvara1.xml" \
    "$workdir/calls" "$workdir/ready" &
window_pid=$!
trap 'kill $window_pid 2>/dev/null || true; wait' EXIT
for _ in $(seq 100); do [ -e "$workdir/ready" ] && break; sleep 0.05; done
[ -e "$workdir/ready" ] || { echo "the stand-in window did not take the name" >&2; exit 1; }

echo "== a running instance on the session bus, then nobody owning the name"
# The second command runs after the stand-in has gone: hyperfine's --prepare
# cannot stop it once, so the pass is split.
hyperfine -N -w 10 -r "$runs" --export-json "$workdir/bus-running.json" "$lumvara status --json"
kill "$window_pid"
wait "$window_pid" 2>/dev/null || true
LUMVARA_EXTRA_PORT=$LUMVARA_CLI_BENCH_LINK hyperfine -N -w 10 -r "$runs" \
    --export-json "$workdir/bus-unowned.json" -n "no owner" "$lumvara status --json"
/usr/bin/python3 - "$workdir" <<'PY'
import json, sys
d = sys.argv[1]
results = json.load(open(f"{d}/bus-running.json"))["results"] + json.load(open(f"{d}/bus-unowned.json"))["results"]
json.dump({"results": results}, open(f"{d}/bus.json", "w"))
PY
