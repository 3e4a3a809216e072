#!/usr/bin/env bash
# Debian's mbpoll, a Modbus RTU master written by others, reads and writes
# the registers of rezuz-sim over its pseudo-terminal. A pseudo-terminal
# carries no parity, so the line runs 9600 8N1.
# Usage: mbpoll_test.sh PATH_TO_REZUZ_SIM
set -uo pipefail

sim=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

command -v mbpoll > /dev/null || { echo "FAIL: mbpoll is missing; run scripts/install-deps"; exit 1; }

work=$(mktemp -d)
link=$work/bus
"$sim" --devices 1,5,9 --link "$link" --unlocked > "$work/sim.out" 2>&1 &
sim_pid=$!
trap 'kill -TERM $sim_pid 2> /dev/null; rm -rf "$work"' EXIT

for _ in $(seq 200); do
    [ -L "$link" ] && break
    sleep 0.05
done
[ -L "$link" ] || { echo "FAIL: rezuz-sim made no link"; cat "$work/sim.out"; exit 1; }

# -0: register numbers as sent on the wire; -1: one poll; -o: time-out in s.
# Options may follow the device; values to write come after it.
mb() { mbpoll -m rtu -b 9600 -d 8 -s 1 -P none -0 -1 -o 2 "$link" "$@" 2>&1; }
# The value mbpoll shows for one register: "[REG]: <tab>VALUE".
value_of() { awk -F'\t' -v reg="[$1]:" '$1 ~ "^\\" reg { print $2 }'; }

# Line settings of device 5: parity index 0, address 5, baud index 3.
out=$(mb -a 5 -r 1 -c 3)
[ "$(value_of 1 <<< "$out")" = 0 ] || fail "device 5 parity: $out"
[ "$(value_of 2 <<< "$out")" = 5 ] || fail "device 5 address: $out"
[ "$(value_of 3 <<< "$out")" = 3 ] || fail "device 5 baud index: $out"

# Every device answers the bus-search probe with a temperature near the room's.
for address in 1 5 9; do
    out=$(mb -a "$address" -r 0)
    tenths=$(value_of 0 <<< "$out")
    [[ "$tenths" =~ ^[0-9]+$ ]] && [ "$tenths" -gt 100 ] && [ "$tenths" -lt 400 ] ||
        fail "device $address temperature: $out"
done

# An absent device stays silent: mbpoll times out.
mb -a 2 -r 0 -o 0.5 > /dev/null && fail "device 2 answered"

# Output calibration points, written with function 16 and read back.
mb -a 9 -r 17 4012 19987 > /dev/null || fail "writing 17-18 of device 9"
out=$(mb -a 9 -r 17 -c 2)
[ "$(value_of 17 <<< "$out")" = 4012 ] || fail "register 17 after write: $out"
[ "$(value_of 18 <<< "$out")" = 19987 ] || fail "register 18 after write: $out"

# Excitation calibration: 100.0 written as a float, high register first; the
# device then reads close to 100 ohms.
mb -a 1 -r 13 -t 4:float -B 100 > /dev/null || fail "writing the excitation float"
ohms=$(mb -a 1 -r 13 -t 4:float -B | value_of 13)
awk -v v="$ohms" 'BEGIN { exit !(v > 99.95 && v < 100.05) }' || fail "excitation reads $ohms"

# Refusals come back as Modbus exceptions, which mbpoll names.
grep -qi "illegal data address" <<< "$(mb -a 5 -r 5)" || fail "register 5 was not refused as missing"
grep -qi "illegal function" <<< "$(mb -a 5 -r 7 4000)" ||
    fail "write single register (function 6) was not refused"
mb -a 5 -r 3 3 0 > /dev/null || fail "locking device 5 (registers 3-4 := 3, 0)"
grep -qi "illegal function" <<< "$(mb -a 5 -r 13 -t 4:float -B 100)" ||
    fail "a locked device took a calibration write"

# SIGTERM ends the simulator cleanly and removes its link.
kill -TERM "$sim_pid"
wait "$sim_pid"
status=$?
[ "$status" = 0 ] || fail "rezuz-sim exited with $status"
[ -e "$link" ] && fail "the link was left behind"

if [ "$failures" -ne 0 ]; then
    echo "--- rezuz-sim output"
    cat "$work/sim.out"
    echo "0 passed, $failures failed"
    exit 1
fi
echo "mbpoll against rezuz-sim: all checks passed"
