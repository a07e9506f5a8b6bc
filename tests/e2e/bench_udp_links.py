#!/usr/bin/env python3
"""Benchmarks of the UDP logger links under Wine (run on demand, not by ctest).

1. The round trip of the PstRotator protocol's "<PST>AZ?</PST>" (sent to the
   listening port, answered at port + 1), as median and 99th percentile over
   N queries, beside a minimal Winsock UDP echo program (udpecho.exe) that
   answers the same way under the same Wine in the same run, its queries
   alternated with Kestrow's; the figures are ratios to that baseline (goal:
   at most 1.5x).
2. The time from an N1MM turn datagram to the motor line change that starts
   the turn, on the rotator device of the end-to-end suite, against the
   refresh tick (goal: within one tick). The device logs line requests on
   CLOCK_MONOTONIC from its own origin; the origin is found from its state
   file, read back to back (the smallest difference of the two clocks).

Usage: /usr/bin/python3 tests/e2e/bench_udp_links.py [queries] [turns] (default 500, 10).
The paths come from the same variables as the tests (KESTROW_BUILD_DIR, ...).
"""

import os
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

from conftest import BUILD_DIR, DRIVER_EXE
from device_client import DeviceKestrow, parse_state
from driver_client import Driver
from harness import WINE64, WineSession, wait_until
from kestrow_client import TICK_MS, Kestrow, percentile, simulation

UDPECHO_EXE = Path(os.environ.get("KESTROW_UDPECHO", BUILD_DIR / "tests" / "e2e" / "udpecho.exe"))
PST_PORT, ECHO_PORT, N1MM_PORT = 12000, 12100, 12040
QUESTION = b"<PST>AZ?</PST>"
WARM_UP = 20


class Asker:
    """Sends to a port and reads the reply on port + 1."""

    def __init__(self, port):
        self.port = port
        self.replies = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.replies.bind(("127.0.0.1", port + 1))
        self.replies.settimeout(5.0)
        self.sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)

    def round_trip_ms(self):
        start = time.perf_counter()
        self.sender.sendto(QUESTION, ("127.0.0.1", self.port))
        self.replies.recv(2048)
        return (time.perf_counter() - start) * 1000.0

    def ready(self):
        try:
            self.round_trip_ms()
            return True
        except socket.timeout:
            return False


def round_trips(session, driver, queries):
    Kestrow(session, driver, simulation())
    popen = subprocess.Popen([WINE64, str(UDPECHO_EXE), str(ECHO_PORT)], cwd=UDPECHO_EXE.parent, env=session.env,
                             stderr=subprocess.DEVNULL)
    session.processes.append(popen)
    kestrow, echo = Asker(PST_PORT), Asker(ECHO_PORT)
    wait_until(kestrow.ready, 30.0, "Kestrow's PstRotator link")
    wait_until(echo.ready, 30.0, "udpecho")
    for _ in range(WARM_UP):
        kestrow.round_trip_ms()
        echo.round_trip_ms()
    k, e = [], []
    for _ in range(queries):
        k.append(kestrow.round_trip_ms())
        e.append(echo.round_trip_ms())
    return k, e


def device_origin(app, samples=400):
    """CLOCK_MONOTONIC at the device's time 0: the smallest gap between our
    clock and the time in its state file, read as fast as we can."""
    best, last = None, None
    for _ in range(samples):
        text = app.state_path.read_text()
        now = time.monotonic()
        if text and text != last:
            gap = now - parse_state(text).seconds
            best = gap if best is None else min(best, gap)
            last = text
        time.sleep(0.002)
    return best


def turn_latencies(session, driver, turns):
    app = DeviceKestrow(session, driver)
    app.wait_agreement()
    origin = device_origin(app)
    latencies = []
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        for i in range(turns):
            target = 200 if i % 2 == 0 else 180
            before = len(app.requests())
            sent = time.monotonic()
            s.sendto(f"<N1MMRotor><rotor>Kestrow</rotor><goazi>{target}.0</goazi></N1MMRotor>".encode(),
                     ("127.0.0.1", N1MM_PORT))
            first = wait_until(lambda: next((r for r in app.requests()[before:] if r.name != "KEEP"), None),
                               10.0, "the start's line change")
            latencies.append((first.seconds + origin - sent) * 1000.0)
            wait_until(lambda: app.state().motion != 0, 10.0, "the model turning after its start delay")
            app.wait_rest()
            app.wait_agreement()
    return latencies


def main():
    queries = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    turns = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    try:
        driver = Driver(session)
        k, e = round_trips(session, driver, queries)
        session.stop()
        session = WineSession(BUILD_DIR, DRIVER_EXE).start()
        driver = Driver(session)
        latencies = turn_latencies(session, driver, turns)
        driver.quit()
    finally:
        session.stop()

    print(f"PstRotator \"AZ?\" round trip under Wine, {queries} queries each, alternated:")
    print(f"  Kestrow  median {statistics.median(k):6.3f} ms   p99 {percentile(k, 0.99):6.3f} ms")
    print(f"  udpecho  median {statistics.median(e):6.3f} ms   p99 {percentile(e, 0.99):6.3f} ms")
    print(f"  ratio    median {statistics.median(k) / statistics.median(e):5.2f}x      "
          f"p99 {percentile(k, 0.99) / percentile(e, 0.99):5.2f}x")
    print(f"N1MM turn datagram to the motor line change, {turns} turns on the rotator device:")
    print(f"  median {statistics.median(latencies):6.1f} ms   largest {max(latencies):6.1f} ms"
          f"   (refresh tick {TICK_MS} ms; ratio of the largest {max(latencies) / TICK_MS:4.2f})")


if __name__ == "__main__":
    main()
