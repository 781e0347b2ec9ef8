#!/usr/bin/env bash
# Times Lumvara from the start of its process to the completed query chain
# ("update paired list len 3") against the dongle emulator, on one Xvfb, and
# prints the median of the runs. With --wine the Windows program runs under
# wine (tests/windows/run-lumvara-wine.sh does the timing there).
# Usage: bench/start-to-connected.sh [runs]          # build/lumvara
#        bench/start-to-connected.sh --wine [runs]   # build-windows/lumvara.exe
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--wine" ]; then
    prefix=$(mktemp -d)
    trap 'rm -rf "$prefix"' EXIT
    LUMVARA_WINE_TIMING=${2:-10} tests/windows/run-lumvara-wine.sh "$prefix/wine" \
        /usr/lib/wine/wine64 build-windows/lumvara.exe build/lumvara-dongle-emu | tail -n 1
    exit
fi
runs=${1:-10}
workdir=$(mktemp -d)
pids=()
cleanup() {
    kill "${pids[@]}" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
pids+=($!)
export DISPLAY=:77 GDK_BACKEND=x11 LANG=C.UTF-8
mkfifo "$workdir/commands"
exec 3<>"$workdir/commands"
build/lumvara-dongle-emu --link "$workdir/qnv208" <&3 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "$workdir/qnv208" ] && [ -e /tmp/.X11-unix/X77 ] && break; sleep 0.1; done

# The program's output is read as it comes, so its line is seen the moment
# it is written; EPOCHREALTIME reads the clock without starting a process.
micros() {
    local now=${EPOCHREALTIME/[.,]/}
    REPLY=$((10#$now))
}
times=()
for run in $(seq "$runs"); do
    micros
    started=$REPLY
    exec {output}< <(LUMVARA_EXTRA_PORT="$workdir/qnv208" exec build/lumvara 2>/dev/null)
    app=$!
    deadline=$((SECONDS + 30))
    chain_done=
    while ((SECONDS < deadline)) && IFS= read -r -t 30 -u "$output" line; do
        if [ "$line" = "update paired list len 3" ]; then
            micros
            chain_done=$REPLY
            break
        fi
    done
    [ -n "$chain_done" ] || { echo "run $run: no completed chain" >&2; exit 1; }
    times+=($(((chain_done - started) / 1000)))
    kill "$app"
    exec {output}<&-
    wait "$app" 2>/dev/null || true
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')
echo "start to completed query chain, median of $runs runs: $median ms"
