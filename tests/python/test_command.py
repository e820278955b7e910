"""The quillmar command against the virtual printer."""

import os
import subprocess

import pytest
from PIL import Image

from conftest import (COMMAND, difference, free_address, ink_box, logo_picture, make_picture)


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


# --- text ----------------------------------------------------------------------

def test_utf8_text_arrives_in_windows_1252_and_renders_its_letters(printer):
    ok(on(printer, "text", "São Paulo — ação ✓"))
    job = printer.next_job()
    # The transcript decodes with code table 16: UTF-8 bytes would read "SÃ£o".
    assert "ESC t 16" in job.transcript()
    assert job.texts() == ["São Paulo — ação ?"]
    accented = job.picture()
    ok(on(printer, "text", "Sao Paulo - acao ?"))
    plain = printer.next_job().picture()
    assert accented.size == plain.size and accented.tobytes() != plain.tobytes()


@pytest.mark.parametrize("given, printed", [
    ("€ 5,00 • Œuvre ÿ".encode(), "€ 5,00 • Œuvre ÿ"),   # the code page's letters above 7F
    ("日本 𝄞".encode(), "?? ?"),                         # outside it, one "?" a character
    (b"bad \xff\xc3( end", "bad ??( end"),            # no UTF-8: one "?" a byte
    ("\u0081\u009d".encode(), "??"),                    # positions the code page leaves empty
])
def test_conversion_to_windows_1252(printer, given, printed):
    ok(on(printer, "text", input=given))
    assert printer.next_job().texts() == [printed]


def test_text_from_standard_input_with_style_options(printer):
    ok(on(printer, "text", "--align", "center", "--bold", "--font", "b", input="Olá\nmundo\n".encode()))
    t = printer.next_job().transcript()
    assert t[:6] == ["ESC @", "ESC a 1", "ESC 3 32", "ESC t 16", "ESC E 1", "ESC M 1"]
    assert t[6:] == ['TEXT "Olá"', "LF", 'TEXT "mundo"', "LF"]


@pytest.mark.parametrize("option, expected", [
    (["--upside-down"], "ESC { 1"),
    (["--reverse"], "GS B 1"),
    (["--format", "4"], "ESC ! 16"),
    (["--feed", "3"], "ESC d 3"),
])
def test_text_styles_take_their_calls(printer, option, expected):
    ok(on(printer, "text", *option, "styled"))
    assert expected in printer.next_job().transcript()


def test_long_text_arrives_whole_and_in_order(printer):
    lines = ["line %05d: ção %s" % (i, "x" * (i % 70)) for i in range(1500)]
    r = ok(on(printer, "text", input=("\n".join(lines) + "\n").encode()))
    assert r.stderr == b""
    job = printer.next_job(timeout=20)
    t = job.transcript()
    assert job.texts() == lines
    # It went out in several calls, each opening with ESC @, none cut mid-line.
    assert t.count("ESC @") > 1


def test_a_line_over_the_limit_is_printed_in_parts_and_said(printer):
    long_line = "".join(chr(ord("a") + i % 26) for i in range(9000))
    r = ok(on(printer, "text", input=("first\n" + long_line + "\nlast").encode()))
    assert r.stderr.decode().splitlines() == [
        "quillmar: line 2 is longer than 8174 bytes: printed in parts of 8174"]
    texts = printer.next_job(timeout=20).texts()
    assert texts[0] == "first" and texts[-1] == "last"
    assert "".join(texts[1:-1]) == long_line


# --- symbols and device calls ---------------------------------------------------

PAIRS = ",".join(str(10 + i) for i in range(22))


@pytest.mark.parametrize("args, expected", [
    (["qr", "--size", "5", "--level", "H", "https://example.com"],
     'GS ( k 22 0 49 80 48 "https://example.com"'),
    (["qr", "--method", "2", "hello"], 'ESC Z 50 77 4 5 0 "hello"'),
    (["barcode", "--type", "ean13", "789123456789"], 'GS k 67 12 "789123456789"'),
    (["barcode", "--type", "code39", "--hri", "none", "ABC-1"], 'GS k 69 5 "ABC-1"'),
    (["code128", PAIRS], "GS k 73"),
    (["pdf417", "hello"], 'ESC Z 4 1 3 5 0 "hello"'),
    (["datamatrix", "--size", "6", "hi"], 'ESC Z 0 0 6 2 0 "hi"'),
    (["logo", "--align", "center", "--mode", "quadruple", "2"], "FS p 2 3"),
    (["selftest"], "DC2 T"),
    (["raw", "27,33,16"], "ESC ! 16"),
])
def test_each_command_sends_its_frame(printer, args, expected):
    ok(on(printer, *args))
    assert any(l.startswith(expected) for l in printer.next_job().transcript())


def test_drawer_opens_the_drawer(printer):
    ok(on(printer, "drawer"))
    r = on(printer, "status")
    assert (r.stdout.decode(), r.returncode) == ("online, drawer open\n", 8)


