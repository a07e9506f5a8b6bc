#!/usr/bin/env python3
"""1 ms timer benchmark under Wine (run on demand, not by ctest).

From inside: timer_probe.exe runs the program's own sampler timer and
sampler at rest in simulation ("real"), the same with the simulated rotator
turning ("turning"), and a bare timeSetEvent(1, 0, ..., TIME_PERIODIC) whose
callback only stamps the tick ("bare", the baseline), each for the same number
of seconds; the modes alternate over the runs and the table shows medians:
ticks per second against the wall clock, the largest and the 99th-percentile
gap between ticks, and the process's CPU share from GetProcessTimes, each with
its ratio to the baseline.

From outside: the bare probe and Kestrow itself, each measured over the
same window from /proc/<pid>/stat (utime + stime of the Wine process that
runs it, found by its command line), with the CPU time the prefix's
wineserver spent in the same window; their sum against the bare probe's is
the cost that matters. Kestrow runs four ways: in simulation without ports
(it then looks for Logger32 every tick), in simulation with a host port
open (polled every tick instead), and with both ports open - a host
on the emulator port, the rotator interface of the end-to-end suite
(device_client.py) on the rotator port with its pulses running - first with
the rotator standing still, then turning on a right arrow. The rotator
interface is a library in Kestrow's own process: its model and trace add a
little to the process's figure that a real port would not.

Each Kestrow row also has a baseline of its own, measured the same way in
the same runs: rest_baseline.exe, the least that a program for the rotator
interface does at rest - a 1 ms timeSetEvent whose callback reads the
rotator port's modem status, a window with a 100 ms timer that looks for
bytes from the host port (or, without one, for Logger32 with FindWindowA),
and a message loop - with the same ports (the rotator interface preloaded
into it as into Kestrow). Kestrow's sum against it is what Kestrow costs
beyond the job itself.

Usage: /usr/bin/python3 tests/e2e/bench_timer.py [seconds] [runs]
(defaults 10 and 3; seconds at most 30, the length of a turn from 10 to the
travel limit). The paths come from the same variables as the tests
(KESTROW_BUILD_DIR, ...); KESTROW_TIMER_PROBE names the probe,
KESTROW_REST_BASELINE the rest baseline.
"""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from conftest import BUILD_DIR, DRIVER_EXE, KESTROW_EXE
from driver_client import Driver
from device_client import (DEVICE_LIBRARY, EMULATOR_PORT, ROTATOR_PORT, DeviceKestrow, device_environment,
                           parse_state)
from harness import WINE64, HarnessError, WineSession, wait_until
from kestrow_client import Kestrow, settings, simulation

PROBE_EXE = Path(os.environ.get("KESTROW_TIMER_PROBE", BUILD_DIR / "tests" / "e2e" / "timer_probe.exe"))
BASELINE_EXE = Path(os.environ.get("KESTROW_REST_BASELINE", BUILD_DIR / "tests" / "e2e" / "rest_baseline.exe"))
MODES = ("bare", "real", "turning")
BASELINE = "bare"
SETTLE_SECONDS = 1.0  # after start-up, before the CPU window opens
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

# (probe field, row label, format)
FIGURES = (
    ("ticks_per_s", "ticks per second", "{:.1f}"),
    ("max_gap_ms", "largest gap, ms", "{:.2f}"),
    ("p99_gap_ms", "99th-percentile gap, ms", "{:.2f}"),
    ("cpu_percent", "CPU share, % of one core", "{:.2f}"),
)


# From inside: the probe's own figures

def parse_probe_line(line):
    """{name: float or str} of a probe's name=value line."""
    figures = {}
    for field in line.split():
        name, _, value = field.partition("=")
        try:
            figures[name] = float(value)
        except ValueError:
            figures[name] = value
    return figures


def run_probe(session, mode, seconds):
    result = subprocess.run([WINE64, str(PROBE_EXE), mode, str(seconds)], env=session.env, capture_output=True,
                            text=True, timeout=seconds + 120)
    if result.returncode != 0:
        raise HarnessError(f"timer_probe {mode} failed ({result.returncode}): {result.stderr.strip()[-500:]}")
    return parse_probe_line(result.stdout.strip().splitlines()[-1])


def ratio(value, baseline):
    return f"{value / baseline:.2f}" if baseline > 0 else "n/a"


