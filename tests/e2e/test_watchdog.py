"""The motion watchdog of Kestrow under Wine, against the rotator interface
played on its rotator port (device_client.py), with faults switched on in
the middle of a motion: a jammed rotator, lost pulses, a paused process,
motor lines that refuse to change; and the end of the session.

What the program does, with its settings [WATCHDOG] STALL (degrees, 0: off)
and TIMEOUT (seconds, 0: off):
- While the motor is driven, the azimuth read from the pulses progresses in
  the driven direction by STALL_DEGREES within each stall window
  (stall_window_ms; the first window of a motion FIRST_WINDOW_EXTRA_MS
  longer), or the motor is halted as by a stop.
- No motion runs longer than timeout_s.
- A stall, a time-out, a stopped sampler or a failed line change paints both
  arrows red and puts a line of explanation before the azimuth's hint; both
  stay until the next motion starts.
- A halt that the lines refuse is tried again every refresh tick.
- The end of the session closes the program as a close does.

Bounds (at device_client.SECONDS per turn, 12 degrees a second):
- A rotator that turns passes every stall window: even 10 % slow it turns
  16 degrees in the shortest window, against STALL_DEGREES.
- A jam (jam_detect_ms): the averaging window, at its shortest while a
  motion runs (MIN_AVERAGE_WINDOW_MS), still holds periods measured before
  the jam for its length plus two periods (the oldest one it holds and the
  one under way at the jam), and the reading moves until they are gone. The
  stall window in which that ends may still pass; the next one fails, and
  the refresh tick that acts on it comes up to TICK_MS later, plus a late
  timer (STALL_MS). The jam's start is the first trace line that shows it,
  the halt the device's log: both in the device's time. A jam is made only
  after the first, longer window is over.
- Lost pulses (pulses_halt_ms): the display shows OFF, and the motion stops,
  once no edge came for OFF_AFTER_MS; the last edge came up to one period
  before the pulses stopped, and the tick that sees it may be late. The
  reading stands still from the last edge on, so the stall check may stop
  the motion sooner.
- A process paused PAUSE_MS (SIGSTOP) in the middle of a timed move: the
  rotator turns on meanwhile. The program drops the period that spans the
  pause, so the display may lag the rotator by what it turned in the pause,
  beside a turning display's own tolerance and what late reads move the
  estimate (pause_tolerance), until the averaging window holds periods
  measured after it. A period merged across the pause would instead throw
  the reading off by merged_error, over 80 degrees on this move, which the
  module checks to be well beyond that tolerance. Either the move then ends
  at its target within device_client's bounds, or the sampler's absence
  over a refresh tick stopped it at once (within a tick after a pause).
- A refused halt: tried again each tick, so once the lines work the halt
  succeeds within two ticks (plus a late one) of the last refused try.
"""

import logging
import math
import os
import signal
import socket
import subprocess
import time
import warnings

import pytest

from conftest import KESTROW_EXE, require
from device_client import (DEGREES_PER_MS, DEVICE_LIBRARY, MIN_AVERAGE_WINDOW_MS, MOVE_TIMEOUT, SECONDS, STALL_MS,
                           START_DELAY_MS, STOP_PAUSE_MS, TRACE_MS, TURNING_TOLERANCE, DeviceKestrow,
                           assert_idle_first_released_last, azimuth_of, check_end, end_tolerance, expected_end,
                           half_period_ms, host_move, jitter_degrees, line_states, period_at)
from harness import WAIT_MARGIN, free_port, wait_until
from kestrow_client import NO_AZIMUTH, RED, START_AZIMUTH, TICK_MS

require(KESTROW_EXE, DEVICE_LIBRARY)

LOG = logging.getLogger(__name__)

