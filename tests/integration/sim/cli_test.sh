#!/usr/bin/env bash
# rezuz-sim as a program: its help, its refusals and their exit status, and
# a line that vanishes on schedule.
# Usage: cli_test.sh PATH_TO_REZUZ_SIM
set -uo pipefail

sim=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$sim" --help > "$work/help" 2>&1
[ $? = 0 ] || fail "--help did not exit 0"
for option in --devices --link --device --baud --parity --delay --pace --seed --faults \
    --verbose --unlocked; do
    grep -q -- "$option" "$work/help" || fail "--help does not document $option"
done

# Bad arguments: a message naming the problem on stderr, exit status 2.
while IFS='|' read -r mention args; do
    read -ra argv <<< "$args"
    "$sim" "${argv[@]}" > "$work/out" 2> "$work/err"
    status=$?
    [ "$status" = 2 ] || fail "'$args' exited with $status, not 2"
    grep -q -- "$mention" "$work/err" || fail "'$args' did not say '$mention': $(cat "$work/err")"
    [ -s "$work/out" ] && fail "'$args' wrote to stdout"
done << 'CASES'
1..247|--devices 0
twice|--devices 1,1
9601|--baud 9601
'mark'|--parity mark
unknown fault|--faults smoke
needs a value|--link
unknown argument|--bogus
CASES

# A device that cannot be opened: exit status 1 with the reason.
"$sim" --device /nonexistent/ttyUSB7 > /dev/null 2> "$work/err"
[ $? = 1 ] || fail "a missing device did not exit 1"
grep -q "/nonexistent/ttyUSB7" "$work/err" || fail "the missing device is not named"

# The line vanishes after 300 ms: the program ends by itself, exit status 0,
# and takes its link with it.
timeout 60 "$sim" --link "$work/bus" --faults vanish=300 > "$work/out" 2>&1
status=$?
[ "$status" = 0 ] || fail "vanish run exited with $status: $(cat "$work/out")"
grep -q "^/dev/pts/" "$work/out" || fail "the device path was not printed first"
[ -e "$work/bus" ] || [ -L "$work/bus" ] && fail "the link was left behind"

# A file that is not a link is never replaced.
touch "$work/file"
"$sim" --link "$work/file" > /dev/null 2> "$work/err" &
pid=$!
wait "$pid"
[ $? = 1 ] || fail "a plain file at --link was not refused"
[ -f "$work/file" ] && [ ! -L "$work/file" ] || fail "the plain file was touched"

if [ "$failures" -ne 0 ]; then
    echo "0 passed, $failures failed"
    exit 1
fi
echo "rezuz-sim command line: all checks passed"
