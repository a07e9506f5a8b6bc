#!/usr/bin/env python3
"""Start-up benchmark under Wine (run on demand, not by ctest): the time from
process start to the main window being shown, for Kestrow and for the minimal
Win32 program started the same way in the same run, as medians over N runs
and as a ratio; and the peak resident memory (VmHWM) of both processes.

Usage: /usr/bin/python3 tests/e2e/bench_startup.py [runs] (default 7).
The paths come from the same variables as the tests (KESTROW_BUILD_DIR, ...).
"""

import statistics
import sys
import time

from conftest import BUILD_DIR, DRIVER_EXE, KESTROW_EXE, MINIMAL_EXE
from driver_client import Driver
from harness import WineSession, end_process, vm_hwm_kib, wait_until
from kestrow_client import simulation
PROGRAMS = {
    "minimal": (MINIMAL_EXE, dict(title="Minimal", visible=True)),
    "kestrow": (KESTROW_EXE, dict(title="Kestrow", cls="TForm1", visible=True)),
}


def measure_once(session, driver, exe, window_filter):
    """(seconds to the shown window, VmHWM in KiB) of one start."""
    directory = session.program_dir(exe, simulation())
    start = time.monotonic()
    process = session.start_process(directory / exe.name)
    wait_until(lambda: driver.windows(**window_filter), timeout=60, what=f"{exe.name} window", interval=0.01)
    seconds = time.monotonic() - start
    peak = vm_hwm_kib(process.pid)
    end_process(process)
    session.processes.remove(process)
    return seconds, peak


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    programs = {name: p for name, p in PROGRAMS.items() if p[0].exists()}
    missing = sorted(set(PROGRAMS) - set(programs))
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    try:
        driver = Driver(session)
        results = {name: [] for name in programs}
        for run in range(runs + 1):  # run 0 warms Wine's caches and is not counted
            for name, (exe, window_filter) in programs.items():
                figures = measure_once(session, driver, exe, window_filter)
                if run > 0:
                    results[name].append(figures)
        driver.quit()
    finally:
        session.stop()

    print(f"Start-up under Wine, median of {runs} runs (after one warm-up run each):")
    medians = {}
    for name, figures in results.items():
        seconds = statistics.median(s for s, _ in figures)
        peak = statistics.median(p for _, p in figures)
        medians[name] = (seconds, peak)
        spread = f"{min(s for s, _ in figures) * 1000:.0f}..{max(s for s, _ in figures) * 1000:.0f}"
        print(f"  {name:8s} window shown after {seconds * 1000:7.0f} ms (range {spread} ms), "
              f"peak memory (VmHWM) {peak / 1024:6.1f} MiB")
    if "kestrow" in medians and "minimal" in medians:
        print(f"  ratio kestrow/minimal: time {medians['kestrow'][0] / medians['minimal'][0]:.2f}, "
              f"memory {medians['kestrow'][1] / medians['minimal'][1]:.2f}")
    for name in missing:
        print(f"  {name}: {PROGRAMS[name][0]} not built, not measured")


if __name__ == "__main__":
    main()
