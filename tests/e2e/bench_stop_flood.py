#!/usr/bin/env python3
"""How long the window stops answering while a network client floods "S"
(run on demand, not by ctest). A probe client asks "p" back to back on its
own connection; its longest round trip is the longest time the window's
thread was busy elsewhere. Beside it a host asks "C" on the emulator port,
which is read at each refresh tick: its longest round trip shows whether the
flood of socket messages ever holds up the tick itself. Measured first at rest without the flood, then
while a second client sends "S" lines as fast as the link takes them (and
reads its "RPRT 0" replies, so it is never dropped as a client that does
not read), in the same run; the figures are ratios to the quiet phase and
the goal is a longest round trip under one refresh tick (100 ms).

Usage: /usr/bin/python3 tests/e2e/bench_stop_flood.py [seconds per phase] (default 10).
The paths come from the same variables as the tests (KESTROW_BUILD_DIR, ...).
"""

import statistics
import sys
import threading
import time

from bench_network_roundtrip import REPLY, free_port, round_trip_ms
from conftest import BUILD_DIR, DRIVER_EXE
from driver_client import Driver
from harness import WineSession, wait_until
from kestrow_client import TICK_MS, Kestrow, ini_text, percentile
from network_flood import StopFlood, connect

EMULATOR_PORT = 3
UNANSWERED_SECONDS = 5.0


def probe_emulator(pty, seconds, times):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        start = time.perf_counter()
        pty.write(b"C\r")
        received = b""
        while len(received) < 5 and time.perf_counter() - start < UNANSWERED_SECONDS:
            received += pty.read_available(0.1)
        times.append((time.perf_counter() - start) * 1000.0)
        if len(received) < 5:
            print(f"  \"C\" unanswered after {UNANSWERED_SECONDS} s", flush=True)
            return


def probe(sock, seconds):
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        times.append(round_trip_ms(sock, REPLY))
    return times


def describe(name, times):
    return (f"  {name:<7} {len(times):6d} queries  median {statistics.median(times):7.3f} ms  "
            f"p99 {percentile(times, 0.99):7.3f} ms  longest {max(times):7.3f} ms")


def phase(sock, pty, seconds):
    """Both probes at once for seconds: (network round trips, emulator ones)."""
    emulator = []
    thread = threading.Thread(target=probe_emulator, args=(pty, seconds, emulator))
    thread.start()
    network = probe(sock, seconds)
    thread.join()
    return network, emulator


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    try:
        driver = Driver(session)
        port = free_port()
        pty = session.map_com(EMULATOR_PORT)
        app = Kestrow(session, driver, ini_text({"PORTS": {"EMULATOR": EMULATOR_PORT, "ROTATOR": 0},
                                                 "NETWORK": {"PORT": port}}))
        wait_until(lambda: app.text("kIdLabel5").isdigit(), 30.0, "an azimuth shown")  # from the first refresh tick
        sock = connect(port)
        phase(sock, pty, 1.0)  # warm-up
        quiet, quiet_c = phase(sock, pty, seconds)
        with StopFlood(port) as flood:
            flooded, flooded_c = phase(sock, pty, seconds)
            stops, replied = flood.stops, flood.replied
        sock.close()
        app.close()
        driver.quit()
    finally:
        session.stop()

    print(f"Window answering under a flood of \"S\": \"p\" round trips on a second connection, {seconds:g} s a phase")
    print(describe("quiet", quiet))
    print(describe("flooded", flooded))
    print("\"C\" on the emulator port at the same time (answered at the next refresh tick):")
    print(describe("quiet", quiet_c))
    print(describe("flooded", flooded_c))
    print(f"  stops written in the flooded phase: {stops} ({stops / seconds:.0f} a second), {replied} answered")
    print(f"  ratio flooded/quiet: median {statistics.median(flooded) / statistics.median(quiet):5.2f}x  "
          f"longest {max(flooded) / max(quiet):5.2f}x")
    print(f"  longest unresponsive time {max(flooded):.1f} ms against a refresh tick of {TICK_MS} ms;"
          f" longest \"C\" {max(flooded_c):.1f} ms (at rest {max(quiet_c):.1f} ms)")


if __name__ == "__main__":
    main()
