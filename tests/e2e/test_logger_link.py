"""Kestrow and Logger32 under Wine: the announcements, the link, the move and
azimuth requests and the closing notice, seen from a stand-in Logger32 that
logs every message it receives (logger32_peer.exe)."""

import statistics
import time

import pytest

from conftest import KESTROW_EXE, require
from harness import WAIT_MARGIN, wait_until
from kestrow_client import FAST_ROUND_SECONDS, LIME, START_AZIMUTH, TICK_MS, YELLOW, Kestrow, settings
from peer_client import PEER_EXE, Peer

require(KESTROW_EXE, PEER_EXE)

QUIET_SECONDS = 2.0  # how long the tests watch for messages that must not come
NAMES = [f"Logger32 {k}" for k in range(1, 6)]
ANSWER_DELAY_MS = 2000  # the stand-in's delay before its late answer
# The window is found at the first tick and announced at the next five.
ANNOUNCEMENTS_TIMEOUT = WAIT_MARGIN * (1 + len(NAMES)) * TICK_MS / 1000


@pytest.fixture
def peer(wine):
    return Peer(wine)


@pytest.fixture
def start(wine, driver):
    return lambda emulator=0: Kestrow(wine, driver, settings(emulator=emulator, round_seconds=FAST_ROUND_SECONDS))


def handle(app):
    return int(app.hwnd, 16)


def apply_emulator_port(app, emulator_port):
    """Sets the emulator port number on the panel and presses Apply."""
    app.set_text("kIdSpinEdit2", emulator_port)
    app.press("kIdBApply")
    # Apply saves every key, the window position included.
    wait_until(lambda: app.settings_file().get("POSITION"), what="settings saved by Apply")


def wait_announcements(peer, count):
    return wait_until(lambda: len(peer.announcements()) >= count and peer.announcements(),
                      timeout=ANNOUNCEMENTS_TIMEOUT, what=f"{count} announcements")


def quiet_then_received(peer):
    """The link messages received once a quiet spell has passed."""
    time.sleep(QUIET_SECONDS)  # watching for absence: nothing to poll for
    peer.sync()
    return [e.message for e in peer.received()]


def close_and_collect(app, peer):
    """Closes Kestrow; the link messages received up to its end."""
    assert app.close() == 0
    peer.sync()  # whatever Kestrow posted before it ended is queued before the ping
    return [e.message for e in peer.received()]


def test_silent_logger_gets_five_announcements_one_tick_apart_then_none(wine, start):
    app = start()
    peer = Peer(wine)  # Logger32 started after the program: sought at every tick until found
    announced = wait_announcements(peer, 5)
    assert [e.message for e in announced] == [(name, 1, handle(app)) for name in NAMES]
    gaps = [b.ms - a.ms for a, b in zip(announced, announced[1:])]
    # One per refresh tick: not a burst, and not every other tick.
    assert announced[-1].ms - announced[0].ms >= 2.5 * TICK_MS, gaps
    assert 0.5 * TICK_MS <= statistics.median(gaps) <= 2.5 * TICK_MS, gaps
    assert announced[0].seq > peer.events[0].seq  # after its window existed

    received = quiet_then_received(peer)
    assert received == [e.message for e in announced]
    # Given up, so not linked: no closing notice.
    assert close_and_collect(app, peer) == received


def test_late_answer_to_the_fifth_announcement_still_links(start, peer):
    peer.send(f"auto-answer 5 delay={ANSWER_DELAY_MS}")
    app = start()
    answer = peer.wait_for(lambda e: e.kind == "sent", timeout=ANNOUNCEMENTS_TIMEOUT + WAIT_MARGIN * ANSWER_DELAY_MS / 1000,
                           what="the late answer")
    confirmation = peer.wait_received("Logger32 5", 2, 0)
    assert answer.message == ("Logger32 5", 0, 1)
    assert confirmation.seq > answer.seq
    assert [e.name for e in peer.announcements()] == NAMES
    # The link answer is recorded in the hidden labels, Label3 turned lime.
    wait_until(lambda: (app.text("kIdLabel3"), app.text("kIdLabel6")) == ("0", "1"), what="answer recorded")
    assert app.back_color("kIdLabel3") == LIME

    received = close_and_collect(app, peer)
    assert received[-2:] == [("Logger32 5", 2, 0), ("Logger32 5", 4, 0)]
    assert len(received) == 7  # five announcements, the confirmation, the closing notice


