"""The quillmar command against the virtual printer."""

import os
import socket
import subprocess
import tempfile
import threading
import time

import pytest
from PIL import Image

from conftest import (COMMAND, blank_png, difference, free_address, ink_box, logo_picture,
                      make_picture)
from virtual_printer import loopback_listener


# Built with AddressSanitizer, whose quarantine keeps freed memory resident:
# the memory bounds are not measured then.
SANITIZED = os.environ.get("QUILLMAR_SANITIZED") == "1"


def quillmar(*args, input=None, env=None, timeout=30):
    e = dict(os.environ)
    e.pop("QUILLMAR_PRINTER", None)
    e.pop("QUILLMAR_TRACE", None)
    e.update(env or {})
    return subprocess.run([COMMAND, *args], input=input, env=e, capture_output=True,
                          timeout=timeout)


def on(vp, *args, **kw):
    return quillmar("--tcp", vp.address, *args, **kw)


def ok(r):
    assert r.returncode == 0, r.stderr.decode()
    return r


def failed_in_one_line(r, status=1):
    """The command failed with `status` and said why in one line."""
    lines = r.stderr.decode().splitlines()
    assert r.returncode == status and len(lines) == 1, (r.returncode, lines)
    assert lines[0].startswith("quillmar: ")
    return lines[0]


def in_memory(*args, **kw):
    """The bytes the command writes for a memory: printer."""
    r = ok(quillmar(*args, env={"QUILLMAR_PRINTER": "memory:"}, **kw))
    return r.stdout


@pytest.fixture
def quiet_peer():
    """A TCP peer on a loopback address of its own, port 9100, that takes
    every byte and answers nothing: what arrived, for input that must send
    nothing once the connection is open."""
    s = loopback_listener()
    got = bytearray()

    def serve():
        while True:
            try:
                conn, _ = s.accept()
            except OSError:
                return
            with conn:
                while True:
                    b = conn.recv(65536)
                    if not b:
                        break
                    got.extend(b)

    t = threading.Thread(target=serve, daemon=True)
    t.start()

    class Peer:
        address = s.getsockname()[0]

        @staticmethod
        def received() -> bytes:
            time.sleep(0.2)
            return bytes(got)

    yield Peer
    s.close()


# --- text ----------------------------------------------------------------------

def test_utf8_text_arrives_in_windows_1252_and_renders_its_letters(printer):
    ok(on(printer, "text", "São Paulo — ação ✓"))
    job = printer.next_job()
    # The transcript decodes with code table 16: UTF-8 bytes would read "SÃ£o".
    # The check mark no code table holds is drawn (a bit image), not "?".
    assert "ESC t 16" in job.transcript()
    assert job.texts() == ["São Paulo — ação "]
    assert any(l.startswith("ESC * 33") for l in job.transcript())
    accented = job.picture()
    ok(on(printer, "text", "Sao Paulo - acao ?"))
    plain = printer.next_job().picture()
    assert accented.size == plain.size and accented.tobytes() != plain.tobytes()


@pytest.mark.parametrize("given, printed", [
    ("€ 5,00 • Œuvre ÿ".encode(), "€ 5,00 • Œuvre ÿ"),   # the code page's letters above 7F
    ("Москва".encode(), "Москва"),                      # another code table (ESC t 46)
    (b"bad \xff\xc3( end", "bad ??( end"),            # no UTF-8: one "?" a byte
    ("\u0081\u009d".encode(), "??"),                    # C1 controls: one "?" each
])
def test_conversion_to_the_code_tables(printer, given, printed):
    ok(on(printer, "text", input=given))
    assert printer.next_job().texts() == [printed]


def test_text_from_standard_input_in_one_job_with_its_styles(printer):
    ok(on(printer, "text", "--align", "center", "--bold", "--font", "b",
          input="Olá\nmundo\n".encode()))
    # The status query that confirms the job follows it.
    t = [l for l in printer.next_job().transcript() if not l.startswith("DLE EOT")]
    # The printer's modes reset once, then only the styles asked for.
    assert t[0] == "ESC @" and t.count("ESC @") == 1
    head = t[:t.index('TEXT "Olá"')]
    assert {"ESC a 1", "ESC E 1", "ESC M 1", "ESC 3 32", "ESC t 16"} <= set(head), head
    assert t[t.index('TEXT "Olá"'):] == ['TEXT "Olá"', "LF", 'TEXT "mundo"', "LF"]


