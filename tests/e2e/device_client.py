"""Kestrow under Wine with a rotator interface on its rotator port.

The real program drives RTS and DTR and samples CTS through its own serial
adapter; a library preloaded into its Wine process (device/rotator_device.cpp)
plays the rotator interface on the pseudo-terminal mapped as the rotator port,
with the rotator model of the closed-loop unit tests running in real time.
The library logs every line request with the model's true azimuth, and
traces the model over time; this module reads both, and the window through
the test driver.

Wine makes each EscapeCommFunction a read-modify-write of both lines
(TIOCMGET, then TIOCMSET), so a request for a line that is already at that
level reaches the device as an unchanged word, which the log shows as KEEP.
Its place still tells the order of the program's calls: from idle, "SETDTR
then CLRRTS" reads KEEP, CLRRTS, while the reverse order would read CLRRTS,
KEEP. Configuring the port writes two such words before the first change.

Bounds, for SECONDS = 30 seconds per turn (12 degrees a second):
- DISPLAY_TOLERANCE: the display at rest against the true azimuth. One
  degree is the rounding of the estimate plus the model's start-up glitch
  (the idle lines are made one after the other); the rest covers the
  averaged period, which near 180 degrees moves 0.675 degree per tenth of a
  millisecond: 2 degrees is 3 tenths, 0.3 ms of the 60 ms period.
- PERIOD_TOLERANCE: Label4 against the model's period, the same 3 tenths;
  status reads late within the averaging window add late_period_tenths
  (check_period), as they add jitter_degrees to the display's bound.
- TURNING_TOLERANCE: the display of a turning rotator. The display is as
  old as the refresh tick (100 ms), the trace the test compares it with up
  to TRACE_MS, and the driver's read takes up to READ_MS more; the lag
  compensation brings the averaged period's azimuth up to date.
- The end of a timed move: the planner stops EARLY_STOP_MS before the
  target and the model coasts COAST_MS, so a move ends near the target
  itself (see expected_end). Around that point it may be off by the
  estimate the last re-plan started from (DISPLAY_TOLERANCE plus 0.5 of
  rounding), the countdown a re-plan leaves alone (HYSTERESIS_MS), a late
  halt when the sampler's timer thread stalls (STALL_MS), the start delay
  of a move too short to be re-planned (START_DELAY_MS), and the speed
  error over what is left after the last re-plan (LAST_PLAN_MS).
- A travel limit: the check runs on the refresh tick, so the motor stops up
  to TICK_MS after the display reached the limit, plus a stall, and the
  rotator then coasts; the display itself may be off by DISPLAY_TOLERANCE.
  All this holds while the sampler sees every edge, that is while it never
  pauses for half a pulse period or longer (the device logs the longest
  pause). A starved sampler merges periods: the averaged period grows and
  the estimate reads a lower azimuth, behind a clockwise move (which then
  ends past its target: an 86 ms pause once took one 11 degrees past on
  this machine with two busy loops beside it) and ahead of a
  counter-clockwise one (which ends short); the end of a
  move is then reported as a warning instead of being asserted. A shorter
  pause still sees every edge, late: the estimate the last re-plan used may
  then be off by jitter_degrees (a 15 ms pause near 330 degrees, 6.6), and
  an end beyond its bound by no more than that is a warning too.
"""

import logging
import os
import time
import warnings
from collections import namedtuple
from pathlib import Path

from conftest import BUILD_DIR
from harness import WAIT_MARGIN, wait_until
from kestrow_client import NO_AZIMUTH, START_AZIMUTH, TICK_MS, Kestrow, ini_text, settings

DEVICE_LIBRARY = Path(os.environ.get("KESTROW_DEVICE_LIBRARY", BUILD_DIR / "tests" / "e2e" / "librotator_device.so"))
LOG = logging.getLogger(__name__)

