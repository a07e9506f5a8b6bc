#!/usr/bin/env python3
"""Moves on the rotator interface under Wine, with the machine idle and with
a busy process beside it (run on demand, not by ctest).

Kestrow runs with the rotator interface played on its rotator port
(device_client.py) and a host on its emulator port; the host sends the tests'
move table (device_client.TARGETS: "M" + target, each from rest) with the
rotator at its nominal speed. Each condition runs the table several times;
"loaded" runs one busy loop (a Python process spinning) for the whole run, so
on a two-core machine Wine, its server and the X server share what is left.

Per target the table prints, over the runs of a condition: the final error
of the true azimuth against the expected end (median and worst), the sampler
ticks the program missed during the move (one is due every millisecond; the
device counts the status reads), the milliseconds of the move in which no
status read fell (a timer that makes up late ticks in a burst misses none,
yet the sampler is blind between), and the largest gap between two status
reads. The last lines give the loaded figures as ratios of the idle ones.

Usage: /usr/bin/python3 tests/e2e/bench_rotator_moves.py [runs] (default 3).
The paths come from the same variables as the tests (KESTROW_BUILD_DIR, ...).
"""

import statistics
import subprocess
import sys

from conftest import BUILD_DIR, DRIVER_EXE
from device_client import TARGETS, DeviceKestrow, host_move
from driver_client import Driver
from harness import WineSession, end_process

CONDITIONS = ("idle", "loaded")


def run_table(session):
    driver = Driver(session)
    try:
        app = DeviceKestrow(session, driver, host=True)  # from START_AZIMUTH, 180
        app.wait_agreement()
        moves = [host_move(app, target) for target in TARGETS]
        app.close()
        return moves
    finally:
        driver.quit()
        session.end_test()


def run_condition(session, condition):
    busy = None
    if condition == "loaded":
        busy = subprocess.Popen([sys.executable, "-c", "while True: pass"])
    try:
        return run_table(session)
    finally:
        if busy is not None:
            end_process(busy)


def summary(moves):
    errors = [move.final - move.expected for move in moves]
    return {
        "median_error": statistics.median(errors),
        "worst_error": max(errors, key=abs),
        "missed": statistics.median(move.missed for move in moves),
        "blind": statistics.median(100.0 * move.blind_ms / move.duration_ms for move in moves),
        "gap_ms": max(move.gap_ms for move in moves),
    }


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    results = {condition: [] for condition in CONDITIONS}
    try:
        for _ in range(runs):
            for condition in CONDITIONS:  # alternated, so slow drift in the machine hits both
                results[condition].append(run_condition(session, condition))
    finally:
        session.stop()

    print(f"Moves on the rotator interface under Wine, from rest, 30 s per turn, {runs} runs per condition:")
    print(f"  {'from':>5s} {'target':>6s} {'condition':>9s} {'median error':>13s} {'worst error':>12s} "
          f"{'missed ticks':>13s} {'blind ms':>9s} {'largest gap':>12s}")
    totals = {condition: {"missed": 0, "blind": [], "gap": 0.0} for condition in CONDITIONS}
    for index, target in enumerate(TARGETS):
        start = results["idle"][0][index].start
        for condition in CONDITIONS:
            figures = summary([run[index] for run in results[condition]])
            totals[condition]["missed"] += figures["missed"]
            totals[condition]["blind"].append(figures["blind"])
            totals[condition]["gap"] = max(totals[condition]["gap"], figures["gap_ms"])
            print(f"  {start:5.0f} {target:6d} {condition:>9s} {figures['median_error']:+12.2f}° "
                  f"{figures['worst_error']:+11.2f}° {figures['missed']:13.0f} {figures['blind']:8.1f}% "
                  f"{figures['gap_ms']:9.1f} ms")
    idle, loaded = totals["idle"], totals["loaded"]
    idle_blind, loaded_blind = statistics.median(idle["blind"]), statistics.median(loaded["blind"])
    print(f"  missed ticks over the table (sum of medians): idle {idle['missed']:.0f}, loaded {loaded['missed']:.0f}")
    print(f"  blind milliseconds (median over the targets): idle {idle_blind:.1f} %, loaded {loaded_blind:.1f} % "
          f"({loaded_blind / idle_blind:.2f}x idle)" if idle_blind > 0 else
          f"  blind milliseconds: idle 0 %, loaded {loaded_blind:.1f} %")
    print(f"  largest gap: idle {idle['gap']:.1f} ms, loaded {loaded['gap']:.1f} ms "
          f"({loaded['gap'] / idle['gap']:.2f}x idle)")

if __name__ == "__main__":
    main()
