"""Kestrow under Wine against the rotator interface played on its rotator
port (device_client.py): the motor lines it switches, the azimuth it reads
from the pulses, calibration through the window, travel limits and lost
pulses. The bounds are derived in device_client.py."""

import logging
import time

import pytest

from conftest import KESTROW_EXE, require
from device_client import (COAST_MS, DEGREES_PER_MS, DEVICE_LIBRARY, DISPLAY_TOLERANCE, LIMIT_TOLERANCE,
                           MOVE_TIMEOUT, READ_MS, SETTLE_TIMEOUT, STOP_PAUSE_MS,
                           TURNING_TOLERANCE, DeviceKestrow, assert_idle_first_released_last, azimuth_of, check_end, end_tolerance,
                           expected_end, half_period_ms, jitter_degrees, move_gap_ms, period_at)
from harness import WAIT_MARGIN, wait_settled, wait_until
from kestrow_client import NO_AZIMUTH, START_AZIMUTH, TICK_MS

require(KESTROW_EXE, DEVICE_LIBRARY)

LOG = logging.getLogger(__name__)


@pytest.fixture
def app(wine, driver):
    return DeviceKestrow(wine, driver, azimuth=START_AZIMUTH)


def settle_at_start(app):
    """Waits for the first averaged period; returns (shown, true)."""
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


def names(requests):
    return [request.name for request in requests]


def test_start_up_makes_the_lines_idle_and_shows_the_device_azimuth_and_period(app):
    wait_until(lambda: len(app.requests()) >= 4, MOVE_TIMEOUT, "the idle lines")
    assert names(app.requests()[:4]) == ["KEEP", "KEEP", "SETRTS", "SETDTR"]
    settle_at_start(app)
    app.check_period(int(app.text("kIdLabel4")), app.state())
    # A real port: the calibration buttons can capture the period.
    for button in ("kIdBC0", "kIdBC180", "kIdBC360"):
        assert app.enabled(button), button
    assert app.after_idle() == []  # nothing touched the lines at rest
    assert app.true_azimuth() == pytest.approx(START_AZIMUTH, abs=0.1)

    assert app.close() == 0
    assert names(app.after_idle()) == ["CLRRTS", "CLRDTR"]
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
    LOG.info("device log (time, request, azimuth, longest gap between status reads in ms, status reads):\n%s",
             app.log_path.read_text())
    assert names(changes) == requests
    started, halted = changes[1].azimuth, changes[3].azimuth
    assert (halted - started) * direction > 0, changes

    final = app.wait_rest().azimuth
    coasted = (final - halted) * direction
    assert 0 <= coasted <= COAST_MS * DEGREES_PER_MS + 0.01, (halted, final)
    expected = expected_end(target, direction, 0.0)
    LOG.info("target %d, device ends at %.3f, expected %.3f +- %.2f", target, final, expected, end_tolerance(0.0))
    check_end(final, expected, end_tolerance(0.0), move_gap_ms(changes), half_period_ms(START_AZIMUTH, final))
    app.wait_agreement()
    assert len(app.after_idle()) == 4  # the planner touched the lines at start and end only

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


STOP_PAUSE_S = 0.5  # between a halt and the start the other way


