"""Runs Windows programs of the build under Wine and looks at them from outside.

One booted Wine prefix per build directory; each test session (one pytest
file, one CTest test) works in a hard-linked copy of it with its own
wineserver, so sessions may run in parallel. COM ports are pseudo-terminals
linked into the copy's dosdevices folder. The test driver that looks into
the prefix is in driver_client.py.
"""

import fcntl
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import tty
from pathlib import Path

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver64"
POLL_SECONDS = 0.05
# A time-out is what the awaited physics needs (ticks, pulse periods, the
# averaging window, moves) times this margin; a wait that runs out has found
# a fault, not a slow machine.
WAIT_MARGIN = 3.0
START_TIMEOUT = 60.0  # the first start in a fresh prefix boots Wine's services
# Files that a program's sampler thread writes while it runs (the rotator
# device's log and trace) live in memory: on the build's disk a write waits
# for the journal while a build beside the tests flushes its objects, up to
# 100 ms that the sampler would then be blind.
MEMORY_FILES_BASE = Path("/dev/shm")
MEMORY_FILES_PREFIX = "kestrow-e2e-"
# Older than any session lives (ctest ends a file's at 1200 s): left behind by
# a session that was killed, and removed by the next one.
STALE_MEMORY_SECONDS = 6 * 3600
REGISTRY_FILES = ("system.reg", "user.reg", "userdef.reg")
# Each test's longest pause of the sampler's status reads, one line a test,
# for the test command's summary: "<test> <longest gap ms> <gaps over 15 ms>".
SAMPLER_GAPS_FILE = "e2e-sampler-gaps.txt"
NOTABLE_GAP_MS = 15.0


class HarnessError(RuntimeError):
    pass


def free_port():
    """A TCP port on loopback that nothing listens on now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, timeout=10.0, what="condition", interval=POLL_SECONDS):
    """Polls condition() until it returns a truthy value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def wait_settled(read, quiet=0.3, timeout=10.0, what="a settled value"):
    """Reads a value until it has not changed for quiet seconds (three
    refresh ticks by default), and returns it."""
    value, since = read(), time.monotonic()
    deadline = since + timeout
    while time.monotonic() - since < quiet:
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(POLL_SECONDS)
        now = read()
        if now != value:
            value, since = now, time.monotonic()
    return value


def windows_path(path):
    """The path as a program in the prefix sees it (Z: is the Linux root)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def wine_environment(prefix, display):
    env = dict(os.environ)
    env.update(
        WINEPREFIX=str(prefix),
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="mscoree,mshtml=",  # no Mono or Gecko prompts
        WINELOADER=WINE64,
        WINESERVER=WINESERVER,
        DISPLAY=display,
    )
    return env


def end_process(popen, timeout=10.0):
    """Ends one process that this harness started, by its id."""
    if popen.poll() is None:
        os.kill(popen.pid, signal.SIGKILL)
    popen.wait(timeout)


class Xvfb:
    """A virtual display, started only when there is no display already."""

    def __init__(self):
        self.popen = None
        self.display = os.environ.get("DISPLAY", "")

    def start(self):
        if self.display:
            return self
        read_end, write_end = os.pipe()
        self.popen = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            number = reader.readline().strip()
        if not number:
            end_process(self.popen)
            raise HarnessError("Xvfb did not report a display")
        self.display = ":" + number
        return self

    def stop(self):
        if self.popen is not None:
            end_process(self.popen)
            self.popen = None


def ensure_base_prefix(build_dir, display):
    """Boots <build_dir>/wineprefix once; later calls (also from parallel sessions) reuse it."""
    base = Path(build_dir) / "wineprefix"
    done = base / ".booted"
    with open(Path(build_dir) / "wineprefix.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not done.exists():
            shutil.rmtree(base, ignore_errors=True)
            env = wine_environment(base, display)
            subprocess.run([WINE64, "wineboot", "-i"], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            subprocess.run([WINESERVER, "-w"], env=env, check=True, timeout=120)
            done.touch()
    return base


class Pty:
    """A pseudo-terminal pair: Wine opens the slave end as a COM port, the test keeps the master."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)  # the slave stays open here, so the master never reads EIO

    def write(self, data):
        os.write(self.master, data)

    def read_available(self, timeout=0.0):
        """The bytes that arrive within timeout seconds (waits only for the first)."""
        data = b""
        while select.select([self.master], [], [], timeout)[0]:
            data += os.read(self.master, 4096)
            timeout = 0.0
        return data

    def read_until(self, expected, timeout=10.0):
        """Reads until expected has arrived; returns everything read."""
        deadline = time.monotonic() + timeout
        data = b""
        while expected not in data:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{expected!r} did not arrive; got {data!r}")
            data += self.read_available(min(left, POLL_SECONDS))
        return data

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def remove_stale_memory_dirs():
    for path in MEMORY_FILES_BASE.glob(MEMORY_FILES_PREFIX + "*"):
        try:
            if time.time() - path.stat().st_mtime > STALE_MEMORY_SECONDS:
                shutil.rmtree(path, ignore_errors=True)
        except OSError:
            pass  # another session removed it first


