"""Kestrow's network link under Wine: Hamlib's real rotctl and raw sockets
speak the rotctld protocol to the program in simulation, on a free TCP port
written to [NETWORK] PORT; the tests read the replies, the display and the
listening sockets of the machine."""

import os
import re
import shutil
import socket
import subprocess
import time
from pathlib import Path

import pytest

from conftest import KESTROW_EXE, VERSION, require
from harness import POLL_SECONDS, WAIT_MARGIN, free_port, wait_settled, wait_until
from kestrow_client import FAST_ROUND_SECONDS, NO_AZIMUTH, START_AZIMUTH, TICK_MS, Kestrow, ini_text
from network_flood import StopFlood

require(KESTROW_EXE)

ROTCTL = shutil.which("rotctl")
# rotctl's own wait for each reply (2000 ms) and Wine's start of a client.
ROTCTL_TIMEOUT = 2.0 * WAIT_MARGIN + 5.0
# A reply comes when its line has been read, not at the next refresh tick;
# the bound still allows a tick, in case the window is busy with one.
REPLY_TIMEOUT = TICK_MS / 1000 * WAIT_MARGIN + 1.0
SILENCE_SECONDS = 3 * TICK_MS / 1000
DUMP_STATE = (b"1\n1\nmin_az=0.000000\nmax_az=450.000000\nmin_el=0.000000\nmax_el=90.000000\n"
              b"south_zero=0\nrot_type=Az\ndone\n")
INFO = f"Kestrow {VERSION}\n".encode()  # the answer to "_", with the version of project()
PARK = 200


def network_ini(port, **keys):
    network = {"PORT": port, **keys}
    return ini_text({"CALIBRATION": {"ROUND": FAST_ROUND_SECONDS}, "PORTS": {"EMULATOR": 0, "ROTATOR": 0},
                     "NETWORK": network})


def listening_addresses(port):
    """The local IPv4 and IPv6 addresses on which something listens on port."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for row in f:
                local, state = row.split()[1], row.split()[3]
                address, hex_port = local.split(":")
                if state == "0A" and int(hex_port, 16) == port:
                    if len(address) == 8:
                        found.append(socket.inet_ntoa(bytes.fromhex(address)[::-1]))
                    else:
                        found.append(address)
    return found


def shown_settled(app, timeout=10.0):
    """The display's text once it shows an azimuth that has stopped changing."""
    wait_until(lambda: app.text("kIdLabel5") not in NO_AZIMUTH, timeout=timeout, what="an azimuth shown")
    return wait_settled(lambda: app.text("kIdLabel5"), timeout=timeout, what="the display at rest")