def test_answer_to_an_earlier_announcement_is_not_recognised(start, peer):
    peer.send("auto-answer 1 after=2")  # answers "Logger32 1" once "Logger32 2" has come
    app = start()
    wait_announcements(peer, 5)
    assert [e.message for e in peer.sent()] == [("Logger32 1", 0, 1)]
    assert peer.sent()[0].seq > peer.announcements()[1].seq

    # The announcements went on to the fifth, nothing confirmed the link.
    received = quiet_then_received(peer)
    assert received == [(name, 1, handle(app)) for name in NAMES]
    assert close_and_collect(app, peer) == received


def test_linked_logger_reads_the_azimuth_and_moves_the_rotator(start, peer):
    peer.send("auto-answer 1")
    app = start()
    confirmation = peer.wait_received("Logger32 1", 2, 0)
    assert confirmation.seq > peer.sent()[0].seq
    assert [e.message for e in peer.received()] == [("Logger32 1", 1, handle(app)), ("Logger32 1", 2, 0)]

    peer.send("azimuth")
    assert peer.wait_received("Logger32 1", 108).lparam == START_AZIMUTH

    peer.send("move 200")
    wait_until(lambda: (app.text("kIdLabel3"), app.text("kIdLabel6")) == ("101", "200"), what="move request recorded")
    assert app.back_color("kIdLabel3") == YELLOW
    wait_until(lambda: START_AZIMUTH < app.azimuth() < 200, what="the rotator turning toward 200")
    settled = app.wait_azimuth_settled()
    assert abs(settled - 200) <= 1

    replies_before = len(peer.received())
    peer.send("azimuth")
    reply = wait_until(lambda: peer.received()[replies_before:], what="second azimuth report")[0]
    assert reply.message == ("Logger32 1", 108, settled)

    received = close_and_collect(app, peer)
    # No further announcement after the link; the closing notice comes last.
    assert [m for m in received if m[1] == 1] == [("Logger32 1", 1, handle(app))]
    assert received[-1] == ("Logger32 1", 4, 0)


def test_logger_closed_and_started_again_is_found_and_served(wine, start, peer):
    """Logger32 closed and started again (a new window) is found, announced
    and served, without a restart of Kestrow."""
    peer.send("auto-answer 1")
    app = start()
    peer.wait_received("Logger32 1", 2, 0)
    wait_until(lambda: app.back_color("kIdLabel3") == LIME, what="the link shown")
    peer.send("quit")
    peer.popen.wait(timeout=30)
    # The link state goes back to searching once the window has gone.
    wait_until(lambda: app.back_color("kIdLabel3") != LIME, timeout=ANNOUNCEMENTS_TIMEOUT, what="the link lost")

    again = Peer(wine)
    again.send("auto-answer 1")
    confirmation = again.wait_received("Logger32 1", 2, 0, timeout=ANNOUNCEMENTS_TIMEOUT)
    assert confirmation.seq > again.sent()[0].seq
    assert again.received()[0].message == ("Logger32 1", 1, handle(app))
    again.send("azimuth")
    assert again.wait_received("Logger32 1", 108).lparam == START_AZIMUTH
    again.send("move 200")
    wait_until(lambda: START_AZIMUTH < app.azimuth(), what="the rotator turning for the new Logger32")
    assert app.close() == 0


def test_requests_are_ignored_while_the_emulator_port_is_open(wine, start, peer):
    wine.map_com(3)
    app = start(emulator=3)
    peer.send("auto-answer 1")
    # The tick serves the emulator port: the Logger32 window is not even sought.
    assert quiet_then_received(peer) == []

    # Port number 0 by Apply: the tick turns to the link, the port stays open.
    apply_emulator_port(app, 0)
    peer.wait_received("Logger32 1", 2, 0)

    peer.send("azimuth")
    wait_until(lambda: app.text("kIdLabel3") == "108", what="azimuth request recorded")
    peer.send("move 200")
    wait_until(lambda: (app.text("kIdLabel3"), app.text("kIdLabel6")) == ("101", "200"), what="move request recorded")
    assert app.back_color("kIdLabel3") == LIME  # the move request did not turn it yellow
    # Nothing moved and nothing was reported while the port is open.
    assert quiet_then_received(peer) == [("Logger32 1", 1, handle(app)), ("Logger32 1", 2, 0)]
    assert app.azimuth() == START_AZIMUTH

    assert close_and_collect(app, peer)[-1] == ("Logger32 1", 4, 0)