ROTATOR_PORT = 5
EMULATOR_PORT = 3
SECONDS = 30                                   # per full turn, in the settings and the model
DEGREES_PER_MS = 360.0 / (SECONDS * 1000.0)
DEFAULT_CALIBRATION = (1000, 600, 400)         # the program's, in tenths of a millisecond
START_DELAY_MS = 50                            # the model's defaults
COAST_MS = 120
EARLY_STOP_MS = 120                            # the planner's, with a rotator port
TRACE_MS = 50
READ_MS = 50
HYSTERESIS_MS = 50                             # a re-plan closer than this leaves the countdown
STALL_MS = 50                                  # longest late halt allowed for the timer thread
LAST_PLAN_MS = 500 + TICK_MS                   # no re-plan below 500 ms left
DISPLAY_TOLERANCE = 2.0
PERIOD_TOLERANCE = 3                           # tenths of a millisecond
TURNING_TOLERANCE = DISPLAY_TOLERANCE + (TICK_MS + TRACE_MS + READ_MS) * DEGREES_PER_MS
LIMIT_TOLERANCE = DISPLAY_TOLERANCE + 0.5 + (TICK_MS + STALL_MS + COAST_MS) * DEGREES_PER_MS
STEADY_SECONDS = 1.0
JITTER_MS = 3                                  # a status read later than this sees an edge of uncertain time
# Time-outs: what the physics needs, times WAIT_MARGIN (harness.py).
MAX_AVERAGE_WINDOW_MS = 5000                   # the sampler's longest averaging window
MIN_AVERAGE_WINDOW_MS = 1000                   # and its shortest, after every start
LONGEST_PERIOD_MS = max(DEFAULT_CALIBRATION) / 10
FULL_TRAVEL_MS = 450 / DEGREES_PER_MS          # 0 to 450, the longest move
STOP_PAUSE_MS = 500                            # a stop's pause before the next start
# At rest the averaged period (and so the display) is steady once the
# averaging window, at most MAX_AVERAGE_WINDOW_MS long, holds only periods
# of the rotator at rest: after the coast and one more period; the display
# shows it at the next refresh tick, and Label4 must then hold STEADY_SECONDS.
# Steady, not constant: the sampler counts whole milliseconds, and the 1 ms
# timer's jitter moves an edge that falls near a tick to the tick before or
# after (one period a millisecond longer, the next one shorter). Such a
# period entering or leaving the shortest window, which holds at least
# MIN_AVERAGE_WINDOW_MS / LONGEST_PERIOD_MS periods, moves the average by up
# to one tenth each way; Label4, rounded to tenths, then spans PERIOD_SPREAD.
PERIOD_SPREAD = 10 * LONGEST_PERIOD_MS / MIN_AVERAGE_WINDOW_MS + 1  # tenths of a millisecond
SETTLE_TIMEOUT = WAIT_MARGIN * ((MAX_AVERAGE_WINDOW_MS + COAST_MS + LONGEST_PERIOD_MS + TICK_MS) / 1000
                                + STEADY_SECONDS)
MOVE_TIMEOUT = WAIT_MARGIN * (FULL_TRAVEL_MS + STOP_PAUSE_MS + START_DELAY_MS + COAST_MS) / 1000
# The moves a host asks for, each from rest, starting at 180: a short move, a
# long one into the overlap, one within the overlap, and a long one back
# across 360 and down (test_rotator_moves.py, bench_rotator_moves.py).
TARGETS = (215, 420, 380, 90)

# A trace line: recent_gap_ms is the longest pause of the status reads since
# the line before; pulses and jammed tell the model's faults from this line on.
State = namedtuple("State", "seconds azimuth motion reads longest_gap_ms recent_gap_ms pulses jammed")
# A line request; a FAILED one (refused while the lines fail) says what it wanted.
Request = namedtuple("Request", "seconds name azimuth gap_ms reads blind_ms wanted", defaults=("",))


