"""The Python package through the library's printer interface: the memory:
printer for what it sends, the virtual printer and TCP listeners for what
reaches a printer."""

import gc
import io
import os
import random
import re
import select
import socket
import struct
import subprocess
import threading
import time
import zlib

import pytest
from PIL import Image, ImageDraw

import quillmar
from conftest import (blank_png, difference, free_address, ink_box, logo_picture, make_picture,
                      random_loopback)
from quillmar import Align, InputError, NoReply, Printer, PrinterClosed, PrinterError
from quillmar import _pictures

REPO = os.environ.get("QUILLMAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
ESC, GS = b"\x1b", b"\x1d"


@pytest.fixture
def mem():
    """A memory: printer with nothing collected yet, its code table chosen
    (the first text above ASCII selects it: ESC t 16 for "ç")."""
    with Printer.memory() as p:
        p.text("ç")
        p.clear()
        yield p


@pytest.fixture
def connected(printer):
    with Printer.tcp(printer.address) as p:
        yield printer, p


class Peer:
    """A TCP peer on a loopback address of its own, port 9100, that accepts
    one connection and reads everything into `data`."""

    def __init__(self) -> None:
        for _ in range(20):
            self.sock = socket.socket()
            try:
                self.sock.bind((random_loopback(), 9100))
                break
            except OSError:
                self.sock.close()
        self.sock.listen(1)
        self.address = self.sock.getsockname()[0]
        self.data = b""
        self.reads = 0
        self.eof = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self) -> None:
        try:
            conn, _ = self.sock.accept()
        except OSError:  # closed before anyone connected
            return
        with conn:
            while True:
                chunk = conn.recv(1 << 16)
                if not chunk:
                    break
                self.data += chunk
                self.reads += 1
        self.eof.set()

    def close(self) -> None:
        self.sock.close()


@pytest.fixture
def peer():
    p = Peer()
    yield p
    p.close()


def bands(data: bytes):
    """The (bytes per row, rows) of each GS v 0 band in `data`, each band's
    raster skipped before looking for the next."""
    out, at = [], 0
    while True:
        at = data.find(GS + b"v0", at)
        if at < 0:
            return out
        xl, xh, yl, yh = data[at + 4:at + 8]
        out.append((xl + 256 * xh, yl + 256 * yh))
        at += 8 + out[-1][0] * out[-1][1]


def png_bytes(im: Image.Image) -> bytes:
    buf = io.BytesIO()
    im.save(buf, "PNG")
    return buf.getvalue()


# --- opening, closing, many printers ---------------------------------------------

def test_any_number_of_printers_each_with_its_own_bytes():
    printers = [Printer.memory() for _ in range(5)]
    for p in printers:
        p.text("x")
        p.clear()
    for i, p in enumerate(printers):
        p.text("printer %d" % i)
    printers[2].close()
    printers[3].text(" again")
    assert [p.output for p in printers if not p.closed] == [
        b"printer 0", b"printer 1", b"printer 3 again", b"printer 4"]
    for p in printers:
        p.close()


def test_closed_by_close_the_context_manager_or_collection(peer):
    p = Printer.memory()
    p.close()
    p.close()  # twice does nothing
    assert p.closed
    with pytest.raises(PrinterError, match="closed") as e:
        p.text("x")
    assert e.value.name == "ENOTOPEN"
    with Printer.memory() as q:
        pass
    assert q.closed
    # A printer dropped without close(): the connection ends when it is collected.
    p = Printer.tcp(peer.address)
    p.text("dropped")
    del p
    gc.collect()
    assert peer.eof.wait(5), "the connection stayed open"
    assert peer.data.endswith(b"dropped")


@pytest.mark.parametrize("open_it, words", [
    (lambda: Printer("bogus:x"), "bogus"),
    (lambda: Printer.memory(colour="red"), "colour"),
    (lambda: Printer.memory(model="XYZ-9"), "XYZ-9"),
    (lambda: Printer.memory(paper=62), "paper"),
    (lambda: Printer.memory(flow="sometimes"), "flow"),
    (lambda: Printer.memory(timeout=-1), "timeout"),
])
def test_bad_targets_and_options_are_refused_with_their_name(open_it, words):
    with pytest.raises(ValueError, match=re.escape(words)):
        open_it()


