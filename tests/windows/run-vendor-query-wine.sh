#!/usr/bin/env bash
# The Windows build's web query under wine against the host build's loopback
# HTTPS server: the server makes a throwaway CA, and the Windows program
# queries it through libcurl on Schannel (gnutls under wine). Every wait is
# bounded; the server and wine are stopped on exit.
#
# Usage: run-vendor-query-wine.sh PREFIX WINE PROGRAM SERVER
#   PREFIX   the wine prefix to use (created when missing)
#   PROGRAM  vendor_query_under_wine.exe
#   SERVER   the host build's https-test-server
# LUMVARA_HTTPS_LIMIT_S bounds each run of wine (120 s unless set).
set -euo pipefail

export WINEPREFIX=$1
wine=$2
program=$3
server=$4
here=$(cd "$(dirname "$0")" && pwd)
limit_s=${LUMVARA_HTTPS_LIMIT_S:-120}
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver

workdir=$(mktemp -d)
server_pid=

stop_server() {
    [ -n "$server_pid" ] || return 0
    # The end of its input ends the server; a stuck one is killed.
    exec 3>&-
    for _ in $(seq 50); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

cleanup() {
    stop_server
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ ! -s "$workdir/server.err" ] || { echo "--- server" >&2; tail -n 30 "$workdir/server.err" >&2; }
    exit 1
}

# wine, bounded, without the server's input: a wine process left running
# would hold it open.
run_wine() {
    timeout "$limit_s" "$here/../../cmake/wine-run.sh" "$WINEPREFIX" "$wine" "$@" 3>&-
}

# The prefix and its session first, so that the server's clock does not run
# while a new prefix is made.
run_wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || fail "wine does not start in $WINEPREFIX"

# The server reads its input from a pipe held open here (fd 3).
mkfifo "$workdir/server-input"
exec 3<>"$workdir/server-input"
"$server" "$workdir/ca.pem" <"$workdir/server-input" >"$workdir/server.out" \
    2>"$workdir/server.err" 3>&- &
server_pid=$!
deadline=$((SECONDS + 10))
until [ -s "$workdir/server.out" ] && [ "$(wc -l <"$workdir/server.out")" -ge 1 ]; do
    kill -0 "$server_pid" 2>/dev/null || fail "the server ended before it printed its address"
    ((SECONDS < deadline)) || fail "the server printed no address within 10 s"
    sleep 0.05
done
url=$(head -n 1 "$workdir/server.out")
[ -s "$workdir/ca.pem" ] || fail "the server wrote no CA certificate"
ca_w=$(run_wine winepath -w "$workdir/ca.pem" </dev/null 2>/dev/null | tr -d '\r')
[ -n "$ca_w" ] || fail "winepath gave no Windows path for $workdir/ca.pem"
echo "server at $url, its CA at $ca_w"

status=0
run_wine "$program" "$url" "$ca_w" </dev/null || status=$?
kill -0 "$server_pid" 2>/dev/null || fail "the server ended during the queries"
[ "$status" -ne 124 ] || fail "the queries took more than $limit_s s"
[ "$status" -eq 0 ] || fail "the queries failed (exit status $status)"