class Client:
    """A raw TCP client of the link."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=REPLY_TIMEOUT)

    def send(self, data):
        self.sock.sendall(data)

    def read_until(self, expected_end, timeout=REPLY_TIMEOUT):
        received = b""
        deadline = time.monotonic() + timeout
        while not received.endswith(expected_end):
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"no {expected_end!r} in time; got {received!r}")
            self.sock.settimeout(left)
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError(f"closed; got {received!r}")
            received += chunk
        return received

    def ask(self, data, lines):
        """Sends data and returns the replies once lines reply lines have come."""
        self.send(data)
        received = b""
        deadline = time.monotonic() + REPLY_TIMEOUT
        while received.count(b"\n") < lines:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{lines} lines for {data!r} did not arrive; got {received!r}")
            self.sock.settimeout(left)
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError(f"closed; got {received!r}")
            received += chunk
        return received

    def silence(self):
        self.sock.settimeout(SILENCE_SECONDS)
        try:
            return self.sock.recv(4096)
        except socket.timeout:
            return b""

    def closed_by_peer(self, timeout=REPLY_TIMEOUT):
        self.sock.settimeout(timeout)
        try:
            return self.sock.recv(4096) == b""
        except (ConnectionResetError, socket.timeout):
            return False

    def close(self):
        self.sock.close()


@pytest.fixture
def port():
    return free_port()


@pytest.fixture
def app(wine, driver, port):
    kestrow = Kestrow(wine, driver, network_ini(port, PARK=PARK))
    wait_until(lambda: listening_addresses(port), timeout=REPLY_TIMEOUT * 10, what="the link listening")
    # The azimuth is unknown until the first refresh tick works it out.
    wait_until(lambda: kestrow.text("kIdLabel5") not in NO_AZIMUTH, timeout=REPLY_TIMEOUT * 10,
               what="an azimuth shown")
    return kestrow


@pytest.fixture
def client(app, port):
    c = Client(port)
    yield c
    c.close()


def rotctl(port, *args, stdin=None):
    require_rotctl()
    return subprocess.run([ROTCTL, "-m", "2", "-r", f"127.0.0.1:{port}", *args], input=stdin,
                          capture_output=True, timeout=ROTCTL_TIMEOUT)


def require_rotctl():
    if ROTCTL is None:
        pytest.fail("rotctl is missing: scripts/setup.sh installs libhamlib-utils")


# ---- Hamlib's rotctl ---------------------------------------------------------


def test_rotctl_opens_and_closes(app, port):
    result = rotctl(port)
    assert result.returncode == 0, result.stderr


def test_rotctl_commands_in_one_call(app, port):
    result = rotctl(port, "p", "_", "S", "K", "S", "M", "8", "50", "S")
    assert result.returncode == 0, result.stderr
    lines = result.stdout.decode().splitlines()
    assert [float(x) for x in lines[:2]] == [START_AZIMUTH, 0.0]
    assert lines[2] == INFO.decode().strip()


def test_rotctl_set_pos_turns_the_rotator_to_it(app, port):
    result = rotctl(port, "P", "123.4", "0")
    assert result.returncode == 0, result.stderr
    timeout = abs(START_AZIMUTH - 123) / 360 * FAST_ROUND_SECONDS * WAIT_MARGIN + 1.0
    assert shown_settled(app, timeout) == "123"
    result = rotctl(port, "p")
    assert result.returncode == 0, result.stderr
    assert [float(x) for x in result.stdout.decode().split()[:2]] == [123.0, 0.0]


def test_rotctl_stdin_mode_runs_every_command(app, port):
    result = rotctl(port, "-", stdin=b"P 300 0\np\nS\n_\n")
    assert result.returncode == 0, result.stderr
    out = result.stdout.decode()
    assert INFO.decode().strip() in out
    # The stop right after the move: the rotator stays near the start.
    assert abs(int(shown_settled(app)) - START_AZIMUTH) < 60


def test_rotctl_refuses_what_the_link_refuses(app, port):
    assert rotctl(port, "P", "500", "0").returncode == 2  # out of the advertised range: never sent
    assert rotctl(port, "R", "1").returncode == 2  # not implemented: an answer, not a time-out


# ---- raw sockets: the clients' patterns --------------------------------------


def test_dump_state_is_one_protocol_1_answer(client):
    assert client.ask(b"\\dump_state\n", DUMP_STATE.count(b"\n")) == DUMP_STATE


def test_gpredict_pattern(client, app):
    assert client.ask(b"P 90.00 0.00\n", 1) == b"RPRT 0\n"
    client.send(b"p\n")
    # gpredict reads the position with one recv: both lines come in one write.
    client.sock.settimeout(REPLY_TIMEOUT)
    first = client.sock.recv(128)
    assert first.count(b"\n") == 2 and first.endswith(b"\n0.00\n")
    assert client.ask(b"S\n", 1) == b"RPRT 0\n"
    assert client.ask(b"P 100,50 10,00\n", 1) == b"RPRT 0\n"
    assert client.ask(b"S\n", 1) == b"RPRT 0\n"


def test_cqrlog_pattern(client):
    client.send(b"+\\dump_state\n\n")
    reply = client.read_until(b"RPRT 0\n")
    assert reply.startswith(b"dump_state:\nrotctld Protocol Ver: 1\n")
    assert b"Minimum Azimuth: 0.000000\nMaximum Azimuth: 450.000000\n" in reply
    assert client.ask(b"+p\n", 4) == f"get_pos:\nAzimuth: {START_AZIMUTH:.2f}\nElevation: 0.00\nRPRT 0\n".encode()
    assert client.silence() == b""  # the blank line got nothing


MALFORMED = [
    (b"\n", b""),
    (b"\r", b""),
    (b"\r\n", b""),
    (b"P\n", b"RPRT -1\n"),
    (b"P 90\n", b"RPRT -1\n"),
    (b"P 90 0 0\n", b"RPRT -1\n"),
    (b"P abc 0\n", b"RPRT -1\n"),
    (b"P 450.5 0\n", b"RPRT -1\n"),
    (b"M 3 50\n", b"RPRT -1\n"),
    (b"M 8\n", b"RPRT -1\n"),
    (b"S now\n", b"RPRT -1\n"),
    (b"Z\n", b"RPRT -4\n"),
    (b"\\foo\n", b"RPRT -4\n"),
    (b"R\n", b"RPRT -4\n"),
    (b"x" * 2000 + b"\n", b"RPRT -1\n"),
]


@pytest.mark.parametrize("line,reply", MALFORMED, ids=[repr(m[0][:12]) for m in MALFORMED])
def test_malformed_line_gets_its_answer_and_the_stream_stays_in_step(client, line, reply):
    client.send(line)
    expected = reply + f"{START_AZIMUTH:.2f}\n0.00\n".encode()
    assert client.ask(b"p\n", expected.count(b"\n")) == expected


# A page fetching https://127.0.0.1:4533/ sends a TLS handshake, whose
# bytes cut at CR or LF could make a bare command; so could any binary stream.
FOREIGN = [b"p\x00\n", b"\x00\x00\n", b"P 90 0\xe9\n",
           b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\nP 90 0\nK\n"]


@pytest.mark.parametrize("line", FOREIGN, ids=[repr(f[:12]) for f in FOREIGN])
def test_a_line_with_a_byte_no_command_has_closes_the_connection_and_runs_nothing(app, port, client, line):
    before = shown_settled(app)
    client.send(line)
    assert client.closed_by_peer()
    # A move would have begun within a tick, and its arrow would show its target.
    time.sleep(3 * TICK_MS / 1000)
    assert shown_settled(app) == before
    assert (app.text("kIdLabel2"), app.text("kIdLabel1")) == ("<", ">")
    other = Client(port)
    try:
        assert other.ask(b"p\n", 2) == f"{before}.00\n0.00\n".encode(), "the link serves on"
    finally:
        other.close()


def test_split_and_joined_commands(client):
    for piece in (b"P 9", b"0.0", b"0 0", b"\r\n"):
        client.send(piece)
        if not piece.endswith(b"\n"):
            assert client.silence() == b""
    assert client.read_until(b"RPRT 0\n") == b"RPRT 0\n"
    reply = client.ask(b"S\n_\n;p\n", 3)
    assert reply.startswith(b"RPRT 0\n" + INFO + b"get_pos:;Azimuth: ")
    assert reply.endswith(b";Elevation: 0.00;RPRT 0\n")


def test_nine_clients_each_served_in_its_own_order(app, port):
    clients = [Client(port) for _ in range(9)]
    try:
        for i, c in enumerate(clients):
            c.send(b"_\n" * (i + 1) + b"p\n")
        for i, c in enumerate(clients):
            reply = c.ask(b"", i + 3)
            assert reply == INFO * (i + 1) + f"{START_AZIMUTH:.2f}\n0.00\n".encode()
    finally:
        for c in clients:
            c.close()


def test_quit_closes_without_reply(client):
    client.send(b"p\nq\n")
    assert client.read_until(b"\n0.00\n") == f"{START_AZIMUTH:.2f}\n0.00\n".encode()
    assert client.closed_by_peer()


def test_client_that_stops_reading_is_dropped_and_blocks_no_one(app, port):
    silent = Client(port)
    other = Client(port)
    try:
        silent.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        # Asks without reading: its replies outgrow every buffer and the bound.
        request = b"\\dump_state\n" * 1000
        sent = 0
        deadline = time.monotonic() + REPLY_TIMEOUT * 20
        silent.sock.setblocking(False)
        dropped = False
        while time.monotonic() < deadline and not dropped:
            try:
                sent += silent.sock.send(request)
            except BlockingIOError:
                time.sleep(POLL_SECONDS)
            except (BrokenPipeError, ConnectionResetError):
                dropped = True
            assert other.ask(b"p\n", 2) == f"{START_AZIMUTH:.2f}\n0.00\n".encode()
        assert dropped, f"the silent client was not dropped after {sent} bytes"
        assert app.text("kIdLabel5") == f"{START_AZIMUTH:03d}"
    finally:
        silent.close()
        other.close()


FLOOD_EMULATOR_PORT = 3
FLOOD_SECONDS = 3.0
# "C" on the emulator port is read at each refresh tick: its reply is due
# within a tick, and the bound allows for a busy machine.
EMULATOR_REPLY_TIMEOUT = WAIT_MARGIN * 2 * TICK_MS / 1000


def emulator_report(pty):
    """Asks "C" on the emulator port; the reply's azimuth, or None when none
    came within the bound."""
    pty.write(b"C\r")
    reply = b""
    deadline = time.monotonic() + EMULATOR_REPLY_TIMEOUT
    while len(reply) < 5 and time.monotonic() < deadline:
        reply += pty.read_available(POLL_SECONDS)
    return int(reply[2:]) if len(reply) == 5 else None


def test_a_flood_of_stops_holds_up_no_refresh_tick(wine, driver, port):
    """A client that writes "S" lines without pause keeps socket messages
    waiting all the time. The refresh tick (host ports, display, travel
    limits, watchdog) must still come: the emulator port answers "C" within
    its bound during 5,000 stops in one write and during a flood that never
    stops."""
    pty = wine.map_com(FLOOD_EMULATOR_PORT)
    ini = network_ini(port).replace("EMULATOR=0", f"EMULATOR={FLOOD_EMULATOR_PORT}")
    Kestrow(wine, driver, ini)
    wait_until(lambda: listening_addresses(port), timeout=REPLY_TIMEOUT * 10, what="the link listening")
    assert emulator_report(pty) == START_AZIMUTH

    burst = Client(port)
    try:
        burst.send(b"S\n" * 5000)
        assert emulator_report(pty) == START_AZIMUTH, "no report during 5,000 stops in one write"
        assert burst.ask(b"", 5000) == b"RPRT 0\n" * 5000
    finally:
        burst.close()

    with StopFlood(port) as flood:
        end = time.monotonic() + FLOOD_SECONDS
        reports = 0
        while time.monotonic() < end:
            assert emulator_report(pty) == START_AZIMUTH, f"no report after {reports} during the flood"
            reports += 1
        assert flood.replied > 0, "the flood was never served"


def test_a_manual_turn_after_a_move_is_not_ended_by_the_move(app, client):
    """As a new user tries it: a move, then a turn the other way a second
    later. The turn waits for the motor to rest, then runs on: the move's
    countdown and correction no longer end it."""
    def shown():
        text = app.text("kIdLabel5")
        return int(text) if text.isdigit() else None

    shown_settled(app)
    assert client.ask(b"P 90 0\n", 1) == b"RPRT 0\n"
    wait_until(lambda: (shown() or START_AZIMUTH) < START_AZIMUTH - 5, what="the move under way")
    assert client.ask(b"M 16 0\n", 1) == b"RPRT 0\n"
    turned_at = shown()
    # Past where it turned and on, well beyond where the move's countdown ran out.
    wait_until(lambda: (shown() or 0) > turned_at + 20, timeout=20.0, what="the turn going on")
    assert client.ask(b"S\n", 1) == b"RPRT 0\n"


def served_clients(port, count):
    """count connections, each served once in turn, so that every one is
    known to the link before the next connects; then silent."""
    clients = [Client(port) for _ in range(count)]
    for c in clients:
        assert c.ask(b"_\n", 1) == INFO
    return clients


def newcomer_served(port):
    newcomer = Client(port)
    try:
        assert newcomer.ask(b"p\n", 2) == f"{START_AZIMUTH:.2f}\n0.00\n".encode()
    finally:
        newcomer.close()


def test_a_full_house_admits_a_newcomer_by_closing_the_quietest_client(app, port):
    """32 connections that never say a word (laptops that slept, crashed
    clients) do not lock a 33rd out: the one silent longest makes room."""
    silent = served_clients(port, 32)
    try:
        newcomer_served(port)
        assert silent[0].closed_by_peer(), "the quietest client made room"
        assert silent[-1].ask(b"p\n", 2) == f"{START_AZIMUTH:.2f}\n0.00\n".encode()
    finally:
        for c in silent:
            c.close()


TCP_REPAIR = 19  # Linux: a socket in repair mode closes without a word to its peer
KEEPALIVE_IDLE_SECONDS = 60


def vanish(client):
    """Closes the client as a crashed or sleeping machine does: no FIN, no
    RST, so the link's end stays open on a peer that is gone (half-open)."""
    client.sock.setsockopt(socket.IPPROTO_TCP, TCP_REPAIR, 1)
    client.sock.close()


