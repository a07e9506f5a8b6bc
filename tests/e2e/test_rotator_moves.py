"""Moves that the station software asks for on the emulator port ("M"),
carried out by Kestrow under Wine on the rotator interface played on its
rotator port (device_client.py), with a rotator that turns at its nominal
speed and 5 % slower or faster: the in-flight correction brings each move to
its target, and "C" reports where the rotator stands. The bounds are derived
in device_client.py.

The nominal rotator runs the whole move table (device_client.TARGETS); the
slow and the fast one each run a 120 degree move into the overlap and a
90 degree one back out of it, long enough (10 and 7.5 s) for their speed
error to need the correction several times over."""

import logging

import pytest

from conftest import KESTROW_EXE, require
from device_client import (DEVICE_LIBRARY, DISPLAY_TOLERANCE, TARGETS, DeviceKestrow, assert_idle_first_released_last,
                           check_end, end_tolerance, half_period_ms, host_move, jitter_degrees, reported)
from kestrow_client import START_AZIMUTH

require(KESTROW_EXE, DEVICE_LIBRARY)

LOG = logging.getLogger(__name__)

# Speed error, where the rotator starts, the targets in turn.
MOVES = [
    pytest.param(0.0, START_AZIMUTH, TARGETS, id="speed+0%"),
    pytest.param(-0.05, 300, (420, 330), id="speed-5%"),
    pytest.param(0.05, 300, (420, 330), id="speed+5%"),
]


@pytest.mark.parametrize("speed_error, start, targets", MOVES)
def test_moves_from_the_host_end_at_the_target_and_are_reported(wine, driver, speed_error, start, targets):
    app = DeviceKestrow(wine, driver, azimuth=start, speed_error=speed_error, host=True)
    app.wait_agreement()
    tolerance = end_tolerance(speed_error)
    for target in targets:
        move = host_move(app, target)
        LOG.info("%s", move)
        assert move.direction == (1 if target > move.start else -1), move
        check_end(move.final, move.expected, tolerance, move.gap_ms, half_period_ms(move.start, move.final))
        # "C" reports the rotator as the display shows it, give or take what
        # late status reads can move the estimate by (jitter_degrees).
        jitter = jitter_degrees(move.final, app.state().longest_gap_ms)
        assert abs(move.reported - reported(move.final)) <= DISPLAY_TOLERANCE + jitter, (move, jitter)

    assert app.close() == 0
    assert_idle_first_released_last(app.names())
