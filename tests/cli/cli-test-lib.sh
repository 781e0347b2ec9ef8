# shellcheck shell=bash disable=SC2154 # lumvara and emulator: set by the sourcing script
# Shared by the command line's scripts: a scratch directory, the dongle
# emulator on a link in it, and `lumvara` run with its stdout, stderr and
# exit status kept. Every wait is bounded; everything started here is
# stopped on exit. Sourced with lumvara and emulator set.

workdir=$(mktemp -d)
link="$workdir/qnv208"
emulator_pid=
limit_s=10

cleanup() {
    local pidfile
    for pidfile in "$workdir"/*.pid; do
        if [ -e "$pidfile" ]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
    done
    if [ -n "$emulator_pid" ]; then kill "$emulator_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

# shellcheck source=tests/support/fail-with-logs.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/fail-with-logs.sh"
# shellcheck source=tests/support/emulator-pipe.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/emulator-pipe.sh"

# Gives the emulator a console command and waits until it has run it.
emu() {
    local before
    before=$(wc -l <"$workdir/emulator.out")
    echo "$1" >&3
    echo "state" >&3
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((before + 1))" "$workdir/emulator.out" | grep -q .; do
        ((SECONDS < deadline)) || fail "the emulator did not take \"$1\""
        sleep 0.05
    done
}

# The emulator's output lines so far, to look only at what follows.
emulator_mark() {
    wc -l <"$workdir/emulator.out"
}

# Runs lumvara with the arguments given; stdin from $cli_stdin when set.
# Sets rc; the output is in cli.out and cli.err.
cli() {
    set +e
    if [ -n "${cli_stdin+set}" ]; then
        printf '%s' "$cli_stdin" | "$lumvara" "$@" >"$workdir/cli.out" 2>"$workdir/cli.err"
    else
        "$lumvara" "$@" </dev/null >"$workdir/cli.out" 2>"$workdir/cli.err"
    fi
    rc=$?
    set -e
}

expect_rc() {
    [ "$rc" = "$1" ] || fail "lumvara $2: exit status $rc, not $1 ($(cat "$workdir/cli.err"))"
}

expect_stdout() {
    local got
    got=$(cat "$workdir/cli.out")
    [ "$got" = "$1" ] || fail "lumvara $2: stdout \"$got\", not \"$1\""
}

expect_stderr() {
    local got
    got=$(cat "$workdir/cli.err")
    [ "$got" = "$1" ] || fail "lumvara $2: stderr \"$got\", not \"$1\""
}

# The emulator received the host line (exactly) after output line <from>.
expect_received() {
    local line=$1 from=$2
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((from + 1))" "$workdir/emulator.out" | grep -qxF -- "rx $line"; do
        ((SECONDS < deadline)) || fail "the emulator did not receive \"$line\""
        sleep 0.05
    done
}

# No host line starting with <prefix> after output line <from>.
expect_not_received() {
    local prefix=$1 from=$2
    if tail -n "+$((from + 1))" "$workdir/emulator.out" | grep -qF -- "rx $prefix"; then
        fail "the emulator received a line starting \"$prefix\""
    fi
}

# Checks the JSON on lumvara's stdout with a Python expression over `d`.
expect_json() {
    /usr/bin/python3 - "$workdir/cli.out" "$1" <<'PY' || fail "lumvara's JSON: $1 does not hold"
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
assert text.count("\n") == 1 and text.endswith("\n"), "not one line: %r" % text
d = json.loads(text)
assert eval(sys.argv[2]), d
PY
}
