"""A network client that floods the link with "S" lines: it writes them
without pause from one thread and reads its "RPRT 0" replies on another, so
the link never drops it as a client that does not read."""

import socket
import threading

from harness import WAIT_MARGIN, wait_until

FLOOD_WRITE = b"S\n" * 2048  # 4 KiB a write


def connect(port):
    def attempt():
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=1.0)
        except OSError:
            return None
    sock = wait_until(attempt, timeout=30.0 * WAIT_MARGIN, what=f"a listener on {port}")
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


class StopFlood:
    """A client that writes "S" lines without pause and reads what comes back."""

    def __init__(self, port):
        self.sock = connect(port)
        self.stops = 0
        self.replied = 0  # "RPRT 0" replies read back
        self._stop = threading.Event()
        self._writer = threading.Thread(target=self._write, daemon=True)
        self._reader = threading.Thread(target=self._read, daemon=True)

    def __enter__(self):
        self._writer.start()
        self._reader.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._writer.join(10)
        self.sock.close()
        self._reader.join(10)

    def _write(self):
        while not self._stop.is_set():
            self.sock.sendall(FLOOD_WRITE)
            self.stops += FLOOD_WRITE.count(b"\n")

    def _read(self):
        try:
            while chunk := self.sock.recv(65536):
                self.replied += chunk.count(b"\n")
        except OSError:
            pass


