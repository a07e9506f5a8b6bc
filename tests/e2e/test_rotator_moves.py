"""Moves that the station software asks for on the emulator port ("M"),
carried out by Kestrow under Wine on the rotator interface played on its
rotator port (device_client.py), with a rotator that turns at its nominal
speed and 5 % slower or faster: the in-flight correction brings each move to
its target, and "C" reports where the rotator stands. The bounds are derived
in device_client.py."""

import logging

import pytest

from conftest import KESTROW_EXE, require
from device_client import (DEVICE_LIBRARY, DISPLAY_TOLERANCE, TARGETS, DeviceKestrow, assert_idle_first_released_last,
                           check_end, end_tolerance, half_period_ms, host_move, jitter_degrees, reported)

require(KESTROW_EXE, DEVICE_LIBRARY)

LOG = logging.getLogger(__name__)

SPEED_ERRORS = (0.0, -0.05, 0.05)


@pytest.mark.parametrize("speed_error", SPEED_ERRORS, ids=lambda e: f"speed{e:+.0%}")
def test_moves_from_the_host_end_at_the_target_and_are_reported(wine, driver, speed_error):
    app = DeviceKestrow(wine, driver, speed_error=speed_error, host=True)  # from START_AZIMUTH, 180
    app.wait_agreement()
    tolerance = end_tolerance(speed_error)
    for target in TARGETS:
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
