"""The main window under Wine, used as a user would: real mouse clicks and
keys through the X server (xdotool) where the input path matters, window
messages from the test driver elsewhere. The rotator is simulated (both port
numbers 0), so the arrows and Start move the displayed azimuth.

The run also saves screenshots of the compact and the panel layout to
<build>/screenshots/."""

import os
import re
import shutil
import struct
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD_DIR, ICON_FILE, KESTROW_EXE, require
from harness import WAIT_MARGIN, WINE64, wait_settled, wait_until
from kestrow_client import (CLIENT_WIDTH, COMPACT_HEIGHT, IDS, PANEL_HEIGHT, SC_MAXIMIZE, SC_MAXIMIZE_BY_DOUBLE_CLICK,
                            START_AZIMUTH, YELLOW, Kestrow, settings, simulation)

require(KESTROW_EXE)

HELP_FILE = KESTROW_EXE.parent / "kestrow.chm"
SCREENSHOT_DIR = BUILD_DIR / "screenshots"
# Wine's own data fonts, when the fonts-wine package is installed.
MARLETT = Path("/usr/share/wine/fonts/marlett.ttf")

HINT_CLASS = "KestrowHint"  # the window class of the program's hint popup
HINT_DELAY_MS = 500   # the double-click time: the rest before a hint shows
HINT_SHOWN_MS = 5000  # and how long it stays unless something hides it
# While a hint is shown the program looks for the pointer on its control every
# POINTER_CHECK_MS; Wine's own record of the pointer may be CURSOR_STALE_MS old
# before it asks the X server. The hint goes well before its own time-out.
POINTER_CHECK_MS = 100
CURSOR_STALE_MS = 100
HINT_GONE_S = WAIT_MARGIN * (POINTER_CHECK_MS + CURSOR_STALE_MS) / 1000
assert HINT_GONE_S < HINT_SHOWN_MS / 1000
ROUND = 30  # seconds per full turn: 12 degrees a second in the simulation
MOVE_TIMEOUT = 30.0
STEADY_SECONDS = 1.0  # ten refresh ticks


