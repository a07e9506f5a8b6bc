"""A running Kestrow as the host-link tests see it: its main window, the
controls they read or drive, and a close as the user does it."""

from pathlib import Path

from conftest import KESTROW_EXE
from harness import control_ids, read_ini, wait_settled, wait_until

IDS = control_ids(Path(__file__).resolve().parents[2] / "src" / "win32" / "ControlIds.h")
CLOSE_TIMEOUT = 30.0
START_AZIMUTH = 180  # where the simulated rotator stands at start


def settings(emulator=0, round_seconds=10):
    """A settings file for simulation (no rotator port) with a fast rotator:
    round_seconds per full turn, read as given (the panel's range does not apply)."""
    return f"[CALIBRATION]\nROUND={round_seconds}\n[PORTS]\nEMULATOR={emulator}\nROTATOR=0\n"


class Kestrow:
    def __init__(self, wine, driver, ini_text):
        self.driver = driver
        self.directory = wine.program_dir(KESTROW_EXE, ini_text)
        self.process = wine.start_process(self.directory / KESTROW_EXE.name)
        self.hwnd = driver.wait_window(title="Kestrow", cls="TForm1", visible=True).hwnd

    def text(self, control):
        return self.driver.text(self.hwnd, IDS[control])

    def back_color(self, control):
        return self.driver.colors(self.hwnd, IDS[control])[1]

    def azimuth(self):
        """The azimuth display as a number."""
        return int(self.text("kIdLabel5"))

    def wait_azimuth_settled(self, timeout=20.0):
        """The displayed azimuth once it has stopped changing."""
        return wait_settled(self.azimuth, timeout=timeout, what="the azimuth at rest")

    def apply(self, emulator_port):
        """Sets the emulator port number on the panel and presses Apply."""
        self.driver.set_text(self.hwnd, str(emulator_port), IDS["kIdSpinEdit2"])
        self.driver.button_click(self.hwnd, IDS["kIdBApply"])
        # Apply saves every key, the window position included.
        wait_until(lambda: read_ini(self.directory / "KESTROW.ini").get("POSITION"), what="settings saved by Apply")

    def close(self):
        """Closes the main window as the user would; returns the exit code."""
        self.driver.close(self.hwnd)
        return self.process.wait(CLOSE_TIMEOUT)