def print_probe_table(results, seconds, runs):
    medians = {mode: {name: statistics.median(r[name] for r in results[mode]) for name, _, _ in FIGURES}
               for mode in MODES}
    others = [mode for mode in MODES if mode != BASELINE]
    header = f"  {'figure':26s}{BASELINE:>10s}" + "".join(f"{m:>10s}{m + '/' + BASELINE:>14s}" for m in others)
    print(f"1 ms timer under Wine, timer_probe over {seconds} s, median of {runs} runs per mode:")
    print(header)
    for name, label, form in FIGURES:
        base = medians[BASELINE][name]
        row = f"  {label:26s}{form.format(base):>10s}"
        for mode in others:
            value = medians[mode][name]
            row += f"{form.format(value):>10s}{ratio(value, base):>14s}"
        print(row)
    turning = results["turning"]
    moved = statistics.median(r["sim_degrees"] for r in turning)
    expected = statistics.median(r["ticks"] * 0.36 / 55 for r in turning)
    print(f"  turning: simulated rotator moved {moved:.2f} degrees; its ticks at 55 s per turn give {expected:.2f}")


# From outside: CPU share from /proc

def proc_environment(pid):
    try:
        raw = Path(f"/proc/{pid}/environ").read_bytes()
    except OSError:
        return {}
    return dict(entry.split(b"=", 1) for entry in raw.split(b"\0") if b"=" in entry)


def program_name(pid):
    """The base name of a process's first command-line word (Wine shows the Windows path)."""
    try:
        first = Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""
    return first.replace("\\", "/").rsplit("/", 1)[-1].lower()


def find_prefix_process(session, name):
    """The Linux process id of the session's process whose command line runs name."""
    prefix = str(session.prefix).encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit() and program_name(entry) == name.lower() \
                and proc_environment(entry).get(b"WINEPREFIX") == prefix:
            return int(entry)
    return None


