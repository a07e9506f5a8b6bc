"""Kestrow under Wine: start-up, single instance, settings file, COM ports and
shutdown, seen from outside (windows, message boxes, the file, the ptys)."""

import termios
from pathlib import Path

import pytest

from conftest import KESTROW_EXE, MINIMAL_EXE
from device_client import DEVICE_LIBRARY, MOVE_TIMEOUT, DeviceKestrow, assert_idle_first_released_last
from harness import control_ids, read_ini, wait_until, windows_path

if not KESTROW_EXE.exists():
    pytest.skip(f"{KESTROW_EXE} is not built (KESTROW_NOT_BUILT)", allow_module_level=True)

IDS = control_ids(Path(__file__).resolve().parents[2] / "src" / "win32" / "ControlIds.h")
RED = (255, 0, 0)
CLOSE_TIMEOUT = 30.0
SIMULATION_PORTS = "[PORTS]\nEMULATOR=0\nROTATOR=0\n"
COMPACT_HEIGHT, PANEL_HEIGHT = 37, 189  # client heights of the window without and with the panel
SC_MAXIMIZE = 0xF030  # toggles the panel


class Kestrow:
    """One running Kestrow: its process, directory, and the driver that watches it."""

    def __init__(self, wine, driver, ini_text=None, unwritable=False):
        self.driver = driver
        self.directory = wine.program_dir(KESTROW_EXE, ini_text)
        if unwritable:
            # A directory where the file should be: every write fails (the
            # tests run as root, which writes even read-only files).
            self.ini_path.mkdir()
        self.process = wine.start_process(self.directory / KESTROW_EXE.name)

    @property
    def ini_path(self):
        return self.directory / "KESTROW.ini"

    def form(self):
        """The main window, once it is shown."""
        return self.driver.wait_window(title="Kestrow", cls="TForm1", visible=True)

    def next_box(self):
        """The next message box of the program (caption and text)."""
        return self.driver.wait_box()

    def accept_boxes(self, expected_texts):
        """Checks that the boxes come one at a time in this order, each with
        caption "Error", and presses OK on each."""
        for text in expected_texts:
            box = self.next_box()
            assert (box.caption, box.text) == ("Error", text)
            assert len(self.driver.boxes()) == 1
            self.driver.press_ok(box)
            wait_until(lambda: not any(b.hwnd == box.hwnd for b in self.driver.boxes()), what="box closed")

    def text(self, control):
        return self.driver.text(self.form().hwnd, IDS[control])

    def close(self):
        """Closes the main window as the user would; returns the exit code."""
        self.driver.close(self.form().hwnd)
        return self.process.wait(CLOSE_TIMEOUT)


@pytest.fixture
def start(wine, driver):
    return lambda ini_text=None, unwritable=False: Kestrow(wine, driver, ini_text, unwritable)


def client_height(app):
    return app.driver.rect(app.form().hwnd)[1][1]


def assert_no_box_after_window(app):
    app.form()
    assert app.driver.boxes() == []  # a box of the start-up would be up before the window


# Settings file


def test_first_start_without_file_uses_the_defaults(start):
    app = start()
    # Default ports COM4 (rotator) and COM2 (emulator) do not exist here.
    app.accept_boxes(["Rotator port COM4 does not exist!", "Emulator port COM2 does not exist!"])
    form = app.form()
    assert [app.text(c) for c in ("kIdLabel0", "kIdLabel180", "kIdLabel360")] == ["1000", "600", "400"]
    assert [app.text(c) for c in ("kIdSpinEdit2", "kIdSpinEdit3", "kIdSpinEdit4")] == ["2", "4", "55"]
    assert app.driver.colors(form.hwnd, IDS["kIdSpinEdit2"])[1] == RED
    assert app.driver.colors(form.hwnd, IDS["kIdSpinEdit3"])[1] == RED
    (left, top, _, _), _ = app.driver.rect(form.hwnd)
    assert (left, top) == (300, 200)
    assert not app.ini_path.exists()  # nothing is written before the close

    assert app.close() == 0
    assert read_ini(app.ini_path) == {"POSITION": {"LEFT": "300", "TOP": "200"}}


