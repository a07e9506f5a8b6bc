"""The Logger32 stand-in (logger32_peer.exe) as the tests use it: commands go
to its standard input, and every event it writes on its standard output
("recv", "sent", "pong", ...) is collected here with the peer's own time."""

import os
import select
import subprocess
from pathlib import Path

from conftest import BUILD_DIR
from harness import HarnessError, wait_until

PEER_EXE = Path(os.environ.get("KESTROW_PEER", BUILD_DIR / "tests" / "e2e" / "logger32_peer.exe"))
START_TIMEOUT = 60.0


class Event:
    """One output line of the peer. Messages ("recv", "sent") have a name
    ("Logger32 K") and the two parameters as signed 32-bit integers. seq is
    the line's place in the peer's output: events are ordered by it, since
    two of them can carry the same time stamp."""

    def __init__(self, line, seq):
        fields = line.split("\t")
        self.seq = seq
        self.kind = fields[0]
        self.ms = float(fields[1])
        self.fields = fields[2:]
        if self.kind in ("recv", "sent"):
            self.name = self.fields[0]
            self.wparam = int(self.fields[1])
            self.lparam = int(self.fields[2])

    @property
    def message(self):
        """(name, wParam, lParam) of a message event."""
        return self.name, self.wparam, self.lparam

    def __repr__(self):
        return f"Event({self.kind} {self.ms} {self.fields})"


class Peer:
    """A running logger32_peer.exe; ended by the session at the end of the test."""

    def __init__(self, session):
        self.popen = session.start_process(PEER_EXE, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self._stdout = self.popen.stdout.fileno()
        self._pending = b""
        self.events = []
        self.hwnd = self.wait_for(lambda e: e.kind == "ready", timeout=START_TIMEOUT).fields[0]

    def send(self, line):
        self.popen.stdin.write(line.encode("ascii") + b"\n")
        self.popen.stdin.flush()

    def _collect(self):
        while select.select([self._stdout], [], [], 0)[0]:
            chunk = os.read(self._stdout, 65536)
            if not chunk:
                break
            self._pending += chunk
        *lines, self._pending = self._pending.split(b"\n")
        for line in lines:
            event = Event(line.decode("latin-1").rstrip("\r"), len(self.events))
            if event.kind == "error":
                raise HarnessError(f"peer: {event.fields}")
            self.events.append(event)

    def wait_for(self, predicate, timeout=10.0, what="peer event"):
        """The first event (of the whole run) that matches, once there is one."""
        def find():
            self._collect()
            return next((e for e in self.events if predicate(e)), None)
        return wait_until(find, timeout, what)

    def sync(self):
        """Returns once the peer has handled every message queued to it so far:
        its command arrives through the same queue, behind them."""
        count = sum(e.kind == "pong" for e in self.events)
        self.send("ping")
        wait_until(lambda: self._collect() or sum(e.kind == "pong" for e in self.events) > count,
                   what="peer pong")

    def received(self):
        """The link messages received so far, in order."""
        self._collect()
        return [e for e in self.events if e.kind == "recv" and e.name.startswith("Logger32 ")]

    def sent(self):
        self._collect()
        return [e for e in self.events if e.kind == "sent"]

    def announcements(self):
        return [e for e in self.received() if e.wparam == 1]

    def wait_received(self, name, wparam, lparam=None, timeout=10.0):
        """The first received link message with these values."""
        return self.wait_for(
            lambda e: e.kind == "recv" and (e.name, e.wparam) == (name, wparam) and lparam in (None, e.lparam),
            timeout, f"({name}, {wparam}, {lparam})")