STALL_DEGREES = 2                 # [WATCHDOG] STALL by default
DEFAULT_TIMEOUT_S = 10            # [WATCHDOG] TIMEOUT by default
FIRST_WINDOW_EXTRA_MS = 1000      # the first stall window of a motion is this much longer
OFF_AFTER_MS = 2000               # without an edge for this long the display shows OFF
PAUSE_MS = 300                    # how long the process is stopped
PAUSE_AFTER_MS = 3000             # into the move: the averaging window then holds only motion
LABEL5_HINT = "Left click to stop.\nRight click to toggle calibration panel"
HOLD_TEXT = "Hosts may not start the motor until you use an arrow or Start, or click the azimuth."
HINT_CLASS = "KestrowHint"
HINT_DELAY_MS = 500               # the pointer's rest before a hint shows
POINTER_CHECK_MS = 100            # how often the program looks for the pointer while a hint shows
CURSOR_STALE_MS = 100             # how old Wine's record of the pointer may be
STARVED_ATTEMPTS = 3              # starts of a motion on a machine that starves the sampler

IDLE = (True, True)
DRIVE = {+1: (False, True), -1: (True, False)}  # (RTS, DTR) turning right, left
# The requests a motion's start and its halt make, from idle, by direction.
START_NAMES = {+1: ["KEEP", "CLRRTS"], -1: ["KEEP", "CLRDTR"]}
HALT_NAMES = {+1: ["SETRTS", "KEEP"], -1: ["KEEP", "SETDTR"]}
ARROW = {+1: "kIdLabel1", -1: "kIdLabel2"}


def stall_window_ms(seconds_per_turn):
    return max(1500, round(seconds_per_turn * 18.5))


STALL_WINDOW_MS = stall_window_ms(SECONDS)
FIRST_WINDOW_MS = STALL_WINDOW_MS + FIRST_WINDOW_EXTRA_MS


def timeout_s(seconds_per_turn, extra_s=DEFAULT_TIMEOUT_S):
    """The longest a motion may run: the whole travel (1.25 turns) 10 % slow, and the setting's seconds."""
    return 1.25 * seconds_per_turn / 0.9 + extra_s


def period_ms(azimuth):
    return period_at(azimuth) / 10


def jam_detect_ms(azimuth):
    drain_ms = MIN_AVERAGE_WINDOW_MS + 2 * period_ms(azimuth)
    return drain_ms + 2 * STALL_WINDOW_MS + TICK_MS + STALL_MS


def pulses_halt_ms(azimuth):
    return OFF_AFTER_MS + period_ms(azimuth) + TICK_MS + STALL_MS


def merged_error(azimuth):
    """The least a period merged across the pause throws the reading of a
    clockwise move off by (to a lower azimuth): the merged period is at least
    PAUSE_MS long, and it counts least when it is the oldest in a shortest
    averaging window full of ordinary periods; the drive its made-up ticks
    may add to the lag compensation is taken off."""
    ordinary = period_ms(azimuth)
    count = math.floor(MIN_AVERAGE_WINDOW_MS / ordinary)
    average = (PAUSE_MS + count * ordinary) / (count + 1)
    return azimuth - azimuth_of(10 * average) - PAUSE_MS * DEGREES_PER_MS


def pause_tolerance(azimuth, gap_ms):
    """How far the display may be off the rotator after the pause, with other read pauses up to gap_ms."""
    return TURNING_TOLERANCE + PAUSE_MS * DEGREES_PER_MS + jitter_degrees(azimuth, gap_ms)


PAUSE_MOVE = (START_AZIMUTH, 330)  # clockwise, 12.5 s
assert all(2 * pause_tolerance(a, STALL_MS) < merged_error(a) for a in range(PAUSE_MOVE[0], PAUSE_MOVE[1] + 1, 10))
assert STALL_WINDOW_MS * DEGREES_PER_MS * 0.9 > STALL_DEGREES  # the slow motor of the long move is no stall