class Desktop:
    """The X display the session's Wine uses: real pointer and keyboard
    input (xdotool) and screenshots (ImageMagick)."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def run(self, *command):
        return subprocess.run([str(c) for c in command], env=self.env, check=True, timeout=30,
                              capture_output=True, text=True).stdout

    def size(self):
        width, height = self.run("xdotool", "getdisplaygeometry").split()
        return int(width), int(height)

    # The X server handles the test's events in order, so a move needs no
    # --sync before a click (which waits long when the pointer is there already).
    def move(self, x, y):
        self.run("xdotool", "mousemove", x, y)

    def click(self, x, y, button):
        self.run("xdotool", "mousemove", x, y, "click", button)

    def press(self, x, y, button=1):
        self.run("xdotool", "mousemove", x, y, "mousedown", button)

    def release(self, button=1):
        self.run("xdotool", "mouseup", button)

    def click_on(self, app, control, button=1):
        """A real click in the middle of one of the program's controls."""
        self.click(*centre(app, control), button)

    def park_pointer(self):
        """Moves the pointer to the screen's corner, away from every window."""
        self.move(0, 0)

    def key(self, name):
        self.run("xdotool", "key", name)

    def screenshot(self, rect, path):
        """Saves the screen area (left, top, right, bottom) as a PNG."""
        left, top, right, bottom = rect
        path.parent.mkdir(parents=True, exist_ok=True)
        self.run("import", "-window", "root", "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                 "+repage", path)

    def pixel(self, path, x, y):
        """(r, g, b) of one pixel of a saved image."""
        text = self.run("convert", path, "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-")
        return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", text).groups())

    def image_size(self, path):
        return tuple(int(v) for v in self.run("identify", "-format", "%w %h", path).split())

    def window_icons(self, x_window):
        """{size: ARGB pixels from the top row} of the icons an X window
        offers the desktop (_NET_WM_ICON: width, height, pixels, repeated)."""
        text = self.run("xprop", "-id", x_window, "-notype", "32c", "_NET_WM_ICON")
        values = [int(v) for v in text.split("=", 1)[1].split(",")] if "=" in text else []
        icons = {}
        while len(values) >= 2:
            width, height = values[:2]
            icons[(width, height)] = values[2:2 + width * height]
            values = values[2 + width * height:]
        return icons


@pytest.fixture(scope="module")
def desktop(session):
    # Without a window manager Wine draws the title bar and frame itself only
    # when told to; the tests then see, click and photograph the whole window.
    subprocess.run([WINE64, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                   env=session.env, check=True, capture_output=True, timeout=60)
    if MARLETT.exists():  # the glyphs of the title bar's buttons
        shutil.copy2(MARLETT, session.prefix / "drive_c" / "windows" / "Fonts" / MARLETT.name)
    return Desktop(session.xvfb.display)


@pytest.fixture
def start(wine, driver, desktop):
    """Starts Kestrow once the desktop is set up (the frame drawn by Wine)."""
    return lambda ini_text, extra_files=(): Kestrow(wine, driver, ini_text, extra_files)


# Looking at the window beyond what the other tests need


def client_origin(app):
    """Screen position of the client area's top-left corner (Label5 sits at 68, 4)."""
    left, top, _, _ = app.control_rect("kIdLabel5")
    return left - 68, top - 4


def centre(app, control):
    left, top, right, bottom = app.control_rect(control)
    return (left + right) // 2, (top + bottom) // 2


def maximized(app):
    return app.driver.request(f"placement {app.hwnd}")[0][0] == "1"


def work_area(app):
    return tuple(int(v) for v in app.driver.request(f"monitor {app.hwnd}")[1])


def title(app):
    """The application title (the taskbar text)."""
    return app.driver.app_title(app.pid)


def wait_title(app, pattern, what, timeout=10.0):
    """The application title once it matches pattern (its match)."""
    return wait_until(lambda: re.fullmatch(pattern, title(app)), timeout, what)


def assert_steady(read, seconds=STEADY_SECONDS):
    """Reads a value until seconds have passed; it must never change."""
    first = read()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        assert read() == first
        time.sleep(0.05)
    return first


def screenshot(desktop, app, name, painted):
    """Saves the whole window, with the pointer and any hint out of the way,
    once the picture shows the control painted in its background colour."""
    desktop.park_pointer()
    wait_until(lambda: not app.driver.windows(cls=HINT_CLASS, pid=app.pid, visible=True),
               what="no hint shown")
    path = SCREENSHOT_DIR / name
    window_left, window_top, _, _ = rect = app.window_rect()
    left, top, _, _ = app.control_rect(painted)
    inside = (left - window_left + 2, top - window_top + 2)

    def shot():
        desktop.screenshot(rect, path)
        return desktop.pixel(path, *inside) == app.back_color(painted)
    wait_until(shot, what=f"{painted} painted in {name}")
    return path


def assert_hidden_below_client(app):
    """Label3 and Label6 (the Logger32 record) lie below the client area."""
    client_bottom = client_origin(app)[1] + app.client_size()[1]
    for control in ("kIdLabel3", "kIdLabel6"):
        assert app.control_rect(control)[1] >= client_bottom, control


def icon_file_images(path):
    """{size: ARGB pixels from the top row} of the 32-bit images of a .ico."""
    data = path.read_bytes()
    count = struct.unpack_from("<H", data, 4)[0]
    images = {}
    for index in range(count):
        width, height, _, _, _, bits, _, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        assert bits == 32, f"{path}: image {index} has {bits} bits per pixel"
        start = offset + struct.unpack_from("<I", data, offset)[0]  # after the BITMAPINFOHEADER
        stride = width * 4
        pixels = []
        for row in range(height - 1, -1, -1):  # stored bottom-up, as BGRA
            for b, g, r, a in struct.iter_unpack("4B", data[start + row * stride:start + (row + 1) * stride]):
                pixels.append(a << 24 | r << 16 | g << 8 | b)
        images[(width, height)] = pixels
    return images


# The icon


def test_the_window_and_its_taskbar_button_show_the_program_icon(start, desktop, driver):
    """The form (title bar) and the application window (taskbar button,
    Alt+Tab) offer the desktop the images of our icon at the system's large
    and small sizes, pixel for pixel: not the default application icon, and
    not our largest image shrunk."""
    require(ICON_FILE)
    ours = icon_file_images(ICON_FILE)
    app = start(simulation(ROUND))
    application = driver.wait_window(cls="TApplication", pid=app.pid)
    for name, hwnd in (("the form", app.hwnd), ("the application window", application.hwnd)):
        x_window = driver.x_window(hwnd)
        assert x_window, f"{name} has no X window"
        icons = wait_until(lambda: desktop.window_icons(x_window), what=f"the icons of {name}")
        assert sorted(icons) == [(16, 16), (32, 32)], name
        for size, pixels in icons.items():
            assert pixels == ours[size], f"{name}: the {size} image differs from {ICON_FILE.name}'s"


# Panel and window placement


def test_panel_toggles_moves_up_near_the_bottom_and_the_window_never_maximizes(start, desktop):
    _, screen_height = desktop.size()
    start_position = (400, screen_height - 100)  # the compact window fits; the panel does not
    app = start(simulation(ROUND, start_position))
    wait_until(lambda: app.text("kIdLabel5") == str(START_AZIMUTH), what="the azimuth shown")
    # Without a window manager Wine's work area is the whole screen.
    _, work_top, _, work_bottom = work_area(app)
    assert (work_top, work_bottom) == (0, screen_height)
    left, top, right, _ = app.window_rect()
    assert (left, top) == start_position
    assert app.client_size() == (CLIENT_WIDTH, COMPACT_HEIGHT)
    width = right - left
    assert_hidden_below_client(app)
    compact = screenshot(desktop, app, "compact.png", painted="kIdLabel5")
    assert desktop.image_size(compact) == (width, app.window_rect()[3] - top)

    # A right click on the azimuth opens the panel; the window moves up onto the work area.
    desktop.click_on(app, "kIdLabel5", button=3)
    app.wait_client_height(PANEL_HEIGHT)
    # The height changes first, then the window moves.
    wait_until(lambda: app.window_rect()[3] == work_bottom, what="the window's bottom on the work area's")
    panel_left, panel_top, panel_right, panel_bottom = app.window_rect()
    assert (panel_left, panel_right) == (left, right)
    assert not maximized(app)
    assert_hidden_below_client(app)
    assert panel_top < top
    assert app.back_color("kIdLabel4") == YELLOW  # "SIM" on the pulse indicator
    panel = screenshot(desktop, app, "panel.png", painted="kIdLabel4")
    assert desktop.image_size(panel) == (width, panel_bottom - panel_top)

    # A middle click does nothing: with a right click after it the panel
    # closes, and stays closed once both have been handled.
    desktop.click_on(app, "kIdLabel5", button=2)
    desktop.click_on(app, "kIdLabel5", button=3)
    app.wait_client_height(COMPACT_HEIGHT)
    assert assert_steady(app.client_size) == (CLIENT_WIDTH, COMPACT_HEIGHT)
    # Closing leaves the window where the panel put it.
    assert app.window_rect()[:3] == (panel_left, panel_top, panel_right)

    # The maximize command, in both forms, toggles the panel instead.
    for code, height in ((SC_MAXIMIZE, PANEL_HEIGHT), (SC_MAXIMIZE_BY_DOUBLE_CLICK, COMPACT_HEIGHT)):
        app.syscommand(code)
        app.wait_client_height(height)
        assert not maximized(app)
        left_now, _, right_now, _ = app.window_rect()
        assert (left_now, right_now) == (left, right)
        assert app.client_size()[0] == CLIENT_WIDTH


def test_maximize_button_and_a_double_click_on_the_title_bar_toggle_the_panel(start, desktop):
    app = start(simulation(ROUND, (300, 200)))
    left, top, right, _ = app.window_rect()
    client_left, client_top = client_origin(app)
    frame = client_left - left
    caption = client_top - top - frame  # the title bar's height, and the width of its buttons
    caption_y = top + frame + caption // 2
    # From the right: close, maximize, minimize.
    maximize_x = right - frame - caption - caption // 2
    # Two clicks a few pixels apart on the button, so that they do not make a double click.
    for x, height in ((maximize_x - 3, PANEL_HEIGHT), (maximize_x + 3, COMPACT_HEIGHT)):
        desktop.click(x, caption_y, 1)
        app.wait_client_height(height)
        assert not maximized(app)
    desktop.run("xdotool", "mousemove", left + 40, caption_y, "click", "--repeat", 2, 1)
    app.wait_client_height(PANEL_HEIGHT)
    assert not maximized(app)
    assert assert_steady(app.window_rect) == (left, top, right, top + PANEL_HEIGHT + client_top - top + frame)


# Rotation in the simulation


# Control, its hint: the azimuth, and a calibration button, which the
# simulation disables (its hint then comes from its rectangle on the form).
HINTS = [
    pytest.param("kIdLabel5", "Left click to stop.\nRight click to toggle calibration panel", id="azimuth"),
    pytest.param("kIdBC0", "Step 1.\nRotate ccw to North\nand press this button.", id="disabled-button"),
]


@pytest.mark.parametrize("control, hint", HINTS)
def test_the_pointer_resting_on_a_control_shows_its_hint(start, desktop, control, hint):
    app = start(simulation(ROUND))
    app.open_panel()
    desktop.park_pointer()
    desktop.move(*centre(app, control))

    def shown():
        tips = app.driver.windows(cls=HINT_CLASS, pid=app.pid, visible=True)
        return tips and app.driver.text(tips[0].hwnd)
    assert wait_until(shown, what=f"the hint of {control}") == hint

    # Off the window, the hint goes at the next look for the pointer, and no
    # late motion message shows it again.
    desktop.park_pointer()
    wait_until(lambda: not shown(), HINT_GONE_S, f"the hint of {control} gone")
    assert_steady(lambda: bool(shown()), seconds=(HINT_DELAY_MS + 2 * POINTER_CHECK_MS) / 1000)


def test_arrows_turn_a_left_click_on_the_azimuth_stops_and_start_reaches_the_target(start, desktop):
    app = start(simulation(ROUND))
    wait_title(app, rf"<{START_AZIMUTH:03d}>", "the title at rest")

    # Left arrow: turning counter-clockwise, the title carries the arrows.
    desktop.click_on(app, "kIdLabel2")
    match = wait_title(app, r"<<<<(\d{3})>", "the title of a left turn")
    assert app.text("kIdLabel2") == "<<<<"
    seen = int(match.group(1))
    wait_until(lambda: app.azimuth() < seen - 3, what="the azimuth going down")

    desktop.click_on(app, "kIdLabel5")  # left click: stop
    wait_title(app, r"<(\d{3})>", "the title at rest after the stop")
    # The stop retitles with the display of the tick before it; the next tick
    # shows where the rotator came to rest.
    stopped = wait_settled(app.azimuth, what="the azimuth at rest")
    assert stopped < START_AZIMUTH
    assert app.text("kIdLabel2") == "<"
    assert assert_steady(app.azimuth) == stopped

    # Right arrow, then stop again.
    desktop.click_on(app, "kIdLabel1")
    wait_title(app, r"<\d{3}>>>>", "the title of a right turn")
    wait_until(lambda: app.azimuth() > stopped + 3, what="the azimuth going up")
    desktop.click_on(app, "kIdLabel5")
    wait_title(app, r"<(\d{3})>", "the title at rest after the second stop")
    stopped = wait_settled(app.azimuth, what="the azimuth at rest")
    assert assert_steady(app.azimuth) == stopped

    # Start: "Rotate to:" 40 degrees away, pressed with the mouse on the panel.
    target = stopped + 40
    desktop.click_on(app, "kIdLabel5", button=3)
    app.wait_client_height(PANEL_HEIGHT)
    app.set_text("kIdSpinEdit1", target)
    desktop.click_on(app, "kIdButton1")
    wait_until(lambda: abs(app.azimuth() - target) <= 1 and re.fullmatch(r"<\d{3}>", title(app)),
               MOVE_TIMEOUT, f"the rotator at rest at {target}")
    # The halt may fall between a tick's estimate and its title: settle first.
    reached = wait_settled(app.azimuth, what="the azimuth at rest")
    assert abs(reached - target) <= 1
    assert assert_steady(app.azimuth) == reached


def test_an_arrow_takes_over_from_a_start_move_and_turns_until_stopped(start, desktop):
    """Start sends the rotator 60 degrees clockwise; the left arrow a moment
    later stops it, lets the motor rest and turns left: no countdown or
    correction of the Start move ends the turn."""
    app = start(simulation(ROUND))
    wait_title(app, rf"<{START_AZIMUTH:03d}>", "the title at rest")
    desktop.click_on(app, "kIdLabel5", button=3)
    app.wait_client_height(PANEL_HEIGHT)
    app.set_text("kIdSpinEdit1", START_AZIMUTH + 60)
    desktop.click_on(app, "kIdButton1")
    wait_until(lambda: app.azimuth() > START_AZIMUTH + 5, what="the Start move under way")
    desktop.click_on(app, "kIdLabel2")
    wait_title(app, r"<<<<\d{3}>", "the title of the left turn")
    turned_at = app.azimuth()
    # Well past where the Start move began, which its correction would have ended.
    wait_until(lambda: app.azimuth() < START_AZIMUTH - 20, MOVE_TIMEOUT, "the left turn going on")
    assert app.text("kIdLabel2") == "<<<<"
    assert turned_at > START_AZIMUTH
    desktop.click_on(app, "kIdLabel5")
    wait_title(app, r"<(\d{3})>", "the title at rest after the stop")


# Spin edits: their buttons, clicked and held, and the arrow keys


SPIN_BUTTONS_ID_OFFSET = 50  # SpinEdit::kUpDownIdOffset (src/win32/controls/SpinEdit.h)
SPIN_BUTTONS_CLASS = "KestrowSpinButtons"
# SpinButtons.cpp: a held button steps at the press, again after the first
# pause, then once per repeat period.
FIRST_REPEAT_MS, REPEAT_MS = 500, 100


def spin_half(app, field, half):
    """A screen point on the upper ("up") or lower ("down") half of a field's
    spin buttons, which must be ours."""
    buttons_id = IDS[field] + SPIN_BUTTONS_ID_OFFSET
    classes = {child_id: cls for _, child_id, _, _, cls, _ in app.driver.children(app.hwnd)}
    assert classes.get(buttons_id) == SPIN_BUTTONS_CLASS, f"the buttons of {field}"
    left, top, right, bottom = app.driver.rect(app.hwnd, buttons_id)[0]
    quarter = (bottom - top) // 4
    return (left + right) // 2, top + quarter if half == "up" else bottom - quarter


# Field, its value first, what the user does (a click on a half of the
# buttons, or a key typed in the field), the value at the end. At a bound a
# step stays there; the step back after it shows that it was handled.
SPIN_STEPS = [
    pytest.param("kIdSpinEdit4", 55, ["click up"], 56, id="upper-half-raises"),
    pytest.param("kIdSpinEdit4", 55, ["click down"], 54, id="lower-half-lowers"),
    pytest.param("kIdSpinEdit4", 99, ["click up", "click down"], 98, id="upper-half-at-the-maximum"),
    pytest.param("kIdSpinEdit4", 30, ["click down", "click up"], 31, id="lower-half-at-the-minimum"),
    pytest.param("kIdSpinEdit1", 180, ["click up", "click up", "click down"], 181, id="clicks-in-turn"),
    pytest.param("kIdSpinEdit2", 16, ["key Up", "key Down", "key Down"], 14, id="arrow-keys-at-the-maximum"),
    pytest.param("kIdSpinEdit1", 0, ["key Down", "key Up"], 1, id="arrow-keys-at-the-minimum"),
]


@pytest.mark.parametrize("field, first, actions, expected", SPIN_STEPS)
def test_spin_buttons_and_arrow_keys_step_a_field_by_one_within_its_range(start, desktop, field, first, actions,
                                                                          expected):
    app = start(simulation(ROUND))
    app.open_panel()
    app.set_text(field, first)
    for action in actions:
        kind, what = action.split()
        if kind == "click":
            desktop.click(*spin_half(app, field, what), 1)
        else:
            # The caret in the field, and the pointer over the window, which
            # gives it the X keyboard focus.
            desktop.click_on(app, field)
            desktop.key(what)
    wait_until(lambda: app.text(field) == str(expected), what=f"{field} at {expected}")
    assert assert_steady(lambda: app.text(field)) == str(expected)


# Field, its value first, the half held, a value the repeat must reach, and
# the field's bound that way, which the value never passes (the second case
# reaches it and stays there).
SPIN_HOLDS = [
    pytest.param("kIdSpinEdit4", 55, "up", 58, 99, id="upper-half"),
    pytest.param("kIdSpinEdit4", 33, "down", 30, 30, id="lower-half-to-the-minimum"),
]


@pytest.mark.parametrize("field, first, half, reached, bound", SPIN_HOLDS)
def test_holding_a_spin_button_repeats_until_released(start, desktop, field, first, half, reached, bound):
    app = start(simulation(ROUND))
    app.open_panel()
    app.set_text(field, first)
    direction = 1 if half == "up" else -1

    def value():
        return int(app.text(field))

    # After the press's own step: the first pause, then one repeat per step.
    repeat_timeout = WAIT_MARGIN * (FIRST_REPEAT_MS + abs(reached - first) * REPEAT_MS) / 1000
    desktop.press(*spin_half(app, field, half))
    try:
        wait_until(lambda: value() == first + direction, what=f"the press's step of {field}")
        wait_until(lambda: (value() - reached) * direction >= 0, repeat_timeout, f"{field} repeating to {reached}")
    finally:
        desktop.release()
    held = wait_settled(value, what=f"{field} at rest after the release")
    assert assert_steady(value) == held
    assert reached * direction <= held * direction <= bound * direction


# Apply and the settings file


def test_apply_saves_the_panel_with_the_start_up_position(wine, start, desktop):
    wine.map_com(20)  # so that the emulator port opens
    # Every value in another spelling than the one a save writes.
    app = start(settings(calibration={"T000": "$384", "T180": "0x1F4", "T360": "X12C"}, round_seconds="+30",
                         emulator="0x14", rotator="0x0", position=("0xFA", "$96")))
    assert app.text("kIdSpinEdit2") == "16"  # the nearest bound of the field's range
    app.driver.move(app.hwnd, 520, 410)  # where the user drags it
    wait_until(lambda: app.window_rect()[:2] == (520, 410), what="the window moved")
    desktop.click_on(app, "kIdLabel5", button=3)
    app.wait_client_height(PANEL_HEIGHT)

    desktop.click_on(app, "kIdBApply")
    wait_until(lambda: app.settings_file().get("POSITION", {}).get("TOP") == "150", what="the full save")
    applied = {
        "CALIBRATION": {"T000": "900", "T180": "500", "T360": "300", "ROUND": "30"},
        "PORTS": {"EMULATOR": "16", "ROTATOR": "0"},
        "POSITION": {"LEFT": "250", "TOP": "150"},  # as placed at start-up
    }
    assert app.settings_file() == applied

    assert app.close() == 0
    applied["POSITION"] = {"LEFT": "520", "TOP": "410"}  # the close saves where the window is
    assert app.settings_file() == applied


# Help


def test_f1_and_the_help_button_open_the_help_viewer(start, desktop):
    assert HELP_FILE.exists(), "the build makes kestrow.chm beside the program"
    app = start(simulation(ROUND), extra_files=[HELP_FILE])

    def viewer():
        return next(iter(app.driver.windows(cls="HH Parent", title="Kestrow Help", pid=app.pid, visible=True)), None)

    # F1 typed on the keyboard, with the pointer over the window so that it has the X focus.
    app.driver.activate(app.hwnd)
    desktop.move(*centre(app, "kIdLabel5"))
    desktop.key("F1")
    shown = wait_until(viewer, what="the help viewer")
    assert app.driver.request(f"owner {shown.hwnd}")[0][0] == app.hwnd

    app.driver.close(shown.hwnd)
    wait_until(lambda: viewer() is None, what="the help viewer closed")
    app.open_panel()
    desktop.click_on(app, "kIdButton2")
    wait_until(viewer, what="the help viewer from the Help button")
