"""The quillmar command against the virtual printer."""

import os
import socket
import subprocess
import threading
import time

import pytest
from PIL import Image

from conftest import (COMMAND, difference, free_address, ink_box, logo_picture, make_picture,
                      random_loopback)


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
    for _ in range(20):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind((random_loopback(), 9100))
            break
        except OSError:
            s.close()
    s.listen(8)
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


def test_slow_standard_input_outlasts_the_printers_idle_limit(start_printer):
    # The command reads its input before it connects: a printer that closes
    # an idle connection after 2 s still gets the whole text.
    vp = start_printer("--idle-timeout", "2")
    feeder = subprocess.Popen(["sh", "-c", "echo first; sleep 3; echo second"],
                              stdout=subprocess.PIPE)
    r = subprocess.run([COMMAND, "--tcp", vp.address, "text"], stdin=feeder.stdout,
                       capture_output=True, timeout=30)
    feeder.wait()
    ok(r)
    assert vp.next_job().texts() == ["first", "second"]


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


def test_drawer_opens_the_drawer(printer):
    ok(on(printer, "drawer"))
    r = on(printer, "status")
    assert (r.stdout.decode(), r.returncode) == ("online, drawer open\n", 8)


def test_serial_line(start_printer, tmp_path):
    path = str(tmp_path / "ttyPrinter")
    vp = start_printer("--pty", path, "--drawer", "open")
    ok(quillmar("--serial", path, "--model", "RQ41-A", "text", "Açúcar"))
    assert vp.next_job().texts() == ["Açúcar"]
    r = quillmar("--serial", path, "--baud", "9600", "status")
    assert (r.stdout.decode(), r.returncode) == ("online, drawer open\n", 8)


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

@pytest.mark.parametrize("state, drawer, words, code", [
    ("online", "closed", "online, drawer closed", 0),
    ("online", "open", "online, drawer open", 8),
    ("offline", "closed", "offline, drawer closed", 3),
    ("paper-out", "closed", "paper out, drawer closed", 4),
    ("cover-open", "closed", "cover open, drawer closed", 5),
    ("cover-open", "open", "cover open, drawer open", 13),
])
def test_status_names_the_state_and_exits_with_its_code(start_printer, state, drawer, words, code):
    vp = start_printer("--state", state, "--drawer", drawer)
    r = on(vp, "status")
    assert (r.stdout.decode(), r.returncode) == (words + "\n", code), r.stderr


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
    ok(on(vp, "image", "--paper", paper, src))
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


def test_text_larger_than_a_job_is_refused_whole(quiet_peer):
    r = quillmar("--tcp", quiet_peer.address, "text", input=b"x" * (4 * 1024 * 1024 + 1))
    assert "nothing was sent" in failed_in_one_line(r, 2)
    assert quiet_peer.received() == b""


def test_no_printer_given():
    r = quillmar("cut")
    assert r.returncode == 2
    assert r.stderr.decode() == ("quillmar: no printer: give --tcp HOST, --serial PATH, "
                                 "--file PATH or QUILLMAR_PRINTER\n")


def test_printer_from_the_environment(printer):
    ok(quillmar("text", "from the environment", env={"QUILLMAR_PRINTER": "tcp:" + printer.address}))
    assert printer.next_job().texts() == ["from the environment"]
    r = quillmar("cut", env={"QUILLMAR_PRINTER": "usb:1"})
    assert "tcp:HOST[:PORT], serial:PATH, file:PATH or memory:" in failed_in_one_line(r, 2)


def test_help_for_the_command_and_each_subcommand():
    r = ok(quillmar("--help"))
    out = r.stdout.decode()
    names = [l.split()[0] for l in out.split("Commands:\n")[1].splitlines() if l.startswith("  ")]
    assert "image" in names and "store-logos" in names and "models" in names and "identify" in names and len(names) == 17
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