def test_close_without_apply_writes_only_the_position(start):
    app = start("[CALIBRATION]\nT000=0x3E8\nT180=600\nCOMMENT=kept\n"
                "[PORTS]\nEMULATOR=0\nROTATOR=0\nSPARE=7\n"
                "[POSITION]\nLEFT=120\nTOP=90\n"
                "[NOTES]\nOWNER=me\n")
    form = app.form()
    assert app.driver.rect(form.hwnd)[0][:2] == (120, 90)
    # Changed by hand during the run: a position save leaves it alone.
    app.ini_path.write_text(app.ini_path.read_text().replace("T180=600", "T180=777"))
    app.driver.move(form.hwnd, 150, 110)  # where the user leaves the window

    assert app.close() == 0
    assert read_ini(app.ini_path) == {
        "CALIBRATION": {"T000": "0x3E8", "T180": "777", "COMMENT": "kept"},
        "PORTS": {"EMULATOR": "0", "ROTATOR": "0", "SPARE": "7"},
        "POSITION": {"LEFT": "150", "TOP": "110"},
        "NOTES": {"OWNER": "me"},
    }


def test_apply_writes_all_keys_and_keeps_unknown_ones(start):
    app = start("[CALIBRATION]\nT000=$3E8\nT180=0x258\nT360=X1F4\nROUND=0x3C\nCOMMENT=kept\n"
                + SIMULATION_PORTS + "[NOTES]\nOWNER=me\n")
    form = app.form()
    app.driver.button_click(form.hwnd, IDS["kIdBApply"])
    wait_until(lambda: app.ini_path.exists() and "POSITION" in read_ini(app.ini_path), what="full save")
    assert read_ini(app.ini_path) == {
        "CALIBRATION": {"T000": "1000", "T180": "600", "T360": "500", "ROUND": "60", "COMMENT": "kept"},
        "PORTS": {"EMULATOR": "0", "ROTATOR": "0"},
        "POSITION": {"LEFT": "300", "TOP": "200"},
        "NOTES": {"OWNER": "me"},
    }
    assert app.close() == 0


@pytest.mark.parametrize("values, shown", [
    # hexadecimal in every accepted form, and a negative value used as read
    (dict(T000="$3E8", T180="0x258", T360="X1F4", ROUND="0x3C", LEFT="0X64", TOP="x50"),
     dict(kIdLabel0="1000", kIdLabel180="600", kIdLabel360="500", kIdSpinEdit4="60", position=(100, 80))),
    (dict(T000="-5", T180="  650", T360="0", ROUND="+70", LEFT="250", TOP="0"),
     dict(kIdLabel0="-5", kIdLabel180="650", kIdLabel360="0", kIdSpinEdit4="70", position=(250, 0))),
    # rejected texts give the defaults
    (dict(T000="abc", T180="", T360="12x", ROUND="99999999999", LEFT="1 0", TOP="$"),
     dict(kIdLabel0="1000", kIdLabel180="600", kIdLabel360="400", kIdSpinEdit4="55", position=(300, 200))),
], ids=["hexadecimal", "signs-and-blanks", "rejected"])
def test_values_are_read_as_the_number_syntax_says(start, values, shown):
    ini = ("[CALIBRATION]\n" + "".join(f"{k}={values[k]}\n" for k in ("T000", "T180", "T360", "ROUND"))
           + SIMULATION_PORTS + f"[POSITION]\nLEFT={values['LEFT']}\nTOP={values['TOP']}\n")
    app = start(ini)
    assert_no_box_after_window(app)
    for control in ("kIdLabel0", "kIdLabel180", "kIdLabel360", "kIdSpinEdit4"):
        assert app.text(control) == shown[control], control
    assert app.driver.rect(app.form().hwnd)[0][:2] == shown["position"]


