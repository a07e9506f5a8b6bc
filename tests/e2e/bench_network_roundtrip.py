#!/usr/bin/env python3
"""Round-trip benchmark of the network link under Wine (run on demand, not by
ctest): the time from sending "p" + LF on a TCP connection to receiving the
whole reply, as median and 99th percentile over N queries, beside a minimal
Winsock echo program (netecho.exe) under the same Wine in the same run, its
queries alternated with Kestrow's; the figures are ratios to that baseline.

Usage: /usr/bin/python3 tests/e2e/bench_network_roundtrip.py [queries] (default 500).
The paths come from the same variables as the tests (KESTROW_BUILD_DIR, ...).
"""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from conftest import BUILD_DIR, DRIVER_EXE
from driver_client import Driver
from harness import WINE64, WineSession, free_port, wait_until
from kestrow_client import START_AZIMUTH, Kestrow, ini_text, percentile
from network_flood import connect

NETECHO_EXE = Path(os.environ.get("KESTROW_NETECHO", BUILD_DIR / "tests" / "e2e" / "netecho.exe"))
REQUEST = b"p\n"
REPLY = f"{START_AZIMUTH:.2f}\n0.00\n".encode()
WARM_UP = 20


def round_trip_ms(sock, expected):
    start = time.perf_counter()
    sock.sendall(REQUEST)
    received = b""
    while len(received) < len(expected):
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("connection closed")
        received += chunk
    elapsed = (time.perf_counter() - start) * 1000.0
    if received != expected:
        raise RuntimeError(f"unexpected reply {received!r}")
    return elapsed


def main():
    queries = int(sys.argv[1]) if len(sys.argv) > 1 else 500
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    try:
        driver = Driver(session)
        kestrow_port, echo_port = free_port(), free_port()
        app = Kestrow(session, driver, ini_text({"PORTS": {"EMULATOR": 0, "ROTATOR": 0},
                                                 "NETWORK": {"PORT": kestrow_port}}))
        wait_until(lambda: app.text("kIdLabel5").isdigit(), 30.0, "an azimuth shown")  # from the first refresh tick
        start_echo(session, echo_port)
        kestrow_sock, echo_sock = connect(kestrow_port), connect(echo_port)
        for _ in range(WARM_UP):
            round_trip_ms(kestrow_sock, REPLY)
            round_trip_ms(echo_sock, REQUEST)
        kestrow_times, echo_times = [], []
        for _ in range(queries):
            kestrow_times.append(round_trip_ms(kestrow_sock, REPLY))
            echo_times.append(round_trip_ms(echo_sock, REQUEST))
        kestrow_sock.close()
        echo_sock.close()
        app.close()
        driver.quit()
    finally:
        session.stop()

    k_median, k_p99 = statistics.median(kestrow_times), percentile(kestrow_times, 0.99)
    e_median, e_p99 = statistics.median(echo_times), percentile(echo_times, 0.99)
    print(f"Network link round trip under Wine, \"p\" + LF to the whole reply, {queries} queries each, alternated:")
    print(f"  Kestrow  median {k_median:6.3f} ms   p99 {k_p99:6.3f} ms")
    print(f"  netecho  median {e_median:6.3f} ms   p99 {e_p99:6.3f} ms")
    print(f"  ratio    median {k_median / e_median:5.2f}x      p99 {k_p99 / e_p99:5.2f}x")


def start_echo(session, port):
    """netecho.exe on port; the session ends it."""
    popen = subprocess.Popen([WINE64, str(NETECHO_EXE), str(port)], cwd=NETECHO_EXE.parent, env=session.env,
                             stderr=subprocess.DEVNULL)
    session.processes.append(popen)
    return popen


if __name__ == "__main__":
    main()
