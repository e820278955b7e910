"""The virtual printer as the command's and the package's tests meet it: the
real program on a loopback address of its own (127.x.y.z, port 9100), and the
pictures and transcripts of the jobs it prints."""

import os
import queue
import random
import socket
import struct
import subprocess
import tempfile
import threading
import zlib
from dataclasses import dataclass
from typing import List, Optional

import pytest
from PIL import Image

COMMAND = os.environ.get("QUILLMAR_CLI", "build/tools/quillmar")
VIRTUAL_PRINTER = os.environ.get("QUILLMAR_VP", "build/tools/quillmar-virtual-printer")


@dataclass
class Job:
    number: int
    png: str
    txt: str
    line: str

    def transcript(self) -> List[str]:
        with open(self.txt, encoding="utf-8") as f:
            return f.read().splitlines()

    def texts(self) -> List[str]:
        """The TEXT entries of the transcript, unquoted."""
        return [unquote(l[5:]) for l in self.transcript() if l.startswith("TEXT ")]

    def picture(self) -> Image.Image:
        return Image.open(self.png).convert("L")


def unquote(q: str) -> str:
    assert q.startswith('"') and q.endswith('"'), q
    return q[1:-1].replace('\\"', '"').replace("\\\\", "\\")


def random_loopback() -> str:
    return "127.%d.%d.%d" % (random.randint(1, 254), random.randint(0, 255), random.randint(1, 254))


class VirtualPrinter:
    """The program with `args`, its jobs in a fresh directory."""

    def __init__(self, *args: str, tmp: str) -> None:
        self.out = tempfile.mkdtemp(dir=tmp)
        for _ in range(20):
            self.address = random_loopback()
            self.proc = subprocess.Popen(
                [VIRTUAL_PRINTER, "--tcp", self.address, "--out", self.out, *args],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.lines: "queue.Queue[Optional[str]]" = queue.Queue()
            threading.Thread(target=self._read, daemon=True).start()
            line = self._line(10)
            if line is not None and "ready" in line:
                return
            self.stop()
        raise RuntimeError("the virtual printer did not start")

    def _read(self) -> None:
        for line in self.proc.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def _line(self, timeout: float) -> Optional[str]:
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            return None

    def next_job(self, timeout: float = 8) -> Job:
        while True:
            line = self._line(timeout)
            assert line is not None, "no job printed"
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

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


@pytest.fixture
def start_printer(tmp_path):
    """start_printer("--state", "offline") gives a running virtual printer."""
    started = []

    def start(*args: str) -> VirtualPrinter:
        vp = VirtualPrinter(*args, tmp=str(tmp_path))
        started.append(vp)
        return vp

    yield start
    for vp in started:
        vp.stop()


@pytest.fixture
def printer(start_printer):
    return start_printer()


@pytest.fixture
def listener():
    """A TCP listener on a loopback address of its own, port 9100, that only
    records whether anyone connected: for input that must send nothing."""
    for _ in range(20):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind((random_loopback(), 9100))
            break
        except OSError:
            s.close()
    s.listen(8)
    s.setblocking(False)

    class Listener:
        address = s.getsockname()[0]

        @staticmethod
        def connected() -> bool:
            try:
                conn, _ = s.accept()
                conn.close()
                return True
            except BlockingIOError:
                return False

    yield Listener
    s.close()


def free_address() -> str:
    """A loopback address where nothing listens on port 9100."""
    while True:
        a = random_loopback()
        with socket.socket() as s:
            if s.connect_ex((a, 9100)) != 0:
                return a


# --- pictures ------------------------------------------------------------------

def make_picture(path: str, size=(300, 200)) -> Image.Image:
    """A picture with a grey ramp, a black disc and a mid-grey square, saved
    to `path` (PNG or JPEG by its suffix)."""
    from PIL import ImageDraw
    w, h = size
    im = Image.new("L", size, 255)
    d = ImageDraw.Draw(im)
    for x in range(w):
        d.line([(x, 0), (x, h * 3 // 10)], fill=int(x * 255 / (w - 1)))
    d.ellipse([w // 15, h * 2 // 5, w * 7 // 15, h * 19 // 20], fill=0)
    d.rectangle([w * 17 // 30, h * 2 // 5, w * 14 // 15, h * 19 // 20], fill=128)
    im.convert("RGB").save(path, quality=92)
    return im


def logo_picture(path: str, kind: int) -> Image.Image:
    """Small distinct logos: a cross, or a framed disc."""
    from PIL import ImageDraw
    im = Image.new("L", (160, 96), 255)
    d = ImageDraw.Draw(im)
    if kind == 1:
        d.rectangle([70, 0, 90, 95], fill=0)
        d.rectangle([0, 38, 159, 58], fill=0)
    else:
        d.rectangle([0, 0, 159, 95], outline=0, width=6)
        d.ellipse([50, 18, 110, 78], fill=0)
    im.save(path)
    return im


def difference(a: Image.Image, b: Image.Image, cells=(24, 16)) -> float:
    """Mean absolute difference (0 to 255) of the two pictures, each reduced
    to `cells` by averaging."""
    a = a.convert("L").resize(cells, Image.BOX)
    b = b.convert("L").resize(cells, Image.BOX)
    pa, pb = a.getdata(), b.getdata()
    return sum(abs(x - y) for x, y in zip(pa, pb)) / len(pa)


def ink_box(im: Image.Image):
    """The bounding box of the black dots of a rendered page."""
    return Image.eval(im.convert("L"), lambda v: 255 - v).getbbox()


def blank_png(path, width, height):
    """A white grey PNG written row by row, never held whole in memory."""
    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c))
    z = zlib.compressobj(9)
    row = b"\0" + b"\xff" * width
    idat = bytearray()
    for _ in range(height):
        idat += z.compress(row)
    idat += z.flush()
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)))
        f.write(chunk(b"IDAT", bytes(idat)))
        f.write(chunk(b"IEND", b""))