def test_the_arrows_turn_with_the_display_following_and_a_left_click_on_the_azimuth_stops(app):
    settle_at_start(app)
    app.click("kIdLabel2")  # the left arrow
    # SETRTS (kept), CLRDTR
    assert names(app.wait_after_idle(2, "the left turn")) == ["KEEP", "CLRDTR"]
    wait_until(lambda: app.text("kIdLabel2") == "<<<<", what="the left arrow showing the turn")  # on the next tick

    # While it turns, the display keeps up with the rotator.
    wait_until(lambda: app.true_azimuth() < START_AZIMUTH - 5, MOVE_TIMEOUT, "the device turning left")
    samples = []
    deadline = time.monotonic() + 3.0
    while time.monotonic() < deadline:
        before = app.true_azimuth()
        shown = app.display()
        after = app.true_azimuth()
        samples.append((after, shown, before))
        time.sleep(0.05)
    LOG.info("turning (true after, shown, true before): %s", samples)
    gap_ms = app.state().longest_gap_ms
    for after, shown, before in samples:
        tolerance = TURNING_TOLERANCE + jitter_degrees(after, gap_ms)
        assert after - tolerance <= shown <= before + tolerance, \
            f"turning: the display showed {shown} between the device at {before:.2f} and {after:.2f} +- " \
            f"{tolerance:.2f}; the sampler's longest status-read pause {gap_ms} ms"

    # The right arrow reverses: a halt (SETRTS kept, SETDTR), the stop pause,
    # then the turn to the right (SETDTR kept, CLRRTS).
    app.click("kIdLabel1")
    changes = app.wait_after_idle(6, "the reversal")
    assert names(changes) == ["KEEP", "CLRDTR", "KEEP", "SETDTR", "KEEP", "CLRRTS"], (changes, app.display_report())
    assert changes[5].seconds - changes[3].seconds >= STOP_PAUSE_S - 0.01, changes
    turned = changes[5].azimuth
    wait_until(lambda: app.true_azimuth() > turned + 3, MOVE_TIMEOUT, "the device turning right")

    app.click("kIdLabel5")  # left click: stop
    # SETRTS, SETDTR (kept)
    changes = app.wait_after_idle(8, "the stop")
    assert names(changes[6:]) == ["SETRTS", "KEEP"]
    assert app.wait_rest().azimuth == pytest.approx(changes[7].azimuth, abs=COAST_MS * DEGREES_PER_MS + 0.01)
    app.wait_agreement()

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# A rotator whose pulses follow another calibration than the program's
# default: the default reads about 16 degrees at its 0 and 372 at its 360, so
# every point of the way from 0 to 360 shows, and the arrows work throughout.
DEVICE_CALIBRATION = (950, 580, 390)
CAPTURE_TOLERANCE = 3.0  # how far from a calibration point the arrows may leave the rotator
STOP_LEAD = (COAST_MS + READ_MS) * DEGREES_PER_MS  # the coast and the click's own delay


SAMPLER_STOPPED_MS = 150  # the program halts a motion once its sampler was silent this long
TURN_ATTEMPTS = 3


def turn_right_to(app, azimuth):
    """Turns with the right arrow and stops with a left click on the azimuth
    near azimuth. A machine that held the sampler back over 150 ms (the
    device's trace shows it) made the program halt the turn, rightly: the
    arrow is clicked again, a few times at most; any other halt fails."""
    for attempt in range(1, TURN_ATTEMPTS + 1):
        base, since = len(app.requests()), app.state().seconds
        app.click("kIdLabel1")
        wait_until(lambda: len(app.requests()) >= base + 2, MOVE_TIMEOUT, "the turn's start")
        near = wait_until(lambda: ("near" if app.true_azimuth() >= azimuth - STOP_LEAD else
                                   "halted" if len(app.requests()) > base + 2 else None),
                          MOVE_TIMEOUT, f"the rotator near {azimuth}", interval=0.02)
        if near == "near":
            app.click("kIdLabel5")
            return app.wait_rest().azimuth
        gap = app.longest_gap_since(since)
        failure = f"the turn to {azimuth} halted at {app.true_azimuth():.2f}: {app.display_report()}"
        if gap <= SAMPLER_STOPPED_MS:
            pytest.fail(failure)
        LOG.warning("attempt %d of %d: %s", attempt, TURN_ATTEMPTS, failure)
        app.wait_rest()
    pytest.fail(f"the sampler was held back over {SAMPLER_STOPPED_MS} ms in each of {TURN_ATTEMPTS} turns")


