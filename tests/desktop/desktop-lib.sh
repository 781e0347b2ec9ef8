# Shared by the desktop scripts: the stand-in services of desktop-services.py
# and waits on what they print. Sourced after the end-to-end library (for
# workdir, fail and the cleanup), with python and limit_s set.

services="$(dirname "${BASH_SOURCE[0]}")/desktop-services.py"

# Starts a service of desktop-services.py as <role>.out/.err, its pid in <role>.pid.
start_service() {
    local role=$1
    "$python" "$services" "$role" >"$workdir/$role.out" 2>"$workdir/$role.err" &
    echo $! >"$workdir/$role.pid"
    local deadline=$((SECONDS + limit_s))
    until grep -q '^ready ' "$workdir/$role.out"; do
        ((SECONDS < deadline)) || fail "$role: not ready"
        sleep 0.1
    done
}

stop_service() {
    kill "$(cat "$workdir/$1.pid")"
    rm "$workdir/$1.pid"
}

# Waits until <file> (in $workdir) has a line <line> after its first <from> lines.
wait_in() {
    local file=$1 line=$2 from=${3:-0}
    local deadline=$((SECONDS + limit_s))
    until tail -n "+$((from + 1))" "$workdir/$file" | grep -qxF -- "$line"; do
        ((SECONDS < deadline)) || fail "$file: no \"$line\" within $limit_s s"
        sleep 0.1
    done
}

probe() {
    "$python" "$services" probe "$@"
}

expect_equal() {
    local what=$1 expected=$2 actual=$3
    [ "$actual" = "$expected" ] || fail "$what: \"$actual\", expected \"$expected\""
}
