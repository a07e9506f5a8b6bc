"""Kestrow under Wine with a rotator on its rotator port: the real program
drives RTS and DTR and samples CTS through its own serial adapter, and a
library preloaded into its Wine process (device/rotator_device.c) plays the
rotator on the pseudo-terminal mapped as the rotator port. The library logs
every line change with the true azimuth and keeps a state file with the true
azimuth, which the tests compare with what the window shows.

Wine makes each EscapeCommFunction a read-modify-write of both lines
(TIOCMGET, then TIOCMSET), so a request for a line that is already at that
level reaches the device as an unchanged word, which the log shows as KEEP.
Its place still tells the order of the program's calls: from idle, "SETDTR
then CLRRTS" reads KEEP, CLRRTS, while the reverse order would read CLRRTS,
KEEP. Configuring the port writes two such words before the first change.

Tolerances (SECONDS = 30 seconds per turn, 12 degrees a second):
- DISPLAY_TOLERANCE: the display at rest against the true azimuth. One
  degree is the rounding of the estimate plus the model's start-up glitch
  (the idle lines are made one after the other); the rest covers the
  averaged period, which near 180 degrees moves 0.675 degree per tenth of a
  millisecond: 2 degrees is 3 tenths, 0.3 ms of the 60 ms period.
- PERIOD_TOLERANCE: Label4 against the model's period, the same 3 tenths.
- The end of a timed move: with the rotator port open the planner stops
  EARLY_STOP_MS early, and this rotator does not coast, so it ends
  EARLY_STOP_DEGREES short of the target. Around that point it may be off by
  the estimate the last re-plan started from (DISPLAY_TOLERANCE plus 0.5 of
  rounding), the countdown a re-plan leaves alone (up to 50 ms, 0.6 degree),
  and a late halt when the sampler's timer thread stalls (up to 50 ms under
  Wine on a busy machine, 0.6 degree).
  All this holds while the sampler sees every edge, that is while it never
  pauses for half a pulse period or longer (the device logs the longest
  pause). A starved sampler merges periods, the estimate falls far behind and
  the re-plans follow it (an 86 ms pause once took a move 11 degrees past its
  target on this machine with two busy loops beside it); the end position is
  then reported as a warning instead of being asserted.
"""

import logging
import os
import warnings
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KESTROW_EXE
from harness import control_ids, wait_until

DEVICE_LIBRARY = Path(os.environ.get("KESTROW_DEVICE_LIBRARY", BUILD_DIR / "tests" / "e2e" / "librotator_device.so"))
if not KESTROW_EXE.exists() or not DEVICE_LIBRARY.exists():
    pytest.skip(f"{KESTROW_EXE} or {DEVICE_LIBRARY} is not built (KESTROW_NOT_BUILT)", allow_module_level=True)

IDS = control_ids(Path(__file__).resolve().parents[2] / "src" / "app" / "win32" / "ControlIds.h")
LOG = logging.getLogger(__name__)

ROTATOR_PORT = 5
SECONDS = 30                                  # per full turn, in the settings and the device
DEGREES_PER_MS = 360.0 / (SECONDS * 1000.0)
START_AZIMUTH = 180.0
EARLY_STOP_MS = 120
EARLY_STOP_DEGREES = EARLY_STOP_MS * DEGREES_PER_MS
DISPLAY_TOLERANCE = 2.0
PERIOD_TOLERANCE = 3                           # tenths of a millisecond
HYSTERESIS_MS = 50                             # a re-plan closer than this leaves the countdown
STALL_MS = 50                                  # longest late halt allowed for the timer thread
END_TOLERANCE = DISPLAY_TOLERANCE + 0.5 + (HYSTERESIS_MS + STALL_MS) * DEGREES_PER_MS
SETTLE_TIMEOUT = 15.0                          # the averaging window refills within a few seconds
MOVE_TIMEOUT = 30.0
CLOSE_TIMEOUT = 30.0
STEADY_SECONDS = 1.0
SC_MAXIMIZE = 0xF030
PANEL_HEIGHT = 189
NO_AZIMUTH = ("???", "OFF")                    # the design caption, and no pulses yet


def model_period(azimuth):
    """The device's period in tenths of a millisecond: the default calibration inverted."""
    return (360000.0 - 200.0 * azimuth) / (azimuth + 360.0)


