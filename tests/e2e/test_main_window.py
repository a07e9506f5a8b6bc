"""The main window under Wine, used as a user would: real mouse clicks and
keys through the X server (xdotool) where the input path matters, window
messages from the test driver elsewhere. The rotator is simulated (both port
numbers 0), so the arrows and Start move the displayed azimuth.

The run also saves screenshots of the compact and the panel layout to
<build>/screenshots/."""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD_DIR, KESTROW_EXE
from harness import WINE64, control_ids, read_ini, wait_settled, wait_until

if not KESTROW_EXE.exists():
    pytest.skip(f"{KESTROW_EXE} is not built (KESTROW_NOT_BUILT)", allow_module_level=True)

IDS = control_ids(Path(__file__).resolve().parents[2] / "src" / "win32" / "ControlIds.h")
HELP_FILE = KESTROW_EXE.parent / "kestrow.chm"
SCREENSHOT_DIR = BUILD_DIR / "screenshots"
# Wine's own data fonts, when the fonts-wine package is installed.
MARLETT = Path("/usr/share/wine/fonts/marlett.ttf")

CLIENT_WIDTH, COMPACT_HEIGHT, PANEL_HEIGHT = 196, 37, 189
SC_MAXIMIZE, SC_MAXIMIZE_BY_DOUBLE_CLICK = 0xF030, 0xF032
ROUND = 30  # seconds per full turn: 12 degrees a second in the simulation
START_AZIMUTH = 180  # where the simulated rotator stands at start
CLOSE_TIMEOUT = 30.0
MOVE_TIMEOUT = 30.0
STEADY_SECONDS = 1.0  # ten refresh ticks
YELLOW = (255, 255, 0)  # the pulse indicator in the simulation


def simulation(position=None):
    """A settings file for the simulated rotator, optionally placed."""
    text = f"[CALIBRATION]\nROUND={ROUND}\n[PORTS]\nEMULATOR=0\nROTATOR=0\n"
    if position is not None:
        text += f"[POSITION]\nLEFT={position[0]}\nTOP={position[1]}\n"
    return text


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


