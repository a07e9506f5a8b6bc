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

From outside: Kestrow itself at rest in simulation (no ports) and the
bare probe, each measured over the same window from /proc/<pid>/stat
(utime + stime of the Wine process that runs it, found by its command line),
with the CPU time the prefix's wineserver spent in the same window.

Usage: /usr/bin/python3 tests/e2e/bench_timer.py [seconds] [runs]
(defaults 10 and 3). The paths come from the same variables as the tests
(KESTROW_BUILD_DIR, ...); KESTROW_TIMER_PROBE names the probe.
"""

import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

from conftest import BUILD_DIR, DRIVER_EXE, KESTROW_EXE
from driver_client import Driver
from harness import WINE64, HarnessError, WineSession, end_process, wait_until
from kestrow_client import simulation

PROBE_EXE = Path(os.environ.get("KESTROW_TIMER_PROBE", BUILD_DIR / "tests" / "e2e" / "timer_probe.exe"))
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


def cpu_seconds(pid):
    """utime + stime of a process (all its threads), in seconds."""
    stat = Path(f"/proc/{pid}/stat").read_text()
    fields = stat[stat.rindex(")") + 2:].split()  # after "pid (comm) "; utime and stime are fields 14 and 15
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def measure_cpu(pids, seconds):
    """{pid: CPU share in % of one core} over one window of the given length."""
    before = {pid: cpu_seconds(pid) for pid in pids}
    start = time.monotonic()
    time.sleep(seconds)
    after = {pid: cpu_seconds(pid) for pid in pids}
    wall = time.monotonic() - start
    return {pid: (after[pid] - before[pid]) / wall * 100.0 for pid in pids}


def measure_at_rest(session, exe, args, ready, seconds):
    """(program's CPU %, wineserver's CPU %) over seconds, once ready(process) holds."""
    directory = session.program_dir(exe, simulation())
    # Started as the session starts programs, with arguments; the session ends it too.
    process = subprocess.Popen([WINE64, str(directory / exe.name), *args], cwd=directory, env=session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session.processes.append(process)
    try:
        ready(process)
        pid = wait_until(lambda: find_prefix_process(session, exe.name), timeout=30, what=f"{exe.name} process")
        server = wait_until(lambda: find_prefix_process(session, "wineserver64"), timeout=10, what="wineserver")
        time.sleep(SETTLE_SECONDS)
        shares = measure_cpu([pid, server], seconds)
        return shares[pid], shares[server]
    finally:
        end_process(process)
        session.processes.remove(process)


def print_rest_table(rows, seconds):
    print(f"CPU share at rest from /proc/<pid>/stat over {seconds} s (% of one core; "
          f"clock tick {1000 / CLOCK_TICKS:.0f} ms):")
    print(f"  {'program':34s}{'process':>10s}{'wineserver':>12s}")
    for name, (own, server) in rows.items():
        print(f"  {name:34s}{own:10.2f}{server:12.2f}")
    names = list(rows)
    if len(names) == 2:
        (a, b), (c, d) = rows[names[0]], rows[names[1]]
        print(f"  ratio {names[0].split()[0]}/{names[1].split()[0]}: process {ratio(a, c)}, wineserver {ratio(b, d)}")


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    if not PROBE_EXE.exists():
        sys.exit(f"{PROBE_EXE} not built")
    session = WineSession(BUILD_DIR, DRIVER_EXE).start()
    rest = {}
    try:
        results = {mode: [] for mode in MODES}
        for _ in range(runs):
            for mode in MODES:
                results[mode].append(run_probe(session, mode, seconds))

        if KESTROW_EXE.exists():
            driver = Driver(session)
            def shown(_process):
                driver.wait_window(title="Kestrow", cls="TForm1", visible=True)

            try:
                rest["kestrow (simulation, no ports)"] = measure_at_rest(session, KESTROW_EXE, [], shown, seconds)
            finally:
                driver.quit()
        # The bare probe outlives the window: start-up, settling and a margin.
        bare_args = ["bare", str(seconds + int(SETTLE_SECONDS) + 10)]
        rest["bare timer (timer_probe bare)"] = measure_at_rest(session, PROBE_EXE, bare_args, lambda _: None,
                                                                 seconds)
    finally:
        session.stop()

    print_probe_table(results, seconds, runs)
    print()
    print_rest_table(rest, seconds)
    if not KESTROW_EXE.exists():
        print(f"  kestrow: {KESTROW_EXE} not built, not measured")


if __name__ == "__main__":
    main()