class WineSession:
    """A private copy of the booted prefix with its own wineserver, and the
    processes, ports and directories that the tests of one session use."""

    def __init__(self, build_dir, driver_exe):
        self.build_dir = Path(build_dir)
        self.driver_exe = Path(driver_exe)
        self.xvfb = Xvfb()
        self.root = None
        self.memory_root = None
        self.prefix = None
        self.env = None
        self.processes = []
        self.ports = {}
        self.test_count = 0
        self.process_count = 0  # names each started program's stderr file
        self.traces_seen = set()  # device traces already entered in the gaps file

    def start(self):
        self.xvfb.start()
        base = ensure_base_prefix(self.build_dir, self.xvfb.display)
        runs = self.build_dir / "e2e-runs"
        runs.mkdir(exist_ok=True)
        self.root = Path(tempfile.mkdtemp(prefix="session-", dir=runs))
        if MEMORY_FILES_BASE.is_dir() and os.access(MEMORY_FILES_BASE, os.W_OK):
            remove_stale_memory_dirs()
            self.memory_root = Path(tempfile.mkdtemp(prefix=f"{MEMORY_FILES_PREFIX}{self.root.name}-",
                                                     dir=MEMORY_FILES_BASE))
        self.prefix = self.root / "prefix"
        # Hard links share the large DLL files; the registry, which wineserver
        # rewrites, gets copies of its own.
        subprocess.run(["cp", "-al", str(base), str(self.prefix)], check=True)
        for name in REGISTRY_FILES:
            target = self.prefix / name
            target.unlink()
            shutil.copy2(base / name, target)
        self.env = wine_environment(self.prefix, self.xvfb.display)
        # A persistent server: processes of consecutive tests never meet one that is shutting down.
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        # The first program in a fresh prefix starts Wine's services; the tests' own starts then begin warm.
        subprocess.run([WINE64, str(self.driver_exe)], input=b"quit\n", env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=START_TIMEOUT)
        return self

    def stop(self, keep_files=False):
        """Ends the session; keep_files leaves the program directories (not the prefix) in place."""
        self.end_test()
        if self.env is not None:
            subprocess.run([WINESERVER, "-k"], env=self.env)
            subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60)
        self.xvfb.stop()
        if self.memory_root is not None:
            if keep_files:
                shutil.copytree(self.memory_root, self.root, dirs_exist_ok=True)
            shutil.rmtree(self.memory_root, ignore_errors=True)
        if self.root is None:
            return
        if keep_files:
            shutil.rmtree(self.prefix, ignore_errors=True)
            print(f"\nkept the programs' files in {self.root}", file=sys.__stderr__)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    # Processes

    def start_process(self, exe, cwd=None, env=None, args=(), **popen_args):
        """Starts a Windows program; the session ends it at the end of the test.
        env: further variables for this process alone (e.g. a preloaded library)."""
        # What Wine says on the way (a program that ends by itself with an
        # unexpected code) stays in the session directory, which a failed
        # session keeps.
        stderr_path = self.root / f"process-{self.process_count}.stderr"
        self.process_count += 1
        with open(stderr_path, "wb") as stderr:
            popen = subprocess.Popen([WINE64, str(exe), *args], cwd=cwd or Path(exe).parent,
                                     env={**self.env, **(env or {})}, stderr=stderr, **popen_args)
        self.processes.append(popen)
        return popen

    def end_test(self):
        """Ends every process the test started and removes its COM ports."""
        for popen in reversed(self.processes):
            end_process(popen)
        self.processes.clear()
        for number in list(self.ports):
            self.unmap_com(number)

    def record_sampler_gaps(self, test):
        """Enters the sampler's longest pause in the rotator device's traces
        that test left into the build's gaps file; nothing without a trace."""
        places = [self.root] + ([self.memory_root] if self.memory_root else [])
        traces = {trace for place in places for trace in place.glob("*/device.trace")} - self.traces_seen
        self.traces_seen |= traces
        gaps = [float(line.split()[5]) for trace in traces for line in trace.read_text().splitlines()
                if len(line.split()) > 5]
        if gaps:
            notable = sum(gap > NOTABLE_GAP_MS for gap in gaps)
            with open(self.build_dir / SAMPLER_GAPS_FILE, "a") as ledger:
                ledger.write(f"{test} {max(gaps):.1f} {notable}\n")

    # Program directories

    def program_dir(self, exe, ini_text=None, extra_files=()):
        """A fresh directory holding a copy of exe (and extra files), with
        KESTROW.ini beside it when ini_text is given."""
        self.test_count += 1
        directory = self.root / f"app-{self.test_count}"
        directory.mkdir()
        for source in (exe, *extra_files):
            if Path(source).exists():
                shutil.copy2(source, directory / Path(source).name)
        if ini_text is not None:
            (directory / "KESTROW.ini").write_text(ini_text)
        return directory

    def memory_dir(self, directory):
        """A directory in memory for the files that a program in directory
        writes from its time-critical threads; directory itself where the
        system has no memory file system. A kept session gets them back in
        directory."""
        if self.memory_root is None:
            return directory
        memory = self.memory_root / directory.name
        memory.mkdir(exist_ok=True)
        return memory

    # COM ports

    def map_com(self, number, pty=None):
        """Links COM<number> to a new pseudo-terminal (or the one given); returns it."""
        pty = pty or Pty()
        link = self.prefix / "dosdevices" / f"com{number}"
        if link.is_symlink():
            link.unlink()
        link.symlink_to(pty.path)
        self.ports[number] = pty
        return pty

    def unmap_com(self, number):
        link = self.prefix / "dosdevices" / f"com{number}"
        if link.is_symlink():
            link.unlink()
        self.ports.pop(number).close()


def control_ids(header):
    """{name: value} of the ControlId enumeration in ControlIds.h, so the tests
    use the program's own numbering."""
    text = Path(header).read_text()
    body = re.search(r"enum ControlId[^{]*\{(.*?)\};", text, re.S).group(1)
    ids = {}
    value = -1
    for entry in body.split(","):
        entry = entry.strip()
        if not entry:
            continue
        name, _, given = (part.strip() for part in entry.partition("="))
        value = int(given, 0) if given else value + 1
        ids[name] = value
    return ids


def read_ini(path):
    """{section: {key: value}} of an INI file, names as written."""
    sections = {}
    current = None
    for line in Path(path).read_text(errors="replace").splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key.strip()] = value.strip()
    return sections


def vm_hwm_kib(pid):
    """Peak resident memory of a Linux process, in KiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise HarnessError(f"no VmHWM for {pid}")
