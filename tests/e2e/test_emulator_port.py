"""Kestrow's emulator port under Wine: a host on the master end of a
pseudo-terminal mapped as the emulator port sends report, move and stop
commands to the program in simulation and reads the replies byte for byte,
or stops reading while it goes on asking."""

import fcntl
import os
import re
import select
import shutil
import subprocess
import threading
import time

import pytest

from conftest import KESTROW_EXE, require
from harness import POLL_SECONDS, Pty, WAIT_MARGIN, wait_settled, wait_until
from kestrow_client import (COMPACT_HEIGHT, FAST_ROUND_SECONDS, PANEL_HEIGHT, SC_MAXIMIZE, START_AZIMUTH, TICK_MS,
                            Kestrow, settings)

require(KESTROW_EXE)

EMULATOR_PORT = 3
SILENCE_SECONDS = 0.5  # five refresh ticks: a reply that is due has come by then
REPLY_BYTES = 5


class Host:
    """The station software's end of the emulator port."""

    def __init__(self, pty):
        self.pty = pty

    def send(self, data):
        self.pty.write(data)

    def replies(self, data, count=1, timeout=10.0):
        """Sends data and returns the first count replies it brings; every
        reply here is five bytes, as for any azimuth from 0 to 360."""
        self.send(data)
        received = b""
        deadline = time.monotonic() + timeout
        while len(received) < REPLY_BYTES * count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{count} replies to {data!r} did not arrive; got {received!r}")
            received += self.pty.read_available(min(left, 0.05))
        return received

    def azimuth(self):
        reply = self.replies(b"C\r")
        assert reply[:2] == b"+0", reply
        return int(reply[2:])

    def silence(self):
        """The bytes that arrive within the silence period (none expected)."""
        return self.pty.read_available(SILENCE_SECONDS)

    def wait_settled(self, timeout=20.0):
        """The reported azimuth once it has stopped changing."""
        return wait_settled(self.azimuth, timeout=timeout, what="the reported azimuth at rest")


@pytest.fixture
def port(wine):
    return wine.map_com(EMULATOR_PORT)


@pytest.fixture
def app(wine, driver, port):
    return Kestrow(wine, driver, settings(emulator=EMULATOR_PORT, round_seconds=FAST_ROUND_SECONDS))


@pytest.fixture
def host(port, app):
    return Host(port)


def test_report_is_the_azimuth_with_nothing_after_it(host):
    assert host.replies(b"C\r") == b"+0180"
    assert host.silence() == b""


# (bytes the host sends, the replies it gets back, what the case shows)
REPORT_CASES = [
    (b"C,C\r", b"+0180+0180", "comma separates commands; replies back to back"),
    (b"C\rC\r", b"+0180+0180", "two commands in one poll"),
    (b"c\rm090\rs\r", b"", "lower case is no command"),
    (b",,\r\r", b"", "empty commands"),
    (b"Cxyz\r", b"+0180", "only the first byte counts"),
    (b"M451\rM-1\rM90.5\r", b"", "rejected move numbers start nothing"),
    (b"X\rC\r", b"+0180", "an unknown command does not hold up the next"),
]


def test_replies_to_report_commands(host):
    for sent, expected, why in REPORT_CASES:
        received = host.replies(sent, count=expected.count(b"+0"))
        assert received + host.silence() == expected, why

    # A command without its CR waits for it, however long that takes.
    host.send(b"C")
    assert host.silence() == b""
    assert host.replies(b"\r") == b"+0180"

    # None of the commands above moved the rotator.
    assert host.wait_settled() == START_AZIMUTH


@pytest.mark.parametrize("command", [b"M090\r", b"M$5A\r"])
def test_move_command_brings_the_rotator_to_the_target(host, command):
    host.send(command)
    wait_until(lambda: host.azimuth() < START_AZIMUTH, what="the rotator turning")
    assert host.wait_settled() == 90
    assert host.replies(b"C\r") == b"+0090"
    assert host.silence() == b""


def test_stop_command_during_a_move_stops_the_rotator(host):
    host.send(b"M300\r")  # 120 degrees: over three seconds of drive
    wait_until(lambda: host.azimuth() >= START_AZIMUTH + 20, what="the rotator turning")
    host.send(b"S\r")
    stopped = host.wait_settled()
    assert START_AZIMUTH + 20 <= stopped < 300
    time.sleep(1.0)  # watching for a move that must not go on
    assert host.azimuth() == stopped


# 5,000 stops in one write while nothing turns cost nothing: the report after
# them waits only for the reads that bring it (1,024 bytes a refresh tick).
FLOOD_STOPS = 5000


