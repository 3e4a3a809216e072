#!/usr/bin/env bash
# The bash completion of rezuz-ctl against the built program: commands and
# options read from its help, fixed values, option values skipped when
# finding the command, and --port offering the ports that open (a
# simulator's pseudo-terminal, named in REZUZ_PORTS).
# Usage: completion_test.sh COMPLETION_FILE PATH_TO_REZUZ_CTL PATH_TO_REZUZ_SIM
set -uo pipefail

completion=$1
ctl=$2
sim=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=/dev/null
source "$completion"

# complete WORDS...: the offers for the last word, one a line, sorted.
complete_line() {
    COMP_WORDS=("$ctl" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _rezuz_ctl
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect_offers "WORDS" OFFER...: each OFFER is among the offers.
expect_offers() {
    local words=$1 offer offers
    shift
    read -ra line <<<"$words"
    [[ $words == *" " ]] && line+=("")
    offers=$(complete_line "${line[@]}")
    for offer in "$@"; do
        grep -qxF -- "$offer" <<<"$offers" || fail "'$words' offers no '$offer': $(echo $offers)"
    done
}

# expect_exactly "WORDS" OFFER...: the offers are these and no others.
expect_exactly() {
    local words=$1 offers
    shift
    read -ra line <<<"$words"
    [[ $words == *" " ]] && line+=("")
    offers=$(complete_line "${line[@]}" | paste -sd' ')
    [ "$offers" = "$*" ] || fail "'$words' offers '$offers', not '$*'"
}

expect_offers " " ports scan line address config offset lock unlock status watch provision \
    adc excitation cj loop
expect_exactly "sc" scan
expect_offers "scan --" --from --to --bauds --parities --port --json
expect_offers "--" --version --help
expect_exactly "provision --rem" --removal
expect_exactly "line --set-p" --set-parity
expect_exactly "line --parity " even none odd
expect_exactly "line --set-baud 1" 115200 1200 19200
expect_exactly "config --type Pt" Pt100
expect_exactly "loop " 20ma 4ma calibrate reset test
expect_exactly "--address 5 loop --port x " 20ma 4ma calibrate reset test
expect_exactly "--port x sc" scan
expect_exactly "cj read " ""
expect_exactly "line --address " ""

"$sim" --link "$work/bus" >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/bus" ] && break; sleep 0.1; done
[ -e "$work/bus" ] || { echo "FAIL: the simulator did not start"; exit 1; }
REZUZ_PORTS="$work/bus" expect_offers "status --port " "$work/bus"

[ "$failures" = 0 ] && echo "all passed"
exit "$failures"
