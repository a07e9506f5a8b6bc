"""Kestrow under Wine: start-up, single instance, settings file, COM ports and
shutdown, seen from outside (windows, message boxes, the file, the ptys)."""

import termios

import pytest

from conftest import KESTROW_EXE, MINIMAL_EXE, require
from device_client import DEVICE_LIBRARY, MOVE_TIMEOUT, DeviceKestrow, assert_idle_first_released_last
from harness import wait_settled, wait_until, windows_path
from kestrow_client import (CLOSE_TIMEOUT, COMPACT_HEIGHT, PANEL_HEIGHT, RED, SC_MAXIMIZE, Kestrow, ini_text,
                            settings, simulation)

require(KESTROW_EXE)


def make_unwritable(directory):
    """A directory where the settings file should be: every write fails (the
    tests run as root, which writes even read-only files)."""
    (directory / "KESTROW.ini").mkdir()


@pytest.fixture
def start(wine, driver):
    """Starts Kestrow without waiting for its window: message boxes may come first, or no window at all."""
    return lambda ini=None, unwritable=False: Kestrow(wine, driver, ini, shown=False,
                                                      prepare=make_unwritable if unwritable else None)


def accept_boxes(app, expected_texts):
    """Checks that the boxes come one at a time in this order, each with
    caption "Error", and presses OK on each."""
    for text in expected_texts:
        box = app.driver.wait_box()
        assert (box.caption, box.text) == ("Error", text)
        assert len(app.driver.boxes()) == 1
        app.driver.press_ok(box)
        wait_until(lambda: not any(b.hwnd == box.hwnd for b in app.driver.boxes()), what="box closed")


def client_height(app):
    return app.client_size()[1]


def assert_no_box_after_window(app):
    app.form()
    assert app.driver.boxes() == []  # a box of the start-up would be up before the window


# Settings file


def test_first_start_without_file_uses_the_defaults(start):
    app = start()
    # Default ports COM4 (rotator) and COM2 (emulator) do not exist here.
    accept_boxes(app, ["Rotator port COM4 does not exist!", "Emulator port COM2 does not exist!"])
    assert [app.text(c) for c in ("kIdLabel0", "kIdLabel180", "kIdLabel360")] == ["1000", "600", "400"]
    assert [app.text(c) for c in ("kIdSpinEdit2", "kIdSpinEdit3", "kIdSpinEdit4")] == ["2", "4", "55"]
    assert app.back_color("kIdSpinEdit2") == RED
    assert app.back_color("kIdSpinEdit3") == RED
    left, top, _, _ = app.window_rect()
    assert (left, top) == (300, 200)
    assert not app.ini_path.exists()  # nothing is written before the close

    assert app.close() == 0
    assert app.settings_file() == {"POSITION": {"LEFT": "300", "TOP": "200"}}


def test_close_without_apply_writes_only_the_position(start):
    app = start(ini_text({
        "CALIBRATION": {"T000": "0x3E8", "T180": 600, "COMMENT": "kept"},
        "PORTS": {"EMULATOR": 0, "ROTATOR": 0, "SPARE": 7},
        "POSITION": {"LEFT": 120, "TOP": 90},
        "NOTES": {"OWNER": "me"},
    }))
    assert app.window_rect()[:2] == (120, 90)
    # Changed by hand during the run: a position save leaves it alone.
    app.ini_path.write_text(app.ini_path.read_text().replace("T180=600", "T180=777"))
    app.driver.move(app.hwnd, 150, 110)  # where the user leaves the window

    assert app.close() == 0
    assert app.settings_file() == {
        "CALIBRATION": {"T000": "0x3E8", "T180": "777", "COMMENT": "kept"},
        "PORTS": {"EMULATOR": "0", "ROTATOR": "0", "SPARE": "7"},
        "POSITION": {"LEFT": "150", "TOP": "110"},
        "NOTES": {"OWNER": "me"},
    }