def test_open_failures_carry_the_librarys_reason():
    address = free_address()
    with pytest.raises(PrinterError, match=re.escape(address)) as e:
        Printer.tcp(address, timeout=2)
    assert not isinstance(e.value, ValueError)
    with pytest.raises(PrinterError, match="/nonexistent/ttyS9"):
        Printer.serial("/nonexistent/ttyS9")


def test_target_strings_of_each_kind(tmp_path, peer):
    with Printer.tcp(peer.address, port=9100) as p:
        p.text("over tcp")
    assert peer.eof.wait(5) and peer.data.endswith(b"over tcp")
    capture = tmp_path / "capture.bin"
    with Printer.file(str(capture)) as p:
        p.text("to a file")
    with Printer(f"file:{capture}") as p:
        p.raw(b"\0more")
    assert capture.read_bytes().endswith(b"to a file\0more")
    # A pseudo-terminal stands in for the serial line.
    master, slave = os.openpty()
    try:
        with Printer.serial(os.ttyname(slave), baud=9600, flow="rtscts") as p:
            p.text("on the line")
        got, deadline = b"", time.monotonic() + 5
        while not got.endswith(b"on the line") and time.monotonic() < deadline:
            if select.select([master], [], [], 0.5)[0]:
                got += os.read(master, 4096)
        assert got.endswith(b"on the line")
    finally:
        os.close(master)
        os.close(slave)


# --- text and styles ---------------------------------------------------------------

def test_text_is_converted_and_adds_no_line_feed(mem):
    mem.text("Ação — ✓")
    # The check mark no code table holds is drawn: a bit image (ESC * 33) in the line.
    assert mem.output.startswith(b"A\xe7\xe3o \x97 \x1b*!")
    mem.clear()
    mem.textln("São")
    mem.ln(2)
    mem.text(b"S\xe3o\0")  # bytes go out as they are
    assert mem.output == b"S\xe3o\n\n\nS\xe3o\0"
    assert quillmar.printer_text("Ação ✓") == b"A\xe7\xe3o ?"


@pytest.mark.parametrize("style, sent", [
    ({"bold": True}, ESC + b"E\x01"),
    ({"underline": 2}, ESC + b"-\x02"),
    ({"font": "b"}, ESC + b"M\x01"),
    ({"font": quillmar.Font.B}, ESC + b"M\x01"),
    ({"align": "center"}, ESC + b"a\x01"),
    ({"align": Align.RIGHT}, ESC + b"a\x02"),
    ({"align": "CENTRE"}, ESC + b"a\x01"),
    ({"align": 2}, ESC + b"a\x02"),
    ({"width": 2, "height": 3}, GS + b"!\x12"),
    ({"double_height": True}, GS + b"!\x01"),
    ({"double_width": True, "double_height": True}, GS + b"!\x11"),
    ({"invert": True}, GS + b"B\x01"),
    ({"flip": True}, ESC + b"{\x01"),
    ({"spacing": 40}, ESC + b"3\x28"),
])
def test_set_takes_python_escpos_arguments(mem, style, sent):
    mem.set(**style)
    assert mem.output == sent


# The words the package sends are the library's (qm_option_at), by their
# index: LogoMode is FS p's m, Hri GS H's n (python-escpos's "off" is none).
@pytest.mark.parametrize("mode", list(quillmar.LogoMode))
def test_logo_modes_are_the_librarys_words_in_order(mem, mode):
    mem.print_logo(3, mode=mode)
    assert mem.output == b"\x1cp\x03" + bytes([mode])


@pytest.mark.parametrize("hri, n", [("off", 0), ("", 0), ("NONE", 0), (quillmar.Hri.ABOVE, 1),
                                    ("below", 2), (3, 3)])
def test_hri_words_are_the_librarys(mem, hri, n):
    mem.barcode("9638507", "EAN8", hri=hri)
    assert GS + b"H" + bytes([n]) in mem.output


