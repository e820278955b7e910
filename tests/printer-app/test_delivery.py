"""How jobs reach the printer: every device through the printer object, a
printer that stops taking bytes, a job cancelled while it goes out."""

import os
import socket
import threading
import time

import pytest

from conftest import PrinterApp, ipp_attributes, wait_for
from virtual_printer import random_loopback

STATUS_REPLY = {1: b"\x16", 2: b"\x12", 4: b"\x12"}  # online, no cause, paper present


def write_text(path: str, text: str) -> str:
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def job_states(app: PrinterApp, name: str) -> dict:
    """Job ID -> state, from the `jobs` sub-command."""
    out = {}
    for j in app.jobs(name):
        if len(j) > 1 and j[0].isdigit():
            out[int(j[0])] = j[1]
    return out


class ScriptedPrinter:
    """A socket printer on a loopback address of its own. It answers each
    status query (DLE EOT 1, 2, 4) as an online printer with paper, and no
    GS I (it does not say who it is). With
    `stall_first`, the first connection that sends job bytes is no longer
    read (kept open, as a printer whose buffer stays full): at its first job
    byte, or with `reply_first` once it has answered what came with them;
    with
    `bytes_per_second`, job bytes are read at that pace."""

    def __init__(self, stall_first: bool = False, reply_first: bool = False,
                 bytes_per_second: int = 0) -> None:
        self.stall_first = stall_first
        self.reply_first = reply_first
        self.rate = bytes_per_second
        self.job_bytes = []  # per connection that sent job bytes: how many
        self.stalled = threading.Event()
        self._stop = threading.Event()
        self.sock = socket.socket()
        for _ in range(20):
            self.address = random_loopback()
            try:
                self.sock.bind((self.address, 0))
                break
            except OSError:
                continue
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def uri(self) -> str:
        return "socket://%s:%d" % (self.address, self.port)

    def total(self) -> int:
        with self.lock:
            return sum(self.job_bytes)

    def _accept(self) -> None:
        while not self._stop.is_set():
            try:
                c, _ = self.sock.accept()
            except OSError:
                continue
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _serve(self, c: socket.socket) -> None:
        index = None
        pending = b""
        c.settimeout(0.2)
        with c:
            while not self._stop.is_set():
                try:
                    data = c.recv(4096)
                except socket.timeout:
                    continue
                except OSError:
                    return
                if not data:
                    return
                pending += data
                job = 0
                # Status queries are answered; everything else is job data.
                while pending:
                    if pending[:1] == b"\x10" and len(pending) < 3:
                        break
                    if pending[:2] == b"\x10\x04" and pending[2] in STATUS_REPLY:
                        c.sendall(STATUS_REPLY[pending[2]])
                        pending = pending[3:]
                        continue
                    # GS I n (who the printer is, asked when it is added):
                    # not job data; this printer does not say.
                    if pending[:2] == b"\x1d\x49" and len(pending) >= 3:
                        pending = pending[3:]
                        continue
                    if index is None:
                        with self.lock:
                            index = len(self.job_bytes)
                            self.job_bytes.append(0)
                    job += 1
                    pending = pending[1:]
                    if self.stall_first and not self.reply_first and index == 0:
                        break
                if job:
                    with self.lock:
                        self.job_bytes[index] += job
                    if self.stall_first and index == 0:
                        self.stalled.set()
                        self._stop.wait()  # never reads again
                        return
                if self.rate:
                    time.sleep(len(data) / self.rate)

    def stop(self) -> None:
        self._stop.set()
        self.sock.close()


@pytest.fixture
def scripted():
    made = []

    def make(**kw) -> ScriptedPrinter:
        p = ScriptedPrinter(**kw)
        made.append(p)
        return p

    yield make
    for p in made:
        p.stop()


def test_a_file_device_prints_and_the_server_lives_through_a_restart(start_app, start_printer, tmp):
    # A printer-class node (the virtual printer's USB-like node) as file:PATH:
    # its status queries and jobs go through the printer object, never
    # through PAPPL's own file device.
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as e:
        pytest.skip("/dev/fuse cannot be opened (%s)" % e.strerror)
    node = os.path.join(tmp, "lp0")
    vp = start_printer("--device", node)
    app = start_app()
    app.add("node", "file:" + node)
    time.sleep(6)  # past the first idle status query
    assert app.running(), app.tail()
    app.run("submit", "-d", "node", write_text(os.path.join(tmp, "a.txt"), "Through the node\n"))
    assert [j.texts() for j in vp.wait_jobs(1)] == [["Through the node"]]
    app.stop()
    app.start()
    time.sleep(6)
    assert app.running(), app.tail()
    app.run("submit", "-d", "node", write_text(os.path.join(tmp, "b.txt"), "After a restart\n"))
    assert vp.wait_jobs(2)[1].texts() == ["After a restart"]


@pytest.mark.parametrize("reply_first", [False, True], ids=["mid-job", "after-confirming"])
def test_a_printer_that_stops_reading_fails_the_job_in_bounded_time(start_app, scripted, tmp,
                                                                   reply_first):
    printer = scripted(stall_first=True, reply_first=reply_first)
    app = start_app()
    app.add("stalls", printer.uri)
    app.run("submit", "-d", "stalls", write_text(os.path.join(tmp, "a.txt"), "First\n" * 200))
    assert printer.stalled.wait(60), app.tail()
    started = time.monotonic()
    wait_for("the first job aborted", lambda: "aborted" in job_states(app, "stalls").values(), 90)
    # Mid-job: one piece's write and reply deadlines; after the printer
    # confirmed the job: its 30 s of silence.
    assert time.monotonic() - started < (45 if reply_first else 15)
    reasons = ipp_attributes(app.ipp("stalls"), "printer-state-reasons")
    assert "printer-state-reasons" in reasons
    # The printer takes bytes again on a new connection: the next job prints.
    app.run("submit", "-d", "stalls", write_text(os.path.join(tmp, "b.txt"), "Second\n"))
    wait_for("the second job completed",
             lambda: "completed" in job_states(app, "stalls").values(), 60)
    assert len(printer.job_bytes) == 2


def test_a_job_cancelled_while_it_goes_out_ends(start_app, scripted, tmp):
    printer = scripted(bytes_per_second=32 * 1024)
    app = start_app()
    app.add("slow", printer.uri)
    big = "".join("Line %05d of a long receipt\n" % i for i in range(20000))  # about 560 KB
    app.run("submit", "-d", "slow", write_text(os.path.join(tmp, "big.txt"), big))
    wait_for("the job going out", lambda: printer.total() > 64 * 1024, 60)
    (job_id,) = job_states(app, "slow").keys()
    app.run("cancel", "-d", "slow", "-j", str(job_id))
    # It ends within a piece's deadline or a status query's, not once the
    # slow printer has read it all (about 18 s at its pace).
    started = time.monotonic()
    wait_for("the job cancelled", lambda: job_states(app, "slow").get(job_id) == "canceled", 20)
    assert time.monotonic() - started < 8
    app.run("submit", "-d", "slow", write_text(os.path.join(tmp, "next.txt"), "Next\n"))
    wait_for("the next job completed", lambda: "completed" in job_states(app, "slow").values(), 60)