def test_values_no_part_can_work_with_start_cleanly(start):
    # Calibration values that define no calibration, a speed of 0 or below and
    # positions far off every monitor: no box, no crash, a window on the screen.
    ini = ("[CALIBRATION]\nT000=0\nT180=0\nT360=0\nROUND=-7\n" + SIMULATION_PORTS
           + "[POSITION]\nLEFT=-99999\nTOP=2147483647\n")
    app = start(ini)
    assert_no_box_after_window(app)
    for control in ("kIdLabel0", "kIdLabel180", "kIdLabel360"):
        assert app.text(control) == "0", control
    assert app.text("kIdSpinEdit4") == "55"  # refused when read: the default
    left, top, _, bottom = app.driver.rect(app.form().hwnd)[0]
    assert left == 0 and 0 < top < bottom


def test_unwritable_settings_file_shows_the_error_and_still_ends(wine, start):
    # Without a readable file the default ports 2 and 4 are used: map them.
    wine.map_com(2)
    wine.map_com(4)
    app = start(unwritable=True)
    form = app.form()
    app.driver.close(form.hwnd)
    box = app.next_box()
    assert box.text == "Unable to write to " + windows_path(app.ini_path)
    app.driver.press_ok(box)
    assert app.process.wait(CLOSE_TIMEOUT) == 0
    assert app.ini_path.is_dir()


# Shutdown by other roads


def test_a_quit_posted_from_outside_still_saves_the_position_and_ends_cleanly(start):
    app = start(SIMULATION_PORTS)  # no position in the file: only the close writes one
    form = app.form()
    app.driver.move(form.hwnd, 150, 110)
    wait_until(lambda: app.driver.rect(form.hwnd)[0][:2] == (150, 110), what="the window moved")

    app.driver.post_quit(form.hwnd)
    assert app.process.wait(CLOSE_TIMEOUT) == 0
    assert read_ini(app.ini_path).get("POSITION") == {"LEFT": "150", "TOP": "110"}


def test_a_quit_posted_from_outside_releases_the_motor_lines(wine, driver):
    if not DEVICE_LIBRARY.exists():
        pytest.skip(f"{DEVICE_LIBRARY} is not built (KESTROW_NOT_BUILT)")
    app = DeviceKestrow(wine, driver)
    wait_until(lambda: "SETDTR" in app.names(), MOVE_TIMEOUT, "the idle lines")

    driver.post_quit(app.hwnd)
    assert app.process.wait(CLOSE_TIMEOUT) == 0
    assert_idle_first_released_last(app.names())


def test_a_second_close_while_the_close_error_is_up_is_ignored(wine, start):
    wine.map_com(2)
    wine.map_com(4)
    app = start(unwritable=True)
    form = app.form()
    height = client_height(app)
    app.driver.close(form.hwnd)
    box = app.next_box()
    assert box.text == "Unable to write to " + windows_path(app.ini_path)

    # A second close (the taskbar button's), then a panel toggle behind it
    # in the same queue: once the panel has moved, the close was handled,
    # and the window that must outlive it is still there.
    app.driver.close(form.hwnd)
    app.driver.syscommand(form.hwnd, SC_MAXIMIZE)
    other = PANEL_HEIGHT if height == COMPACT_HEIGHT else COMPACT_HEIGHT
    wait_until(lambda: app.driver.rect(form.hwnd)[1][1] == other, what="the panel toggled behind the second close")
    assert [b.hwnd for b in app.driver.boxes()] == [box.hwnd]

    app.driver.press_ok(box)
    # Until the process has ended, no further box may come up.

    def ended_or_another_box():
        if app.process.poll() is not None:
            return "ended"
        others = [b for b in app.driver.boxes() if b.hwnd != box.hwnd]
        return others and f"another box: {others}"

    assert wait_until(ended_or_another_box, CLOSE_TIMEOUT, "the process to end, or another box") == "ended"
    assert app.process.wait(CLOSE_TIMEOUT) == 0


# Single instance


def start_minimal(wine, driver):
    directory = wine.program_dir(MINIMAL_EXE)
    wine.start_process(directory / MINIMAL_EXE.name)
    return driver.wait_window(title="Minimal", visible=True)