@pytest.mark.parametrize("options, expected", [
    (["--upside-down"], {"ESC { 1"}),
    (["--reverse"], {"GS B 1"}),
    (["--format", "4"], {"GS ! 1"}),
    (["--feed", "3"], {"ESC d 3"}),
    (["--underline", "2"], {"ESC - 2"}),
    (["--width", "3", "--height", "2"], {"GS ! 33"}),
    # Styles combine: bold white on black, upside down.
    (["--bold", "--reverse", "--upside-down"], {"ESC E 1", "GS B 1", "ESC { 1"}),
])
def test_text_styles(printer, options, expected):
    ok(on(printer, "text", *options, "styled"))
    t = printer.next_job().transcript()
    assert expected <= set(t) and 'TEXT "styled"' in t, t


def test_long_text_goes_out_whole_in_one_write(printer):
    lines = ["line %05d: ção %s" % (i, "x" * (i % 70)) for i in range(1500)]
    r = ok(on(printer, "text", input=("\n".join(lines) + "\n").encode()))
    assert r.stderr == b""
    job = printer.next_job(timeout=20)
    assert job.texts() == lines
    assert job.transcript().count("ESC @") == 1


def test_slow_standard_input_prints_as_it_arrives_and_outlasts_the_idle_limit(start_printer):
    # Each line prints as it arrives, confirmed once the input pauses; the
    # connection is closed then, so that a printer that closes an idle one
    # after 2 s still gets the rest on a new one.
    vp = start_printer("--idle-timeout", "2")
    feeder = subprocess.Popen(["sh", "-c", "echo first; sleep 3; echo second"],
                              stdout=subprocess.PIPE)
    command = subprocess.Popen([COMMAND, "--tcp", vp.address, "text", "--bold"],
                               stdin=feeder.stdout, stderr=subprocess.PIPE)
    feeder.stdout.close()
    first = vp.next_job(timeout=2.5)
    assert feeder.poll() is None, "the first line came out only once the input ended"
    assert first.texts() == ["first"] and "ESC @" in first.transcript()
    assert command.wait(timeout=30) == 0, command.stderr.read()
    second = vp.next_job().transcript()
    # The styles again on the new connection, the printer's modes not reset.
    assert "ESC @" not in second and "ESC E 1" in second and 'TEXT "second"' in second


# --- symbols and device calls ---------------------------------------------------

PAIRS = ",".join(str(10 + i) for i in range(22))


@pytest.mark.parametrize("args, expected", [
    (["qr", "--size", "5", "--level", "H", "https://example.com"], "GS ( k"),
    (["qr", "--method", "2", "hello"], 'ESC Z 50 77 4 5 0 "hello"'),
    (["barcode", "--type", "ean13", "789123456789"], 'GS k 67 12 "789123456789"'),
    (["barcode", "--type", "upca", "03600029145"], 'GS k 65 11 "03600029145"'),
    (["barcode", "--type", "code39", "--hri", "none", "ABC-1"], 'GS k 69 5 "ABC-1"'),
    (["code128", PAIRS], "GS k 73 24"),
    (["code128", "0001"], "GS k 73 4"),   # a 00 pair is a NUL byte: it goes out
    (["pdf417", "hello"], 'ESC Z 4 1 3 5 0 "hello"'),
    (["datamatrix", "--size", "6", "hi"], 'ESC Z 0 0 6 2 0 "hi"'),
    (["logo", "--align", "center", "--mode", "quadruple", "2"], "FS p 2 3"),
    (["selftest"], "DC2 T"),
    (["raw", "27,33,16,65,10"], "ESC ! 16"),
])
def test_each_command_sends_its_frame(printer, args, expected):
    ok(on(printer, *args))
    t = printer.next_job().transcript()
    assert any(l.startswith(expected) for l in t), t


@pytest.mark.parametrize("args, sent", [
    (["raw", "27,64,0", "10"], b"\x1b@\x00\n"),   # exactly its bytes, a zero too
    (["cut"], b"\x1dVA\x00"),
    (["cut", "--partial"], b"\x1dVB\x00"),
    (["drawer", "--pin", "5"], b"\x1bp\x01"),
])
def test_device_commands_send_their_bytes(args, sent):
    assert in_memory(*args).startswith(sent)


def test_raw_takes_hex_a_prepared_file_and_standard_input(tmp_path):
    prepared = bytes(range(256)) * 4  # every byte value, NUL included
    f = tmp_path / "receipt.bin"
    f.write_bytes(prepared)
    assert in_memory("raw", "0x1b,0x40", "0X0A 13").startswith(b"\x1b@\n\r")
    assert in_memory("raw", str(f)).startswith(prepared)
    assert in_memory("raw", "-", input=prepared).startswith(prepared)
    assert in_memory("raw", "27", str(f), "0x0a").startswith(b"\x1b" + prepared + b"\n")


# --- receipt scripts --------------------------------------------------------------

