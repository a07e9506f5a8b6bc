"""Fixtures of the end-to-end tests. CTest passes the build's paths in the
environment; run by hand, they default to the win64 build of the tree."""

import os
import re
from pathlib import Path

import pytest

from driver_client import Driver
from harness import WineSession

_default_build = Path(__file__).resolve().parents[2] / "build" / "win64"
BUILD_DIR = Path(os.environ.get("KESTROW_BUILD_DIR", _default_build))
KESTROW_EXE = Path(os.environ.get("KESTROW_EXE", BUILD_DIR / "kestrow.exe"))
DRIVER_EXE = Path(os.environ.get("KESTROW_DRIVER", BUILD_DIR / "tests" / "e2e" / "driver.exe"))
MINIMAL_EXE = Path(os.environ.get("KESTROW_MINIMAL", BUILD_DIR / "tests" / "e2e" / "minimal.exe"))
# The icon the build draws and links into the program.
ICON_FILE = Path(os.environ.get("KESTROW_ICON", BUILD_DIR / "src" / "win32" / "resources" / "kestrow.ico"))


def _project_version():
    top = Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    return re.search(r"project\(Kestrow VERSION ([0-9.]+)", top.read_text()).group(1)


# The version of project(), which the program reports as its name to peers that ask.
VERSION = os.environ.get("KESTROW_VERSION") or _project_version()


def require(*paths):
    """Skips the calling test module (or test) when one of the programs or
    libraries it needs is not built. CTest counts the test as skipped, not
    failed, by the KESTROW_NOT_BUILT in the reason."""
    missing = [str(path) for path in paths if not Path(path).exists()]
    if missing:
        pytest.skip(f"{' and '.join(missing)} not built (KESTROW_NOT_BUILT)", allow_module_level=True)


@pytest.fixture(scope="session")
def session(request):
    wine_session = WineSession(BUILD_DIR, DRIVER_EXE)
    try:
        yield wine_session.start()
    finally:
        # A failed test's programs leave their files (settings, the device's
        # trace) for the reader of the failure.
        wine_session.stop(keep_files=request.session.testsfailed > 0)


@pytest.fixture
def wine(session, request):
    """The session, cleaned after the test: its processes ended, its COM ports
    unmapped, the sampler's longest pause entered in the build's gaps file."""
    try:
        yield session
    finally:
        session.end_test()
        session.record_sampler_gaps(request.node.nodeid)


@pytest.fixture
def driver(wine):
    d = Driver(wine)
    try:
        yield d
    finally:
        d.quit()