def test_styles_stay_and_only_changes_are_sent(mem):
    mem.set(bold=True, align="center")
    mem.clear()
    mem.set(bold=True)  # no change
    mem.text("x")
    assert mem.output == b"x"
    mem.clear()
    # Keywords of text() hold for that text only.
    mem.text("y", underline=1)
    assert mem.output == ESC + b"-\x01y" + ESC + b"-\x00"
    mem.clear()
    mem.set_with_default()
    mem.text("z")
    assert ESC + b"E\x00" in mem.output and ESC + b"a\x00" in mem.output
    assert ESC + b"@" not in mem.output and mem.output.endswith(b"z")


# --- input checked before sending --------------------------------------------------

@pytest.mark.parametrize("call, words", [
    (lambda p: p.barcode("ABCDEFGHIJKLM", "EAN13"), "ean13 .*digits only"),
    (lambda p: p.barcode("123", "EAN13"), "ean13 data of 3"),
    (lambda p: p.barcode("7891234567890", "EAN13"), "check digit"),
    (lambda p: p.barcode("12345678", "QRCODE"), "barcode type"),
    (lambda p: p.barcode("1234", "CODE39", height=0), "height"),
    (lambda p: p.set(width=9), "width"),
    (lambda p: p.set(align="middle"), "align"),
    (lambda p: p.set(font="c"), "font"),
    (lambda p: p.text("a\0b"), "NUL"),
    (lambda p: p.qr("x", size=17), "size"),
    (lambda p: p.qr("x" * 7090), "7089"),
    (lambda p: p.code128c("123"), "even number"),
    (lambda p: p.code128c([12, 100]), "99"),
    (lambda p: p.cut("half"), "cut"),
    (lambda p: p.open_drawer(3), "pin"),
    (lambda p: p.feed(256), "lines"),
    (lambda p: p.barcode("1234", "CODE39", width=7), "width"),
    (lambda p: p.qr("x", model=3), "model"),
    (lambda p: p.image(Image.new("L", (8, 8)), dither="wavy"), "dither"),
    (lambda p: p.image(Image.new("L", (8, 8)), threshold=256), "threshold"),
    (lambda p: p.image(b"no picture at all"), "picture"),
    (lambda p: p.image("/nonexistent/logo.png"), "/nonexistent/logo.png: No such file"),
    (lambda p: p.image(Image.new("L", (600, 10)), fit=False), "600"),
    (lambda p: p.store_logos([Image.new("L", (8, 8))]), "yes=True"),
])
def test_bad_input_raises_value_error_and_sends_nothing(mem, call, words):
    with pytest.raises(ValueError, match=words) as e:
        call(mem)
    assert isinstance(e.value, InputError) and str(e.value)
    assert mem.output == b""


# --- jobs ---------------------------------------------------------------------------

def test_a_job_goes_out_whole_at_its_end(mem):
    with mem.job():
        mem.textln("one")
        mem.set(bold=True)
        mem.textln("two")
        mem.cut()
        assert mem.output == b""
    assert mem.output.startswith(b"one\n") and b"two\n" in mem.output
    mem.clear()
    with pytest.raises(RuntimeError):
        with mem.job():
            mem.textln("dropped")
            raise RuntimeError("the caller's own failure")
    mem.textln("after")  # no job open any more: out at once
    assert mem.output == b"after\n"


def test_a_job_that_does_not_fit_is_refused_whole(mem):
    with pytest.raises(ValueError):
        with mem.job():
            mem.text("first")
            mem.raw(b"x" * quillmar.JOB_MAX)
    assert mem.output == b""


def test_confirmed_jobs_need_the_printers_answer():
    with Printer.memory() as p:
        with p.job(confirm=True):
            p.textln("answered")
        assert b"answered\n" in p.output
        with pytest.raises(PrinterError):
            with p.job():
                p.begin()  # a job is open already
    with Printer.memory(reply=b"") as silent:
        with pytest.raises(NoReply):
            with silent.job(confirm=True):
                silent.textln("unanswered")


@pytest.mark.parametrize("state, words", [("offline", "offline"), ("paper-out", "paper out"),
                                          ("cover-open", "cover open")])