def keepalive_seconds(port, client_port):
    """The seconds left on the keep-alive timer of the link's end of the
    connection from client_port, or None when it has no such timer."""
    rows = subprocess.run(["ss", "-tnoH", "state", "established", f"( sport = :{port} and dport = :{client_port} )"],
                          capture_output=True, text=True, check=True).stdout
    found = re.search(r"timer:\(keepalive,(?:(\d+)min)?(\d+)(?:\.\d+)?(m?s)ec", rows)
    if not found:
        return None
    minutes, amount, unit = found.groups()
    return int(minutes or 0) * 60 + (int(amount) / 1000 if unit == "ms" else int(amount))


def test_a_half_open_client_is_probed_and_makes_room(app, port):
    """A client whose machine vanished without closing: the link's end of it
    carries a keep-alive timer (so the system probes and drops it after a
    minute of silence), and at the connection cap it is the one that makes
    room for a newcomer, while the others are served throughout."""
    gone = Client(port)
    assert gone.ask(b"_\n", 1) == INFO
    gone_port = gone.sock.getsockname()[1]
    vanish(gone)
    left = keepalive_seconds(port, gone_port)
    assert left is not None, "no keep-alive on the link's end of a connection"
    assert 0 < left <= KEEPALIVE_IDLE_SECONDS

    others = served_clients(port, 31)
    try:
        newcomer_served(port)
        # The half-open one was silent longest: its end is gone now.
        wait_until(lambda: keepalive_seconds(port, gone_port) is None, timeout=REPLY_TIMEOUT,
                   what="the link's end of the vanished client to be closed")
        for c in others:
            assert c.ask(b"p\n", 2) == f"{START_AZIMUTH:.2f}\n0.00\n".encode()
    finally:
        for c in others:
            c.close()