# Time-outs: what the awaited physics needs, times WAIT_MARGIN.
MOTION_START_TIMEOUT = WAIT_MARGIN * (STOP_PAUSE_MS + TICK_MS + START_DELAY_MS) / 1000
FAULT_SHOWN_TIMEOUT = WAIT_MARGIN * 2 * TICK_MS / 1000  # the halt's tick, and the next one paints
HINT_SHOWN_TIMEOUT = WAIT_MARGIN * (HINT_DELAY_MS + POINTER_CHECK_MS + CURSOR_STALE_MS) / 1000
HINT_GONE_TIMEOUT = WAIT_MARGIN * (POINTER_CHECK_MS + CURSOR_STALE_MS) / 1000


# Reading the device and the window

def names(requests):
    return [request.name for request in requests]


def wait_requests(app, base, count, timeout, what):
    """The requests after the first base ones, once there are count of them."""
    def enough():
        requests = app.requests()[base:]
        return len(requests) >= count and requests
    return wait_until(enough, timeout, what)


def lines_now(app):
    """(RTS, DTR) as the requests so far left them."""
    return line_states(app.names())[-1]


def first_trace(app, since, condition):
    """The first trace line from model time since on that meets condition."""
    return next(state for state in app.trace() if state.seconds >= since and condition(state))


def arrow_colours(app):
    return app.back_color("kIdLabel1"), app.back_color("kIdLabel2")


def arrows_red(app):
    return arrow_colours(app) == (RED, RED)


def no_arrow_red(app):
    return RED not in arrow_colours(app)


def wait_state_seconds(app, seconds, what):
    """Waits until the device's time has passed seconds (it runs in real time)."""
    ahead_ms = max(0.0, seconds - app.state().seconds) * 1000
    wait_until(lambda: app.state().seconds >= seconds, WAIT_MARGIN * (ahead_ms + TRACE_MS) / 1000, what)


class Pointer:
    """The X pointer of the session's display (xdotool), to rest it on a control for its hint."""

    def __init__(self, session):
        self.env = dict(os.environ, DISPLAY=session.xvfb.display)

    def move(self, x, y):
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=self.env, check=True, timeout=30,
                       capture_output=True)

    def park(self):
        self.move(0, 0)


@pytest.fixture
def pointer(wine):
    return Pointer(wine)


def hint_shown(app):
    tips = app.driver.windows(cls=HINT_CLASS, pid=app.pid, visible=True)
    return tips and app.driver.text(tips[0].hwnd)


