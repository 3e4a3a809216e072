#!/usr/bin/env python3
"""Two pseudo-terminals joined back to back, like a null-modem cable.

Prints the two slave paths on one line, then copies every byte written to
one slave to the other until SIGTERM. Holds each slave open itself, so the
other side of the pair never sees a hang-up when a program closes its port
and opens it again. The line settings are not carried across: the tests of
the line layer set the same on both ends.
"""
import os
import pty
import select
import signal
import sys
import tty

signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

ends = []
for _ in range(2):
    master, slave = pty.openpty()
    pty_path = os.ttyname(slave)
    # Raw on the slave: no echo, no CR/LF rewriting, every byte as it is.
    tty.setraw(slave)
    ends.append((master, slave, pty_path))

print(ends[0][2], ends[1][2], flush=True)
masters = [ends[0][0], ends[1][0]]
while True:
    ready, _, _ = select.select(masters, [], [])
    for fd in ready:
        try:
            data = os.read(fd, 4096)
        except OSError:
            continue
        other = masters[1] if fd == masters[0] else masters[0]
        os.write(other, data)
