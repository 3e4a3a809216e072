#!/usr/bin/env bash
# rezuz-ctl.exe's port list under wine finds COM ports above 20 where
# Windows keeps them: the registry's serial device map and the DOS device
# names, each enough on its own. The Linux simulator (devices 1, 5 and 9)
# serves COM33, which with-ports maps.
# Usage (inside with-ports --sim=COM33): ctl_ports_test.sh WINE_RUN REZUZ_CTL_EXE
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
    tr -d '\r' <"$out.crlf" >"$out"  # text-mode output on Windows ends lines with CR LF
    [ "$status" = "$want" ] || fail "'$*' exited with $status, not $want: $(cat "$err")"
}
listed() {  # listed N: the port list shows COMn as a port that opens
    grep -Eq "^$1 +COM$1 .*opens" "$out"
}
device_map() {  # device_map add|delete ARGS...: the registry's serial device map
    local verb=$1
    shift
    "$run" reg "$verb" 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' "$@" /f >/dev/null 2>&1 ||
        fail "reg $verb $* on the serial device map"
}

expect 0 ports
listed 33 || fail "COM33 is not listed: $(cat "$out")"

# Opened by name, number and device path, and scanned.
expect 0 scan --port COM33 --to 12
[ "$(grep -c '^found [159] at 9600/none' "$out")" = 3 ] || fail "scan printed: $(cat "$out")"
expect 0 line --port 33 --address 9
grep -qx "device 9: 9600 baud, parity none" "$out" || fail "line printed: $(cat "$out")"
expect 0 line --port '\\.\COM33' --address 1
grep -qx "device 1: 9600 baud, parity none" "$out" || fail "line printed: $(cat "$out")"

# A link in wine's dosdevices opens as COM34 but is no DOS device name, so
# only the device map can make it known.
ln -s "$(readlink "$REZUZ_SIM_LINK")" "$WINEPREFIX/dosdevices/com34"
expect 0 ports
listed 34 && fail "COM34 is listed before any map names it: $(cat "$out")"
device_map add /v '\Device\Serial33' /t REG_SZ /d COM34
expect 0 ports
listed 34 || fail "COM34 in the device map is not listed: $(cat "$out")"

# Without the device map the DOS device names still give COM33.
device_map delete
expect 0 ports
listed 33 || fail "COM33 is not listed from the DOS device names: $(cat "$out")"
listed 34 && fail "COM34 is listed with no map naming it: $(cat "$out")"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