def test_a_script_is_one_confirmed_job(start_printer, tmp_path):
    vp = start_printer()
    logo = str(tmp_path / "logo.png")
    logo_picture(logo, 1)
    script = tmp_path / "receipt"
    script.write_text("#!/usr/bin/quillmar --tcp printer\n"
                      "text --bold --align center 'Café Nação'\n"
                      "\n"
                      "image --align center %s\n"
                      "text \"1 x espresso    2,50\"\n"
                      "raw 0x1b 0x64 2\n"
                      "cut\n" % logo)
    r = ok(quillmar("--trace", "--tcp", vp.address, str(script)))
    # One connection, one write, one status query after it.
    trace = r.stderr.decode()
    assert trace.count("qm_open(") == 1 and trace.count("qm_end(") == 1, trace
    job = vp.next_job()
    assert job.texts() == ["Café Nação", "1 x espresso    2,50"]
    t = job.transcript()
    assert sum(1 for l in t if l.startswith("GS v 0")) >= 1 and "ESC d 2" in t
    assert vp.no_job()
    # The same from standard input.
    ok(quillmar("--tcp", vp.address, "-", input=script.read_bytes()))
    assert vp.next_job().texts() == ["Café Nação", "1 x espresso    2,50"]


@pytest.mark.parametrize("script, message", [
    ("text fine\nbarcode --type ean13 12\ncut\n", "standard input:2: the barcode was refused"),
    ("text fine\nimage /nonexistent.png\n", "standard input:2: cannot open /nonexistent.png"),
    ("text fine\nfrobnicate\n", "standard input:2: unknown command frobnicate"),
    ("text 'unclosed\n", "standard input:1: a ' is not closed"),
    ("cut\nstatus\n", "standard input:2: status is asked outside a job"),
    ("cut\nqr\n", "standard input:2: qr needs its data on its line"),
    ("cut\nraw -\n", "standard input:2: raw - in a script read from standard input"),
    ("# nothing\n\n", "standard input holds no sub-command"),
])
def test_a_script_with_a_bad_line_sends_nothing(quiet_peer, script, message):
    r = quillmar("--tcp", quiet_peer.address, "-", input=script.encode())
    assert message in failed_in_one_line(r, 2)
    assert quiet_peer.received() == b""


def test_a_script_the_printer_cannot_print_fails_as_one(start_printer):
    vp = start_printer("--state", "paper-out")
    r = quillmar("--tcp", vp.address, "-", input=b"text one\ntext two\ncut\n")
    assert "paper out" in failed_in_one_line(r, 3)


# --- the command line ---------------------------------------------------------------

def test_version_options_with_equals_and_model_names_in_any_case(printer):
    assert ok(quillmar("--version")).stdout.decode() == "quillmar 1.2.0.0\n"
    ok(quillmar("--tcp=" + printer.address, "--model=rq41-a", "text", "--align=center", "eq"))
    assert printer.next_job().texts() == ["eq"]
    line = failed_in_one_line(quillmar("--tcp=" + printer.address, "cut", "--partial=1"), 2)
    assert "--partial takes no value" in line


def test_ranges_are_the_librarys_and_said_once(listener):
    for value in ("1199", "921601"):
        line = failed_in_one_line(quillmar("--serial", "/dev/null", "--baud", value, "cut"), 2)
        assert "--baud takes a number from 1200 to 921600" in line
    help = ok(quillmar("--help")).stdout.decode()
    assert "1200 to 921600" in help and "1 to 600000" in help and "0 to 3" in help
    assert not listener.connected()


@pytest.mark.parametrize("args, option, call, key", [
    (["text", "--width", "{}", "x"], "--width", "qm_style", "width"),
    (["text", "--font", "{}", "x"], "--font", "qm_style", "font"),
    (["qr", "--size", "{}", "x"], "--size", "qm_qr", "size"),
    (["qr", "--level", "{}", "x"], "--level", "qm_qr", "level"),
    (["barcode", "--type", "ean8", "--hri", "{}", "9638507"], "--hri", "qm_barcode", "hri"),
    (["pdf417", "--level", "{}", "x"], "--level", "qm_pdf417", "level"),
    (["datamatrix", "--size", "{}", "x"], "--size", "qm_datamatrix", "size"),
    (["logo", "--mode", "{}", "1"], "--mode", "qm_logo", "mode"),
    (["image", "--threshold", "{}", "-"], "--threshold", "qm_image", "threshold"),
    (["--flow", "{}", "cut"], "--flow", "qm_open", "flow"),
    (["--paper", "{}", "cut"], "--paper", "qm_open", "paper"),
    (["--profile", "{}", "cut"], "--profile", "qm_open", "profile"),
    (["--timeout", "{}", "cut"], "--timeout", "qm_open", "timeout"),
    (["text", "--align", "{}", "x"], "--align", "qm_style", "align"),
    (["text", "--underline", "{}", "x"], "--underline", "qm_style", "underline"),
    (["text", "--height", "{}", "x"], "--height", "qm_style", "height"),
    (["code128", "--width", "{}", "12"], "--width", "qm_barcode", "width"),
    (["pdf417", "--columns", "{}", "x"], "--columns", "qm_pdf417", "columns"),
    (["pdf417", "--ratio", "{}", "x"], "--ratio", "qm_pdf417", "ratio"),
    (["store-logos", "--dither", "{}", "-"], "--dither", "qm_image", "dither"),
])
@pytest.mark.skipif(SANITIZED, reason="the library's tables are read with ctypes, which a "
                    "library built with the sanitizers refuses")
