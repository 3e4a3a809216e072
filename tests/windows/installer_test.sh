#!/usr/bin/env bash
# The NSIS installer under wine, as an administrator would run it unattended:
# a silent install (/S) into a folder of one's choice (/D=), the installed
# programs run (each tells its version, the window its help without a
# window, and it starts and closes when told to), the Start-menu
# folder and the entry among the installed programs are there; then the
# silent uninstaller removes all of it.
# Usage (inside with-ports --null-display):
#   installer_test.sh WINE_RUN CPACK_CONFIG VERSION PROGRAM.exe...
set -uo pipefail

run=$1
config=$2
version=$3
shift 3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! command -v makensis >/dev/null; then
    echo "installer_test: no makensis (Debian nsis) here; skipped"
    exit 77
fi
packages=$WINEPREFIX/packages
if ! cpack -G NSIS --config "$config" -B "$packages" >"$packages.log" 2>&1; then
    cat "$packages.log"
    echo "FAIL: cpack -G NSIS"
    exit 1
fi
installer=$(ls "$packages"/rezuz-config-*.exe)

# /D= is the last argument and never quoted (NSIS's own rule), so wine
# must not quote it either: a folder without spaces.
folder='C:\Tools\rezuz-config'
installed=$WINEPREFIX/drive_c/Tools/rezuz-config
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/rezuz-config $version"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\rezuz-config'

"$run" "$installer" /S "/D=$folder" || fail "the installer exited with $?"
for program in "$@"; do
    printed=$("$run" "$installed/$program" --version | tr -d '\r')
    [ "$printed" = "${program%.exe} $version" ] || fail "$program --version printed '$printed'"
done
# The window answers on the console, with no window: its help, and a
# wrong option refused with the help.
"$run" "$installed/rezuz-config.exe" --help | grep -q -- '--service' ||
    fail "rezuz-config.exe --help does not tell of --service"
"$run" "$installed/rezuz-config.exe" --servce >"$WINEPREFIX/wrong.out"
status=$?
[ "$status" = 1 ] && grep -q "Unknown option '--servce'" "$WINEPREFIX/wrong.out" ||
    fail "rezuz-config.exe --servce exited with $status: $(cat "$WINEPREFIX/wrong.out")"

# The window: taskkill without /F asks the program's top-level windows to
# close, as the close box does. It succeeds as soon as the program has any
# such window, and wine makes its hidden "Default IME" window a moment
# before the main dialog: a close sent then reaches only that one. So ask
# again, as a user clicks again, until the program is gone or 20 s pass.
"$run" "$installed/rezuz-config.exe" &
window=$!
for _ in $(seq 40); do
    "$run" taskkill /IM rezuz-config.exe >/dev/null 2>&1
    for _ in $(seq 5); do
        kill -0 "$window" 2>/dev/null || break 2
        sleep 0.1
    done
done
if kill -0 "$window" 2>/dev/null; then
    fail "rezuz-config.exe did not close when told to"
    kill "$window"
fi
wait "$window" || fail "rezuz-config.exe exited with $?"

for link in rezuz-config "rezuz-ctl command prompt" README Uninstall; do
    [ -f "$menu/$link.lnk" ] || fail "no Start-menu entry '$link': $(ls "$menu" 2>&1)"
done
"$run" reg query "$uninstall_key" /v UninstallString >"$WINEPREFIX/reg.out" 2>&1
grep -qF "$folder\\Uninstall.exe" "$WINEPREFIX/reg.out" ||
    fail "not among the installed programs: $(cat "$WINEPREFIX/reg.out")"

# The uninstaller copies itself away and returns at once; the copy removes
# the folder, then the Start-menu folder.
"$run" "$installed/Uninstall.exe" /S || fail "the uninstaller exited with $?"
for _ in $(seq 300); do
    [ -e "$installed" ] || [ -e "$menu" ] || break
    sleep 0.1
done
[ -e "$installed" ] && fail "the uninstaller left: $(find "$installed")"
[ -e "$menu" ] && fail "the uninstaller left the Start-menu folder: $(ls "$menu")"
"$run" reg query "$uninstall_key" >/dev/null 2>&1 && fail "still among the installed programs"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