def test_a_flood_of_stops_holds_up_no_report(app, host):
    flood = b"S\r" * FLOOD_STOPS + b"C\r"
    ticks = len(flood) // 1024 + 2
    started = time.monotonic()
    assert host.replies(flood, timeout=WAIT_MARGIN * ticks * TICK_MS / 1000) == b"+0180"
    took = time.monotonic() - started
    # The window answered meanwhile: a stop that slept on its thread would
    # have held it for 500 ms each, 40 minutes in all.
    assert app.text("kIdLabel5") == f"{START_AZIMUTH:03d}"
    assert host.replies(b"C\r", timeout=WAIT_MARGIN * 2 * TICK_MS / 1000) == b"+0180"
    print(f"report after {FLOOD_STOPS} stops in {took:.2f} s ({ticks} ticks of reads)")


def test_the_gs232_form_answers_hamlibs_drivers(wine, driver, port):
    """[EMULATOR] REPORT=1: "C2" gets azimuth and elevation ended by CR LF,
    and "W" moves, as Hamlib's GS-232A driver asks and reads."""
    Kestrow(wine, driver, settings(emulator=EMULATOR_PORT, round_seconds=FAST_ROUND_SECONDS)
            + "[EMULATOR]\nREPORT=1\n")
    host = Host(port)
    host.send(b"C2\r")
    received = b""
    deadline = time.monotonic() + WAIT_MARGIN * 2 * TICK_MS / 1000
    while not received.endswith(b"\n") and time.monotonic() < deadline:
        received += port.read_available(0.05)
    assert received == b"+0180+0000\r\n"
    host.send(b"W090 000\r")

    def reported():
        host.send(b"C\r")
        reply = b""
        end = time.monotonic() + 2.0
        while not reply.endswith(b"\r\n") and time.monotonic() < end:
            reply += port.read_available(0.05)
        return int(reply[2:5])
    wait_until(lambda: reported() < START_AZIMUTH, what="the rotator turning toward 90")
    assert wait_settled(reported, timeout=20.0, what="the reported azimuth at rest") == 90


class PtyBridge:
    """A second pseudo-terminal whose slave path a serial client opens, joined
    byte for byte to the emulator port's master: rotctl needs a device path,
    and the test keeps the port's master end."""

    def __init__(self, port):
        self.port = port
        self.client = Pty()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        ends = {self.port.master: self.client.master, self.client.master: self.port.master}
        while not self._stop.is_set():
            for ready in select.select(list(ends), [], [], POLL_SECONDS)[0]:
                try:
                    data = os.read(ready, 4096)
                except OSError:
                    continue
                if data:
                    os.write(ends[ready], data)

    def close(self):
        self._stop.set()
        self._thread.join(10)
        self.client.close()


ROTCTL = shutil.which("rotctl")
# rotctl's own wait for a reply and Wine's reads of the port, twice over.
ROTCTL_TIMEOUT = 2.0 * WAIT_MARGIN + 10.0


@pytest.mark.parametrize("model,report", [(601, 1), (603, 2)], ids=["gs232a", "gs232b"])
def test_hamlibs_serial_rotctl_reads_moves_and_stops(wine, driver, port, model, report):
    """Hamlib's own GS-232 backends through the emulator port, with the report
    form each needs: "p" reads the azimuth, "P" turns the rotator there and
    "S" stops a move on its way."""
    if ROTCTL is None:
        pytest.fail("rotctl is missing: scripts/setup.sh installs libhamlib-utils")
    app = Kestrow(wine, driver, settings(emulator=EMULATOR_PORT, round_seconds=FAST_ROUND_SECONDS)
                  + f"[EMULATOR]\nREPORT={report}\n")
    bridge = PtyBridge(port)
    try:
        def rotctl(*args):
            result = subprocess.run([ROTCTL, "-m", str(model), "-r", bridge.client.path, "-s", "9600", *args],
                                    capture_output=True, timeout=ROTCTL_TIMEOUT)
            assert result.returncode == 0, result.stderr
            return result.stdout.decode()

        def azimuth():
            return round(float(rotctl("p").split()[0]))

        assert [float(word) for word in rotctl("p").split()] == [START_AZIMUTH, 0.0]

        rotctl("P", "90", "0")
        wait_until(lambda: azimuth() < START_AZIMUTH, what="the rotator turning toward 90")
        assert wait_settled(azimuth, timeout=20.0, what="the azimuth at rest") == 90
        assert app.text("kIdLabel5") == "090"

        rotctl("P", "300", "0")  # 210 degrees: almost six seconds of drive
        wait_until(lambda: azimuth() >= 90 + 20, what="the rotator turning toward 300")
        rotctl("S")
        stopped = wait_settled(azimuth, timeout=20.0, what="the azimuth at rest after the stop")
        assert 90 + 20 <= stopped < 300
    finally:
        bridge.close()