def test_a_confirmed_job_the_printer_cannot_print_raises_not_ready(start_printer, state, words):
    vp = start_printer("--state", state)
    with Printer.tcp(vp.address) as p:
        with pytest.raises(quillmar.NotReady) as e:
            with p.job(confirm=True):
                p.textln("not printed")
        assert words in str(e.value) and e.value.name == "ENOTREADY"
        with p.job():  # unconfirmed, the write is the delivery
            p.textln("sent")


def test_one_write_per_job_over_tcp(peer):
    with Printer.tcp(peer.address) as p:
        with p.job():
            for i in range(300):
                p.textln("line %d" % i)
                time.sleep(0.001)  # calls apart in time still make one write
            p.cut()
    assert peer.eof.wait(5)
    assert peer.data.count(b"\n") >= 300
    assert peer.reads <= 3  # one write; the reader may see it in a few pieces


# --- status ---------------------------------------------------------------------------

@pytest.mark.parametrize("reply, fields", [
    (None, dict(online=True, cover_open=False, paper_out=False, drawer_open=False)),
    (b"\x16\x12\x12", dict(online=True, drawer_open=False, paper_near_end=False)),
    (b"\x1e\x12\x12", dict(online=False)),
    (b"\x12\x12\x12", dict(drawer_open=True)),
    (b"\x16\x16\x12", dict(cover_open=True)),
    (b"\x16\x32\x72", dict(paper_out=True)),
    (b"\x16\x12\x1e", dict(paper_near_end=True)),
    (b"\x16\x52\x12", dict(error=True)),
])
def test_status_fields_from_the_reply(reply, fields):
    with Printer.memory(reply=reply) as p:
        state = p.status()
    for name, value in fields.items():
        assert getattr(state, name) is value, name
    assert state.raw == (reply or b"\x16\x12\x12")


def test_no_answer_is_a_failure_never_a_made_up_state():
    with Printer.memory(reply=b"") as p:
        with pytest.raises(NoReply) as e:
            p.status()
        assert str(e.value)


@pytest.mark.parametrize("state, drawer, online, paper_out, drawer_open", [
    ("online", "closed", True, False, False),
    ("online", "open", True, False, True),
    ("offline", "closed", False, False, False),
    ("paper-out", "closed", False, True, False),
])
def test_status_of_the_virtual_printer(start_printer, state, drawer, online, paper_out,
                                       drawer_open):
    vp = start_printer("--state", state, "--drawer", drawer)
    # Profile 2's ESC v tells the paper only: the package asks DLE EOT.
    for profile in (0, 2):
        with Printer.tcp(vp.address, profile=profile) as p:
            s = p.status()
            assert (s.online, s.paper_out, s.drawer_open) == (online, paper_out, drawer_open)
            assert p.drawer() is (quillmar.Drawer.OPEN if drawer_open else quillmar.Drawer.CLOSED)
            assert p.is_online() is online


# --- pictures -----------------------------------------------------------------------------

def test_image_from_a_path_bytes_or_a_pil_image(mem, tmp_path):
    im = Image.new("L", (100, 300), 255)
    ImageDraw.Draw(im).ellipse([10, 10, 90, 290], fill=0)
    path = tmp_path / "disc.png"
    im.save(path)
    for source in (str(path), path, png_bytes(im), im, im.convert("RGBA")):
        mem.clear()
        mem.image(source)
        got = bands(mem.output)
        assert {b for b, _ in got} == {13} and sum(rows for _, rows in got) == 300
        assert max(rows for _, rows in got) <= 256
    mem.clear()
    mem.image(Image.new("L", (1000, 50), 0))  # wider than the paper: scaled down
    assert {b for b, _ in bands(mem.output)} == {72}


