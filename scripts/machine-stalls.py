#!/usr/bin/env python3
"""Whether this machine stops whole processes while its processors are busy.

A 1 ms sleeper (the shape of the program's sampler, without Wine) runs
beside 0, 1, ... busy loops at idle priority (`chrt --idle`, where the
system offers it) and prints, for each count, the longest gap between two
of its wake-ups, how many gaps reached STALL_MS, and the share of processor
time the host took from the machine meanwhile (steal, from /proc/stat).
On a virtual machine whose host caps its processor time, the row with every
processor busy shows gaps of about 100 ms and steal above 0, whatever the
busy loops' priority: the reason the test command keeps one processor free
beside its end-to-end tests (scripts/test.sh).

Usage: /usr/bin/python3 scripts/machine-stalls.py [seconds per row] (default 10).
"""

import os
import shutil
import subprocess
import sys
import time

STALL_MS = 50.0
BUSY_LOOP = [sys.executable, "-c", "while True: pass"]


def steal_and_total():
    """The machine's steal and total jiffies so far."""
    with open("/proc/stat") as stat:
        fields = [int(value) for value in stat.readline().split()[1:9]]
    return fields[7], sum(fields)


def sleeper_gaps_ms(seconds):
    """The gaps between the wake-ups of a loop that sleeps 1 ms at a time."""
    gaps = []
    last = start = time.monotonic()
    while last - start < seconds:
        time.sleep(0.001)
        now = time.monotonic()
        gaps.append((now - last) * 1000.0)
        last = now
    return gaps


def busy_loops(count):
    idle = ["chrt", "--idle", "0"] if shutil.which("chrt") else ["nice", "-n", "19"]
    return [subprocess.Popen(idle + BUSY_LOOP) for _ in range(count)]


def row(busy, seconds):
    loops = busy_loops(busy)
    try:
        time.sleep(0.5)  # the loops running before the measurement starts
        steal_before, total_before = steal_and_total()
        gaps = sleeper_gaps_ms(seconds)
        steal_after, total_after = steal_and_total()
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()
    steal = (steal_after - steal_before) / max(1, total_after - total_before)
    stalls = sum(gap >= STALL_MS for gap in gaps)
    print(f"{busy:>4} | {max(gaps):>9.1f} | {stalls:>9} | {steal:>6.1%}", flush=True)


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    processors = os.cpu_count() or 1
    print(f"{processors} processors, {seconds:g} s a row; busy loops at idle priority")
    print(f"busy | max gap ms | gaps >= {STALL_MS:g} ms | steal")
    for busy in range(processors + 1):
        row(busy, seconds)


if __name__ == "__main__":
    main()
