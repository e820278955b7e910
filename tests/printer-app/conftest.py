"""The printer application as its tests meet it: the real server on a port
and in directories of its own, the virtual printer on a loopback address of
its own with its control socket, and, where they are installed, a private
cupsd and CUPS's ipptool."""

import os
import queue
import random
import shutil
import socket
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass
from typing import List, Optional

import pytest

APP = os.environ.get("QUILLMAR_PRINTER_APP", "build/tools/quillmar-printer-app")
VIRTUAL_PRINTER = os.environ.get("QUILLMAR_VP", "build/tools/quillmar-virtual-printer")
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


def random_loopback() -> str:
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(1, 254))


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what: str, check, timeout: float = 60, step: float = 0.2):
    """Polls `check` until it gives a true value (returned); fails after `timeout`."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


@dataclass
class Job:
    number: int
    png: str
    txt: str

    def transcript(self) -> List[str]:
        with open(self.txt, encoding="utf-8") as f:
            return f.read().splitlines()

    def texts(self) -> List[str]:
        out = []
        for line in self.transcript():
            if line.startswith('TEXT "'):
                out.append(line[6:-1].replace('\\"', '"').replace("\\\\", "\\"))
        return out


class VirtualPrinter:
    """The virtual printer with a control socket, its jobs in `out`."""

    def __init__(self, tmp: str, *args: str) -> None:
        self.out = tempfile.mkdtemp(prefix="vp-", dir=tmp)
        # A Unix socket's path holds at most 107 bytes: the control socket
        # lives in a short directory of its own, not in the (deep) build tree.
        self._control_dir = tempfile.mkdtemp(prefix="qvp-")
        self.control_path = os.path.join(self._control_dir, "control")
        self.jobs: List[Job] = []
        self._lines: "queue.Queue[Optional[str]]" = queue.Queue()
        for _ in range(20):
            self.address = random_loopback()
            self.proc = subprocess.Popen(
                [VIRTUAL_PRINTER, "--tcp", self.address, "--out", self.out, "--control",
                 self.control_path, *args],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            first = self.proc.stdout.readline()
            if "ready" in first:
                threading.Thread(target=self._read, daemon=True).start()
                return
            self.proc.wait()
            if os.path.exists(self.control_path):
                os.unlink(self.control_path)
        raise RuntimeError("the virtual printer did not start")

    @property
    def uri(self) -> str:
        return "socket://%s:9100" % self.address

    def _read(self) -> None:
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            if line.startswith("job ") and ", not written" not in line:
                n = int(line.split()[1].rstrip(":"))
                base = os.path.join(self.out, "%04d" % n)
                self.jobs.append(Job(n, base + ".png", base + ".txt"))
        self._lines.put(None)

    def control(self, line: str) -> str:
        with socket.socket(socket.AF_UNIX) as c:
            c.settimeout(10)
            c.connect(self.control_path)
            c.sendall((line + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = c.recv(512)
                if not chunk:
                    break
                answer += chunk
        return answer.decode().strip()

    def wait_jobs(self, n: int, timeout: float = 120) -> List[Job]:
        wait_for("%d jobs at the printer (%d so far)" % (n, len(self.jobs)),
                 lambda: len(self.jobs) >= n, timeout)
        return self.jobs[:n]

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self._control_dir, ignore_errors=True)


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
    started = []

    def start(*args: str) -> VirtualPrinter:
        vp = VirtualPrinter(tmp, *args)
        started.append(vp)
        return vp

    yield start
    for vp in started:
        vp.stop()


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