class DeviceKestrow:
    """Kestrow with the rotator device on its rotator port."""

    def __init__(self, wine, driver):
        self.driver = driver
        pty = wine.map_com(ROTATOR_PORT)
        self.directory = wine.program_dir(
            KESTROW_EXE, f"[CALIBRATION]\nROUND={SECONDS}\n[PORTS]\nEMULATOR=0\nROTATOR={ROTATOR_PORT}\n")
        self.log_path = self.directory / "device.log"
        self.state_path = self.directory / "device.state"
        self.process = wine.start_process(self.directory / KESTROW_EXE.name, env={
            "LD_PRELOAD": str(DEVICE_LIBRARY),
            "KESTROW_DEVICE_PTY": pty.path,
            "KESTROW_DEVICE_AZIMUTH": str(START_AZIMUTH),
            "KESTROW_DEVICE_SECONDS": str(SECONDS),
            "KESTROW_DEVICE_LOG": str(self.log_path),
            "KESTROW_DEVICE_STATE": str(self.state_path),
        })
        form = driver.wait_window(title="Kestrow", cls="TForm1", visible=True)
        self.hwnd, self.pid = form.hwnd, form.pid

    # The device

    def changes(self):
        """[(name, azimuth)] of every line request so far."""
        if not self.log_path.exists():
            return []
        rows = [line.split() for line in self.log_path.read_text().splitlines()]
        return [(name, float(azimuth)) for _, name, azimuth, _ in rows]

    def names(self):
        return [name for name, _ in self.changes()]

    def longest_read_gap_ms(self):
        """The longest time between two status reads of the sampler since start-up."""
        return max(float(line.split()[3]) for line in self.log_path.read_text().splitlines())

    def after_idle(self):
        """[(name, azimuth)] of the requests after the idle lines of start-up."""
        changes = self.changes()
        first = next((i for i, (name, _) in enumerate(changes) if name != "KEEP"), len(changes))
        return changes[first + 2:]

    def wait_after_idle(self, count, what):
        """The requests after the idle lines, once there are at least count of them."""
        return wait_until(lambda: len(self.after_idle()) >= count and self.after_idle(), MOVE_TIMEOUT, what)

    def true_azimuth(self):
        """(azimuth, motion) of the device: -1 counter-clockwise, +1 clockwise, 0 at rest."""
        _, azimuth, motion = self.state_path.read_text().split()
        return float(azimuth), int(motion)

    # The window

    def text(self, control):
        return self.driver.text(self.hwnd, IDS[control])

    def display(self):
        """The azimuth shown, or None while there is none."""
        text = self.text("kIdLabel5")
        return None if text in NO_AZIMUTH else int(text)

    def agrees(self):
        shown = self.display()
        return shown is not None and abs(shown - self.true_azimuth()[0]) <= DISPLAY_TOLERANCE

    def wait_agreement(self):
        """Waits until the display shows the true azimuth, then checks that it
        keeps doing so (the device stands still meanwhile)."""
        wait_until(self.agrees, SETTLE_TIMEOUT, "the display to agree with the device")
        wait_until(lambda: not self._disagrees_within(STEADY_SECONDS), SETTLE_TIMEOUT, "a steady display")
        shown, (true, motion) = self.display(), self.true_azimuth()
        LOG.info("display %s, device %.3f", shown, true)
        assert motion == 0 and abs(shown - true) <= DISPLAY_TOLERANCE
        return shown, true

    def _disagrees_within(self, seconds):
        try:
            wait_until(lambda: not self.agrees(), seconds, "a disagreement", interval=0.1)
            return True
        except TimeoutError:
            return False

    def open_panel(self):
        self.driver.syscommand(self.hwnd, SC_MAXIMIZE)
        wait_until(lambda: self.driver.rect(self.hwnd)[1][1] == PANEL_HEIGHT, what="the panel open")

    def start_move(self, target):
        """Start, as the user presses it with a target in "Rotate to:"."""
        self.driver.set_text(self.hwnd, str(target), IDS["kIdSpinEdit1"])
        self.driver.button_click(self.hwnd, IDS["kIdButton1"])

    def close(self):
        self.driver.close(self.hwnd)
        return self.process.wait(CLOSE_TIMEOUT)


@pytest.fixture
def app(wine, driver):
    return DeviceKestrow(wine, driver)


def line_states(names):
    """(RTS, DTR) after each request, from released."""
    rts = dtr = False
    states = []
    for name in names:
        if name != "KEEP":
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


def settle_at_start(app):
    """Waits for the first averaged period; returns what the display shows."""
    seen = []

    def numeric():
        text = app.text("kIdLabel5")
        if not seen or seen[-1] != text:
            seen.append(text)
        return text not in NO_AZIMUTH

    wait_until(numeric, SETTLE_TIMEOUT, "an azimuth on the display")
    # Before the first average there is no azimuth to show; never a wrong one.
    assert all(text in NO_AZIMUTH for text in seen[:-1]), seen
    return app.wait_agreement()