def test_serial_line(start_printer, tmp_path):
    path = str(tmp_path / "ttyPrinter")
    vp = start_printer("--pty", path, "--drawer", "open")
    ok(quillmar("--serial", path, "--model", "RQ41-A", "text", "Açúcar"))
    assert vp.next_job().texts() == ["Açúcar"]
    r = quillmar("--serial", path, "status")
    assert (r.stdout.decode(), r.returncode) == ("online, drawer open\n", 8)


def test_trace_shows_every_call_and_frame(start_printer, tmp_path):
    vp = start_printer("--state", "cover-open")
    src = str(tmp_path / "picture.png")
    make_picture(src, size=(100, 40))
    r = quillmar("--trace", "--tcp", vp.address, "image", src)
    lines = r.stderr.decode().splitlines()
    assert r.returncode == 0 and lines[0].startswith("quillmar: AbreSocket(")
    assert any(l.startswith("quillmar: GS v 0(") and l.endswith("-> 1") for l in lines)
    r = quillmar("--trace", "--tcp", vp.address, "status")
    assert r.returncode == 5
    assert "quillmar: DLE EOT 2() sent 3: 10 04 02 reply 16 -> 22" in r.stderr.decode().splitlines()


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


def test_status_without_a_reply(start_printer):
    vp = start_printer("--fault", "no-answer")
    r = on(vp, "status", timeout=20)
    assert (r.stdout.decode(), r.returncode) == ("no reply\n", 6)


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
    # Bands a printer's buffer takes: at most 4 kB of dots a command.
    bands = [l for l in job.transcript() if l.startswith("GS v 0")]
    assert len(bands) > 1
    assert all(int(l.split("(")[1].split()[0]) <= 4096 for l in bands)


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
    assert r.returncode == 2
    assert b"--yes" in r.stderr and len(r.stderr.splitlines()) == 1
    assert not listener.connected()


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
    return notapicture, truncated


@pytest.mark.parametrize("args, message", [
    (["image", "/nonexistent/picture.png"], "cannot open /nonexistent/picture.png"),
    (["image", "{notapicture}"], "is no PNG or JPEG picture"),
    (["image", "{truncated[0]}"], "is no readable PNG"),
    (["image", "{truncated[1]}"], "is a damaged JPEG"),
    (["store-logos", "--yes", "{notapicture}"], "is no PNG or JPEG picture"),
    (["barcode", "--type", "ean14", "123"], "unknown barcode type ean14"),
    (["barcode", "--type", "ean13", "12345"], "ean13 takes 12 or 13 digits"),
    (["code128", "10,11"], "code128 takes 22 pairs"),
    (["raw", "27,0,105"], "raw takes numbers from 1 to 255"),
    (["text", "--align", "middle", "x"], "--align takes left, center or right"),
    (["text", "--reverse", "--bold", "x"], "--bold does not go with --reverse"),
    (["qr", "x" * 5000], "at most 4295 fit"),
    (["logo", "0"], "logo takes the number of a stored image"),
    (["frobnicate"], "unknown command frobnicate"),
    (["--profile", "7", "cut"], "--profile takes 0 to 3"),
    (["--model", "XYZ", "cut"], "unknown model XYZ"),
])
def test_bad_input_is_one_line_and_sends_nothing(listener, tmp_path, args, message):
    notapicture, truncated = bad_files(str(tmp_path))
    args = [a.format(notapicture=notapicture, truncated=truncated) for a in args]
    r = quillmar("--tcp", listener.address, *args)
    lines = r.stderr.decode().splitlines()
    assert r.returncode == 2 and len(lines) == 1 and lines[0].startswith("quillmar: "), lines
    assert message in lines[0]
    assert not listener.connected()


def test_no_printer_given():
    r = quillmar("cut")
    assert r.returncode == 2
    assert r.stderr.decode() == (
        "quillmar: no printer: give --tcp ADDR, --serial PATH or QUILLMAR_PRINTER\n")


def test_printer_from_the_environment(printer):
    ok(quillmar("text", "from the environment", env={"QUILLMAR_PRINTER": "tcp:" + printer.address}))
    assert printer.next_job().texts() == ["from the environment"]
    r = quillmar("cut", env={"QUILLMAR_PRINTER": "usb:1"})
    assert r.returncode == 2 and b"tcp:ADDR or serial:PATH" in r.stderr


def test_unreachable_printer_fails_in_one_line():
    r = quillmar("--tcp", free_address(), "text", "nobody there")
    assert r.returncode == 1
    assert r.stderr.decode().endswith("port 9100\n") and len(r.stderr.splitlines()) == 1
    r = quillmar("--serial", "/nonexistent/ttyS9", "cut")
    assert r.returncode == 1 and len(r.stderr.splitlines()) == 1


def test_help_for_the_command_and_each_subcommand():
    r = ok(quillmar("--help"))
    names = [l.split()[0] for l in r.stdout.decode().split("Commands:\n")[1].splitlines()
             if l.startswith("  ")]
    assert "image" in names and "store-logos" in names and len(names) == 15
    for name in names:
        r = ok(quillmar(name, "--help"))
        assert r.stdout.decode().startswith("usage: quillmar [printer options] " + name)