def test_a_web_page_posting_to_the_link_moves_nothing(app, port):
    """curl posts rotctld lines as a browser would for a page: the link closes
    the connection at its request line, no line runs, and the window says so."""
    curl = shutil.which("curl")
    if curl is None:
        pytest.fail("curl is missing: scripts/setup.sh installs it")
    before = shown_settled(app)
    result = subprocess.run([curl, "-s", "--max-time", "5", "-X", "POST", "--data-binary", "P 90 0\nP 90 0\n",
                             f"http://127.0.0.1:{port}/"], capture_output=True, timeout=30)
    assert result.stdout == b"", "no reply of any kind"
    wait_until(lambda: app.back_color("kIdLabel1") == (255, 0, 0), REPLY_TIMEOUT, "the refusal shown")
    # A move would have begun within a tick.
    time.sleep(3 * TICK_MS / 1000)
    assert shown_settled(app) == before
    other = Client(port)
    try:
        assert other.ask(b"p\n", 2) == f"{before}.00\n0.00\n".encode(), "the link serves on"
    finally:
        other.close()
# ---- settings and the bound address ------------------------------------------


def test_defaults_listen_on_loopback_only(wine, driver):
    if listening_addresses(4533):
        pytest.skip("port 4533 is taken on this machine")
    app = Kestrow(wine, driver, ini_text({"PORTS": {"EMULATOR": 0, "ROTATOR": 0}}))
    addresses = wait_until(lambda: listening_addresses(4533), timeout=REPLY_TIMEOUT * 10, what="the default link")
    assert addresses == ["127.0.0.1"]
    app.close()


