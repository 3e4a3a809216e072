#!/usr/bin/env bash
# rezuz-sim.exe under wine serving COM5, rezuz-ctl.exe on COM6: the two ends
# of a null-modem pair of ptys that with-ports maps. The simulator answers a
# scan, applies a new baud rate to its own COM port, and refuses to start
# without a COM port or on one that is not there.
# Usage (inside with-ports --pair): sim_program_test.sh WINE_RUN REZUZ_SIM_EXE REZUZ_CTL_EXE
set -uo pipefail

run=$1
sim=$2
ctl=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
out=$WINEPREFIX/ctl.out
err=$WINEPREFIX/ctl.err
sim_out=$WINEPREFIX/sim.out

expect() {  # expect STATUS PROGRAM ARGS...
    local want=$1
    shift
    "$run" "$@" >"$out.crlf" 2>"$err"
    local status=$?
    tr -d '\r' <"$out.crlf" >"$out"  # text-mode output on Windows ends lines with CR LF
    [ "$status" = "$want" ] || fail "'$*' exited with $status, not $want: $(cat "$err")"
}

expect 1 "$sim" --devices 1
grep -q 'pseudo-terminals' "$err" || fail "no COM port given: $(cat "$err")"
expect 1 "$sim" --device COM9
grep -q 'COM9' "$err" || fail "a missing COM port was not named: $(cat "$err")"

"$run" "$sim" --device COM5 --devices 1,5,9 --verbose >"$sim_out" 2>&1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null' EXIT
for _ in $(seq 100); do
    grep -q '^COM5' "$sim_out" && break
    sleep 0.05
done
grep -q '^COM5' "$sim_out" || fail "the simulator did not start: $(cat "$sim_out")"

expect 0 "$ctl" scan --port COM6 --to 12
[ "$(grep -c '^found [159] at 9600/none' "$out")" = 3 ] || fail "scan printed: $(cat "$out")"

# A new baud rate: the simulator sets its COM port (SetCommState) after the
# reply, and the client finds the device again at the new rate.
expect 0 "$ctl" unlock --port COM6 --address 5
expect 0 "$ctl" line --port COM6 --address 5 --set-baud 19200
grep -q 'device 5 now at 19200/none (verified)' "$out" || fail "line printed: $(cat "$out")"
grep -q 'port now at 19200 baud' "$sim_out" || fail "the simulator's port did not change"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