def azimuth_hint(app, pointer):
    """The hint of the azimuth, as a pointer resting on it shows it; the
    pointer is parked off the window again and the hint gone on return."""
    pointer.park()
    wait_until(lambda: not hint_shown(app), HINT_GONE_TIMEOUT, "no hint shown")
    left, top, right, bottom = app.control_rect("kIdLabel5")
    # Parked off every Wine window, the pointer's last place known to Wine is
    # still where it rested: a move back to that very pixel would give Wine
    # no motion to report, so it comes back by way of a neighbour.
    pointer.move((left + right) // 2 - 3, (top + bottom) // 2)
    pointer.move((left + right) // 2, (top + bottom) // 2)
    text = wait_until(lambda: hint_shown(app), HINT_SHOWN_TIMEOUT, "the azimuth's hint")
    pointer.park()
    wait_until(lambda: not hint_shown(app), HINT_GONE_TIMEOUT, "the hint gone")
    return text


def assert_fault_hint(text):
    explanation, _, rest = text.partition("\n")
    assert explanation.strip() and rest == LABEL5_HINT, text


def start_motion(app, how, target, direction):
    if how == "arrow":
        app.click(ARROW[direction])
    elif how == "start":
        app.start_move(target)
    else:
        app.command(f"M{target}")


def next_motion_clears_the_fault(app, pointer, direction):
    """Starts a motion with the arrow of direction: the red goes and the hint
    is the plain one again; then stops it with a left click on the azimuth."""
    base = len(app.requests())
    app.click(ARROW[direction])
    wait_until(lambda: lines_now(app) == DRIVE[direction], MOTION_START_TIMEOUT, "the next motion")
    wait_until(lambda: no_arrow_red(app), FAULT_SHOWN_TIMEOUT, "plain arrows")
    assert azimuth_hint(app, pointer) == LABEL5_HINT
    app.click("kIdLabel5")
    wait_until(lambda: len(app.requests()) > base + 2 and lines_now(app) == IDLE, MOTION_START_TIMEOUT, "the stop")


# A jam

# How a motion starts, its target (an arrow has none: it turns until stopped),
# its direction.
JAMMED_MOTIONS = [
    pytest.param("arrow", None, +1, id="right-arrow"),
    pytest.param("start", 20, -1, id="start-counter-clockwise"),
    pytest.param("host", 400, +1, id="host-move-clockwise"),
]


def start_turning(wine, driver, pointer, how, target, direction):
    """Kestrow with a motion started by how, once the motion has passed its
    first stall window: (app, base, started). A halt in that window fails,
    unless the sampler was measurably starved (then the test starts over)."""
    for attempt in range(1, STARVED_ATTEMPTS + 1):
        app = DeviceKestrow(wine, driver, host=how == "host")
        app.wait_agreement()
        if how == "start":
            app.open_panel()
        assert no_arrow_red(app)
        base = len(app.requests())
        start_motion(app, how, target, direction)
        started = wait_requests(app, base, 2, MOTION_START_TIMEOUT, "the motion's start")
        assert names(started) == START_NAMES[direction]

        wait_state_seconds(app, started[1].seconds + (FIRST_WINDOW_MS + TICK_MS + STALL_MS) / 1000,
                           "the first stall window over")
        if len(app.requests()) == base + 2 and no_arrow_red(app):
            return app, base, started
        gap = app.starved_gap_ms(started[1].seconds)
        failure = (f"a rotator that turns is no stall: {app.requests()[base:]}, "
                   f"longest starved sampler gap {gap} ms, hint {azimuth_hint(app, pointer)!r}")
        if gap is None:
            pytest.fail(failure)
        LOG.warning("attempt %d of %d: %s", attempt, STARVED_ATTEMPTS, failure)
        app.close()
    pytest.fail(f"the sampler was starved in each of {STARVED_ATTEMPTS} attempts")


@pytest.mark.parametrize("how, target, direction", JAMMED_MOTIONS)
def test_a_jam_mid_motion_halts_the_motor_and_shows_the_fault_until_the_next_motion(wine, driver, pointer, how,
                                                                                      target, direction):
    app, base, started = start_turning(wine, driver, pointer, how, target, direction)
    app.set_jammed(True)
    bound_ms = jam_detect_ms(app.true_azimuth())
    changes = wait_requests(app, base, 4, WAIT_MARGIN * (bound_ms + TRACE_MS) / 1000, "the halt of the jammed motion")
    onset = first_trace(app, started[1].seconds, lambda state: state.jammed)
    halt = changes[2]
    detected_ms = (halt.seconds - onset.seconds) * 1000
    LOG.info("jammed at %.3f s (%.2f degrees), halted %.0f ms later (bound %.0f): %s", onset.seconds, onset.azimuth,
             detected_ms, jam_detect_ms(onset.azimuth), changes)
    assert names(changes[2:4]) == HALT_NAMES[direction]
    assert 0 < detected_ms <= jam_detect_ms(onset.azimuth), (detected_ms, onset, changes)
    assert halt.azimuth == pytest.approx(onset.azimuth, abs=1e-3), "the jammed rotator stood still"

    wait_until(lambda: arrows_red(app), FAULT_SHOWN_TIMEOUT, "both arrows red")
    assert app.display() is not None, "a stall leaves the azimuth known"
    assert_fault_hint(azimuth_hint(app, pointer))

    # Freed, the rotator stays where it stopped: the motor is idle. The
    # display shows it, and the fault stays until the next motion.
    app.set_jammed(False)
    app.wait_agreement()
    assert app.true_azimuth() == pytest.approx(halt.azimuth, abs=1e-3)
    assert all(lines == IDLE for lines in line_states(app.names())[base + 3:])
    assert arrows_red(app)
    assert_fault_hint(azimuth_hint(app, pointer))
    next_motion_clears_the_fault(app, pointer, -direction)

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# A tracking host against a jammed rotator

TRACKING_EVERY_S = 0.8  # gpredict's pace: a target about every second
HELD_SECONDS = 8.0      # ten of its requests, each refused, the motor never driven


class TrackingClient:
    """A rotctld client on the network link that sends "P" and reads the answer."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_MARGIN)
        self.buffer = b""

    def ask(self, azimuth):
        self.sock.sendall(f"P {azimuth} 0\n".encode())
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(256)
            assert chunk, "the link closed the connection"
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode()

    def close(self):
        self.sock.close()


def test_a_tracking_client_never_restarts_a_jammed_motor_until_the_user_acts(wine, driver, pointer):
    port = free_port()
    app = DeviceKestrow(wine, driver, sections={"NETWORK": {"PORT": port}})
    app.wait_agreement()
    client = TrackingClient(port)
    base = len(app.requests())
    assert client.ask(300) == "RPRT 0"
    started = wait_requests(app, base, 2, MOTION_START_TIMEOUT, "the tracked move's start")
    assert names(started) == START_NAMES[+1]
    wait_state_seconds(app, started[1].seconds + (FIRST_WINDOW_MS + TICK_MS + STALL_MS) / 1000,
                       "the first stall window over")
    app.set_jammed(True)
    bound_ms = jam_detect_ms(app.true_azimuth())
    # The client goes on tracking all the while: each answer is read.
    answers, halted_at = [], None
    deadline = time.monotonic() + WAIT_MARGIN * (bound_ms + TRACE_MS) / 1000 + HELD_SECONDS
    while time.monotonic() < deadline:
        answers.append(client.ask(310 if len(answers) % 2 else 300))
        if halted_at is None and len(app.requests()) >= base + 4:
            halted_at = len(answers)
            deadline = time.monotonic() + HELD_SECONDS
        time.sleep(TRACKING_EVERY_S)
    assert halted_at is not None, f"the jammed motor was not halted: {app.requests()[base:]}"
    # After the halt, the lines never drove the motor again; the answers say why.
    assert names(app.requests()[base + 2:base + 4]) == HALT_NAMES[+1]
    assert all(lines == IDLE for lines in line_states(app.names())[base + 3:]), app.requests()[base:]
    assert answers[halted_at + 1:] and set(answers[halted_at + 1:]) == {"RPRT -9"}, answers
    assert arrows_red(app)
    assert HOLD_TEXT in azimuth_hint(app, pointer)

    # The user acts: the rotator, freed meanwhile, turns on the arrow; the
    # client's next target is taken again.
    app.set_jammed(False)
    next_motion_clears_the_fault(app, pointer, -1)
    app.wait_rest()
    assert client.ask(200) == "RPRT 0"
    client.close()
    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# A motor that is slow, but turns

def test_a_slow_motor_on_the_longest_move_is_no_stall_and_no_time_out(wine, driver):
    speed_error, start, target = -0.10, 10, 440  # 430 degrees: 40 s of motion against a time-out of 52
    app = DeviceKestrow(wine, driver, azimuth=start, speed_error=speed_error, host=True)
    app.wait_agreement()
    move = host_move(app, target)
    LOG.info("%s", move)
    assert move.direction == +1, move
    assert move.duration_ms / 1000 < timeout_s(SECONDS)
    check_end(move.final, move.expected, end_tolerance(speed_error), move.gap_ms, half_period_ms(start, move.final))
    # The move's own start and end touched the lines, and no fault was shown
    # for it: the fault display would still be there.
    assert names(app.after_idle()) == START_NAMES[+1] + HALT_NAMES[+1]
    assert no_arrow_red(app)

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# Lost pulses

PULSE_MOTIONS = [
    pytest.param("arrow", None, +1, id="right-arrow"),
    pytest.param("host", 90, -1, id="host-move-counter-clockwise"),
]


@pytest.mark.parametrize("how, target, direction", PULSE_MOTIONS)
def test_pulses_lost_mid_motion_halt_the_motor_which_stays_halted_when_they_return(wine, driver, how, target,
                                                                                  direction):
    app = DeviceKestrow(wine, driver, host=how == "host")
    app.wait_agreement()
    base = len(app.requests())
    start_motion(app, how, target, direction)
    started = wait_requests(app, base, 2, MOTION_START_TIMEOUT, "the motion's start")
    assert names(started) == START_NAMES[direction]
    wait_state_seconds(app, started[1].seconds + MIN_AVERAGE_WINDOW_MS / 1000, "the display following the turn")

    app.set_pulses(False)
    bound_ms = pulses_halt_ms(app.true_azimuth())
    changes = wait_requests(app, base, 4, WAIT_MARGIN * (bound_ms + TRACE_MS) / 1000, "the halt without pulses")
    onset = first_trace(app, started[1].seconds, lambda state: not state.pulses)
    halted_ms = (changes[2].seconds - onset.seconds) * 1000
    LOG.info("pulses off at %.3f s, halted %.0f ms later (bound %.0f): %s", onset.seconds, halted_ms,
             pulses_halt_ms(onset.azimuth), changes)
    assert names(changes[2:4]) == HALT_NAMES[direction]
    assert 0 < halted_ms <= pulses_halt_ms(onset.azimuth), (halted_ms, onset, changes)
    wait_until(lambda: app.text("kIdLabel5") == "OFF", WAIT_MARGIN * bound_ms / 1000, "OFF")
    app.wait_rest()

    # With the pulses back the display follows again, and nothing started
    # the motor meanwhile (a timed move's countdown may still end, idle).
    app.set_pulses(True)
    app.wait_agreement()
    assert all(lines == IDLE for lines in line_states(app.names())[base + 3:]), app.requests()[base:]

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# A paused process

def test_a_process_paused_mid_move_never_shows_a_merged_period_and_ends_the_move_at_its_target_or_stops(wine, driver):
    start, target = PAUSE_MOVE
    app = DeviceKestrow(wine, driver, azimuth=start, host=True)
    app.wait_agreement()
    pid = app.linux_pid
    base = len(app.requests())
    app.command(f"M{target}")
    started = wait_requests(app, base, 2, MOTION_START_TIMEOUT, "the move's start")
    assert names(started) == START_NAMES[+1]
    wait_state_seconds(app, started[1].seconds + PAUSE_AFTER_MS / 1000, "the move under way")

    began, samples = time.monotonic(), []  # (seconds, true before, shown, true after)

    def sample():
        before = app.true_azimuth()
        shown = app.text("kIdLabel5")
        samples.append((round(time.monotonic() - began, 3), before, shown, app.true_azimuth()))

    def halted():
        sample()
        return len(app.requests()) >= base + 4

    for _ in range(3):
        sample()
    os.kill(pid, signal.SIGSTOP)
    try:
        time.sleep(PAUSE_MS / 1000)  # the fault itself lasts this long
    finally:
        os.kill(pid, signal.SIGCONT)
    wait_until(halted, MOVE_TIMEOUT, "the move's halt", interval=0.02)
    changes = app.requests()[base:base + 4]
    final = app.wait_rest().azimuth
    assert names(changes) == START_NAMES[+1] + HALT_NAMES[+1]

    moving = [state for state in app.trace() if started[1].seconds <= state.seconds <= changes[3].seconds]
    resumed = max(moving, key=lambda state: state.recent_gap_ms)
    assert resumed.recent_gap_ms >= PAUSE_MS, ("the device saw no pause", resumed)
    others_ms = max((state.recent_gap_ms for state in moving if state is not resumed), default=0.0)
    LOG.info("resumed at %.3f s after %.1f ms; other read pauses up to %.1f ms; requests %s; "
             "(seconds, true before, shown, true after): %s", resumed.seconds, resumed.recent_gap_ms, others_ms,
             changes, samples)

    # The display never jumps by what a merged period would throw it off.
    for seconds, before, shown, after in samples:
        if shown in NO_AZIMUTH:
            continue
        tolerance = pause_tolerance(after, others_ms)
        if tolerance >= merged_error(after) / 2:
            warnings.warn(f"read pauses up to {others_ms} ms: a merged period cannot be told from them")
            break
        assert before - tolerance <= int(shown) <= after + tolerance, (seconds, before, shown, after, tolerance)

    expected, tolerance = expected_end(target, +1, 0.0), end_tolerance(0.0)
    halt = changes[2]
    stopped = abs(final - expected) > tolerance and any(
        0 <= halt.seconds - state.seconds <= (TICK_MS + STALL_MS) / 1000
        for state in moving if state.recent_gap_ms >= TICK_MS / 2)
    if stopped:
        # The sampler was absent over a refresh tick: no azimuth, and the motion stopped at once.
        unknown = any(shown == "???" for _, _, shown, _ in samples)
        LOG.info("stopped %.0f ms after the pause at %.2f; '???' seen: %s",
                 (halt.seconds - resumed.seconds) * 1000, halt.azimuth, unknown)
        if not unknown:
            warnings.warn("the move stopped after the pause, but the test's reads never saw '???'")
    else:
        check_end(final, expected, tolerance, others_ms, half_period_ms(start, final),
                  context=f"requests {changes}; samples {samples}")
    app.wait_agreement()
    assert all(lines == IDLE for lines in line_states(app.names())[base + 3:])

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# The end of the session

@pytest.mark.parametrize("turning", [False, True], ids=["at-rest", "turning"])
def test_the_end_of_the_session_releases_the_lines_saves_the_position_and_ends(wine, driver, turning):
    app = DeviceKestrow(wine, driver)
    app.wait_agreement()
    driver.move(app.hwnd, 150, 110)
    wait_until(lambda: app.window_rect()[:2] == (150, 110), what="the window moved")
    if turning:
        app.click("kIdLabel1")
        wait_until(lambda: app.state().motion == +1, MOTION_START_TIMEOUT, "the rotator turning")

    answer, ending, _ = driver.end_session(app.hwnd)
    assert (answer, ending) == (1, 1)
    assert app.wait_end() == 0
    requests = app.names()
    LOG.info("device log:\n%s", app.log_path.read_text())
    if turning:
        # Released from turning right (RTS clear already), as a close releases them.
        assert requests[-2:] in (["CLRRTS", "CLRDTR"], ["KEEP", "CLRDTR"]), requests
        assert line_states(requests)[-1] == (False, False)
    else:
        assert names(app.after_idle()) == ["CLRRTS", "CLRDTR"], requests
        assert_idle_first_released_last(requests)
    assert app.settings_file().get("POSITION") == {"LEFT": "150", "TOP": "110"}


# Lines that refuse to change

RETRIES = 3  # refused tries after the stop's own


def test_a_halt_the_lines_refuse_is_tried_every_tick_until_it_succeeds_with_the_fault_shown(wine, driver, pointer):
    app = DeviceKestrow(wine, driver)
    app.wait_agreement()
    base = len(app.requests())
    app.click("kIdLabel1")
    assert names(wait_requests(app, base, 2, MOTION_START_TIMEOUT, "the right turn")) == START_NAMES[+1]
    wait_until(lambda: app.state().motion == +1, MOTION_START_TIMEOUT, "the rotator turning")

    app.set_lines_failing(True)
    refused_from = len(app.requests())

    def refused():
        return [r for r in app.requests()[refused_from:] if r.name == "FAILED" and "SETRTS" in r.wanted]

    app.click("kIdLabel5")  # stop
    wait_until(lambda: len(refused()) >= 1 + RETRIES, WAIT_MARGIN * (STOP_PAUSE_MS + RETRIES * TICK_MS) / 1000,
               "the halt tried again")
    assert all(r.name == "FAILED" for r in app.requests()[refused_from:]), app.requests()[refused_from:]
    assert lines_now(app) == DRIVE[+1] and app.state().motion == +1, "the device refused: still turning"
    wait_until(lambda: arrows_red(app), FAULT_SHOWN_TIMEOUT, "both arrows red while the halt fails")
    assert_fault_hint(azimuth_hint(app, pointer))

    app.set_lines_failing(False)

    def succeeded():
        requests = app.requests()
        done = next((i for i in range(refused_from, len(requests)) if requests[i].name != "FAILED"), None)
        return done is not None and (requests[done - 1], requests[done])

    last_refused, success = wait_until(succeeded, WAIT_MARGIN * 2 * TICK_MS / 1000, "the halt to succeed")
    retried_ms = (success.seconds - last_refused.seconds) * 1000
    LOG.info("refused %d times; succeeded %.0f ms after the last refusal: %s", len(refused()), retried_ms,
             app.requests()[refused_from:])
    assert success.name == "SETRTS", success
    assert retried_ms <= 2 * TICK_MS + STALL_MS, (last_refused, success)
    wait_until(lambda: lines_now(app) == IDLE, WAIT_MARGIN * TICK_MS / 1000, "the idle lines")
    app.wait_rest()
    assert arrows_red(app), "the fault stays until the next motion"
    next_motion_clears_the_fault(app, pointer, -1)

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# The settings: the stall check off, a short time-out

def test_with_the_stall_check_off_a_jammed_motion_runs_until_the_time_out(wine, driver):
    round_seconds, extra_s, start = 10, 1, 10.0  # a time-out of 14.9 s; the model still turns in 30 s
    app = DeviceKestrow(wine, driver, azimuth=start, round_seconds=round_seconds,
                        sections={"WATCHDOG": {"STALL": 0, "TIMEOUT": extra_s}})
    app.wait_agreement()
    app.set_jammed(True)
    wait_until(lambda: app.state().jammed, WAIT_MARGIN * (TRACE_MS + TICK_MS) / 1000, "the jam")
    base = len(app.requests())
    app.click("kIdLabel1")
    started = wait_requests(app, base, 2, MOTION_START_TIMEOUT, "the right turn")
    limit_s = timeout_s(round_seconds, extra_s)
    changes = wait_requests(app, base, 4, WAIT_MARGIN * limit_s, "the time-out")
    ran_s = changes[2].seconds - started[1].seconds
    LOG.info("ran %.3f s against a time-out of %.3f s: %s", ran_s, limit_s, changes)
    assert names(changes) == START_NAMES[+1] + HALT_NAMES[+1]
    # Far later than a stall check would have stopped a rotator that never moved.
    stall_s = (stall_window_ms(round_seconds) * 2 + FIRST_WINDOW_EXTRA_MS + TICK_MS + STALL_MS) / 1000
    assert stall_s < ran_s <= limit_s + (TICK_MS + STALL_MS) / 1000, (ran_s, limit_s)
    wait_until(lambda: arrows_red(app), FAULT_SHOWN_TIMEOUT, "both arrows red")
    assert app.true_azimuth() == pytest.approx(start, abs=1e-3)

    app.set_jammed(False)
    app.wait_agreement()
    assert app.close() == 0
    assert_idle_first_released_last(app.names())
