#!/usr/bin/env bash
# rezuz-ctl.exe under wine against the Linux simulator (devices 1, 5 and 9)
# on a pseudo-terminal that with-ports maps to COM5: the port list, exit
# status, the line settings reaching the pty, and a scan.
# Usage (inside with-ports --sim): ctl_program_test.sh WINE_RUN REZUZ_CTL_EXE
set -uo pipefail

run=$1
ctl=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
out=$WINEPREFIX/ctl.out
err=$WINEPREFIX/ctl.err

expect() {  # expect STATUS ARGS...
    local want=$1
    shift
    "$run" "$ctl" "$@" >"$out.crlf" 2>"$err"
    local status=$?
    # Text-mode output on Windows ends its lines with CR LF.
    tr -d '\r' <"$out.crlf" >"$out"
    [ "$status" = "$want" ] || fail "'$*' exited with $status, not $want: $(cat "$err")"
}

# The port list shows COM5, the simulator's port, as one that opens.
expect 0 ports
grep -Eq '^5 +COM5 .*opens' "$out" || fail "ports printed: $(cat "$out")"

# By name and by number; a silent address is exit 1, a missing port exit 2.
expect 0 line --port COM5 --address 5
grep -qx "device 5: 9600 baud, parity none" "$out" || fail "line printed: $(cat "$out")"
expect 0 line --port 5 --address 9
grep -qx "device 9: 9600 baud, parity none" "$out" || fail "line printed: $(cat "$out")"
expect 0 line --port '\\.\COM5' --address 1
grep -qx "device 1: 9600 baud, parity none" "$out" || fail "line printed: $(cat "$out")"
expect 1 line --port COM5 --address 4 --timeout 30
expect 2 line --port COM9
grep -q 'COM9' "$err" || fail "a missing port was not named: $(cat "$err")"

# The speed reaches the pty through SetCommState: the simulator, at 9600,
# ignores a request sent at 19200. Parity never reaches a pty; as on Linux,
# the speed alone goes out and the device at 9600 answers.
expect 1 line --port COM5 --address 5 --baud 19200 --timeout 50
expect 0 line --port COM5 --address 5 --parity even

# Piped, a scan prints its findings and no progress line.
expect 0 scan --port COM5 --to 12
[ -s "$err" ] && fail "scan wrote to a non-terminal stderr: $(cat "$err")"
[ "$(grep -c '^found [159] at 9600/none' "$out")" = 3 ] || fail "scan printed: $(cat "$out")"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