@pytest.fixture(scope="module")
def desktop(session):
    # Without a window manager Wine draws the title bar and frame itself only
    # when told to; the tests then see, click and photograph the whole window.
    subprocess.run([WINE64, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                   env=session.env, check=True, capture_output=True, timeout=60)
    if MARLETT.exists():  # the glyphs of the title bar's buttons
        shutil.copy2(MARLETT, session.prefix / "drive_c" / "windows" / "Fonts" / MARLETT.name)
    return Desktop(session.xvfb.display)


class Kestrow:
    """One running Kestrow and the ways a test looks at and acts on it."""

    def __init__(self, wine, driver, desktop, ini_text, extra_files=()):
        self.driver = driver
        self.desktop = desktop
        self.directory = wine.program_dir(KESTROW_EXE, ini_text, extra_files)
        self.process = wine.start_process(self.directory / KESTROW_EXE.name)
        form = driver.wait_window(title="Kestrow", cls="TForm1", visible=True)
        self.hwnd, self.pid = form.hwnd, form.pid  # pid: the Windows process id

    @property
    def ini_path(self):
        return self.directory / "KESTROW.ini"

    # Looking

    def text(self, control):
        return self.driver.text(self.hwnd, IDS[control])

    def back_color(self, control):
        return self.driver.colors(self.hwnd, IDS[control])[1]

    def window_rect(self):
        return self.driver.rect(self.hwnd)[0]

    def client_size(self):
        return self.driver.rect(self.hwnd)[1]

    def control_rect(self, control):
        return self.driver.rect(self.hwnd, IDS[control])[0]

    def client_origin(self):
        """Screen position of the client area's top-left corner (Label5 sits at 68, 4)."""
        left, top, _, _ = self.control_rect("kIdLabel5")
        return left - 68, top - 4

    def maximized(self):
        return self.driver.request(f"placement {self.hwnd}")[0][0] == "1"

    def work_area(self):
        return tuple(int(v) for v in self.driver.request(f"monitor {self.hwnd}")[1])

    def title(self):
        """The application title (the taskbar text)."""
        return self.driver.app_title(self.pid)

    def azimuth(self):
        return int(self.text("kIdLabel5"))

    def wait_title(self, pattern, what, timeout=10.0):
        """The application title once it matches pattern (its match)."""
        return wait_until(lambda: re.fullmatch(pattern, self.title()), timeout, what)

    def wait_client_height(self, height):
        wait_until(lambda: self.client_size()[1] == height, what=f"client height {height}")

    def assert_steady(self, read, seconds=STEADY_SECONDS):
        """Reads a value until seconds have passed; it must never change."""
        first = read()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            assert read() == first
            time.sleep(0.05)
        return first

    # Acting through the X server

    def centre(self, control):
        left, top, right, bottom = self.control_rect(control)
        return (left + right) // 2, (top + bottom) // 2

    def click(self, control, button=1):
        self.desktop.click(*self.centre(control), button)

    def screenshot(self, name, painted):
        """Saves the whole window, with the pointer and any hint out of the way,
        once the picture shows the control painted in its background colour."""
        self.desktop.park_pointer()
        wait_until(lambda: not self.driver.windows(cls="tooltips_class32", pid=self.pid, visible=True),
                   what="no hint shown")
        path = SCREENSHOT_DIR / name
        window_left, window_top, _, _ = rect = self.window_rect()
        left, top, _, _ = self.control_rect(painted)
        inside = (left - window_left + 2, top - window_top + 2)

        def shot():
            self.desktop.screenshot(rect, path)
            return self.desktop.pixel(path, *inside) == self.back_color(painted)
        wait_until(shot, what=f"{painted} painted in {name}")
        return path

    def close(self):
        self.driver.close(self.hwnd)
        return self.process.wait(CLOSE_TIMEOUT)


@pytest.fixture
def start(wine, driver, desktop):
    return lambda ini_text, extra_files=(): Kestrow(wine, driver, desktop, ini_text, extra_files)


def assert_hidden_below_client(app):
    """Label3 and Label6 (the Logger32 record) lie below the client area."""
    client_bottom = app.client_origin()[1] + app.client_size()[1]
    for control in ("kIdLabel3", "kIdLabel6"):
        assert app.control_rect(control)[1] >= client_bottom, control


# Panel and window placement


def test_panel_toggles_moves_up_near_the_bottom_and_the_window_never_maximizes(start, desktop):
    _, screen_height = desktop.size()
    start_position = (400, screen_height - 100)  # the compact window fits; the panel does not
    app = start(simulation(start_position))
    wait_until(lambda: app.text("kIdLabel5") == str(START_AZIMUTH), what="the azimuth shown")
    # Without a window manager Wine's work area is the whole screen.
    _, work_top, _, work_bottom = app.work_area()
    assert (work_top, work_bottom) == (0, screen_height)
    left, top, right, _ = app.window_rect()
    assert (left, top) == start_position
    assert app.client_size() == (CLIENT_WIDTH, COMPACT_HEIGHT)
    width = right - left
    assert_hidden_below_client(app)
    compact = app.screenshot("compact.png", painted="kIdLabel5")
    assert desktop.image_size(compact) == (width, app.window_rect()[3] - top)

    # A right click on the azimuth opens the panel; the window moves up onto the work area.
    app.click("kIdLabel5", button=3)
    app.wait_client_height(PANEL_HEIGHT)
    # The height changes first, then the window moves.
    wait_until(lambda: app.window_rect()[3] == work_bottom, what="the window's bottom on the work area's")
    panel_left, panel_top, panel_right, panel_bottom = app.window_rect()
    assert (panel_left, panel_right) == (left, right)
    assert not app.maximized()
    assert_hidden_below_client(app)
    assert panel_top < top
    assert app.back_color("kIdLabel4") == YELLOW  # "SIM" on the pulse indicator
    panel = app.screenshot("panel.png", painted="kIdLabel4")
    assert desktop.image_size(panel) == (width, panel_bottom - panel_top)

    # A middle click does nothing: with a right click after it the panel
    # closes, and stays closed once both have been handled.
    app.click("kIdLabel5", button=2)
    app.click("kIdLabel5", button=3)
    app.wait_client_height(COMPACT_HEIGHT)
    assert app.assert_steady(app.client_size) == (CLIENT_WIDTH, COMPACT_HEIGHT)
    # Closing leaves the window where the panel put it.
    assert app.window_rect()[:3] == (panel_left, panel_top, panel_right)

    # The maximize command, in both forms, toggles the panel instead.
    for code, height in ((SC_MAXIMIZE, PANEL_HEIGHT), (SC_MAXIMIZE_BY_DOUBLE_CLICK, COMPACT_HEIGHT)):
        app.driver.syscommand(app.hwnd, code)
        app.wait_client_height(height)
        assert not app.maximized()
        left_now, _, right_now, _ = app.window_rect()
        assert (left_now, right_now) == (left, right)
        assert app.client_size()[0] == CLIENT_WIDTH


def test_maximize_button_and_a_double_click_on_the_title_bar_toggle_the_panel(start, desktop):
    app = start(simulation((300, 200)))
    left, top, right, _ = app.window_rect()
    client_left, client_top = app.client_origin()
    frame = client_left - left
    caption = client_top - top - frame  # the title bar's height, and the width of its buttons
    caption_y = top + frame + caption // 2
    # From the right: close, maximize, minimize.
    maximize_x = right - frame - caption - caption // 2
    # Two clicks a few pixels apart on the button, so that they do not make a double click.
    for x, height in ((maximize_x - 3, PANEL_HEIGHT), (maximize_x + 3, COMPACT_HEIGHT)):
        desktop.click(x, caption_y, 1)
        app.wait_client_height(height)
        assert not app.maximized()
    desktop.run("xdotool", "mousemove", left + 40, caption_y, "click", "--repeat", 2, 1)
    app.wait_client_height(PANEL_HEIGHT)
    assert not app.maximized()
    assert app.assert_steady(app.window_rect) == (left, top, right, top + PANEL_HEIGHT + client_top - top + frame)


# Rotation in the simulation


def test_arrows_turn_a_left_click_on_the_azimuth_stops_and_start_reaches_the_target(start):
    app = start(simulation())
    app.wait_title(rf"<{START_AZIMUTH:03d}>", "the title at rest")

    # Left arrow: turning counter-clockwise, the title carries the arrows.
    app.click("kIdLabel2")
    match = app.wait_title(r"<<<<(\d{3})>", "the title of a left turn")
    assert app.text("kIdLabel2") == "<<<<"
    seen = int(match.group(1))
    wait_until(lambda: app.azimuth() < seen - 3, what="the azimuth going down")

    app.click("kIdLabel5")  # left click: stop
    app.wait_title(r"<(\d{3})>", "the title at rest after the stop")
    # The stop retitles with the display of the tick before it; the next tick
    # shows where the rotator came to rest.
    stopped = wait_settled(app.azimuth, what="the azimuth at rest")
    assert stopped < START_AZIMUTH
    assert app.text("kIdLabel2") == "<"
    assert app.assert_steady(app.azimuth) == stopped

    # Right arrow, then stop again.
    app.click("kIdLabel1")
    app.wait_title(r"<\d{3}>>>>", "the title of a right turn")
    wait_until(lambda: app.azimuth() > stopped + 3, what="the azimuth going up")
    app.click("kIdLabel5")
    app.wait_title(r"<(\d{3})>", "the title at rest after the second stop")
    stopped = wait_settled(app.azimuth, what="the azimuth at rest")
    assert app.assert_steady(app.azimuth) == stopped

    # Start: "Rotate to:" 40 degrees away, pressed with the mouse on the panel.
    target = stopped + 40
    app.click("kIdLabel5", button=3)
    app.wait_client_height(PANEL_HEIGHT)
    app.driver.set_text(app.hwnd, str(target), IDS["kIdSpinEdit1"])
    app.click("kIdButton1")
    wait_until(lambda: abs(app.azimuth() - target) <= 1 and re.fullmatch(r"<\d{3}>", app.title()),
               MOVE_TIMEOUT, f"the rotator at rest at {target}")
    # The halt may fall between a tick's estimate and its title: settle first.
    reached = wait_settled(app.azimuth, what="the azimuth at rest")
    assert abs(reached - target) <= 1
    assert app.assert_steady(app.azimuth) == reached


# Apply and the settings file


def test_apply_saves_the_panel_with_the_start_up_position(wine, start):
    wine.map_com(20)  # so that the emulator port opens
    # Every value in another spelling than the one a save writes.
    app = start("[CALIBRATION]\nT000=$384\nT180=0x1F4\nT360=X12C\nROUND=+30\n"
                "[PORTS]\nEMULATOR=0x14\nROTATOR=0x0\n[POSITION]\nLEFT=0xFA\nTOP=$96\n")
    assert app.text("kIdSpinEdit2") == "16"  # the nearest bound of the field's range
    app.driver.move(app.hwnd, 520, 410)  # where the user drags it
    wait_until(lambda: app.window_rect()[:2] == (520, 410), what="the window moved")
    app.click("kIdLabel5", button=3)
    app.wait_client_height(PANEL_HEIGHT)

    app.click("kIdBApply")
    wait_until(lambda: read_ini(app.ini_path).get("POSITION", {}).get("TOP") == "150", what="the full save")
    applied = {
        "CALIBRATION": {"T000": "900", "T180": "500", "T360": "300", "ROUND": "30"},
        "PORTS": {"EMULATOR": "16", "ROTATOR": "0"},
        "POSITION": {"LEFT": "250", "TOP": "150"},  # as placed at start-up
    }
    assert read_ini(app.ini_path) == applied

    assert app.close() == 0
    applied["POSITION"] = {"LEFT": "520", "TOP": "410"}  # the close saves where the window is
    assert read_ini(app.ini_path) == applied


# Help


def test_f1_and_the_help_button_open_the_help_viewer(start, desktop):
    assert HELP_FILE.exists(), "the build makes kestrow.chm beside the program"
    app = start(simulation(), extra_files=[HELP_FILE])

    def viewer():
        return next(iter(app.driver.windows(cls="HH Parent", title="Kestrow Help", pid=app.pid, visible=True)), None)

    # F1 typed on the keyboard, with the pointer over the window so that it has the X focus.
    app.driver.activate(app.hwnd)
    desktop.move(*app.centre("kIdLabel5"))
    desktop.key("F1")
    shown = wait_until(viewer, what="the help viewer")
    assert app.driver.request(f"owner {shown.hwnd}")[0][0] == app.hwnd

    app.driver.close(shown.hwnd)
    wait_until(lambda: viewer() is None, what="the help viewer closed")
    app.driver.syscommand(app.hwnd, SC_MAXIMIZE)
    app.wait_client_height(PANEL_HEIGHT)
    app.click("kIdButton2")
    wait_until(viewer, what="the help viewer from the Help button")