# A host that stops reading


# The window handles a posted message between two refresh ticks and shows
# its effect at the next; ten ticks leave room for a machine busy with the flood.
RESPONSE_TIMEOUT = WAIT_MARGIN * 10 * TICK_MS / 1000
STALLED_SECONDS = 20.0
PTY_HOLDS_BYTES = 40 * 1024  # at most about what a pseudo-terminal buffers before a write waits
COMMANDS_PER_BATCH = 200  # "C\r" each, a batch every poll: several hundred a tick


class Flood:
    """Sends report commands from a thread of its own, in batches, without
    ever reading; only the commands the pseudo-terminal accepted are counted."""

    def __init__(self, pty):
        self.pty = pty
        self.sent = 0  # commands accepted by the pseudo-terminal
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def __enter__(self):
        flags = fcntl.fcntl(self.pty.master, fcntl.F_GETFL)
        fcntl.fcntl(self.pty.master, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        self._flags = flags
        self._thread.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._thread.join(10)
        fcntl.fcntl(self.pty.master, fcntl.F_SETFL, self._flags)

    def _run(self):
        sent_bytes = 0
        pending = b""
        while not self._stop.is_set():
            pending = pending or b"C\r" * COMMANDS_PER_BATCH
            try:
                accepted = os.write(self.pty.master, pending)
            except BlockingIOError:
                accepted = 0
            # What was not taken goes first next time, so the stream stays whole.
            pending = pending[accepted:]
            sent_bytes += accepted
            self.sent = sent_bytes // 2
            self._stop.wait(POLL_SECONDS)

    def demanded_bytes(self):
        """The reply bytes the commands sent so far ask for."""
        return self.sent * REPLY_BYTES


def drain(pty):
    """Reads until the port has been silent for the silence period; returns the count."""
    total = 0
    while True:
        chunk = pty.read_available(SILENCE_SECONDS)
        if not chunk:
            return total
        total += len(chunk)


def test_a_host_that_stops_reading_never_freezes_the_window(app, host, capsys):
    def client_height():
        return app.client_size()[1]

    def respond(condition, what):
        wait_until(condition, RESPONSE_TIMEOUT, what)

    assert client_height() == COMPACT_HEIGHT
    started = time.monotonic()
    with Flood(host.pty) as flood:
        # The replies asked for must overrun what the pseudo-terminal holds
        # several times before the window is tried. A program that hangs on
        # the full output stops taking commands, and this wait runs out.
        wait_until(lambda: flood.demanded_bytes() >= 3 * PTY_HOLDS_BYTES, STALLED_SECONDS,
                   "the program to take reports asking for three buffers of replies")
        overrun_at = flood.demanded_bytes()

        app.syscommand(SC_MAXIMIZE)
        respond(lambda: client_height() == PANEL_HEIGHT, "the panel to open")
        app.syscommand(SC_MAXIMIZE)
        respond(lambda: client_height() == COMPACT_HEIGHT, "the panel to close")

        app.click("kIdLabel2")
        respond(lambda: app.text("kIdLabel2") == "<<<<", "the left arrow to start a rotation")
        app.click("kIdLabel5")
        respond(lambda: app.text("kIdLabel2") == "<", "a left click on the azimuth to stop it")

        # The host stays silent for the whole period, however quick the checks were.
        wait_until(lambda: time.monotonic() - started >= STALLED_SECONDS, 2 * STALLED_SECONDS,
                   "the end of the stalled period")
    demanded = flood.demanded_bytes()

    # Reading again: what is queued comes out (also replies to commands still
    # waiting at the program), then a fresh report is answered once, whole.
    received = drain(host.pty)
    with capsys.disabled():
        print(f"\nstalled host: {flood.sent} reports sent, {demanded} reply bytes asked for "
              f"({overrun_at} before the window was tried), {received} received, "
              f"a pseudo-terminal holds at most about {PTY_HOLDS_BYTES}")
    assert overrun_at >= 3 * PTY_HOLDS_BYTES
    # Replies went missing: writes into the full buffer were given up.
    assert received < demanded
    reply = host.replies(b"C\r")
    assert re.fullmatch(rb"\+0\d{3}", reply), reply
    assert host.silence() == b""
    # The report is the azimuth where the stop left the rotator, as displayed.
    assert int(reply[2:]) == app.wait_azimuth_settled()
