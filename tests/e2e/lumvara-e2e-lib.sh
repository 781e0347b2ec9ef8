# Shared by the end-to-end scripts that run the shipped program: a scratch
# directory, the emulated dongle on a link in it, and lumvara started under
# an Xvfb of its own. Every wait is bounded; everything started here is
# stopped on exit. Sourced with app, emulator and limit_s set.

workdir=$(mktemp -d)
link="$workdir/qnv208"
emulator_pid=
xvfb_run_pids=()

cleanup() {
    local pidfile
    for pidfile in "$workdir"/*.pid; do
        if [ -e "$pidfile" ]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
    done
    if [ -n "$emulator_pid" ]; then kill "$emulator_pid" 2>/dev/null || true; fi
    # xvfb-run stops its X server once its program has gone.
    wait "${xvfb_run_pids[@]}" 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

# shellcheck source=tests/support/fail-with-logs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/fail-with-logs.sh"
# shellcheck source=tests/support/emulator-pipe.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/emulator-pipe.sh"

# Starts lumvara as run <name> with the given environment assignments and
# the arguments in app_args; its pid goes to <name>.pid, its output to
# <name>.out and <name>.err.
app_args=()
start_app() {
    local name=$1
    shift
    # Off the session bus unless a run asks for it: two copies are then kept
    # apart by the port lock alone. The inner shell records its own pid,
    # then becomes lumvara.
    # shellcheck disable=SC2016
    env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR "$@" LUMVARA_EXTRA_PORT="$link" \
        xvfb-run -a -s "-screen 0 1600x1200x24" \
        bash -c 'echo $$ >"$0.tmp" && mv "$0.tmp" "$0" && exec "$@"' "$workdir/$name.pid" "$app" \
        "${app_args[@]}" \
        >"$workdir/$name.out" 2>"$workdir/$name.err" &
    xvfb_run_pids+=($!)
    local deadline=$((SECONDS + limit_s))
    until [ -e "$workdir/$name.pid" ]; do
        ((SECONDS < deadline)) || fail "$name: lumvara did not start"
        sleep 0.1
    done
}

stop_app() {
    local name=$1
    local pid
    pid=$(cat "$workdir/$name.pid")
    kill -0 "$pid" 2>/dev/null || fail "$name: lumvara ended by itself"
    kill "$pid"
    rm "$workdir/$name.pid"
}

# Waits until run <name> has printed <line> after its first <from> lines.
wait_for_line() {
    local name=$1 line=$2 from=${3:-0}
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((from + 1))" "$workdir/$name.out" | grep -qxF -- "$line"; do
        kill -0 "$(cat "$workdir/$name.pid")" 2>/dev/null || fail "$name: lumvara died"
        ((SECONDS < deadline)) || fail "$name: no \"$line\" within $limit_s s"
        sleep 0.1
    done
}

check_clean_run() {
    local name=$1
    if grep -q '^LumvaraApp: cannot read' "$workdir/$name.out"; then
        fail "$name: a resource beside the program is missing"
    fi
    if grep -q -- '-CRITICAL' "$workdir/$name.err"; then
        fail "$name: GTK reported a critical error"
    fi
    if grep -q '^wx assertion' "$workdir/$name.err"; then
        fail "$name: a wxWidgets check failed"
    fi
}

# The number of lines run <name> has printed so far.
lines_of() {
    wc -l <"$workdir/$1.out"
}

# How many times run <name> printed <line> after its first <from> lines.
count_lines() {
    local name=$1 line=$2 from=${3:-0}
    tail -n "+$((from + 1))" "$workdir/$name.out" | grep -cxF -- "$line" || true
}

