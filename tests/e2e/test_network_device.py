"""The network link against the rotator device (device_client.py): a P from
Hamlib's real rotctl ends on the rotator itself within the bounds that the
emulator port's moves are held to, p reports it, and without pulses rotctl
gets neither a number nor a move. Runs alone: it depends on the 1 ms sampler."""

import logging
import shutil
import subprocess
import time

import pytest

from conftest import KESTROW_EXE, require
from device_client import (DISPLAY_TOLERANCE, DeviceKestrow, check_end, end_tolerance, expected_end, half_period_ms,
                           jitter_degrees, move_gap_ms)
from harness import WAIT_MARGIN, free_port, wait_until

require(KESTROW_EXE)

LOG = logging.getLogger(__name__)
ROTCTL = shutil.which("rotctl")
ROTCTL_TIMEOUT = 2.0 * WAIT_MARGIN + 5.0  # rotctl's own 2 s wait per reply, and its start
TARGETS = (215, 90)
SILENCE_SECONDS = 1.0  # ten refresh ticks: a move that was started has switched the lines by then


class NetworkDeviceKestrow(DeviceKestrow):
    """The rotator device's Kestrow with the network link on port."""

    def __init__(self, wine, driver, port, **kwargs):
        self.network_port = port
        super().__init__(wine, driver, **kwargs)

    def _install(self, directory, pty, azimuth, calibration, pulses):
        env = super()._install(directory, pty, azimuth, calibration, pulses)
        with open(directory / "KESTROW.ini", "a") as ini:
            ini.write(f"[NETWORK]\nPORT={self.network_port}\n")
        return env


def rotctl(port, *args):
    if ROTCTL is None:
        pytest.fail("rotctl is missing: scripts/setup.sh installs libhamlib-utils")
    return subprocess.run([ROTCTL, "-m", "2", "-r", f"127.0.0.1:{port}", *args], capture_output=True,
                          timeout=ROTCTL_TIMEOUT)


def test_rotctl_moves_the_rotator_to_the_target(wine, driver):
    port = free_port()
    app = NetworkDeviceKestrow(wine, driver, port)
    app.wait_agreement()
    tolerance = end_tolerance(0.0)
    for target in TARGETS:
        start = app.state().azimuth
        before = len(app.after_idle())
        result = rotctl(port, "P", str(target), "0")
        assert result.returncode == 0, result.stderr
        requests = app.wait_after_idle(before + 4, f"the move to {target}")[before:before + 4]
        direction = 1 if requests[3].azimuth > requests[0].azimuth else -1
        assert direction == (1 if target > start else -1)
        final = app.wait_rest().azimuth
        app.wait_agreement()
        expected = expected_end(target, direction, 0.0)
        LOG.info("move to %s from %.2f: final %.2f, expected %.2f", target, start, final, expected)
        check_end(final, expected, tolerance, move_gap_ms(requests), half_period_ms(start, final))
        result = rotctl(port, "p")
        assert result.returncode == 0, result.stderr
        # As "C" on the emulator port (test_rotator_moves.py): give or take
        # what late status reads move the estimate by (a 30 ms read pause at
        # rest after the move to 215 once made it 5.8 degrees).
        reported, jitter = float(result.stdout.split()[0]), jitter_degrees(final, app.state().longest_gap_ms)
        assert abs(reported - final) <= DISPLAY_TOLERANCE + 0.5 + jitter, (reported, final, jitter)
    assert app.close() == 0


def test_without_pulses_rotctl_gets_no_number_and_no_move(wine, driver):
    port = free_port()
    app = NetworkDeviceKestrow(wine, driver, port, pulses=False)
    wait_until(lambda: app.text("kIdLabel5") in ("OFF", "???"), timeout=10.0, what="no azimuth shown")
    before = len(app.after_idle())
    assert rotctl(port, "p").returncode == 2  # RPRT -11: an error, never a number
    assert rotctl(port, "P", "90", "0").returncode == 2
    assert rotctl(port, "M", "16", "50").returncode == 2
    assert rotctl(port, "S").returncode == 0
    time.sleep(SILENCE_SECONDS)  # the span in which a started move would have switched a line
    # A turn clears one of the idle lines; none was cleared.
    assert not [r.name for r in app.after_idle()[before:] if r.name.startswith("CLR")]
    assert app.close() == 0