def test_calibration_through_the_window_makes_the_display_follow_the_rotator(wine, driver):
    app = DeviceKestrow(wine, driver, azimuth=0.0, calibration=DEVICE_CALIBRATION)

    def misread(true):
        return azimuth_of(period_at(true, DEVICE_CALIBRATION))

    # The default calibration misreads this rotator, by as much as it should.
    shown, _ = app.wait_agreement(expected=misread)
    assert shown >= 10, shown
    app.open_panel()

    captured, offsets = {}, []
    for point, button, label in ((0, "kIdBC0", "kIdLabel0"), (180, "kIdBC180", "kIdLabel180"),
                                 (360, "kIdBC360", "kIdLabel360")):
        rest = turn_right_to(app, point) if point else app.wait_rest().azimuth
        offsets.append(abs(rest - point))
        assert offsets[-1] <= CAPTURE_TOLERANCE, (point, rest)
        period = app.wait_steady_period()
        app.check_period(period, app.state(), DEVICE_CALIBRATION, f"Label4 at {point}")
        before = app.text(label)  # the period value of the file; this rotator's differs
        app.press(button)
        captured[point] = int(wait_until(lambda: app.text(label) != before and app.text(label),
                                         what=f"{label} captured"))
        app.check_period(captured[point], app.state(), DEVICE_CALIBRATION, f"{label}")
    LOG.info("captured %s at offsets %s", captured, offsets)

    app.press("kIdBApply")
    stored = wait_until(lambda: app.settings_file().get("POSITION") and app.settings_file()["CALIBRATION"],
                        what="the settings saved")
    assert {key: int(stored[key]) for key in ("T000", "T180", "T360")} == \
        {"T000": captured[0], "T180": captured[180], "T360": captured[360]}

    # The new calibration holds at once, and elsewhere than at its points.
    tolerance = DISPLAY_TOLERANCE + max(offsets)
    app.wait_agreement(tolerance=tolerance)
    for target in (300, 90):  # both counter-clockwise from where the rotator stands
        done, start = len(app.after_idle()), app.true_azimuth()
        begun, shown = time.monotonic(), []  # the display during the move, for a failed end's reader

        def halted():
            shown.append((round(time.monotonic() - begun, 2), app.text("kIdLabel5"), round(app.true_azimuth(), 1)))
            return len(app.after_idle()) >= done + 4

        app.start_move(target)
        wait_until(halted, MOVE_TIMEOUT, f"the move to {target}", interval=0.05)
        changes = app.after_idle()[done:]
        true = app.wait_rest().azimuth
        app.wait_agreement(tolerance=tolerance)
        check_end(true, expected_end(target, -1, 0.0), end_tolerance(0.0) + max(offsets), move_gap_ms(changes),
                  half_period_ms(start, true, calibration=DEVICE_CALIBRATION),
                  context=f"requests {changes}; (seconds, display, device) {shown}", calibration=DEVICE_CALIBRATION)

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


# Start azimuth, arrow, limit: a manual rotation toward an end stops there.
LIMITS = [
    pytest.param(436.0, "kIdLabel1", 450, id="clockwise-450"),
    pytest.param(14.0, "kIdLabel2", 0, id="counter-clockwise-0"),
]


CLICKS_AT_LIMIT = 3


@pytest.mark.parametrize("start, arrow, limit", LIMITS)
def test_a_manual_rotation_stops_at_the_travel_limit(wine, driver, start, arrow, limit):
    app = DeviceKestrow(wine, driver, azimuth=start)
    settle_at_start(app)
    app.click(arrow)
    changes = app.wait_after_idle(4, "the rotation and its stop")
    final = app.wait_rest().azimuth
    LOG.info("limit %d: halted at %.3f, rests at %.3f", limit, changes[3].azimuth, final)
    check_end(final, limit, LIMIT_TOLERANCE, move_gap_ms(changes), half_period_ms(start, final))
    app.wait_agreement()
    assert len(app.after_idle()) == 4
    # Clicked again at the limit, the arrow starts nothing: each start would
    # drive the motor until the next tick and the rotator would coast on.
    for _ in range(CLICKS_AT_LIMIT):
        app.click(arrow)
        time.sleep(WAIT_MARGIN * (STOP_PAUSE_MS + TICK_MS) / 1000)  # a start would have come by now
    assert len(app.after_idle()) == 4, app.after_idle()

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


