# fail MESSAGE: what an end-to-end script says when a step fails, with the
# last lines of each log (*.out, *.err) in $workdir, before it exits 1.
# Sourced by the scripts' libraries, which set workdir.

fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$workdir"/*.out "$workdir"/*.err; do
        [ -s "$log" ] || continue
        echo "--- last lines of $(basename "$log")" >&2
        tail -n 30 "$log" >&2
    done
    exit 1
}