def parse_state(line):
    fields = line.split()
    return State(float(fields[0]), float(fields[1]), int(fields[2]), int(fields[3]), float(fields[4]),
                 float(fields[5]), fields[6] == "1", fields[7] == "1")


def parse_request(line):
    t, name, azimuth, gap, reads, blind, *wanted = line.split()
    return Request(float(t), name, float(azimuth), float(gap), int(reads), int(blind), *wanted)


def device_environment(directory, pty, azimuth=START_AZIMUTH, speed_error=0.0, calibration=DEFAULT_CALIBRATION):
    """The environment that preloads the device into a program, with its
    files in directory (the names DeviceKestrow reads)."""
    t000, t180, t360 = calibration
    return {
        "LD_PRELOAD": str(DEVICE_LIBRARY),
        "KESTROW_DEVICE_PTY": pty.path,
        "KESTROW_DEVICE_AZIMUTH": str(azimuth),
        "KESTROW_DEVICE_SECONDS": str(SECONDS),
        "KESTROW_DEVICE_SPEED_ERROR": str(speed_error),
        "KESTROW_DEVICE_T000": str(t000),
        "KESTROW_DEVICE_T180": str(t180),
        "KESTROW_DEVICE_T360": str(t360),
        "KESTROW_DEVICE_PULSES_OFF": str(directory / "pulses.off"),
        "KESTROW_DEVICE_JAM": str(directory / "jam.on"),
        "KESTROW_DEVICE_LINES_FAIL": str(directory / "lines.fail"),
        "KESTROW_DEVICE_LOG": str(directory / "device.log"),
        "KESTROW_DEVICE_TRACE": str(directory / "device.trace"),
        "KESTROW_DEVICE_STATE": str(directory / "device.state"),
    }


def end_tolerance(speed_error):
    timing_ms = HYSTERESIS_MS + STALL_MS + START_DELAY_MS + abs(speed_error) * LAST_PLAN_MS
    return DISPLAY_TOLERANCE + 0.5 + timing_ms * DEGREES_PER_MS


def expected_end(target, direction, speed_error):
    """Where a timed move to target ends: the early stop against the coast."""
    return target + direction * (COAST_MS * (1 + speed_error) - EARLY_STOP_MS) * DEGREES_PER_MS


def _coefficients(calibration):
    f0, f1, f2 = (1.0 / t for t in calibration)
    gain = 360.0 * (f2 - f1) / (f1 * f2 - 2.0 * f0 * f2 + f0 * f1)
    pole = (f0 - 2.0 * f1 + f2) / (2.0 * f0 * f2 - f0 * f1 - f1 * f2)
    return f0, gain, pole


def period_at(azimuth, calibration=DEFAULT_CALIBRATION):
    """The pulse period in tenths of a millisecond at an azimuth, for a calibration."""
    f0, gain, pole = _coefficients(calibration)
    return (gain + azimuth * pole) / (azimuth + f0 * gain)


def azimuth_of(period, calibration=DEFAULT_CALIBRATION):
    """The azimuth a calibration reads from a period (tenths of a millisecond)."""
    f0, gain, pole = _coefficients(calibration)
    frequency = 1.0 / period
    return (frequency - f0) * gain / (1.0 - frequency * pole)


def reported(azimuth):
    """An azimuth as the host links report it: 361..450 become 1..90."""
    return azimuth - 360 if azimuth > 360 else azimuth