def cpu_seconds(pid, thread=None):
    """utime + stime of a process (all its threads), or of one of its threads, in seconds."""
    stat = Path(f"/proc/{pid}/stat" if thread is None else f"/proc/{pid}/task/{thread}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()  # after "pid (comm) "; utime and stime are fields 14 and 15
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def measure_cpu(pids, seconds, main_thread_of=None):
    """{pid: CPU share in % of one core} over one window of the given length;
    with main_thread_of, also "main": the share of that process's first thread
    (a Windows program's user-interface thread)."""
    def sample():
        figures = {pid: cpu_seconds(pid) for pid in pids}
        if main_thread_of is not None:
            figures["main"] = cpu_seconds(main_thread_of, main_thread_of)
        return figures
    before = sample()
    start = time.monotonic()
    time.sleep(seconds)
    after = sample()
    wall = time.monotonic() - start
    return {key: (after[key] - before[key]) / wall * 100.0 for key in before}


def measure_window(session, exe_name, seconds):
    """(program's CPU %, wineserver's CPU %) over seconds, after a settling pause."""
    pid = wait_until(lambda: find_prefix_process(session, exe_name), timeout=30, what=f"{exe_name} process")
    server = wait_until(lambda: find_prefix_process(session, "wineserver64"), timeout=10, what="wineserver")
    time.sleep(SETTLE_SECONDS)
    shares = measure_cpu([pid, server], seconds, main_thread_of=pid)
    return shares[pid], shares[server], shares["main"]


def bare_timer(session, _driver, seconds):
    # The bare probe outlives the window: start-up, settling and a margin.
    directory = session.program_dir(PROBE_EXE)
    session.start_process(directory / PROBE_EXE.name, args=["bare", str(seconds + int(SETTLE_SECONDS) + 10)],
                          stdout=subprocess.DEVNULL)
    return measure_window(session, PROBE_EXE.name, seconds)


def rest_baseline(session, seconds, rotator=False, host=False):
    """The rest baseline with the ports given; with the rotator port, the
    device's count of status reads proves that its reads reached the device."""
    directory = session.program_dir(BASELINE_EXE)
    env = device_environment(session.memory_dir(directory), session.map_com(ROTATOR_PORT)) if rotator else None
    if host:
        session.map_com(EMULATOR_PORT)
    args = [str(seconds + int(SETTLE_SECONDS) + 10), str(ROTATOR_PORT if rotator else 0),
            str(EMULATOR_PORT if host else 0)]
    session.start_process(directory / BASELINE_EXE.name, env=env, args=args, stdout=subprocess.DEVNULL)
    figures = measure_window(session, BASELINE_EXE.name, seconds)
    if rotator:
        reads = parse_state(Path(env["KESTROW_DEVICE_STATE"]).read_text()).reads
        if reads < seconds * 1000 / 2:
            raise HarnessError(f"the rest baseline made {reads} status reads in more than {seconds} s")
    return figures


def baseline_simulation(session, _driver, seconds):
    return rest_baseline(session, seconds)


def baseline_host_port(session, _driver, seconds):
    return rest_baseline(session, seconds, host=True)


def baseline_both_ports(session, _driver, seconds):
    return rest_baseline(session, seconds, rotator=True, host=True)


def kestrow_simulation(session, driver, seconds):
    Kestrow(session, driver, simulation())
    return measure_window(session, KESTROW_EXE.name, seconds)


def kestrow_simulation_emulator_port(session, driver, seconds):
    session.map_com(EMULATOR_PORT)
    Kestrow(session, driver, settings(emulator=EMULATOR_PORT))
    return measure_window(session, KESTROW_EXE.name, seconds)


def kestrow_ports_at_rest(session, driver, seconds):
    app = DeviceKestrow(session, driver, host=True)
    app.wait_agreement()
    return measure_window(session, KESTROW_EXE.name, seconds)


def kestrow_ports_turning(session, driver, seconds):
    app = DeviceKestrow(session, driver, azimuth=TURN_FROM, host=True)
    app.wait_agreement()
    app.click("kIdLabel1")  # right arrow: clockwise toward the travel limit
    wait_until(lambda: app.state().motion != 0, what="the rotator turning")
    return measure_window(session, KESTROW_EXE.name, seconds)


BARE = "bare timer (timer_probe bare)"
BASE_SIMULATION = "baseline, simulation, no ports"
BASE_HOST = "baseline, simulation, host port"
BASE_PORTS = "baseline, both ports"
# Row label, how it runs, the rest baseline it is compared with, what it
# needs built; the first row is the bare timer that every row is compared with.
REST_ROWS = (
    (BARE, bare_timer, None, (PROBE_EXE,)),
    (BASE_SIMULATION, baseline_simulation, None, (BASELINE_EXE,)),
    (BASE_HOST, baseline_host_port, None, (BASELINE_EXE,)),
    (BASE_PORTS, baseline_both_ports, None, (BASELINE_EXE, DEVICE_LIBRARY)),
    ("kestrow, simulation, no ports", kestrow_simulation, BASE_SIMULATION, (KESTROW_EXE,)),
    ("kestrow, simulation, host port", kestrow_simulation_emulator_port, BASE_HOST, (KESTROW_EXE,)),
    ("kestrow, both ports, at rest", kestrow_ports_at_rest, BASE_PORTS, (KESTROW_EXE, DEVICE_LIBRARY)),
    ("kestrow, both ports, turning", kestrow_ports_turning, BASE_PORTS, (KESTROW_EXE, DEVICE_LIBRARY)),
)
TURN_FROM = 10.0  # degrees: 440 degrees to the travel limit, 36 s at 30 s per turn


def print_rest_table(rows, compared, seconds, runs):
    """rows: {label: [figures of each run]}; compared: {label: its rest baseline's label}."""
    print(f"CPU share from /proc/<pid>/stat over {seconds} s, median of {runs} runs (% of one core; "
          f"clock tick {1000 / CLOCK_TICKS:.0f} ms):")
    print("  (process = its UI thread + its other threads: the 1 ms timer's and Wine's own;")
    print("   sum/base = against the rest baseline with the same ports, measured in the same runs)")
    print(f"  {'program':32s}{'process':>9s}{'UI':>7s}{'other':>7s}{'server':>9s}{'sum':>9s}{'sum/bare':>10s}"
          f"{'sum/base':>10s}  range of sums")
    totals = {}
    for name, figures in rows.items():
        own, server, main = (statistics.median(f[i] for f in figures) for i in range(3))
        sums = [f[0] + f[1] for f in figures]
        totals[name] = total = statistics.median(sums)
        bare = totals.get(BARE)
        base = totals.get(compared.get(name))
        print(f"  {name:32s}{own:9.2f}{main:7.2f}{own - main:7.2f}{server:9.2f}{total:9.2f}"
              f"{ratio(total, bare) if bare is not None else 'n/a':>10s}"
              f"{ratio(total, base) if base is not None else '':>10s}  {min(sums):.2f}..{max(sums):.2f}")


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if not PROBE_EXE.exists():
        sys.exit(f"{PROBE_EXE} not built")
    rows = [row for row in REST_ROWS if all(Path(path).exists() for path in row[3])]
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    rest = {name: [] for name, *_ in rows}
    try:
        results = {mode: [] for mode in MODES}
        for _ in range(runs):
            for mode in MODES:
                results[mode].append(run_probe(session, mode, seconds))

        for _ in range(runs):
            for name, run, *_ in rows:
                driver = Driver(session)
                try:
                    rest[name].append(run(session, driver, seconds))
                finally:
                    driver.quit()
                    session.end_test()  # every process of the row, and its COM ports
    finally:
        session.stop()

    print_probe_table(results, seconds, runs)
    print()
    print_rest_table(rest, {name: base for name, _, base, _ in rows}, seconds, runs)
    for name, *_ in (row for row in REST_ROWS if row not in rows):
        print(f"  {name}: not built, not measured")


if __name__ == "__main__":
    main()
