# start_emulator: starts $emulator with its link at $link; it reads its
# console commands from a pipe held open here (fd 3), so that it keeps
# running while nothing is written: `echo unplug >&3`. Its output goes to
# $workdir/emulator.out. Sourced after fail-with-logs.sh by the scripts'
# libraries, which set workdir, emulator and link and kill emulator_pid on exit.

start_emulator() {
    mkfifo "$workdir/emulator-commands"
    exec 3<>"$workdir/emulator-commands"
    "$emulator" --link "$link" <&3 >"$workdir/emulator.out" 2>&1 &
    emulator_pid=$!
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    [ -e "$link" ] || fail "the emulator made no link at $link"
}
