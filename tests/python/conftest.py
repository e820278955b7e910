"""The virtual printer as the command's and the package's tests meet it: the
real program on a loopback address of its own (127.x.y.z, port 9100), and the
pictures and transcripts of the jobs it prints (tests/support/virtual_printer.py)."""

import os
import socket
import struct
import sys
import zlib

import pytest
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from virtual_printer import Printers, loopback_listener, random_loopback

COMMAND = os.environ.get("QUILLMAR_CLI", "build/tools/quillmar")


@pytest.fixture
def start_printer(tmp_path):
    """start_printer("--state", "offline") gives a running virtual printer."""
    printers = Printers(str(tmp_path))
    yield printers
    printers.stop_all()


@pytest.fixture
def printer(start_printer):
    return start_printer()


@pytest.fixture
def listener():
    """A TCP listener on a loopback address of its own, port 9100, that only
    records whether anyone connected: for input that must send nothing."""
    s = loopback_listener()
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
