#!/usr/bin/env bash
# rezuz-ctl over remote lines: through ser2net (a raw TCP and an RFC 2217
# accepter in front of the simulator's pseudo-terminal) and through
# rezuz-sim --listen. Scans find the devices through each; over RFC 2217 a
# device's baud rate is changed, verified and found again by a sweep, frames
# with 0xFF in their data and CRC cross intact; over raw TCP a sweep is
# refused and a line write warns that the server must follow; a killed
# server is a lost line with its reason.
# Usage: remote_lines_test.sh REZUZ_CTL REZUZ_SIM SER2NET_FRONT_SH
set -uo pipefail

ctl=$1
sim=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
sim_pid=
one_pid=
listen_pid=
# shellcheck source=../../support/ser2net_front.sh
source "$3"
cleanup() {
    stop_ser2net
    for pid in $sim_pid $one_pid $listen_pid; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

expect() {  # expect STATUS ARGS...
    local want=$1
    shift
    "$ctl" "$@" > "$work/out" 2> "$work/err"
    local status=$?
    [ "$status" = "$want" ] || fail "'$*' exited with $status, not $want: $(cat "$work/err")"
}

found() {  # found "ADDRESS..." SETTING: the scan found exactly these there
    local want=$1 setting=$2 got
    got=$(sed -n "s|^found \([0-9]*\) at $setting:.*|\1|p" "$work/out" | tr '\n' ' ')
    [ "$got" = "$want " ] || fail "found at $setting: '$got', not '$want': $(cat "$work/out")"
}

# Device 164's read request ends in the CRC bytes 9C FF. Service frames
# reach every device, so they are sent to a bus of one.
"$sim" --devices 1,5,9,164 --unlocked --link "$work/bus" > /dev/null 2>&1 &
sim_pid=$!
"$sim" --devices 1 --unlocked --link "$work/one" > /dev/null 2>&1 &
one_pid=$!
for _ in $(seq 50); do [ -e "$work/bus" ] && [ -e "$work/one" ] && break; sleep 0.1; done
[ -e "$work/bus" ] && [ -e "$work/one" ] || { echo "FAIL: the simulators did not start"; exit 1; }
start_ser2net "$(readlink -f "$work/bus")" "$(readlink -f "$work/one")"
case $? in
    0) ;;
    77) echo "no ser2net here; skipped"; exit 77 ;;
    *) exit 1 ;;
esac

for port in "$s2n_raw" "$s2n_rfc"; do
    expect 0 scan --port "$port" --to 10
    found "1 5 9" 9600/none
    wait_released
done

# 0xFF crosses both ways: in a request's CRC, and in data written and read
# back (a range of -1 is FF FF in the service frames).
expect 0 scan --port "$s2n_rfc" --from 160 --to 170
found "164" 9600/none
wait_released
expect 0 config --port "$s2n_rfc2" --low -1 --high 100
grep -q "written and verified: input TC_K, range -1..100" "$work/out" || fail "config: $(cat "$work/out")"

# RFC 2217 sets the server's serial side: the write is verified at the new
# rate, and a sweep finds the device there and only there.
expect 0 line --port "$s2n_rfc" --address 5 --set-baud 19200
grep -qx "device 5 now at 19200/none (verified)" "$work/out" || fail "line: $(cat "$work/out")"
wait_released
expect 0 scan --port "$s2n_rfc" --bauds 9600,19200 --to 10
found "1 9" 9600/none
found "5" 19200/none
wait_released

# Raw TCP runs at the server's setting: no sweep; a write warns.
expect 2 scan --port "$s2n_raw" --bauds 9600,19200 --to 10
grep -q "a sweep cannot work there" "$work/err" || fail "raw sweep: $(cat "$work/err")"
wait_released
expect 0 line --port "$s2n_raw" --address 9 --set-baud 19200 --json
grep -q '"verified":false' "$work/out" && grep -q '"warning":"a tcp:// line runs at the speed' "$work/out" ||
    fail "raw line write: $(cat "$work/out")"
wait_released

# A killed server is a lost line with its reason, and then a refused one.
"$ctl" watch 1 --port "$s2n_rfc" --interval 50 > "$work/out" 2> "$work/err" &
watch_pid=$!
for _ in $(seq 100); do grep -q "^cycle 2 " "$work/out" && break; sleep 0.05; done
kill -KILL "$s2n_pid"
wait "$s2n_pid" 2>/dev/null
s2n_pid=
wait "$watch_pid"
status=$?
[ "$status" = 2 ] || fail "watch ended with $status when the server was killed"
grep -Eq "the line is lost: (connection reset by the server|the server closed the connection)" \
    "$work/err" || fail "watch said: $(cat "$work/err")"
expect 2 scan --port "$s2n_rfc" --to 10
grep -q "connection refused" "$work/err" || fail "a refused connection: $(cat "$work/err")"

# rezuz-sim --listen: no server needed.
"$sim" --devices 1,5,9 --listen 127.0.0.1:0 > "$work/listen" 2>&1 &
listen_pid=$!
for _ in $(seq 50); do [ -s "$work/listen" ] && break; sleep 0.1; done
listen_name=$(head -1 "$work/listen")
[[ $listen_name == tcp://127.0.0.1:* ]] || fail "rezuz-sim --listen printed: $listen_name"
for _ in 1 2; do  # a second client after the first has left
    expect 0 scan --port "$listen_name" --to 10
    found "1 5 9" 9600/none
done

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
