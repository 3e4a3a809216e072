#!/usr/bin/env bash
# rezuz-ctl as a program against rezuz-sim: exit status, the unlock code from
# the environment, no progress line when stderr is not a terminal, Ctrl-C
# ending watch, and SIGINT, SIGTERM and SIGHUP stopping a long scan.
# Usage: ctl_program_test.sh PATH_TO_REZUZ_CTL PATH_TO_REZUZ_SIM
set -uo pipefail

ctl=$1
sim=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --devices 1,4 --link "$work/bus" > /dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/bus" ] && break; sleep 0.1; done
[ -e "$work/bus" ] || { echo "FAIL: the simulator did not start"; exit 1; }

expect() {  # expect STATUS ARGS...
    local want=$1
    shift
    "$ctl" "$@" > "$work/out" 2> "$work/err"
    local status=$?
    [ "$status" = "$want" ] || fail "'$*' exited with $status, not $want: $(cat "$work/err")"
}

expect 0 line --port "$work/bus" --address 4
grep -qx "device 4: 9600 baud, parity none" "$work/out" || fail "line printed: $(cat "$work/out")"
expect 1 line --port "$work/bus" --address 5 --timeout 30
expect 2 frobnicate
expect 2 line --port "$work/bus" --address 4 --address=4
expect 2 line --port "$work/bus" --type Pt100
expect 0 --version
grep -qx "rezuz-ctl [0-9]*\.[0-9]*\.[0-9]*" "$work/out" || fail "--version printed: $(cat "$work/out")"
expect 2 line --port "$work/no-such-bus"

REZUZ_UNLOCK_CODE=zz expect 2 unlock --port "$work/bus"
grep -q REZUZ_UNLOCK_CODE "$work/err" || fail "a bad unlock code was not named"
REZUZ_UNLOCK_CODE=1234 expect 1 unlock --port "$work/bus"
REZUZ_UNLOCK_CODE=c4d9 expect 0 unlock --port "$work/bus"
expect 0 unlock --port "$work/bus" --address 4

# Piped, a scan prints its findings and no progress line.
expect 0 scan --port "$work/bus" --to 6
[ -s "$work/err" ] && fail "scan wrote to a non-terminal stderr: $(cat "$work/err")"
[ "$(grep -c '^found [14] at 9600/none' "$work/out")" = 2 ] || fail "scan printed: $(cat "$work/out")"

# watch runs until SIGINT and then ends with status 0.
"$ctl" watch 1 4 --port "$work/bus" --interval 50 > "$work/out" 2>&1 &
watch_pid=$!
for _ in $(seq 100); do grep -q "^cycle 2 " "$work/out" && break; sleep 0.05; done
kill -INT "$watch_pid"
wait "$watch_pid"
status=$?
[ "$status" = 0 ] || fail "watch ended with $status after SIGINT"
grep -q "^cycle 2 " "$work/out" || fail "watch printed: $(cat "$work/out")"

# A sweep of every setting takes minutes: each stop signal ends it, the port
# is closed and said so, exit status 130.
for signal in INT TERM HUP; do
    # Emptied here, not by the child's redirection, which may come after
    # the first look and leave the last round's findings to be seen.
    : > "$work/out"
    "$ctl" scan --port "$work/bus" --bauds 9600,115200,57600,19200,4800,2400,1200 \
        --parities all > "$work/out" 2> "$work/err" &
    scan_pid=$!
    # Only once the sweep is under way: a signal before the program set its
    # handlers would end it the default way.
    for _ in $(seq 1200); do grep -q "^found 4 " "$work/out" && break; sleep 0.05; done
    grep -q "^found 4 " "$work/out" || fail "the sweep found nothing in 60 s: $(cat "$work/err")"
    kill -"$signal" "$scan_pid"
    wait "$scan_pid"
    status=$?
    [ "$status" = 130 ] || fail "scan ended with $status after SIG$signal"
    grep -q "interrupted.*$work/bus closed" "$work/err" || fail "after SIG$signal: $(cat "$work/err")"
done

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
