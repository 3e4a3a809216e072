# ser2net (Debian's serial device server) in front of a pseudo-terminal, for
# the tests of the remote lines: one raw TCP and one RFC 2217 accepter on
# loopback. Sourced; needs $work (a scratch directory) and fail().
#   start_ser2net PTY [PTY2]
#                       sets s2n_raw, s2n_rfc (tcp:// and rfc2217:// names
#                       of PTY), s2n_rfc2 (an RFC 2217 accepter in front of
#                       PTY2, when given) and s2n_pid; returns 77 when there
#                       is no ser2net
#   wait_released       waits until ser2net has let go of the pty: it drops
#                       a client that comes while it is still closing it
#                       for the one before
#   stop_ser2net

listening() {  # listening PORT: a socket of this machine listens there
    local hex
    hex=$(printf '%04X' "$1")
    grep -qE "^ *[0-9]+: [0-9A-F]+:$hex [0-9A-F]+:0000 0A" /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

start_ser2net() {
    s2n_pty=$1
    command -v ser2net > /dev/null || return 77
    local raw rfc rfc2
    for _ in 1 2 3 4 5; do
        raw=$((20000 + RANDOM % 20000))
        rfc=$((raw + 1))
        rfc2=$((raw + 2))
        listening "$raw" || listening "$rfc" || listening "$rfc2" || break
    done
    cat > "$work/ser2net.yaml" <<YAML
connection: &raw
  accepter: tcp,127.0.0.1,$raw
  connector: serialdev,$s2n_pty,9600n81,local
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc
  connector: serialdev,$s2n_pty,9600n81,local
YAML
    if [ $# -gt 1 ]; then
        cat >> "$work/ser2net.yaml" <<YAML
connection: &rfc2217two
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc2
  connector: serialdev,$2,9600n81,local
YAML
        s2n_rfc2=rfc2217://127.0.0.1:$rfc2
    fi
    # -n: in the foreground, so the pid is ser2net's; -u: no UUCP lock files.
    ser2net -n -u -c "$work/ser2net.yaml" > "$work/ser2net.log" 2>&1 &
    s2n_pid=$!
    for _ in $(seq 100); do
        listening "$raw" && listening "$rfc" && break
        sleep 0.05
    done
    listening "$raw" && listening "$rfc" || { fail "ser2net did not listen: $(cat "$work/ser2net.log")"; return 1; }
    s2n_raw=tcp://127.0.0.1:$raw
    s2n_rfc=rfc2217://127.0.0.1:$rfc
}

wait_released() {
    local fd held
    for _ in $(seq 100); do
        held=0
        for fd in /proc/"$s2n_pid"/fd/*; do
            [ "$(readlink "$fd" 2>/dev/null)" = "$s2n_pty" ] && held=1
        done
        [ $held = 0 ] && return 0
        sleep 0.02
    done
    fail "ser2net still holds $s2n_pty"
}

stop_ser2net() {
    if [ -n "${s2n_pid:-}" ]; then
        kill "$s2n_pid" 2>/dev/null || true
        wait "$s2n_pid" 2>/dev/null || true
    fi
    s2n_pid=
}
