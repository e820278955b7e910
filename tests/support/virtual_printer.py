"""The virtual printer as the Python tests meet it (the command's, the
package's and the printer application's): the real program in a process of
its own, on a loopback address of its own (127.x.y.z, port 9100) and, when
asked, a pseudo-terminal; its job lines read from its standard output, its
pictures and transcripts in a fresh directory, its control socket, and its
standard error in the message of every failure. No wait is without bound.

The C++ tests have the same launcher in virtual_printer.h."""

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

PROGRAM = os.environ.get("QUILLMAR_VP", "build/tools/quillmar-virtual-printer")

# The longest the program may take to say it is ready (a loaded machine, a
# sanitizer build), and to end after SIGTERM.
START_SECONDS = 20
STOP_SECONDS = 10


def random_loopback() -> str:
    """A random address in 127.1.0.0 - 127.254.255.254, never 127.0.0.1 (a
    developer's own virtual printer may listen there)."""
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(1, 254))


def loopback_listener(backlog: int = 8) -> socket.socket:
    """A TCP socket listening on port 9100 of a fresh random loopback address
    (its address in getsockname()); retries on addresses in use."""
    error: Optional[OSError] = None
    for _ in range(20):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind((random_loopback(), 9100))
            s.listen(backlog)
            return s
        except OSError as e:
            error = e
            s.close()
    raise RuntimeError("no loopback address could be bound: %s" % error)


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


def unquote(q: str) -> str:
    """A transcript's quoted text ("a \\"b\\"") as it was printed."""
    assert q.startswith('"') and q.endswith('"'), q
    return q[1:-1].replace('\\"', '"').replace("\\\\", "\\")


@dataclass
class Job:
    """A printed job: its number, its picture and transcript, and the
    program's line for it."""
    number: int
    png: str
    txt: str
    line: str = ""

    def transcript(self) -> List[str]:
        with open(self.txt, encoding="utf-8") as f:
            return f.read().splitlines()

    def texts(self) -> List[str]:
        """The TEXT entries of the transcript, unquoted."""
        return [unquote(line[5:]) for line in self.transcript() if line.startswith("TEXT ")]

    def picture(self):
        from PIL import Image
        return Image.open(self.png).convert("L")


