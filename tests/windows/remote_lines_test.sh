#!/usr/bin/env bash
# rezuz-ctl.exe under wine over remote lines (Winsock): ser2net in front of
# the Linux simulator's pseudo-terminal (devices 1, 5 and 9), scanned
# through its raw TCP and its RFC 2217 accepter.
# Usage (inside with-ports --sim): remote_lines_test.sh WINE_RUN REZUZ_CTL_EXE SER2NET_FRONT_SH
set -uo pipefail

run=$1
ctl=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$WINEPREFIX
# shellcheck source=../support/ser2net_front.sh
source "$3"
trap stop_ser2net EXIT

start_ser2net "$(readlink -f "$REZUZ_SIM_LINK")"
case $? in
    0) ;;
    77) echo "no ser2net here; skipped"; exit 77 ;;
    *) exit 1 ;;
esac

for port in "$s2n_raw" "$s2n_rfc"; do
    "$run" "$ctl" scan --port "$port" --to 10 > "$work/out.crlf" 2> "$work/err"
    status=$?
    [ "$status" = 0 ] || fail "scan through $port exited with $status: $(cat "$work/err")"
    # Text-mode output on Windows ends its lines with CR LF.
    got=$(tr -d '\r' < "$work/out.crlf" | sed -n 's|^found \([0-9]*\) at 9600/none:.*|\1|p' | tr '\n' ' ')
    [ "$got" = "1 5 9 " ] || fail "scan through $port found '$got'"
    wait_released
done

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
