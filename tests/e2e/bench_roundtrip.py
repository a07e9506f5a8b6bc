#!/usr/bin/env python3
"""Round-trip benchmark of the emulator port under Wine (run on demand, not by
ctest): the time from writing "C" + CR to the master end of the pseudo-terminal
to receiving the last byte of the reply, as median and 99th percentile over N
queries, beside the refresh period that bounds it: Kestrow polls the port
once per 100 ms refresh tick, so a command waits up to one period for the
next poll, and the reply is written within that tick.

Each query is sent after a random pause of up to one period, so the queries
fall on every phase of the tick rather than always just after a poll. As a
baseline measured in the same run, queries sent the moment the previous reply
is in (just after a poll) wait a whole tick: their median is the refresh
period as the program really keeps it under Wine.

Usage: /usr/bin/python3 tests/e2e/bench_roundtrip.py [queries] (default 200).
Wine's server may print its object list on stderr when the session ends;
2>/dev/null keeps the figures alone.
The paths come from the same variables as the tests (KESTROW_BUILD_DIR, ...).
"""

import random
import statistics
import sys
import time

from conftest import BUILD_DIR, DRIVER_EXE
from driver_client import Driver
from harness import WineSession
from kestrow_client import FAST_ROUND_SECONDS, TICK_MS, Kestrow, percentile, settings

REFRESH_PERIOD_MS = float(TICK_MS)
EMULATOR_PORT = 3
REPLY = b"+0180"  # the simulated rotator stands at 180 throughout
BASELINE_QUERIES = 30


def round_trip_ms(pty):
    start = time.monotonic()
    pty.write(b"C\r")
    received = pty.read_until(REPLY, timeout=5.0)
    elapsed = (time.monotonic() - start) * 1000.0
    if received != REPLY:
        raise RuntimeError(f"unexpected reply {received!r}")
    return elapsed


def main():
    queries = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    try:
        driver = Driver(session)
        pty = session.map_com(EMULATOR_PORT)
        app = Kestrow(session, driver, settings(emulator=EMULATOR_PORT, round_seconds=FAST_ROUND_SECONDS))
        for _ in range(5):  # warm-up, not counted
            round_trip_ms(pty)
        back_to_back = [round_trip_ms(pty) for _ in range(BASELINE_QUERIES)]
        random.seed(1)
        times = []
        for _ in range(queries):
            time.sleep(random.uniform(0.0, REFRESH_PERIOD_MS / 1000.0))
            times.append(round_trip_ms(pty))
        app.close()
        driver.quit()
    finally:
        session.stop()

    median, p99 = statistics.median(times), percentile(times, 0.99)
    period = statistics.median(back_to_back)
    print(f"Emulator port round trip under Wine, \"C\" + CR to the last reply byte, {queries} queries:")
    print(f"  median {median:6.1f} ms   ({median / REFRESH_PERIOD_MS:.2f} of the nominal period, "
          f"{median / period:.2f} of the measured one)")
    print(f"  p99    {p99:6.1f} ms   ({p99 / REFRESH_PERIOD_MS:.2f} of the nominal period, "
          f"{p99 / period:.2f} of the measured one)")
    print(f"  range  {min(times):.1f}..{max(times):.1f} ms")
    print(f"  refresh period: {REFRESH_PERIOD_MS:.0f} ms nominal (a command waits at most one period for its "
          f"poll); {period:.1f} ms measured (median of {BASELINE_QUERIES} back-to-back queries)")


if __name__ == "__main__":
    main()