def test_port_0_turns_the_link_off(wine, driver, port):
    app = Kestrow(wine, driver, network_ini(0))
    assert shown_settled(app) == str(START_AZIMUTH)
    assert driver.boxes() == []
    assert listening_addresses(port) == []
    app.close()


def test_taken_port_gives_one_box_and_the_program_runs(wine, driver, port):
    holder = socket.socket()
    holder.bind(("127.0.0.1", port))
    holder.listen()
    try:
        app = Kestrow(wine, driver, network_ini(port), shown=False)
        box = driver.wait_box()
        assert box.caption == "Error"
        assert f"Network port {port}" in box.text
        driver.press_ok(box)
        assert shown_settled(app) == str(START_AZIMUTH)
        assert driver.boxes() == []
        app.close()
    finally:
        holder.close()


@pytest.mark.parametrize("keys", [{"PORT": "70000"}, {"PORT": "-1"}, {"ADDRESS": "127.0.0"}],
                         ids=["port-too-high", "port-negative", "bad-address"])
def test_unusable_settings_leave_the_link_off_and_say_so(wine, driver, port, keys):
    settings_keys = {"PORT": port, **keys}
    app = Kestrow(wine, driver, network_ini(settings_keys.pop("PORT"), **settings_keys), shown=False)
    box = driver.wait_box()
    assert box.caption == "Error" and box.text.startswith("Network link off:")
    driver.press_ok(box)
    assert shown_settled(app) == str(START_AZIMUTH)
    assert listening_addresses(port) == []
    app.close()


# ---- connection churn ----------------------------------------------------------


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def resident_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError(f"no VmRSS for {pid}")


def churn(port, cycles):
    for _ in range(cycles):
        c = Client(port)
        assert c.ask(b"p\n", 2) == f"{START_AZIMUTH:.2f}\n0.00\n".encode()
        c.close()


WARM_UP_CYCLES = 200
CHURN_CYCLES = 1000
# Heap pages that the allocator keeps after a burst; a leak of a session per
# cycle would pass it within the 1000 cycles.
RESIDENT_SLACK_KIB = 512


def test_connect_and_disconnect_churn_leaks_nothing(app, port):
    pid = app.process.pid  # the Linux process of the program under Wine
    churn(port, WARM_UP_CYCLES)
    descriptors = wait_settled(lambda: open_descriptors(pid), what="descriptors after the warm-up")
    resident = resident_kib(pid)
    churn(port, CHURN_CYCLES)
    assert wait_until(lambda: open_descriptors(pid) <= descriptors, timeout=REPLY_TIMEOUT * 10,
                      what="the descriptors back to their count")
    assert resident_kib(pid) - resident < RESIDENT_SLACK_KIB