def test_apply_writes_all_keys_and_keeps_unknown_ones(start):
    app = start(ini_text({
        "CALIBRATION": {"T000": "$3E8", "T180": "0x258", "T360": "X1F4", "ROUND": "0x3C", "COMMENT": "kept"},
        "PORTS": {"EMULATOR": 0, "ROTATOR": 0},
        "NOTES": {"OWNER": "me"},
    }))
    app.press("kIdBApply")
    wait_until(lambda: app.ini_path.exists() and "POSITION" in app.settings_file(), what="full save")
    # Apply writes key by key: the file is read once the last has come.
    assert wait_settled(app.settings_file, what="the settings file written") == {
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
    app = start(settings(calibration={k: values[k] for k in ("T000", "T180", "T360", "ROUND")},
                         position=(values["LEFT"], values["TOP"])))
    assert_no_box_after_window(app)
    for control in ("kIdLabel0", "kIdLabel180", "kIdLabel360", "kIdSpinEdit4"):
        assert app.text(control) == shown[control], control
    assert app.window_rect()[:2] == shown["position"]


def test_values_no_part_can_work_with_start_cleanly(start):
    # Calibration values that define no calibration, a speed of 0 or below and
    # positions far off every monitor: no box, no crash, a window on the screen.
    app = start(settings(calibration=dict(T000=0, T180=0, T360=0), round_seconds=-7,
                         position=(-99999, 2147483647)))
    assert_no_box_after_window(app)
    for control in ("kIdLabel0", "kIdLabel180", "kIdLabel360"):
        assert app.text(control) == "0", control
    assert app.text("kIdSpinEdit4") == "55"  # refused when read: the default
    left, top, _, bottom = app.window_rect()
    assert left == 0 and 0 < top < bottom


def test_unwritable_settings_file_shows_the_error_and_still_ends(wine, start):
    # Without a readable file the default ports 2 and 4 are used: map them.
    wine.map_com(2)
    wine.map_com(4)
    app = start(unwritable=True)
    app.driver.close(app.hwnd)
    box = app.driver.wait_box()
    assert box.text == "Unable to write to " + windows_path(app.ini_path)
    app.driver.press_ok(box)
    assert app.wait_end() == 0
    assert app.ini_path.is_dir()


# Shutdown by other roads


def test_a_quit_posted_from_outside_still_saves_the_position_and_ends_cleanly(start):
    app = start(simulation())  # no position in the file: only the close writes one
    app.driver.move(app.hwnd, 150, 110)
    wait_until(lambda: app.window_rect()[:2] == (150, 110), what="the window moved")

    app.driver.post_quit(app.hwnd)
    assert app.wait_end() == 0
    assert app.settings_file().get("POSITION") == {"LEFT": "150", "TOP": "110"}


def test_a_quit_posted_from_outside_releases_the_motor_lines(wine, driver):
    require(DEVICE_LIBRARY)
    app = DeviceKestrow(wine, driver)
    wait_until(lambda: "SETDTR" in app.names(), MOVE_TIMEOUT, "the idle lines")

    driver.post_quit(app.hwnd)
    assert app.wait_end() == 0
    assert_idle_first_released_last(app.names())


def test_a_second_close_while_the_close_error_is_up_is_ignored(wine, start):
    wine.map_com(2)
    wine.map_com(4)
    app = start(unwritable=True)
    height = client_height(app)
    app.driver.close(app.hwnd)
    box = app.driver.wait_box()
    assert box.text == "Unable to write to " + windows_path(app.ini_path)

    # A second close (the taskbar button's), then a panel toggle behind it
    # in the same queue: once the panel has moved, the close was handled,
    # and the window that must outlive it is still there.
    app.driver.close(app.hwnd)
    app.syscommand(SC_MAXIMIZE)
    other = PANEL_HEIGHT if height == COMPACT_HEIGHT else COMPACT_HEIGHT
    wait_until(lambda: client_height(app) == other, what="the panel toggled behind the second close")
    assert [b.hwnd for b in app.driver.boxes()] == [box.hwnd]

    app.driver.press_ok(box)
    # Until the process has ended, no further box may come up.

    def ended_or_another_box():
        if app.process.poll() is not None:
            return "ended"
        others = [b for b in app.driver.boxes() if b.hwnd != box.hwnd]
        return others and f"another box: {others}"

    assert wait_until(ended_or_another_box, CLOSE_TIMEOUT, "the process to end, or another box") == "ended"
    assert app.wait_end() == 0


# Single instance


def start_minimal(wine, driver):
    directory = wine.program_dir(MINIMAL_EXE)
    wine.start_process(directory / MINIMAL_EXE.name)
    return driver.wait_window(title="Minimal", visible=True)


def test_second_start_brings_the_first_forward_and_exits(wine, driver, start):
    first = start(simulation())
    form = first.form()
    other = start_minimal(wine, driver)
    driver.activate(other.hwnd)
    wait_until(lambda: driver.foreground() == other.hwnd, what="another window in front")

    second = start(simulation())
    assert second.wait_end() == 0
    assert [w.hwnd for w in driver.windows(cls="TForm1")] == [form.hwnd]
    wait_until(lambda: driver.foreground() == form.hwnd, what="the first instance in front")
    assert first.process.poll() is None
    assert second.ini_path.read_text() == simulation()  # the second touched no file
    assert first.close() == 0


def test_any_window_titled_kestrow_keeps_a_new_instance_from_starting(wine, driver, start):
    other = start_minimal(wine, driver)
    driver.set_text(other.hwnd, "Kestrow")
    app = start()
    assert app.wait_end() == 0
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
    app = start(settings(emulator=emulator, rotator=rotator))
    accept_boxes(app, texts)
    app.form()
    assert app.driver.boxes() == []
    for control, failed in (("kIdSpinEdit2", emulator != 0), ("kIdSpinEdit3", rotator != 0)):
        assert (app.back_color(control) == RED) == failed, control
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
    app = start(settings(emulator=5, rotator=6))
    assert_no_box_after_window(app)
    for pty in (emulator, rotator):
        assert_configured_9600_8n1(pty)
    for control in ("kIdSpinEdit2", "kIdSpinEdit3"):
        assert app.back_color(control) != RED
    # The rotator port is open, so the calibration buttons stay usable.
    assert app.enabled("kIdBC0")
    assert app.close() == 0


def test_both_numbers_zero_open_nothing_and_simulate(start):
    app = start(simulation())
    assert_no_box_after_window(app)
    for button in ("kIdBC0", "kIdBC180", "kIdBC360"):
        assert not app.enabled(button), button
    assert client_height(app) == COMPACT_HEIGHT
    assert app.close() == 0


def test_com_number_above_16_is_used_as_given(wine, start):
    pty = wine.map_com(20)
    app = start(settings(emulator=20))
    assert_no_box_after_window(app)
    assert_configured_9600_8n1(pty)
    assert app.text("kIdSpinEdit2") == "16"  # the spin edit shows the nearest bound of its range
    assert app.close() == 0
