"""The test driver (driver.exe) as the tests use it: it runs in the session's
Wine prefix beside the program under test and answers one request line at a
time ("> field<TAB>field..." data lines, then "ok" or "err message")."""

import os
import select
import subprocess
import time

from harness import START_TIMEOUT, HarnessError, wait_until


# Both end-of-session messages may each take the driver's 30 s; no physics of ours.
END_SESSION_TIMEOUT = 65.0


class DriverError(HarnessError):
    """A request that the driver answered with "err"."""


def _unescape(field):
    out = []
    i = 0
    while i < len(field):
        c = field[i]
        if c == "\\" and i + 1 < len(field):
            code = field[i + 1]
            if code == "x":
                out.append(chr(int(field[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(code, code))
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


def quote(text):
    """A request token that carries text exactly."""
    escaped = "".join("\\" + c if c in '\\"' else
                      {"\n": "\\n", "\r": "\\r", "\t": "\\t"}.get(c, c) for c in str(text))
    return f'"{escaped}"'


class Window:
    """A row of the driver's window listing."""

    def __init__(self, fields):
        self.hwnd, pid, visible, self.cls, self.title = fields
        self.pid = int(pid)
        self.visible = visible == "1"

    def __repr__(self):
        return f"Window({self.hwnd}, pid={self.pid}, class={self.cls!r}, title={self.title!r}, visible={self.visible})"


class MessageBox:
    """A #32770 dialog: its handle, process, caption and message text."""

    def __init__(self, fields):
        self.hwnd, pid, self.caption, self.text = fields
        self.pid = int(pid)

    def __repr__(self):
        return f"MessageBox({self.caption!r}: {self.text!r})"


class Driver:
    """The test driver running in the session's prefix."""

    def __init__(self, session):
        self.popen = session.start_process(session.driver_exe, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.session = session
        self._stdout = self.popen.stdout.fileno()  # read unbuffered, so select sees every byte
        self._pending = b""
        # The first answer may wait for Wine's services in a fresh prefix.
        self.request("foreground", timeout=START_TIMEOUT)

    def request(self, line, timeout=10.0):
        """Sends one request; returns its data rows (lists of fields)."""
        self.popen.stdin.write(line.encode("latin-1") + b"\n")
        self.popen.stdin.flush()
        rows = []
        deadline = time.monotonic() + timeout
        while True:
            text = self._read_line(line, deadline)
            if text.startswith(">"):
                rows.append([_unescape(f) for f in text[2:].split("\t")])
            elif text == "ok":
                return rows
            elif text.startswith("err"):
                raise DriverError(f"{line}: {_unescape(text[4:])}")
            else:
                raise HarnessError(f"driver said {text!r}")

    def _read_line(self, request, deadline):
        while b"\n" not in self._pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._stdout], [], [], left)[0]:
                raise TimeoutError(f"driver gave no answer to {request!r}")
            chunk = os.read(self._stdout, 65536)
            if not chunk:
                raise HarnessError(f"driver ended during {request!r}")
            self._pending += chunk
        raw, self._pending = self._pending.split(b"\n", 1)
        return raw.decode("latin-1").rstrip("\r")

    def quit(self):
        if self.popen.poll() is None:
            self.request("quit")
            self.popen.wait(10)

    # Looking

    @staticmethod
    def _filters(cls=None, title=None, pid=None, visible=None):
        parts = []
        if cls is not None:
            parts.append("class=" + quote(cls))
        if title is not None:
            parts.append("title=" + quote(title))
        if pid is not None:
            parts.append(f"pid={pid}")
        if visible is not None:
            parts.append(f"visible={int(visible)}")
        return " ".join(parts)

    def windows(self, **filters):
        return [Window(row) for row in self.request("windows " + self._filters(**filters))]

    def wait_window(self, timeout=START_TIMEOUT, **filters):
        """The first top-level window that matches, once there is one."""
        return wait_until(lambda: next(iter(self.windows(**filters)), None), timeout, f"window {filters}")

    def boxes(self, **filters):
        return [MessageBox(row) for row in self.request("boxes " + self._filters(**filters))]

    def wait_box(self, timeout=START_TIMEOUT, **filters):
        return wait_until(lambda: next(iter(self.boxes(**filters)), None), timeout, f"message box {filters}")

    def children(self, hwnd):
        """(hwnd, id, visible, enabled, class, text) of every descendant."""
        return [(r[0], int(r[1]), r[2] == "1", r[3] == "1", r[4], r[5]) for r in self.request(f"children {hwnd}")]

    @staticmethod
    def _target(hwnd, control_id):
        return f"{hwnd}" + (f" id={control_id}" if control_id is not None else "")

    def text(self, hwnd, control_id=None):
        return self.request("text " + self._target(hwnd, control_id))[0][0]

    def colors(self, hwnd, control_id=None):
        """(font colour, background colour), each as (r, g, b)."""
        font, back = self.request("colors " + self._target(hwnd, control_id))[0]
        return tuple(tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in (font, back))

    def rect(self, hwnd, control_id=None):
        """(left, top, right, bottom) on the screen, then (client width, client height)."""
        values = [int(v) for v in self.request("rect " + self._target(hwnd, control_id))[0]]
        return tuple(values[:4]), tuple(values[4:])

    def state(self, hwnd, control_id=None):
        """(visible, enabled)."""
        visible, enabled = self.request("state " + self._target(hwnd, control_id))[0]
        return visible == "1", enabled == "1"

    def app_title(self, pid):
        return self.request(f"app-title {pid}")[0][0]

    def foreground(self):
        return self.request("foreground")[0][0]

    def x_window(self, hwnd):
        """The X11 window id of a window (0 when Wine made none)."""
        return int(self.request(f"x-window {hwnd}")[0][0])

    # Acting

    def press_ok(self, box):
        self.request(f"press-ok {box.hwnd}")

    def click(self, hwnd, control_id=None, button="left", x=None, y=None):
        point = (f" x={x}" if x is not None else "") + (f" y={y}" if y is not None else "")
        self.request(f"click {self._target(hwnd, control_id)} button={button}{point}")

    def button_click(self, hwnd, control_id=None):
        self.request("bm-click " + self._target(hwnd, control_id))

    def key(self, hwnd, virtual_key, control_id=None):
        self.request(f"key {self._target(hwnd, control_id)} {virtual_key}")

    def chars(self, hwnd, text, control_id=None):
        self.request(f"chars {self._target(hwnd, control_id)} {quote(text)}")

    def input_key(self, virtual_key):
        self.request(f"input-key {virtual_key}")

    def activate(self, hwnd):
        self.request(f"activate {hwnd}")

    def syscommand(self, hwnd, code):
        self.request(f"syscommand {hwnd} {code}")

    def set_text(self, hwnd, text, control_id=None):
        self.request(f"set-text {self._target(hwnd, control_id)} {quote(text)}")

    def move(self, hwnd, left, top):
        self.request(f"move {hwnd} {left} {top}")

    def close(self, hwnd):
        self.request(f"close {hwnd}")

    def post_quit(self, hwnd):
        """Posts WM_QUIT to the thread of the window, as another program may."""
        self.request(f"post-quit {hwnd}")

    def end_session(self, hwnd):
        """Ends the session for the window as Windows does: WM_QUERYENDSESSION,
        then WM_ENDSESSION with TRUE if it agreed (FALSE if not). Returns (the
        query's answer, the wParam sent, whether WM_ENDSESSION returned)."""
        answer, ending, returned = self.request(f"end-session {hwnd}", timeout=END_SESSION_TIMEOUT)[0]
        return int(answer), int(ending), returned == "1"

    # COM ports, as a program in the prefix uses them

    def com_open(self, number):
        return self.request(f"com-open {number}")[0][0]

    def com_write(self, data):
        return int(self.request(f"com-write {quote(data)}")[0][0])

    def com_read(self):
        return self.request("com-read")[0][0]

    def com_close(self):
        self.request("com-close")