def test_start_up_makes_the_lines_idle_and_shows_the_device_azimuth_and_period(app):
    wait_until(lambda: len(app.changes()) >= 4, MOVE_TIMEOUT, "the idle lines")
    assert app.changes()[:4] == [("KEEP", START_AZIMUTH), ("KEEP", START_AZIMUTH), ("SETRTS", START_AZIMUTH),
                                 ("SETDTR", pytest.approx(START_AZIMUTH, abs=0.1))]
    shown, true = settle_at_start(app)
    period = int(app.text("kIdLabel4"))
    assert abs(period - model_period(true)) <= PERIOD_TOLERANCE, (period, model_period(true))
    # A real port: the calibration buttons can capture the period.
    for button in ("kIdBC0", "kIdBC180", "kIdBC360"):
        assert app.driver.state(app.hwnd, IDS[button])[1], button
    assert app.after_idle() == []  # nothing touched the lines at rest

    assert app.close() == 0
    assert [name for name, _ in app.after_idle()] == ["CLRRTS", "CLRDTR"]
    assert_idle_first_released_last(app.names())


# Target, direction, and the requests the device sees after the idle lines:
# the two that start the move, the two of the halt.
MOVES = [
    # SETDTR (kept), CLRRTS; halt: SETRTS, SETDTR (kept)
    pytest.param(230, +1, ["KEEP", "CLRRTS", "SETRTS", "KEEP"], id="clockwise"),
    # SETRTS (kept), CLRDTR; halt: SETRTS (kept), SETDTR
    pytest.param(120, -1, ["KEEP", "CLRDTR", "KEEP", "SETDTR"], id="counter-clockwise"),
]


@pytest.mark.parametrize("target, direction, requests", MOVES)
def test_start_drives_the_lines_for_a_timed_move_that_ends_idle_near_the_target(app, target, direction, requests):
    settle_at_start(app)
    app.open_panel()
    app.start_move(target)
    changes = app.wait_after_idle(4, "the move's start and halt")
    LOG.info("device log (time, request, azimuth, longest gap between status reads in ms):\n%s",
             app.log_path.read_text())
    assert [name for name, _ in changes] == requests
    started, halted = changes[1][1], changes[3][1]
    assert (halted - started) * direction > 0, changes

    final, motion = app.true_azimuth()
    assert motion == 0
    assert final == pytest.approx(halted, abs=0.01)  # no motion after the halt
    expected = target - direction * EARLY_STOP_DEGREES
    LOG.info("target %d, device ends at %.3f, expected %.3f +- %.2f", target, final, expected, END_TOLERANCE)
    half_period_ms = model_period(max(START_AZIMUTH, final)) / 20  # the shortest half period of the move
    gap_ms = app.longest_read_gap_ms()
    if gap_ms < half_period_ms:
        assert abs(final - expected) <= END_TOLERANCE, (final, expected)
    elif abs(final - expected) > END_TOLERANCE:
        warnings.warn(f"sampler paused {gap_ms} ms (half period {half_period_ms:.1f} ms): "
                      f"the move ended at {final:.2f}, expected {expected:.2f} +- {END_TOLERANCE:.2f}")
    app.wait_agreement()
    assert len(app.after_idle()) == 4  # the planner touched the lines at start and end only

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


def test_an_arrow_turns_until_a_left_click_on_the_azimuth_stops_it(app):
    settle_at_start(app)
    app.driver.click(app.hwnd, IDS["kIdLabel2"])  # the left arrow
    # SETRTS (kept), CLRDTR
    assert [name for name, _ in app.wait_after_idle(2, "the left turn")] == ["KEEP", "CLRDTR"]
    wait_until(lambda: app.true_azimuth()[0] < START_AZIMUTH - 10, MOVE_TIMEOUT, "the device turning left")
    assert app.text("kIdLabel2") == "<<<<"

    app.driver.click(app.hwnd, IDS["kIdLabel5"])  # left click: stop
    # SETRTS (kept), SETDTR
    changes = app.wait_after_idle(4, "the stop")
    assert [name for name, _ in changes] == ["KEEP", "CLRDTR", "KEEP", "SETDTR"]
    assert app.true_azimuth() == (pytest.approx(changes[3][1], abs=0.01), 0)
    app.wait_agreement()

    assert app.close() == 0
    assert_idle_first_released_last(app.names())