def test_image_from_a_stream_a_fifo_or_a_cmyk_jpeg(mem, tmp_path):
    im = Image.new("L", (120, 60), 255)
    ImageDraw.Draw(im).ellipse([10, 10, 110, 50], fill=0)
    mem.image(im)
    want = mem.output
    mem.clear()
    mem.image(io.BytesIO(png_bytes(im)))
    assert mem.output == want
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    writer = threading.Thread(target=lambda: open(fifo, "wb").write(png_bytes(im)))
    writer.start()
    mem.clear()
    mem.image(fifo)
    writer.join()
    assert mem.output == want
    # Adobe's inverted CMYK (as Pillow writes it): the ink as K.
    cmyk = Image.merge("CMYK", [Image.new("L", im.size, 0)] * 3 +
                       [Image.eval(im, lambda v: 255 - v)])
    path = tmp_path / "cmyk.jpg"
    cmyk.save(path, quality=100)
    mem.clear()
    mem.image(path, dither="threshold")
    assert len(mem.output) == len(want)
    with pytest.raises(TypeError):
        mem.image(io.StringIO("text"))


@pytest.mark.parametrize("size, count, message", [
    ((576, 116508), 12, "would be stored 576 x 116508 dots"),
    ((576, 2304), 40, "go in one command"),
])
def test_store_logos_checks_each_size_from_the_header(mem, tmp_path, size, count, message):
    # Refused from the headers: none of the pictures (67 MB of grey each for
    # the tall one) is decoded.
    path = str(tmp_path / "tall.png")
    blank_png(path, *size)
    decoded = []
    real = quillmar._pictures.gray
    quillmar._pictures.gray = lambda *a, **k: decoded.append(a) or real(*a, **k)
    try:
        with pytest.raises(InputError) as e:
            mem.store_logos([path] * count, yes=True)
    finally:
        quillmar._pictures.gray = real
    assert message in str(e.value) and decoded == [] and mem.output == b""


def test_without_pillow_png_is_decoded_here_and_jpeg_asks_for_it(mem, tmp_path, monkeypatch):
    im = Image.new("L", (40, 20), 255)
    ImageDraw.Draw(im).rectangle([0, 0, 19, 19], fill=0)
    mem.image(png_bytes(im))
    with_pillow = mem.output
    monkeypatch.setattr(_pictures, "_pil", lambda: None)
    mem.clear()
    mem.image(png_bytes(im))
    assert mem.output == with_pillow
    jpeg = tmp_path / "photo.jpg"
    im.save(jpeg)
    with pytest.raises(ValueError, match="JPEG.*Pillow"):
        mem.image(str(jpeg))