class VirtualPrinter:
    """The program with `args`, listening on a fresh loopback address, its
    jobs and standard error in a fresh directory under `tmp`. `pty=True` adds
    a pseudo-terminal (its path in `pty`); `control=True` a control socket
    (control()), with which a stopped printer holds what it is sent until it
    is brought back online instead of printing it."""

    def __init__(self, tmp: str, *args: str, pty: bool = False, control: bool = False) -> None:
        self.dir = tempfile.mkdtemp(prefix="vp-", dir=tmp)
        self.out = os.path.join(self.dir, "jobs")
        os.mkdir(self.out)
        self.stderr_path = os.path.join(self.dir, "stderr")
        # A Unix socket's path holds at most 107 bytes: the control socket and
        # the pty link live in a short directory of their own, not in the
        # (deep) build tree.
        self._short_dir = tempfile.mkdtemp(prefix="qvp-")
        self.control_path = os.path.join(self._short_dir, "control") if control else ""
        self.pty = os.path.join(self._short_dir, "tty") if pty else ""
        # Every written job, as the program announces it.
        self.jobs: List[Job] = []
        # Every line of its standard output, None at its end (next_job, no_job).
        self.lines: "queue.Queue[Optional[str]]" = queue.Queue()
        self.proc: Optional[subprocess.Popen] = None
        try:
            self._start(args, control)
        except BaseException:
            self._remove_short_dir()
            raise

    def _start(self, args, control: bool) -> None:
        for _ in range(20):
            self.address = random_loopback()
            extra = ["--pty", self.pty] if self.pty else []
            if control:
                extra += ["--control", self.control_path]
            with open(self.stderr_path, "w") as err:
                self.proc = subprocess.Popen(
                    [PROGRAM, "--tcp", self.address, "--out", self.out, *extra, *args],
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err, text=True)
            self.lines = queue.Queue()
            self.jobs = []
            self._reader = threading.Thread(target=self._read, args=(self.proc, self.lines),
                                            daemon=True)
            self._reader.start()
            line = self._line(START_SECONDS)
            if line is not None and "ready" in line:
                return
            if self.proc.poll() is None:
                # Running but silent: no address in use explains that.
                self.stop()
                raise RuntimeError("the virtual printer did not say it was ready within %d s%s"
                                   % (START_SECONDS, self.stderr_note()))
            if self.proc.returncode == 2:
                break  # its usage: no other address helps
            # Ended (its address taken, say): another address, a clean directory.
            for name in (self.control_path, self.pty):
                if name and os.path.lexists(name):
                    os.unlink(name)
        raise RuntimeError("the virtual printer did not start" + self.stderr_note())

    def _read(self, proc: subprocess.Popen, lines: "queue.Queue[Optional[str]]") -> None:
        for line in proc.stdout:
            line = line.rstrip("\n")
            lines.put(line)
            if line.startswith("job ") and ", not written" not in line:
                n = int(line.split()[1].rstrip(":"))
                base = os.path.join(self.out, "%04d" % n)
                self.jobs.append(Job(n, base + ".png", base + ".txt", line))
        lines.put(None)

    def _line(self, timeout: float) -> Optional[str]:
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    @property
    def uri(self) -> str:
        return "socket://%s:9100" % self.address

    def stderr(self) -> str:
        """What the program wrote to its standard error so far."""
        try:
            with open(self.stderr_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stderr_note(self) -> str:
        """The program's state and standard error, for a failure's message."""
        state = "running"
        if self.proc is not None and self.proc.poll() is not None:
            state = "ended with status %d" % self.proc.returncode
        err = self.stderr().strip()
        return "\n(the virtual printer %s; its stderr: %s)" % (state, err or "empty")

    def next_job(self, timeout: float = 8) -> Job:
        """The next job line's job (written or not), within `timeout` seconds."""
        while True:
            line = self._line(timeout)
            assert line is not None, "no job printed" + self.stderr_note()
            if line.startswith("job "):
                number = int(line.split()[1].rstrip(":"))
                base = os.path.join(self.out, "%04d" % number)
                return Job(number, base + ".png", base + ".txt", line)

    def no_job(self, wait: float = 2.5) -> bool:
        """True when nothing was printed within `wait` seconds (a job ends
        after 2 s of silence at the latest)."""
        while True:
            line = self._line(wait)
            if line is None:
                return True
            if line.startswith("job "):
                return False

    def wait_jobs(self, n: int, timeout: float = 120) -> List[Job]:
        """The first `n` written jobs, once there are that many."""
        try:
            wait_for("%d jobs at the printer (%d so far)" % (n, len(self.jobs)),
                     lambda: len(self.jobs) >= n, timeout)
        except AssertionError as e:
            raise AssertionError(str(e) + self.stderr_note()) from None
        return self.jobs[:n]

    def control(self, line: str, timeout: float = 10) -> str:
        """One line to the control socket ("state paper-out"); its answer."""
        with socket.socket(socket.AF_UNIX) as c:
            c.settimeout(timeout)
            c.connect(self.control_path)
            c.sendall((line + "\n").encode())
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = c.recv(512)
                if not chunk:
                    break
                answer += chunk
        return answer.decode().strip()

    def crashed(self) -> bool:
        """True when the program ended on its own with a failure or a signal."""
        return self.proc is not None and self.proc.poll() not in (None, 0) and not self._stopped

    _stopped = False

    def stop(self) -> Optional[int]:
        """SIGTERM, then SIGKILL after STOP_SECONDS; the exit status."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            self._stopped = True
            self.proc.terminate()
            try:
                self.proc.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # The reader ends at the end of the output; its pipe closes after it.
        self._reader.join(STOP_SECONDS)
        if not self._reader.is_alive() and self.proc.stdout is not None:
            self.proc.stdout.close()
        self._remove_short_dir()
        return self.proc.returncode

    def _remove_short_dir(self) -> None:
        shutil.rmtree(self._short_dir, ignore_errors=True)


class Printers:
    """Starts virtual printers in `tmp` (`Printers(tmp)("--state", "offline")`,
    keywords as VirtualPrinter's) and stops them all at stop_all(): what a
    test fixture yields."""

    def __init__(self, tmp: str, **keywords) -> None:
        self.tmp = tmp
        self.keywords = keywords
        self.started: List[VirtualPrinter] = []

    def __call__(self, *args: str) -> VirtualPrinter:
        vp = VirtualPrinter(self.tmp, *args, **self.keywords)
        self.started.append(vp)
        return vp

    def stop_all(self) -> None:
        """Stops each; one that ended on its own with a failure (a crash) has
        its standard error printed, which pytest shows with the test's
        failure."""
        for vp in self.started:
            if vp.crashed():
                print("the virtual printer at %s ended on its own%s"
                      % (vp.address, vp.stderr_note()))
            vp.stop()