class DeviceKestrow(Kestrow):
    """Kestrow with the rotator interface on its rotator port, and optionally
    a host on the master end of its emulator port. The settings file has the
    program's default calibration and, unless round_seconds says otherwise,
    the model's speed; sections, when given ({section: {key: value}}), are
    added to it."""

    def __init__(self, wine, driver, azimuth=START_AZIMUTH, speed_error=0.0, calibration=DEFAULT_CALIBRATION,
                 host=False, pulses=True, sections=None, round_seconds=SECONDS):
        self.speed_error = speed_error
        self._memory_dir = wine.memory_dir
        pty = wine.map_com(ROTATOR_PORT)
        self.host = wine.map_com(EMULATOR_PORT) if host else None
        ini = settings(emulator=EMULATOR_PORT if host else 0, rotator=ROTATOR_PORT, round_seconds=round_seconds) \
            + ini_text(sections or {})
        super().__init__(wine, driver, ini,
                         prepare=lambda directory: self._install(directory, pty, azimuth, calibration, pulses))

    def _install(self, directory, pty, azimuth, calibration, pulses):
        """The device's files for the program in directory (kept in memory:
        the device writes them from the sampler's status reads); the
        environment that preloads the device into the program's process."""
        env = device_environment(self._memory_dir(directory), pty, azimuth, self.speed_error, calibration)
        self.log_path = Path(env["KESTROW_DEVICE_LOG"])
        self.trace_path = Path(env["KESTROW_DEVICE_TRACE"])  # the model over time
        self.state_path = Path(env["KESTROW_DEVICE_STATE"])
        self.pulses_off_path = Path(env["KESTROW_DEVICE_PULSES_OFF"])
        self.jam_path = Path(env["KESTROW_DEVICE_JAM"])
        self.lines_fail_path = Path(env["KESTROW_DEVICE_LINES_FAIL"])
        self.set_pulses(pulses)  # without pulses from the very start, if asked
        return env

    # The device

    def requests(self):
        """Every line request so far."""
        if not self.log_path.exists():
            return []
        return [parse_request(line) for line in self.log_path.read_text().splitlines()]

    def names(self):
        return [request.name for request in self.requests()]

    def after_idle(self):
        """The requests after the idle lines of start-up."""
        requests = self.requests()
        first = next((i for i, request in enumerate(requests) if request.name != "KEEP"), len(requests))
        return requests[first + 2:]

    def wait_after_idle(self, count, what):
        """The requests after the idle lines, once there are at least count of them."""
        return wait_until(lambda: len(self.after_idle()) >= count and self.after_idle(), MOVE_TIMEOUT, what)

    def state(self):
        """The model now (as of its last trace)."""
        return parse_state(self.state_path.read_text())

    def trace(self):
        """Every trace line so far, oldest first."""
        return [parse_state(line) for line in self.trace_path.read_text().splitlines()]

    def true_azimuth(self):
        return self.state().azimuth

    def starved_gap_ms(self, since):
        """The longest pause of the sampler's status reads from model time
        since on, when it was long enough to cost the program a pulse period
        (over half the period at the rotator's azimuth, which the sampler then
        drops); else None. A machine that holds the 1 ms timer back that long
        leaves the program blind: a motion it then stops early or lets run
        past its target is the program's answer to that, not a fault."""
        starved = [state.recent_gap_ms for state in self.trace()
                   if state.seconds >= since and state.recent_gap_ms > half_period_ms(state.azimuth)]
        return max(starved, default=None)

    def set_pulses(self, on):
        """Switches the model's pulse output (the device looks every 50 ms)."""
        if on:
            self.pulses_off_path.unlink(missing_ok=True)
        else:
            self.pulses_off_path.touch()

    def set_jammed(self, on):
        """Jams the rotator, or frees it (the device looks every 50 ms)."""
        if on:
            self.jam_path.touch()
        else:
            self.jam_path.unlink(missing_ok=True)

    def set_lines_failing(self, on):
        """Makes every line request fail from the next one on, or work again."""
        if on:
            self.lines_fail_path.touch()
        else:
            self.lines_fail_path.unlink(missing_ok=True)

    def wait_rest(self):
        """Waits until the model stands still; returns its state."""
        def resting():
            state = self.state()
            return state.motion == 0 and state
        return wait_until(resting, MOVE_TIMEOUT, "the rotator at rest")

    # The window

    def display(self):
        """The azimuth shown, or None while there is none."""
        text = self.text("kIdLabel5")
        return None if text in NO_AZIMUTH else int(text)

    def agrees(self, expected=None, tolerance=DISPLAY_TOLERANCE):
        """Whether the display shows the true azimuth (or expected(true)),
        compared as displayed: 0..359."""
        shown = self.display()
        if shown is None:
            return False
        true = self.true_azimuth()
        want = expected(true) if expected else true
        return abs((shown - want + 180) % 360 - 180) <= tolerance

    def wait_agreement(self, expected=None, tolerance=DISPLAY_TOLERANCE):
        """Waits until the display agrees with the model at rest, then checks
        that it keeps doing so; returns (shown, true). A failure names what the
        window showed, where the device stood and the sampler's longest pause."""
        try:
            wait_until(lambda: self.state().motion == 0 and self.agrees(expected, tolerance), SETTLE_TIMEOUT,
                       "the display to agree with the device")
            wait_until(lambda: not self._disagrees_within(STEADY_SECONDS, expected, tolerance), SETTLE_TIMEOUT,
                       "a steady display")
        except TimeoutError as timeout:
            raise AssertionError(f"{timeout}: {self.display_report(expected, tolerance)}") from None
        shown, state = self.display(), self.state()
        LOG.info("display %s, device %.3f", shown, state.azimuth)
        self.check_display(shown, state, expected, tolerance)
        return shown, state.azimuth

    def check_display(self, shown, state, expected=None, tolerance=DISPLAY_TOLERANCE, what="the display"):
        """Asserts one reading of the display at rest against the device. The
        bound is the machine's: status reads late beyond the timer's jitter
        within the averaging window may move the estimate by jitter_degrees,
        and a reading off by more than tolerance but within that is a warning
        that names the late reads."""
        want = expected(state.azimuth) if expected else state.azimuth
        gap = self.longest_gap_since(state.seconds - MAX_AVERAGE_WINDOW_MS / 1000)
        late = jitter_degrees(want, gap) if gap > JITTER_MS else 0.0
        error = None if shown is None else abs((shown - want + 180) % 360 - 180)
        assert state.motion == 0 and error is not None and error <= tolerance + late, \
            self.display_report(expected, tolerance, shown, state, what)
        if error > tolerance:
            warnings.warn(f"status reads up to {gap} ms late (the estimate may move by {late:.2f} degrees): "
                          f"{what} {shown} against the device at {want:.2f} +- {tolerance}")

    def check_period(self, period, state, calibration=DEFAULT_CALIBRATION, what="Label4"):
        """Asserts a period the window showed at rest (tenths of a
        millisecond) against the device's. The bound is the machine's, as for
        the display: status reads late beyond the timer's jitter within the
        averaging window may move the averaged period by late_period_tenths,
        and a period off by more than PERIOD_TOLERANCE but within that is a
        warning that names the late reads."""
        want = period_at(state.azimuth, calibration)
        gap = self.longest_gap_since(state.seconds - MAX_AVERAGE_WINDOW_MS / 1000)
        late = late_period_tenths(state.azimuth, gap, calibration) if gap > JITTER_MS else 0.0
        error = abs(period - want)
        assert state.motion == 0 and error <= PERIOD_TOLERANCE + late, \
            f"{what} showed {period} against the device's {want:.1f} +- {PERIOD_TOLERANCE}: " \
            + self.display_report(state=state, shown=self.display())
        if error > PERIOD_TOLERANCE:
            warnings.warn(f"status reads up to {gap} ms late (the period may move by {late:.2f} tenths): "
                          f"{what} {period} against the device's {want:.1f} +- {PERIOD_TOLERANCE}")

    def longest_gap_since(self, seconds):
        """The longest pause of the sampler's status reads from model time seconds on."""
        return max((state.recent_gap_ms for state in self.trace() if state.seconds >= seconds), default=0.0)

    def display_report(self, expected=None, tolerance=DISPLAY_TOLERANCE, shown=None, state=None, what="the display"):
        """What the window (or what) showed, what the device did and the sampler's pauses, for a failure's message."""
        shown = self.display() if state is None else shown
        state = state or self.state()
        want = expected(state.azimuth) if expected else state.azimuth
        recent = self.longest_gap_since(state.seconds - MAX_AVERAGE_WINDOW_MS / 1000)
        return (f"{what} showed {shown}, the device stood at {state.azimuth:.3f} (wanted {want:.3f} +- "
                f"{tolerance}), motion {state.motion}, pulses {state.pulses}, jammed {state.jammed}; the sampler's "
                f"longest status-read pause: {recent} ms in the last {MAX_AVERAGE_WINDOW_MS} ms, "
                f"{state.longest_gap_ms} ms since the start")

    def _disagrees_within(self, seconds, expected, tolerance):
        try:
            wait_until(lambda: not self.agrees(expected, tolerance), seconds, "a disagreement", interval=0.1)
            return True
        except TimeoutError:
            return False

    def wait_steady_period(self):
        """The period at rest: the median of Label4 once its values have kept
        within PERIOD_SPREAD of each other for STEADY_SECONDS (the averaging
        window then holds only periods of the rotator at rest)."""
        samples, changes = [], []  # (seconds, value): the stretch within the spread; every change seen

        def steady():
            now, text = time.monotonic(), self.text("kIdLabel4")
            if not changes or changes[-1][1] != text:
                changes.append((round(now - started, 2), text))
            if not text.isdigit():
                samples.clear()
                return None
            samples.append((now, int(text)))
            while max(v for _, v in samples) - min(v for _, v in samples) > PERIOD_SPREAD:
                samples.pop(0)
            if now - samples[0][0] < STEADY_SECONDS:
                return None
            values = sorted(v for _, v in samples)
            return (values[len(values) // 2],)

        started = time.monotonic()
        try:
            return wait_until(steady, SETTLE_TIMEOUT, "a steady period")[0]
        except TimeoutError as error:
            raise TimeoutError(f"{error}; Label4 changed (seconds, text): {changes[-40:]}") from None

    def start_move(self, target):
        """Start, as the user presses it with a target in "Rotate to:"."""
        self.set_text("kIdSpinEdit1", target)
        self.press("kIdButton1")

    # The host on the emulator port

    def command(self, text):
        self.host.write(text.encode("ascii") + b"\r")

    def report(self):
        """The azimuth that "C" reports (five bytes, "+0" and three digits)."""
        self.host.read_available()  # nothing stale
        self.command("C")
        data = b""
        deadline = time.monotonic() + 5.0
        while len(data) < 5:
            if time.monotonic() > deadline:
                raise TimeoutError(f"no reply to C; got {data!r}")
            data += self.host.read_available(0.05)
        assert data[:1] == b"+" and data[1:].isdigit(), data
        return int(data[1:])


def line_states(names):
    """(RTS, DTR) after each request, from released; KEEP and FAILED change neither."""
    rts = dtr = False
    states = []
    for name in names:
        if name not in ("KEEP", "FAILED"):
            level = name.startswith("SET")
            if name.endswith("RTS"):
                rts = level
            else:
                dtr = level
        states.append((rts, dtr))
    return states


def assert_idle_first_released_last(names):
    """Configuration, then the idle lines (RTS first), released at the end
    (RTS first), and never both lines cleared in between."""
    first = names.index("SETRTS")
    assert names[:first] == ["KEEP", "KEEP"], names
    assert names[first:first + 2] == ["SETRTS", "SETDTR"], names
    assert names[-2:] == ["CLRRTS", "CLRDTR"], names
    between = line_states(names)[first + 1:-1]
    assert (False, False) not in between, names


def late_period_tenths(azimuth, gap_ms, calibration=DEFAULT_CALIBRATION):
    """How far the averaged period at an azimuth (tenths of a millisecond)
    can move when the sampler reads the status up to gap_ms late (Wine's
    timer makes late ticks up in bursts): a falling edge is then seen up to
    gap_ms - 1 late, which moves the average by that much over the periods
    of the shortest averaging window. PERIOD_TOLERANCE covers the ordinary
    1 ms read."""
    period = period_at(azimuth, calibration)
    periods = max(1.0, MIN_AVERAGE_WINDOW_MS / (period / 10))
    return 10 * max(0.0, gap_ms - 1) / periods


def jitter_degrees(azimuth, gap_ms, calibration=DEFAULT_CALIBRATION):
    """How far the estimate at an azimuth can move when the sampler reads the
    status up to gap_ms late: late_period_tenths in degrees, one millisecond
    of period being degrees_per_ms here (some 9 degrees near 400, 4.5 near
    180). DISPLAY_TOLERANCE covers the ordinary 1 ms read."""
    period = period_at(azimuth, calibration)  # tenths of a millisecond
    degrees_per_ms = abs(azimuth_of(period - 5, calibration) - azimuth_of(period + 5, calibration))
    return late_period_tenths(azimuth, gap_ms, calibration) / 10 * degrees_per_ms


def half_period_ms(*azimuths, calibration=DEFAULT_CALIBRATION):
    """The shortest half pulse period over the azimuths a move passes."""
    return min(period_at(a, calibration) for a in azimuths) / 20


def check_end(final, expected, tolerance, gap_ms, half_period, context="", calibration=DEFAULT_CALIBRATION):
    """Asserts a move's end, or warns when the sampler was starved (see above);
    context goes into the failure's message. Status reads up to gap_ms late
    can move the estimate that the last re-plan started from by
    jitter_degrees: an end beyond tolerance but within that is a warning that
    names the late reads, not a pass in silence."""
    if gap_ms < half_period:
        error, late = abs(final - expected), jitter_degrees(final, gap_ms, calibration)
        assert error <= tolerance + late, (final, expected, tolerance, late, context)
        if error > tolerance:
            warnings.warn(f"status reads up to {gap_ms} ms late (the estimate may move by {late:.2f} degrees): "
                          f"the move ended at {final:.2f}, expected {expected:.2f} +- {tolerance:.2f}")
    elif abs(final - expected) > tolerance:
        warnings.warn(f"sampler paused {gap_ms} ms (half period {half_period:.1f} ms): "
                      f"the move ended at {final:.2f}, expected {expected:.2f} +- {tolerance:.2f}")


def move_gap_ms(requests):
    """The longest pause of the status reads while a move ran: requests are its
    four line requests (two to start, two to halt), and each request's gap is
    the longest since the request before it, so the first one's lies before
    the move."""
    return max(request.gap_ms for request in requests[1:4])


def missed_ticks(first, last):
    """The sampler ticks missed between two requests: one is due every millisecond."""
    return max(0, round((last.seconds - first.seconds) * 1000) - (last.reads - first.reads))


MoveResult = namedtuple("MoveResult", "target direction start halted final expected reported duration_ms missed blind_ms gap_ms")


def host_move(app, target):
    """Sends "M" + target on the emulator port with the rotator at rest,
    waits for the move's start and halt and for the display to settle, and
    asks "C"; returns what happened."""
    start = app.state()
    before = len(app.after_idle())
    app.command(f"M{target}")
    requests = app.wait_after_idle(before + 4, f"the move to {target}")[before:before + 4]
    direction = 1 if requests[3].azimuth > requests[0].azimuth else -1
    final = app.wait_rest().azimuth
    app.wait_agreement()
    return MoveResult(target=target, direction=direction, start=start.azimuth, halted=requests[3].azimuth,
                      final=final, expected=expected_end(target, direction, app.speed_error), reported=app.report(),
                      duration_ms=round((requests[3].seconds - requests[0].seconds) * 1000),
                      missed=missed_ticks(requests[0], requests[3]),
                      blind_ms=requests[3].blind_ms - requests[0].blind_ms,
                      gap_ms=move_gap_ms(requests))
