"""The printer application as its tests meet it: the real server on a port
and in directories of its own, the virtual printer on a loopback address of
its own with its control socket, and, where they are installed, a private
cupsd and CUPS's ipptool."""

import atexit
import errno
import os
import shutil
import socket
import subprocess
import sys
import tempfile
from typing import List, Optional

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from virtual_printer import Printers, wait_for

APP = os.environ.get("QUILLMAR_PRINTER_APP", "build/tools/quillmar-printer-app")
SKIPPED_ALL = 77  # ctest's SKIP_RETURN_CODE for these tests


def pytest_sessionfinish(session, exitstatus):
    """Every test skipped (a part that cannot run here): the run says so to ctest."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is None or exitstatus != 0:
        return
    passed = len(reporter.stats.get("passed", []))
    skipped = len(reporter.stats.get("skipped", []))
    if skipped and not passed:
        session.exitstatus = SKIPPED_ALL


def free_port() -> int:
    """A port free on both loopback addresses. The server listens on
    "localhost", 127.0.0.1 and ::1, and a client of ipp://localhost:PORT (CUPS's
    ipp backend among them) tries ::1 first: a port free on 127.0.0.1 alone can
    be another test run's server on ::1, which would take this test's jobs."""
    for _ in range(50):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
            if not socket.has_ipv6:
                return port
            try:
                with socket.socket(socket.AF_INET6) as s6:
                    s6.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                    s6.bind(("::1", port))
            except OSError as e:
                if e.errno == errno.EADDRNOTAVAIL:
                    return port  # no ::1 on this machine: nothing can answer there
                continue  # taken on ::1: another port
            return port
    raise AssertionError("no port free on both 127.0.0.1 and ::1 in 50 tries")


class PrinterApp:
    """quillmar-printer-app's server with its own port, spool, state, log and
    local socket. The server and its sub-commands find the socket by
    QUILLMAR_PRINTER_APP_SOCKET, in a short private directory (a Unix
    socket's path holds at most 107 bytes): nothing goes to /run or to the
    machine's default state."""

    def __init__(self, home: str, port: Optional[int] = None) -> None:
        self.home = home
        os.makedirs(home, exist_ok=True)
        self.port = port or free_port()
        self.program = os.path.abspath(APP)
        self.socket_dir = tempfile.mkdtemp(prefix="qpa-")
        # Removed by close(), and in any case when the tests end: a server
        # stopped and started again keeps its socket's path.
        atexit.register(shutil.rmtree, self.socket_dir, True)
        self.socket = os.path.join(self.socket_dir, "sock")
        self.env = dict(os.environ, HOME=home, TMPDIR=self.socket_dir, XDG_RUNTIME_DIR=self.socket_dir,
                        QUILLMAR_PRINTER_APP_SOCKET=self.socket,
                        XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"))
        self.log = os.path.join(home, "server.log")
        self.proc: Optional[subprocess.Popen] = None

    def start(self, *options: str) -> "PrinterApp":
        args = [self.program, "server", "-o", "server-port=%d" % self.port,
                "-o", "log-file=" + self.log, "-o", "log-level=debug",
                "-o", "spool-directory=" + os.path.join(self.home, "spool"),
                "-o", "state-file=" + os.path.join(self.home, "state"), *options]
        self.proc = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL,
                                     stderr=open(os.path.join(self.home, "server.err"), "a"))
        wait_for("the server to answer", lambda: self.proc.poll() is not None or
                 self.answers(), 30)
        assert self.proc.poll() is None, "the server stopped: " + self.tail()
        return self

    def run(self, *args: str, check: bool = True, timeout: float = 60,
            user: Optional[str] = None) -> subprocess.CompletedProcess:
        """A sub-command (as `user` when given: see as_user)."""
        r = subprocess.run(as_user(user, [self.program, *args]), env=self.env,
                           capture_output=True, text=True, timeout=timeout)
        if check:
            assert r.returncode == 0, "%s: %s%s" % (" ".join(args), r.stdout, r.stderr)
        return r

    def answers(self) -> bool:
        """True once the server answers on its socket (`status` says "Server is
        not running." and succeeds while none does)."""
        r = self.run("status", check=False)
        return r.returncode == 0 and "not running" not in r.stdout + r.stderr

    def add(self, name: str, uri: str, driver: str = "escpos-80mm", *options: str) -> str:
        self.run("add", "-d", name, "-v", uri, "-m", driver, *options)
        return self.ipp(name)

    def ipp(self, name: str) -> str:
        return "ipp://localhost:%d/ipp/print/%s" % (self.port, name)

    def jobs(self, name: str) -> List[List[str]]:
        out = self.run("jobs", "-d", name).stdout
        return [l.split() for l in out.splitlines() if l.strip()]

    def running(self) -> bool:
        return self.proc is not None and self.proc.poll() is None

    def tail(self, n: int = 30) -> str:
        try:
            with open(self.log, errors="replace") as f:
                return "".join(f.readlines()[-n:])
        except OSError:
            return ""

    def stop(self) -> None:
        """`shutdown`, which ends the server within a few seconds."""
        if self.running():
            self.run("shutdown", check=False)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def close(self) -> None:
        """Stops the server and removes its socket's directory."""
        self.stop()
        shutil.rmtree(self.socket_dir, ignore_errors=True)


def as_user(user: Optional[str], argv: List[str]) -> List[str]:
    """`argv` run as `user` (a local user without privileges, such as
    nobody), through setpriv; the test runs as root."""
    if user is None:
        return argv
    return ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups", "--", *argv]


def ipp_print(uri: str, path: str, mime: str = "text/plain") -> subprocess.CompletedProcess:
    """A Print-Job over IPP on TCP, as other machines' clients send it
    (ipptool and CUPS's print-job.test)."""
    return subprocess.run(["ipptool", "-T", "60", "-tf", path, "-d", "filetype=" + mime, uri,
                           "/usr/share/cups/ipptool/print-job.test"],
                          capture_output=True, text=True, timeout=120)


def ipp_attributes(uri: str, *names: str) -> dict:
    """Printer attributes over IPP, with ipptool (name -> text value)."""
    fd, test = tempfile.mkstemp(prefix="qpa-get-", suffix=".test")
    with os.fdopen(fd, "w") as f:
        f.write('{ OPERATION Get-Printer-Attributes GROUP operation-attributes-tag '
                'ATTR charset attributes-charset utf-8 ATTR naturalLanguage '
                'attributes-natural-language en ATTR uri printer-uri $uri '
                'ATTR keyword requested-attributes %s STATUS successful-ok ' % ",".join(names)
                + " ".join("DISPLAY %s" % n for n in names) + ' }\n')
    r = subprocess.run(["ipptool", "-t", uri, test], capture_output=True, text=True, timeout=60)
    os.unlink(test)
    values = {}
    for line in r.stdout.splitlines():
        line = line.strip()
        for n in names:
            if line.startswith(n + " ("):
                values[n] = line.split(" = ", 1)[1] if " = " in line else ""
    return values


@pytest.fixture
def tmp(tmp_path):
    return str(tmp_path)


@pytest.fixture
def start_printer(tmp):
    printers = Printers(tmp, control=True)
    yield printers
    printers.stop_all()


@pytest.fixture
def start_app(tmp):
    started = []

    def start(name: str = "app", *options: str, port: Optional[int] = None) -> PrinterApp:
        app = PrinterApp(os.path.join(tmp, name), port)
        started.append(app)
        return app.start(*options)

    yield start
    for app in started:
        app.close()


def need(*programs: str) -> None:
    for p in programs:
        if not shutil.which(p) and not os.path.exists(p):
            pytest.skip("%s is not installed (scripts/ensure-packages installs it)" % p)