def test_sub_command_ranges_and_words_are_the_librarys(listener, args, option, call, key):
    # What the library's table (qm_option_at) says the call takes is what
    # the command takes and names when it refuses.
    from quillmar import _library
    words = _library.option_words(call, key)
    if words:
        refusals = {"nonesuch": "%s takes %s" % (option, ", ".join(words[:-1]) + " or " + words[-1])}
    else:
        lo, hi = _library.option_range(call, key)
        refusals = {str(v): "%s takes a number from %d to %d" % (option, lo, hi)
                    for v in (lo - 1, hi + 1)}
    for value, message in refusals.items():
        line = failed_in_one_line(
            quillmar("--tcp", listener.address, *[a.format(value) for a in args], input=b""), 2)
        assert message in line
    assert not listener.connected()


def test_drawer_opens_the_drawer(printer):
    ok(on(printer, "drawer"))
    r = on(printer, "status")
    assert (r.stdout.decode(), r.returncode) == ("online, drawer open\n", 0)


def test_serial_line(start_printer, tmp_path):
    path = str(tmp_path / "ttyPrinter")
    vp = start_printer("--pty", path, "--drawer", "open")
    ok(quillmar("--serial", path, "--model", "RQ41-A", "text", "Açúcar"))
    assert vp.next_job().texts() == ["Açúcar"]
    r = quillmar("--serial", path, "--baud", "9600", "status")
    assert (r.stdout.decode(), r.returncode) == ("online, drawer open\n", 0)


def test_a_file_takes_the_bytes_without_confirmation(tmp_path):
    capture = tmp_path / "capture.bin"
    ok(quillmar("--file", str(capture), "raw", "27,64"))
    ok(quillmar("--file", str(capture), "raw", "10"))
    assert capture.read_bytes() == b"\x1b@\n"
    # Asked to confirm, a capture file cannot.
    r = quillmar("--file", str(capture), "--confirm", "raw", "10")
    assert "confirm" in failed_in_one_line(r)


def test_a_printer_device_node_confirms_when_asked(start_printer, tmp_path):
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as e:
        pytest.skip("/dev/fuse cannot be opened (%s)" % e.strerror)
    node = str(tmp_path / "lp0")
    vp = start_printer("--device", node)
    ok(quillmar("--file", node, "--confirm", "text", "through the node"))
    assert vp.next_job().texts() == ["through the node"]


def test_an_address_with_its_port(printer):
    ok(on(printer, "text", "plain"))
    printer.next_job()
    ok(quillmar("--tcp", printer.address + ":9100", "text", "with the port"))
    assert printer.next_job().texts() == ["with the port"]


def test_trace_shows_one_write_and_its_confirmation(printer):
    r = ok(quillmar("--trace", "--tcp", printer.address, "text", "traced"))
    lines = r.stderr.decode().splitlines()
    # Only qm_end writes: the whole job, then the status request and its reply.
    writes = [l for l in lines if " sent " in l]
    assert len(writes) == 1 and writes[0].startswith("quillmar: qm_end("), lines
    assert writes[0].count(" sent ") == 2 and "sent 3: 10 04 01 reply" in writes[0]
    assert writes[0].endswith("-> 0")


def test_version_needs_no_printer():
    r = ok(quillmar("version"))
    assert r.stdout.decode() == "quillmar 1.2.0.0\n"


# --- status ----------------------------------------------------------------------

# Every profile tells the four states apart (profile 2's ESC v alone tells
# the paper only), and an open drawer is said, not failed.
@pytest.mark.parametrize("profile", ["0", "2", "3"])
@pytest.mark.parametrize("state, drawer, words, code", [
    ("online", "closed", "online, drawer closed", 0),
    ("online", "open", "online, drawer open", 0),
    ("offline", "closed", "offline, drawer closed", 3),
    ("paper-out", "closed", "paper out, drawer closed", 4),
    ("cover-open", "closed", "cover open, drawer closed", 5),
    ("cover-open", "open", "cover open, drawer open", 5),
])
def test_status_names_the_state_and_exits_with_its_code(start_printer, profile, state, drawer,
                                                        words, code):
    vp = start_printer("--state", state, "--drawer", drawer)
    r = quillmar("--profile", profile, "--tcp", vp.address, "status")
    assert (r.stdout.decode(), r.returncode) == (words + "\n", code), r.stderr