def encode_png(pixels, width, height, color, depth, interlace):
    """A PNG of `pixels` (rows of sample tuples) written the plain way, each
    row with the next of the five filters in turn."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    bpp = max(1, channels * depth // 8)

    def pack(row):
        if depth >= 8:
            fmt = ">%d%s" % (len(row) * channels, "H" if depth == 16 else "B")
            return struct.pack(fmt, *[s for px in row for s in px])
        bits = "".join(format(px[0], "0%db" % depth) for px in row)
        bits += "0" * (-len(bits) % 8)
        return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

    def filtered(line, prev, kind):
        out = bytearray([kind])
        for i, x in enumerate(line):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i] if prev else 0
            c = prev[i - bpp] if prev and i >= bpp else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c)
                    else b if abs(p - b) <= abs(p - c) else c][kind]
            out.append((x - pred) & 255)
        return out

    passes = ([(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
               (1, 0, 2, 2), (0, 1, 1, 2)] if interlace else [(0, 0, 1, 1)])
    raw, kind = bytearray(), 0
    for x0, y0, dx, dy in passes:
        prev = None
        for y in range(y0, height, dy):
            row = [pixels[y][x] for x in range(x0, width, dx)]
            if not row:
                continue
            line = pack(row)
            raw += filtered(line, prev, kind)
            prev, kind = line, (kind + 1) % 5

    def chunk(t, body):
        return struct.pack(">I", len(body)) + t + body + struct.pack(">I", zlib.crc32(t + body))

    extra = b""
    if color == 3:
        extra = chunk(b"PLTE", bytes(v for i in range(16) for v in (i * 16, 255 - i * 9, i * 5)))
        extra += chunk(b"tRNS", bytes([255, 0, 128]))
    return (_pictures.PNG_SIGNATURE
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, interlace))
            + extra + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b""))


@pytest.mark.parametrize("color, depth", [
    (0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (3, 1), (3, 4), (3, 8), (4, 8), (6, 8),
    (2, 16), (4, 16), (6, 16)])
@pytest.mark.parametrize("interlace", [0, 1])
def test_the_png_decoder_reads_what_pillow_reads(color, depth, interlace):
    width, height = 23, 13
    top = (1 << depth) - 1
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    rand = random.Random(color * 100 + depth * 10 + interlace)
    top = min(top, 15) if color == 3 else top
    pixels = [[tuple(rand.randint(0, top) for _ in range(channels)) for _ in range(width)]
              for _ in range(height)]
    data = encode_png(pixels, width, height, color, depth, interlace)
    reference = _pictures._from_pil(Image.open(io.BytesIO(data)))
    decoded = _pictures.decode_png(data)
    assert decoded[:2] == reference[:2] == (width, height)
    assert max(abs(a - b) for a, b in zip(decoded[2], reference[2])) <= 1


@pytest.mark.parametrize("damage, words", [
    (lambda d: d[:60], "truncated"),
    (lambda d: d[:40] + bytes([d[40] ^ 1]) + d[41:], "CRC"),
    (lambda d: d[:8] + d[33:], "header"),
])
def test_damaged_png_is_refused_with_the_reason(damage, words):
    data = png_bytes(Image.new("RGB", (30, 30), (9, 99, 199)))
    with pytest.raises(ValueError, match=words):
        _pictures.decode_png(damage(data))


def test_pictures_reach_the_printer(start_printer, tmp_path):
    vp = start_printer()
    src = str(tmp_path / "picture.jpg")
    source = make_picture(src)
    logo = str(tmp_path / "logo.png")
    logo_picture(logo, 1)
    with Printer.tcp(vp.address) as p:
        with p.job():
            p.textln("before")
            p.image(Image.open(logo))
            p.textln("after")
            p.cut()
        p.image(src, width=576)
        p.cut()
        with pytest.raises(ValueError, match="yes=True"):
            p.store_logos([logo])
        p.store_logos([logo], yes=True)
        p.print_logo(1)
        p.cut()
    job = vp.next_job()
    assert job.texts() == ["before", "after"]
    assert any(line.startswith("GS v 0") for line in job.transcript())
    page = vp.next_job().picture()
    box = ink_box(page)
    assert difference(page.crop((0, box[1], 576, box[1] + 384)), source) < 16
    page = vp.next_job().picture()
    box = ink_box(page)
    assert difference(page.crop((0, box[1], 160, box[1] + 96)), Image.open(logo)) < 10


# --- end to end -------------------------------------------------------------------------------

def test_a_receipt_as_one_confirmed_job(connected):
    vp, p = connected
    with p.job(confirm=True):
        p.set(align="center", bold=True, width=2, height=2)
        p.textln("Café Nação")
        p.set_with_default()
        p.textln("1 x espresso          2,50")
        p.barcode("789123456789", "EAN13", height=60, align_ct=True)
        p.qr("https://example.com", level="Q")
        p.cut()
    job = vp.next_job()
    t = job.transcript()
    assert job.texts() == ["Café Nação", "1 x espresso          2,50"]
    for expected in ["ESC a 1", "ESC E 1", "GS ! 17", "GS h 60"]:
        assert expected in t
    assert any("789123456789" in line for line in t)
    assert any('"https://example.com"' in line for line in t)
    assert vp.no_job(), "the receipt arrived as more than one job"


def test_the_compatible_methods_print(connected):
    vp, p = connected
    p.text_feed("fed", lines=2)
    p.text_upside_down("turned")
    p.text_reverse("reversed")
    p.text_formatted("tall", format=quillmar.Format.DOUBLE_HEIGHT)
    p.pdf417("pdf", columns=4, ratio=3, level=1, align="center")
    p.datamatrix("dm", size=4)
    p.code128c("1234567890")
    p.code128c([0, 7])
    p.qr("m2", method=2)
    p.print_logo(1, align=Align.RIGHT, mode=quillmar.LogoMode.DOUBLE_WIDTH)
    p.command([27, 33, 48])
    p.self_test()
    p.open_drawer()
    p.cut()
    t = "\n".join(vp.next_job().transcript())
    for expected in ["ESC d 2", "ESC { 1", "GS B 1", 'TEXT "tall"', 'ESC Z 4 1 3 3 0 "pdf"',
                     'ESC Z 0 0 4 2 0 "dm"', r'GS k 73 7 "{C\x0C\"8NZ"',
                     r'GS k 73 4 "{C\x00\x07"', 'ESC Z 50 77 4 2 0 "m2"', "FS p 1 1",
                     "ESC ! 48", "DC2 T", "ESC p 0"]:
        assert expected in t


def test_threads_sharing_a_printer_or_each_with_its_own():
    peers = [Peer() for _ in range(3)]
    shared = Printer.memory()
    shared.text("x")
    shared.clear()

    def work(i):
        with Printer.tcp(peers[i].address) as own:
            for n in range(300):
                own.textln("%d:%d" % (i, n))
                # A line in a style of its own is three commands that no
                # other thread's line may come between.
                shared.textln("A", bold=True) if i == 0 else shared.textln("B%d" % i)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    for i, peer in enumerate(peers):
        assert peer.eof.wait(5)
        lines = "".join("%d:%d\n" % (i, n) for n in range(300)).encode()
        assert peer.data == lines  # every line in order (ASCII selects no code table)
        peer.close()
    units = re.findall(rb"\x1bE\x01A\n\x1bE\x00|B[12]\n", shared.output)
    assert b"".join(units) == shared.output
    assert sorted(set(units)) == [b"\x1bE\x01A\n\x1bE\x00", b"B1\n", b"B2\n"]
    assert len(units) == 900
    shared.close()


def test_printers_on_threads_do_not_wait_for_each_other(start_printer):
    """One printer that does not read blocks its writer; the other printer,
    on another thread, prints meanwhile."""
    stuck, fine = start_printer("--fault", "no-read"), start_printer()
    blocked = Printer.tcp(stuck.address, timeout=1)
    outcome = {}

    def flood():
        try:
            for _ in range(100000):
                blocked.raw(b"\0" * 16384)  # each write may wait 1 s + 4 s
        except PrinterError as e:
            outcome["error"] = e

    writer = threading.Thread(target=flood)
    writer.start()
    time.sleep(1)  # long enough to fill the socket buffers
    assert writer.is_alive()
    with Printer.tcp(fine.address) as other:
        for i in range(20):
            other.textln("meanwhile %d" % i)
        other.cut()
    assert fine.next_job().texts() == ["meanwhile %d" % i for i in range(20)]
    assert writer.is_alive(), "the blocked writer finished before the other printer"
    writer.join(60)
    assert not writer.is_alive()
    assert isinstance(outcome.get("error"), quillmar.PrinterTimeout)
    blocked.close()


def test_the_printers_close_is_seen(start_printer):
    idle = start_printer("--idle-timeout", "1")
    with Printer.tcp(idle.address) as p:
        p.textln("first")
        time.sleep(2.5)  # the printer closes the connection after 1 s
        with pytest.raises(PrinterClosed, match=re.escape(idle.address)):
            p.textln("second")
    assert idle.next_job().texts() == ["first"]
    reset = start_printer("--fault", "reset-after", "64")
    with Printer.tcp(reset.address) as p:
        with pytest.raises(PrinterError, match=re.escape(reset.address)):
            for _ in range(100):  # a few may be buffered before the reset comes back
                p.textln("x" * 100)
                time.sleep(0.05)


def test_models_are_the_librarys_table():
    # The package keeps no copy: it reads the library's table, whose one home
    # is among the library's headers.
    rows = []
    for folder in ("include", "src"):
        where = os.path.join(REPO, "library", folder)
        for name in sorted(os.listdir(where)):
            if name.endswith(".h") and not rows:
                with open(os.path.join(where, name), encoding="utf-8") as f:
                    rows = re.findall(r'\{"([^"]+)", (\d+), (\d+)\}', f.read())
    assert rows, "no model rows found in the library's headers"
    assert list(quillmar.MODELS.items()) == [(n, (int(s), int(t))) for n, s, t in rows]
    package = os.path.join(REPO, "python", "quillmar")
    for name in os.listdir(package):
        if name.endswith(".py"):
            with open(os.path.join(package, name), encoding="utf-8") as f:
                assert rows[0][0] not in f.read(), f"{name} names a model"
    for name in quillmar.MODELS:  # every listed name opens a printer
        Printer.memory(model=name).close()


def test_helpers_of_the_library():
    assert quillmar.split_numbers("1,2,,x,3") == [1, 2, 0, 3]
    assert quillmar.concat(b"ab\0", b"c") == b"ab\0c"
    assert quillmar.byte_length("São") == 3
    assert quillmar.version() == "1.2.0.0"
    with Printer.memory(paper=58) as p:
        assert p.paper == (384, 32, 42)


def test_readme_lines_print_a_receipt_after_pip_install(printer, tmp_path):
    """pip install ./python into a fresh virtual environment, offline, then the
    README's Python lines against the virtual printer."""
    with open(os.path.join(REPO, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    section = readme[readme.index("## The Python package"):]
    install = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    assert "pip install ./python" in install
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    venv = str(tmp_path / "venv")
    subprocess.run(["/usr/bin/python3", "-m", "venv", venv], check=True, timeout=120)
    pip = subprocess.run([os.path.join(venv, "bin", "pip"), "install", "--no-index",
                          "--disable-pip-version-check", os.path.join(REPO, "python")],
                         capture_output=True, timeout=120)
    assert pip.returncode == 0, pip.stderr.decode()
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    run = subprocess.run([os.path.join(venv, "bin", "python"), "-c",
                          code.replace("192.0.2.10", printer.address)],
                         cwd=str(tmp_path), env=env, capture_output=True, timeout=60)
    assert run.returncode == 0, run.stderr.decode()
    job = printer.next_job()
    assert "São Paulo" in job.texts()
    assert any('"https://example.com"' in l for l in job.transcript())
    assert job.transcript()[-1].startswith("GS V")


# --- the version ----------------------------------------------------------------------

def test_the_version_is_written_once_and_everything_agrees():
    """The top CMakeLists.txt's project() names the version; the library, the
    command, this package and its build backend give it, and nothing else
    restates it."""
    with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
        project = re.search(r"^project\(Quillmar VERSION ([0-9.]+) ", f.read(), re.M).group(1)
    three = ".".join(project.split(".")[:3])
    assert quillmar.version() == project
    assert quillmar.__version__ == three
    command = os.environ.get("QUILLMAR_CLI", "build/tools/quillmar")
    shown = subprocess.run([command, "--version"], capture_output=True, timeout=30)
    assert shown.stdout.decode() == f"quillmar {project}\n"
    backend = subprocess.run(
        ["/usr/bin/python3", "-c", "import quillmar_build; print(quillmar_build.VERSION)"],
        cwd=os.path.join(REPO, "python", "build_backend"), capture_output=True, timeout=30)
    assert backend.stdout.decode().strip() == three, backend.stderr.decode()
    # No file of the package, the tools or the fuzzers' build writes the
    # version out: as text ("1.2.0.0", "1.2.0"), or in numbers {1, 2, 0, 0}.
    parts = project.split(".")
    written = re.compile("|".join([
        r"[\"']%s(\.%s)?[\"']" % (re.escape(three), re.escape(parts[3])),
        r"\{\s*%s\s*\}" % r"\s*,\s*".join(parts),
        r"VERSION\s+%s" % re.escape(project)]))
    places = [os.path.join(REPO, "fuzz", "CMakeLists.txt"),
              os.path.join(REPO, "python", "pyproject.toml")]
    for top in ("python", "tools"):
        for folder, _, files in os.walk(os.path.join(REPO, top)):
            places += [os.path.join(folder, n) for n in files
                       if n.endswith((".py", ".cpp", ".h", ".txt", ".toml"))]
    for path in places:
        with open(path, encoding="utf-8", errors="replace") as f:
            found = written.search(f.read())
        assert found is None, f"{path} writes the version: {found.group(0)}"
