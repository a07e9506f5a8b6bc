"""The harness and its driver, proved against the minimal program."""

import pytest

from conftest import MINIMAL_EXE
from driver_client import DriverError
from harness import wait_until

WM_KEYDOWN_VK_F1 = 0x70


@pytest.fixture
def minimal(wine, driver):
    """minimal.exe running in a fresh directory; (process, its window)."""
    directory = wine.program_dir(MINIMAL_EXE)
    process = wine.start_process(directory / MINIMAL_EXE.name)
    window = driver.wait_window(title="Minimal", visible=True)
    return process, window


def test_finds_window_and_reads_it(driver, minimal):
    _, window = minimal
    assert window.cls == "MinimalWindow"
    assert driver.text(window.hwnd) == "Minimal"
    (left, top, right, bottom), (width, height) = driver.rect(window.hwnd)
    assert (left, top, right - left, bottom - top) == (300, 200, 240, 80)
    assert 0 < width <= 240 and 0 < height <= 80
    assert driver.state(window.hwnd) == (True, True)
    assert driver.colors(window.hwnd) == ((255, 0, 0), (192, 220, 192))
    assert [w.hwnd for w in driver.windows(pid=window.pid, cls="MinimalWindow")] == [window.hwnd]


def test_texts_with_blanks_quotes_and_escapes_round_trip(driver, minimal):
    _, window = minimal
    title = 'Say "hi"\tto C:\\x\\y = z'
    driver.set_text(window.hwnd, title)
    assert driver.text(window.hwnd) == title
    assert driver.wait_window(title=title).hwnd == window.hwnd


def test_keys_and_clicks_reach_the_window(driver, minimal):
    _, window = minimal
    driver.key(window.hwnd, WM_KEYDOWN_VK_F1)
    wait_until(lambda: driver.text(window.hwnd) == f"Key {WM_KEYDOWN_VK_F1}", what="retitle by key")

    driver.click(window.hwnd, button="right", x=12, y=7)
    box = driver.wait_box(pid=window.pid)
    assert (box.caption, box.text) == ("Error", "Right click at 12,7")
    driver.press_ok(box)
    wait_until(lambda: not driver.boxes(pid=window.pid), what="box closed")


def test_close_ends_the_program_with_code_zero(driver, minimal):
    process, window = minimal
    driver.close(window.hwnd)
    assert process.wait(30) == 0
    wait_until(lambda: not driver.windows(title="Minimal"), what="window gone")


# The title before, what end-session replies (answer, wParam sent, returned),
# the title the window then shows, whether the program ends.
END_SESSION = [
    pytest.param("Minimal", (1, 1, True), None, True, id="agrees-and-ends"),
    pytest.param("Busy", (0, 0, True), "Session goes on", False, id="refuses-and-stays"),
]


@pytest.mark.parametrize("title, reply, title_after, ends", END_SESSION)
def test_end_session_asks_first_and_announces_the_outcome(driver, minimal, title, reply, title_after, ends):
    process, window = minimal
    driver.set_text(window.hwnd, title)
    assert driver.end_session(window.hwnd) == reply
    if ends:
        assert process.wait(30) == 0
    else:
        assert driver.text(window.hwnd) == title_after
        assert process.poll() is None


def test_errors_are_reported_not_fatal(driver, minimal):
    _, window = minimal
    with pytest.raises(DriverError, match="unknown command"):
        driver.request("no-such-command")
    with pytest.raises(DriverError, match="no such window"):
        driver.text("0x7")
    with pytest.raises(DriverError, match="no control with id 4242"):
        driver.text(window.hwnd, 4242)
    with pytest.raises(DriverError, match="no application window"):
        driver.app_title(window.pid)
    assert driver.text(window.hwnd) == "Minimal"  # still answering


def test_mapped_com_port_carries_bytes_both_ways(wine, driver):
    pty = wine.map_com(7)
    assert driver.com_open(7) == "\\\\.\\COM7"
    assert driver.com_write("hello\r") == 6
    assert pty.read_until(b"hello\r") == b"hello\r"
    pty.write(b"C\r")
    assert wait_until(lambda: driver.com_read(), what="bytes from the pty") == "C\r"
    driver.com_close()


def test_high_com_number_maps_too(wine, driver):
    pty = wine.map_com(20)
    driver.com_open(20)
    driver.com_write("x")
    assert pty.read_until(b"x") == b"x"
    driver.com_close()


def test_unmapped_com_port_does_not_open(wine, driver):
    with pytest.raises(DriverError, match="CreateFileA failed"):
        driver.com_open(9)