def test_status_says_the_paper_near_its_end(start_printer):
    # The control socket in a short directory of its own (a socket path
    # holds 107 bytes).
    with tempfile.TemporaryDirectory() as short:
        control = os.path.join(short, "c")
        vp = start_printer("--control", control)
        s = socket.socket(socket.AF_UNIX)
        s.connect(control)
        s.sendall(b"paper near-end\n")
        assert s.recv(200).startswith(b"ok")
        s.close()
        r = quillmar("--profile", "2", "--tcp", vp.address, "status")
    assert (r.stdout.decode(), r.returncode) == ("online, paper near its end, drawer closed\n", 0)


def test_status_without_a_reply_says_why(start_printer):
    vp = start_printer("--fault", "no-answer")
    r = quillmar("--timeout", "500", "--tcp", vp.address, "status", timeout=20)
    assert (r.stdout.decode(), r.returncode) == ("no reply\n", 6)
    assert len(r.stderr.splitlines()) == 1 and vp.address.encode() in r.stderr


# --- pictures ---------------------------------------------------------------------

@pytest.mark.parametrize("suffix, paper, dots", [(".png", "80", 576), (".jpg", "80", 576),
                                                 (".png", "58", 384)])
def test_image_renders_like_its_source(start_printer, tmp_path, suffix, paper, dots):
    vp = start_printer("--paper", paper)
    src = str(tmp_path / ("picture" + suffix))
    source = make_picture(src)
    ok(on(vp, "image", "--paper", paper, "--width", str(dots), src))
    job = vp.next_job()
    page = job.picture()
    assert page.width == dots
    box = ink_box(page)
    # Scaled to the paper's width, the aspect ratio kept: 300 x 200 becomes
    # dots x dots*2/3 (the ramp's white end and the margins print nothing).
    printed = page.crop((0, box[1], dots, box[1] + dots * 2 // 3))
    assert difference(printed, source) < 16
    # Bands no taller than the profile's largest (256 rows), the rows in all.
    bands = [l.split() for l in job.transcript() if l.startswith("GS v 0")]
    rows = [int(b[6]) + 256 * int(b[7]) for b in bands]
    assert max(rows) <= 256 and sum(rows) == dots * 2 // 3


def test_image_options_reach_the_library(start_printer, tmp_path):
    vp = start_printer()
    src = str(tmp_path / "picture.png")
    make_picture(src)
    ok(on(vp, "image", "--width", "150", "--align", "right", "--dither", "threshold", src))
    page = vp.next_job().picture()
    # 150 x 100 dots at the right edge; the ramp's black end marks its left.
    left, top = ink_box(page)[:2]
    assert 576 - 150 - 3 <= left <= 576 - 150 + 3
    # A threshold at 128 leaves the mid-grey square white where Floyd-
    # Steinberg would mix it.
    square = page.crop((left + 90, top + 45, left + 135, top + 90))
    assert set(square.getdata()) == {255}


def test_a_picture_prints_at_its_own_size_unless_asked(start_printer, tmp_path):
    vp = start_printer()
    small, wide = str(tmp_path / "small.png"), str(tmp_path / "wide.png")
    make_picture(small, size=(384, 100))
    make_picture(wide, size=(900, 100))
    ok(on(vp, "image", small))
    box = ink_box(vp.next_job().picture())
    assert 384 - 24 <= box[2] - box[0] <= 384  # not blown up to 576
    ok(on(vp, "image", wide))
    box = ink_box(vp.next_job().picture())
    assert 576 - 40 <= box[2] - box[0] <= 576  # scaled down to the paper


def cmyk_picture(path, adobe=True):
    """make_picture's grey picture as a CMYK JPEG: with Adobe's APP14
    marker (inverted values, as Photoshop and PIL write them), or as plain
    CMYK without the marker."""
    grey = make_picture(str(path) + ".png")
    ink = Image.eval(grey, lambda v: 255 - v)
    cmyk = Image.merge("CMYK", [Image.new("L", grey.size, 0)] * 3 + [ink])
    if not adobe:
        # Stored as the encoder's inverted values, read back as plain CMYK:
        # invert first, then drop the marker that says "inverted".
        cmyk = Image.eval(cmyk, lambda v: 255 - v)
    cmyk.save(str(path), quality=95)
    data = open(str(path), "rb").read()
    if not adobe:
        at = data.find(b"Adobe") - 4  # FF EE, the length, "Adobe"
        assert at > 0 and data[at:at + 2] == b"\xff\xee"
        length = int.from_bytes(data[at + 2:at + 4], "big")
        data = data[:at] + data[at + 2 + length:]
        open(str(path), "wb").write(data)
    return grey


@pytest.mark.parametrize("adobe", [True, False])
def test_a_cmyk_jpeg_prints_as_grey(start_printer, tmp_path, adobe):
    vp = start_printer()
    src = tmp_path / "cmyk.jpg"
    source = cmyk_picture(src, adobe)
    assert Image.open(str(src)).mode == "CMYK"
    ok(on(vp, "image", "--width", "576", str(src)))
    page = vp.next_job().picture()
    box = ink_box(page)
    printed = page.crop((0, box[1], 576, box[1] + 384))
    assert difference(printed, source) < 16


def test_a_picture_through_a_pipe_or_a_fifo(start_printer, tmp_path):
    vp = start_printer()
    src = str(tmp_path / "picture.png")
    make_picture(src, size=(200, 120))
    data = open(src, "rb").read()
    ok(on(vp, "image", "-", input=data))
    from_pipe = vp.next_job().picture()
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb") as f:
            f.write(data)

    t = threading.Thread(target=feed)
    t.start()
    ok(on(vp, "image", fifo))
    t.join()
    from_fifo = vp.next_job().picture()
    assert ink_box(from_pipe)[2] - ink_box(from_pipe)[0] <= 200
    assert difference(from_pipe, from_fifo) == 0
    jpeg = str(tmp_path / "picture.jpg")
    make_picture(jpeg, size=(200, 120))
    ok(on(vp, "image", "-", input=open(jpeg, "rb").read()))
    assert difference(vp.next_job().picture(), from_pipe) < 8


# --- stored logos ------------------------------------------------------------------

def test_stored_logos_come_back_from_logo_n(start_printer, tmp_path):
    vp = start_printer("--logos", str(tmp_path / "logos"))
    os.makedirs(tmp_path / "logos")
    files = [str(tmp_path / "cross.png"), str(tmp_path / "disc.png")]
    sources = [logo_picture(files[0], 1), logo_picture(files[1], 2)]
    r = ok(on(vp, "store-logos", "--yes", *files))
    assert r.stdout.decode().startswith("stored 2 logos")
    for n, source in enumerate(sources, start=1):
        ok(on(vp, "logo", str(n)))
        page = vp.next_job().picture()
        box = ink_box(page)
        printed = page.crop((0, box[1], source.width, box[1] + source.height))
        assert difference(printed, source) < 10, n
        assert ink_box(page)[2] <= source.width
        # With --logos the virtual printer keeps them as n.png.
        kept = Image.open(str(tmp_path / "logos" / ("%d.png" % n)))
        assert kept.size == source.size and difference(kept, source) < 10


def test_store_logos_asks_for_yes(listener, tmp_path):
    f = str(tmp_path / "cross.png")
    logo_picture(f, 1)
    r = quillmar("--tcp", listener.address, "store-logos", f)
    assert "--yes" in failed_in_one_line(r, 2)
    assert not listener.connected()


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def run_measured(args):
    """Runs the command; its exit status, standard error and peak memory
    (maximum resident set, bytes: which counts the resident set of this
    process, which it starts as, too)."""
    e = dict(os.environ)
    e.pop("QUILLMAR_PRINTER", None)
    p = subprocess.Popen([COMMAND, *args], env=e, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    return p.returncode, err.decode(), usage.ru_maxrss * 1024


@pytest.mark.parametrize("size, copies, message", [
    ((576, 116508), 12, "576 x 116508 pixels: a stored image holds at most 8184 x 2304"),
    ((576, 2304), 40, "at most 4194304 go in one command"),
])
def test_store_logos_checks_each_size_from_the_header(listener, tmp_path, size, copies, message):
    # Each picture's size is known from its header: the refusal comes before
    # any is decoded (a 576 x 116508 picture is 67 MB of grey).
    tall = str(tmp_path / "tall.png")
    blank_png(tall, *size)
    status, err, peak = run_measured(["--tcp", listener.address, "store-logos", "--yes",
                                      *[tall] * copies])
    assert status == 2 and message in err, err
    if not SANITIZED:
        assert peak < resident_bytes() + 64 * 1024 * 1024, (peak, resident_bytes())
    assert not listener.connected()


# --- faults -----------------------------------------------------------------------

def test_a_printer_that_closes_at_once_is_a_failure_with_its_reason(start_printer):
    vp = start_printer("--fault", "refuse")
    line = failed_in_one_line(on(vp, "text", "lost"))
    assert vp.address in line


def test_a_reset_during_a_picture_is_a_failure_with_its_reason(start_printer, tmp_path):
    vp = start_printer("--fault", "reset-after", "10")
    src = str(tmp_path / "picture.png")
    make_picture(src)
    line = failed_in_one_line(on(vp, "image", src))
    assert vp.address in line


def test_a_printer_that_does_not_answer_leaves_the_job_unconfirmed(start_printer):
    vp = start_printer("--fault", "no-answer")
    r = quillmar("--timeout", "500", "--tcp", vp.address, "text", "sent, not confirmed")
    assert "confirm" in failed_in_one_line(r)
    ok(quillmar("--no-confirm", "--tcp", vp.address, "text", "sent"))


# The confirmation asks the profile's request: profile 2's ESC v tells the
# paper only.
@pytest.mark.parametrize("profile, state, words", [
    ("0", "offline", "offline"), ("0", "paper-out", "paper out"),
    ("0", "cover-open", "cover open"), ("2", "paper-out", "paper out"),
])
def test_a_confirmed_job_the_printer_cannot_print_fails_with_the_state(start_printer, profile,
                                                                        state, words):
    vp = start_printer("--state", state)
    r = quillmar("--profile", profile, "--tcp", vp.address, "text", "not printed")
    line = failed_in_one_line(r, 3)
    assert words in line and "cannot print" in line, line
    ok(quillmar("--no-confirm", "--tcp", vp.address, "text", "sent"))


def test_unreachable_printers_fail_in_one_line_with_the_reason():
    line = failed_in_one_line(quillmar("--tcp", free_address(), "text", "nobody there"))
    assert "refused" in line
    line = failed_in_one_line(quillmar("--serial", "/nonexistent/ttyS9", "cut"))
    assert "/nonexistent/ttyS9" in line and "No such file or directory" in line


# --- bad input ---------------------------------------------------------------------

def bad_files(tmp):
    notapicture = os.path.join(tmp, "notes.png")
    with open(notapicture, "w") as f:
        f.write("no picture at all\n")
    truncated = []
    for name in ("cut.png", "cut.jpg"):
        truncated.append(os.path.join(tmp, name))
        make_picture(truncated[-1])
        with open(truncated[-1], "r+b") as f:
            f.truncate(1000)
    wide = os.path.join(tmp, "wide.png")
    make_picture(wide, size=(600, 40))
    return notapicture, truncated, wide


@pytest.mark.parametrize("args, message", [
    (["image", "/nonexistent/picture.png"], "cannot open /nonexistent/picture.png"),
    (["image", "{notapicture}"], "is no PNG or JPEG picture"),
    (["image", "-"], "standard input is no PNG or JPEG picture"),  # empty
    (["image", "{truncated[0]}"], "is no readable PNG"),
    (["image", "{truncated[1]}"], "is a damaged JPEG"),
    (["image", "--width", "600", "{wide}"], "wider than the paper"),
    (["store-logos", "--yes", "{notapicture}"], "is no PNG or JPEG picture"),
    (["store-logos", "--yes", "{wide}"], "the paper holds 576 dots"),
    (["barcode", "--type", "ean14", "123"], "--type takes upca, upce"),
    (["code128", "10,11,1x"], "\"1x\" is none"),
    (["code128", "123"], "even number of digits"),
    (["raw", "27,256,105"], "raw takes numbers from 0 to 255"),
    (["text", "--align", "middle", "x"], "--align takes left, center or right"),
    (["text", "--width", "9", "x"], "--width takes a number from 1 to 8"),
    (["qr", "--method", "2", "--size", "9", "x"], "--size 1 to 7"),
    (["qr", "--size", "5"], "qr needs data"),
    (["logo", "0"], "logo takes the number of a stored image"),
    (["cut", "--bold"], "unknown option --bold for cut"),
    (["frobnicate"], "unknown command frobnicate"),
    (["--profile", "7", "cut"], "--profile takes a number from 0 to 3"),
    (["--model", "XYZ", "cut"], "unknown model XYZ (one of RQ41-A"),
    (["--model", "RQ50", "--profile", "1", "cut"], "--model or --profile"),
    (["--flow", "dtr", "cut"], "--flow takes none, rtscts or xonxoff"),
])
def test_bad_input_is_one_line_and_sends_nothing(listener, tmp_path, args, message):
    notapicture, truncated, wide = bad_files(str(tmp_path))
    args = [a.format(notapicture=notapicture, truncated=truncated, wide=wide) for a in args]
    line = failed_in_one_line(quillmar("--tcp", listener.address, *args, input=b""), 2)
    assert message in line
    assert not listener.connected()


@pytest.mark.parametrize("args, message", [
    (["barcode", "--type", "ean13", "12345"], "ean13"),
    (["barcode", "--type", "ean13", "ABCDEFGHIJKL"], "ean13"),
    (["barcode", "--type", "code39", "lower"], "code39"),
])
def test_input_the_library_refuses_sends_nothing(quiet_peer, args, message):
    line = failed_in_one_line(quillmar("--tcp", quiet_peer.address, *args), 2)
    assert message in line and "nothing was sent" in line
    assert quiet_peer.received() == b""


def test_endless_standard_input_goes_out_as_it_arrives_in_bounded_memory(quiet_peer):
    # `yes | quillmar text`: 24 MiB of lines, then 5 MiB without a line feed
    # (more than a job holds), sent while they are written, the command's
    # memory bounded.
    e = dict(os.environ)
    e.pop("QUILLMAR_PRINTER", None)
    p = subprocess.Popen([COMMAND, "--no-confirm", "--tcp", quiet_peer.address, "text"],
                         env=e, stdin=subprocess.PIPE, stderr=subprocess.PIPE)
    block = b"y\n" * (1 << 19)  # 1 MiB
    for i in range(24):
        p.stdin.write(block)
        if i == 8:
            deadline = time.time() + 10
            while not quiet_peer.received() and time.time() < deadline:
                time.sleep(0.05)
            assert quiet_peer.received(), "nothing sent while the input kept coming"
    p.stdin.write("é".encode() * (5 << 19))
    p.stdin.close()
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, err
    if not SANITIZED:
        assert usage.ru_maxrss * 1024 < resident_bytes() + 48 * 1024 * 1024
    deadline = time.time() + 10
    while len(quiet_peer.received()) < (24 << 20) + (5 << 19) and time.time() < deadline:
        time.sleep(0.05)
    got = quiet_peer.received()
    assert got.count(b"y\n") == 24 << 19
    # Cut only between characters: every é arrives as Windows-1252's E9.
    assert got.count(b"\xe9") == 5 << 19 and b"?" not in got


def test_a_nul_byte_in_standard_input_is_refused(quiet_peer):
    r = quillmar("--no-confirm", "--tcp", quiet_peer.address, "text", input=b"a\0b\n")
    assert "NUL" in failed_in_one_line(r, 2)
    assert b"a" not in quiet_peer.received()


def test_no_printer_given():
    r = quillmar("cut")
    assert r.returncode == 2
    assert r.stderr.decode() == ("quillmar: no printer: give --tcp HOST, --serial PATH, "
                                 "--file PATH, --usb ID or QUILLMAR_PRINTER\n")


def test_printer_from_the_environment(printer):
    ok(quillmar("text", "from the environment", env={"QUILLMAR_PRINTER": "tcp:" + printer.address}))
    assert printer.next_job().texts() == ["from the environment"]
    r = quillmar("cut", env={"QUILLMAR_PRINTER": "lpt:1"})
    assert ("tcp:HOST[:PORT], serial:PATH, file:PATH, usb:VENDOR:PRODUCT or memory:"
            in failed_in_one_line(r, 2))
    r = quillmar("cut", env={"QUILLMAR_PRINTER": "usb:1"})
    assert "give usb:VENDOR:PRODUCT[:SERIAL] with hexadecimal ids" in failed_in_one_line(r, 2)


def test_help_for_the_command_and_each_subcommand():
    r = ok(quillmar("--help"))
    out = r.stdout.decode()
    names = [l.split()[0] for l in out.split("Commands:\n")[1].splitlines() if l.startswith("  ")]
    assert "image" in names and "store-logos" in names and "models" in names and "identify" in names and "devices" in names and len(names) == 18
    assert "--baud" in out and "RQ41-A" in out
    for name in names:
        r = ok(quillmar(name, "--help"))
        assert r.stdout.decode().startswith("usage: quillmar [printer options] " + name)
    # Each command's help lists its own options, from the one table.
    qr_help = ok(quillmar("qr", "--help")).stdout.decode()
    assert "--level L|M|Q|H" in qr_help and "--columns" not in qr_help


def test_models_lists_the_database_and_model_selects_one():
    out = ok(quillmar("models", "--tables")).stdout.decode()
    assert "TM-T88V" in out and "Epson" in out and "16:Windows-1252" in out
    # A database model by name, any case: its own ESC t number for the text.
    r = ok(quillmar("--model", "tsp600", "text", "café", env={"QUILLMAR_PRINTER": "memory:"}))
    assert b"\x1bt\x20caf\xe9" in r.stdout
    r = quillmar("--model", "TM-T99", "text", "x", env={"QUILLMAR_PRINTER": "memory:"})
    assert r.returncode == 2 and b"quillmar models" in r.stderr