def test_second_start_brings_the_first_forward_and_exits(wine, driver, start):
    first = start(SIMULATION_PORTS)
    form = first.form()
    other = start_minimal(wine, driver)
    driver.activate(other.hwnd)
    wait_until(lambda: driver.foreground() == other.hwnd, what="another window in front")

    second = start(SIMULATION_PORTS)
    assert second.process.wait(CLOSE_TIMEOUT) == 0
    assert [w.hwnd for w in driver.windows(cls="TForm1")] == [form.hwnd]
    wait_until(lambda: driver.foreground() == form.hwnd, what="the first instance in front")
    assert first.process.poll() is None
    assert second.ini_path.read_text() == SIMULATION_PORTS  # the second touched no file
    assert first.close() == 0


def test_any_window_titled_kestrow_keeps_a_new_instance_from_starting(wine, driver, start):
    other = start_minimal(wine, driver)
    driver.set_text(other.hwnd, "Kestrow")
    app = start()
    assert app.process.wait(CLOSE_TIMEOUT) == 0
    assert driver.windows(cls="TForm1") == []
    assert driver.boxes() == []
    assert not app.ini_path.exists()


# COM ports


@pytest.mark.parametrize("emulator, rotator, texts", [
    (0, 7, ["Rotator port COM7 does not exist!"]),
    (9, 0, ["Emulator port COM9 does not exist!"]),
    (-3, 0, ["Emulator port COM-3 does not exist!"]),
    (11, 12, ["Rotator port COM12 does not exist!", "Emulator port COM11 does not exist!"]),
])
def test_missing_com_port_gives_the_box_and_opens_the_panel(start, emulator, rotator, texts):
    app = start(f"[PORTS]\nEMULATOR={emulator}\nROTATOR={rotator}\n")
    app.accept_boxes(texts)
    form = app.form()
    assert app.driver.boxes() == []
    for control, failed in (("kIdSpinEdit2", emulator != 0), ("kIdSpinEdit3", rotator != 0)):
        assert (app.driver.colors(form.hwnd, IDS[control])[1] == RED) == failed, control
    assert client_height(app) == PANEL_HEIGHT  # the panel with the port numbers is open
    assert app.close() == 0


def assert_configured_9600_8n1(pty):
    attributes = termios.tcgetattr(pty.slave)
    _, _, cflag, _, ispeed, ospeed, _ = attributes
    assert (ispeed, ospeed) == (termios.B9600, termios.B9600)
    assert cflag & termios.CSIZE == termios.CS8
    assert not cflag & (termios.PARENB | termios.CSTOPB)


def test_pty_mapped_as_com_ports_open_and_configure(wine, start):
    emulator, rotator = wine.map_com(5), wine.map_com(6)
    app = start("[PORTS]\nEMULATOR=5\nROTATOR=6\n")
    assert_no_box_after_window(app)
    form = app.form()
    for pty in (emulator, rotator):
        assert_configured_9600_8n1(pty)
    for control in ("kIdSpinEdit2", "kIdSpinEdit3"):
        assert app.driver.colors(form.hwnd, IDS[control])[1] != RED
    # The rotator port is open, so the calibration buttons stay usable.
    assert app.driver.state(form.hwnd, IDS["kIdBC0"])[1]
    assert app.close() == 0


def test_both_numbers_zero_open_nothing_and_simulate(start):
    app = start(SIMULATION_PORTS)
    assert_no_box_after_window(app)
    form = app.form()
    for button in ("kIdBC0", "kIdBC180", "kIdBC360"):
        assert not app.driver.state(form.hwnd, IDS[button])[1], button
    assert client_height(app) == COMPACT_HEIGHT
    assert app.close() == 0


def test_com_number_above_16_is_used_as_given(wine, start):
    pty = wine.map_com(20)
    app = start("[PORTS]\nEMULATOR=20\nROTATOR=0\n")
    assert_no_box_after_window(app)
    assert_configured_9600_8n1(pty)
    assert app.text("kIdSpinEdit2") == "16"  # the spin edit shows the nearest bound of its range
    assert app.close() == 0
