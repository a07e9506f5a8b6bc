"""Kestrow's emulator port under Wine: a host on the master end of a
pseudo-terminal mapped as the emulator port sends report, move and stop
commands to the program in simulation and reads the replies byte for byte."""

import time

import pytest

from conftest import KESTROW_EXE
from kestrow_client import START_AZIMUTH, Kestrow, settings
from harness import wait_settled, wait_until

if not KESTROW_EXE.exists():
    pytest.skip(f"{KESTROW_EXE} is not built (KESTROW_NOT_BUILT)", allow_module_level=True)

EMULATOR_PORT = 3
ROUND_SECONDS = 10  # 36 degrees per second: a 90 degree move takes 2.5 s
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
def host(wine, driver):
    pty = wine.map_com(EMULATOR_PORT)
    Kestrow(wine, driver, settings(emulator=EMULATOR_PORT, round_seconds=ROUND_SECONDS))
    return Host(pty)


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