OFF_AFTER_S = 2.0  # without an edge for this long, the display shows "OFF"


def indicator_colours(app, seconds=1.5):
    """The background colours that Label4, the pulse indicator, shows over some ticks."""
    seen = set()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        seen.add(app.back_color("kIdLabel4"))
        time.sleep(0.03)
    return seen


def test_pulses_that_stop_show_off_and_refuse_the_arrows_and_start_until_they_return(app):
    settle_at_start(app)
    app.open_panel()
    arrows = app.text("kIdLabel1"), app.text("kIdLabel2")
    # Each edge flips the indicator: with a 60 ms period and a 100 ms tick both colours show.
    assert len(indicator_colours(app)) == 2

    switched = time.monotonic()
    app.set_pulses(False)
    wait_until(lambda: app.text("kIdLabel5") == "OFF", OFF_AFTER_S + 3.0, "OFF")
    # Not before two seconds after the last edge, which came at most one
    # period (60 ms here) before the switch.
    assert time.monotonic() - switched >= OFF_AFTER_S - period_at(START_AZIMUTH) / 10000.0

    app.click("kIdLabel1")
    app.click("kIdLabel2")
    app.start_move(90)
    time.sleep(0.5)  # five refresh ticks
    assert app.after_idle() == []
    assert (app.text("kIdLabel1"), app.text("kIdLabel2")) == arrows
    assert app.state().motion == 0
    assert len(indicator_colours(app)) == 1  # no edge, no flip

    app.set_pulses(True)
    app.wait_agreement()
    app.click("kIdLabel1")
    assert names(app.wait_after_idle(2, "the right turn")) == ["KEEP", "CLRRTS"]
    app.click("kIdLabel5")
    app.wait_after_idle(4, "the stop")

    assert app.close() == 0
    assert_idle_first_released_last(app.names())


WATCH_S = 5 * TICK_MS / 1000  # five refresh ticks: whatever a command does has happened by then


def test_hosts_cannot_move_or_read_a_rotator_without_pulses_and_a_cr_lf_stop_stops(wine, driver):
    app = DeviceKestrow(wine, driver, azimuth=START_AZIMUTH, host=True, pulses=False)
    # No pulse ever: the estimate is no azimuth, from the first tick on.
    wait_settled(lambda: app.text("kIdLabel5"), WATCH_S, SETTLE_TIMEOUT, "the display without pulses")
    assert app.text("kIdLabel5") == "OFF"
    app.host.read_available()
    app.command("M300")
    app.command("C")
    time.sleep(WATCH_S)  # watching for absence: nothing to poll for
    assert app.after_idle() == [], "a move from an unknown azimuth would run to the end stop"
    assert app.host.read_available() == b"", "no number that is not an azimuth"
    assert app.state().motion == 0

    app.set_pulses(True)
    app.wait_agreement()
    app.check_display(app.report(), app.state(), what="C")

    # A host that ends its lines with CR LF: the stop after the move is no
    # "\nS" that nothing understands.
    app.host.write(b"M300\r\n")
    assert names(app.wait_after_idle(2, "the move to 300")) == ["KEEP", "CLRRTS"]
    wait_until(lambda: app.true_azimuth() > START_AZIMUTH + 3, MOVE_TIMEOUT, "the device turning right")
    app.host.write(b"S\r\n")
    changes = app.wait_after_idle(4, "the stop")
    assert names(changes) == ["KEEP", "CLRRTS", "SETRTS", "KEEP"]
    assert app.wait_rest().azimuth < 300 - 10, "stopped by the host, not at the target"

    assert app.close() == 0
    assert_idle_first_released_last(app.names())
