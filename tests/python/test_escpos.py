"""quillmar.escpos: python-escpos's names over the package's Printer. The
bytes each call makes (on Dummy, a memory: printer), and three programs
written from python-escpos's documentation, run with only their import
changed against the real virtual printer, checked for what it printed."""

import os
import subprocess
import sys

import pytest

from conftest import difference, ink_box, make_picture

import quillmar
from quillmar import escpos

PROGRAMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "escpos_programs")
DECODER = os.environ.get("QUILLMAR_DECODE", "")


def decode(png: str, kind: str):
    """The symbols of one zxing format in a page, as text; None without the
    decoder."""
    if not DECODER or not os.path.exists(DECODER):
        return None
    out = subprocess.run([DECODER, kind, png], check=True, capture_output=True, text=True)
    return [bytes.fromhex(line).decode("utf-8") for line in out.stdout.split()]


@pytest.fixture
def dummy():
    d = escpos.Dummy()
    d.hw("INIT")
    d.clear()
    yield d
    d.close()


# --- the calls, by their bytes ------------------------------------------------

@pytest.mark.parametrize("call, expected", [
    (lambda p: p.text("Hi"), b"Hi"),
    (lambda p: p.textln("Café"), b"\x1bt\x10Caf\xe9\n"),
    (lambda p: p.ln(3), b"\n\n\n"),
    (lambda p: p.ln(0), b""),
    # width= and height= only with custom_size, as python-escpos.
    (lambda p: p.set(width=3, height=3), b""),
    (lambda p: p.set(custom_size=True, width=3, height=2), b"\x1d!\x21"),
    (lambda p: p.set(double_height=True), b"\x1d!\x01"),
    (lambda p: p.set(align="center", bold=True, underline=2), b"\x1ba\x01\x1bE\x01\x1b-\x02"),
    (lambda p: p.set(invert=True, flip=True), b"\x1dB\x01\x1b{\x01"),
    (lambda p: p.set(smooth=True), b"\x1db\x01"),
    # python-escpos's density steps 0 to 8, 4 the standard; 9 leaves it.
    (lambda p: p.set(density=8), b"\x1d(K\x02\x001\x04"),
    (lambda p: p.set(density=0), b"\x1d(K\x02\x001\xfc"),
    (lambda p: p.set(density=9), b""),
    (lambda p: p.buzzer(), b"\x1bB\x02\x04"),
    (lambda p: p.hw("SELECT"), b"\x1b=\x01"),
    (lambda p: p.control("LF"), b"\n"),
    (lambda p: p.control("HT", 4, 8), b"\x1bD\x08\x10\x18\x00"),
    (lambda p: p.control("VT"), b"\x1bd\x04"),
    (lambda p: p.cut(), b"\x1dVA\x00"),
    (lambda p: p.cut("PART"), b"\x1dVB\x00"),
    (lambda p: p.cut(feed=False), b"\x1dVB\x00"),
    (lambda p: p.cashdraw(2), b"\x1bp\x00\x3c\x78"),
    (lambda p: p.cashdraw(5), b"\x1bp\x01\x3c\x78"),
    (lambda p: p.cashdraw([27, 112, 48]), b"\x1bp0"),
    (lambda p: p.charcode("CP437"), b""),
    (lambda p: p.print_and_feed(2), b"\x1bd\x02"),
    (lambda p: p.barcode("4006381333931", "EAN13", 64, 2, "", ""),
     b"\x1df\x00\x1ba\x01\x1dh\x40\x1dw\x02\x1dH\x02\x1dkC\x0d4006381333931\x1ba\x00"),
    (lambda p: p.barcode("{B012ABC", "CODE128", pos="OFF", font="B", align_ct=False),
     b"\x1df\x01\x1dh\x40\x1dw\x03\x1dH\x00\x1dkI\x08{B012ABC"),
    (lambda p: p.qr("hi", native=True, size=5, ec=escpos.QR_ECLEVEL_H),
     b"\x1d(k\x04\x001A2\x00\x1d(k\x03\x001C\x05\x1d(k\x03\x001E3"
     b"\x1d(k\x05\x001P0hi\x1d(k\x03\x001Q0"),
    (lambda p: p.qr(""), b""),
    (lambda p: p.software_columns(["a", "b"], [4, 3], "right"), b"   a  b\n"),
    (lambda p: p.software_columns(["a", "b", "c"], 9, ["left", "center"]), b"a   b  c \n"),
    (lambda p: p.block_text("one two three", columns=7), b"one two\nthree  \n"),
])
def test_each_call_sends(dummy, call, expected):
    call(dummy)
    assert dummy.output == expected


def test_qr_as_a_picture_between_line_feeds(dummy):
    dummy.qr("https://example.com", size=4)
    out = dummy.output
    assert out.startswith(b"\n\x1dv0") and out.endswith(b"\n\n")
    assert b"\x1d(k" not in out


@pytest.mark.parametrize("call, error", [
    (lambda p: p.ln(-1), ValueError),
    (lambda p: p.set(custom_size=True, width=9, height=1), escpos.SetVariableError),
    (lambda p: p.buzzer(0), ValueError),
    (lambda p: p.buzzer(2, 10), ValueError),
    (lambda p: p.control("HT", 33), escpos.TabPosError),
    (lambda p: p.cut("HALF"), ValueError),
    (lambda p: p.cashdraw(3.5), escpos.CashDrawerError),
    (lambda p: p.barcode("123", "EAN13"), escpos.BarcodeCodeError),
    (lambda p: p.barcode("123", "GS1 DATABAR"), escpos.BarcodeTypeError),
    (lambda p: p.barcode("4006381333931", "EAN13", height=0), escpos.BarcodeSizeError),
    (lambda p: p.barcode("4006381333931", "EAN13", force_software=True), escpos.BarcodeTypeError),
    (lambda p: p.qr("x", size=17), ValueError),
    (lambda p: p.qr("x", ec=7), ValueError),
    (lambda p: p.query_status(b"\x10\x04\x03"), ValueError),
    (lambda p: p.image(b"not a picture", impl="sixel"), ValueError),
])
def test_bad_arguments_raise_and_send_nothing(dummy, call, error):
    with pytest.raises(error):
        call(dummy)
    assert dummy.output == b""


def test_status_as_python_escpos_reads_it():
    p = escpos.Dummy()
    assert p.query_status(escpos.RT_STATUS_ONLINE) == b"\x16"
    assert p.query_status(escpos.RT_STATUS_PAPER) == b"\x12"
    assert p.is_online() and p.paper_status() == 2
    p.close()
    silent = escpos.Dummy(reply=b"")
    assert silent.query_status(escpos.RT_STATUS_ONLINE) == b""
    with pytest.raises(escpos.ValidationError):
        silent.query_status(escpos.RT_STATUS_ONLINE, raise_not_valid=True)
    assert not silent.is_online() and silent.paper_status() == 0
    silent.close()


def test_a_profile_is_a_model_of_the_printer_database():
    # TM-U220 (an impact printer) has no density command: the library says so.
    p = escpos.Dummy(profile="TM-U220")
    with pytest.raises(quillmar.PrinterError) as e:
        p.set(bold=True, density=6)
    assert "TM-U220" in str(e.value) and e.value.code == -11
    assert p.output == b""  # the bold not sent either
    with pytest.raises(quillmar.PrinterError):
        p.qr("x")  # no raster pictures to draw it with
    assert p.output == b""
    p.close()
    with pytest.raises(escpos.DeviceNotFoundError) as e:
        escpos.Dummy(profile="no-such-model").text("x")
    assert "no-such-model" in str(e.value)


def test_network_opens_when_first_used_and_again_after_close(printer):
    p = escpos.Network(printer.address, timeout=5)
    assert p._printer is None  # nothing connected yet
    p.textln("first")
    p.cut()
    p.close()
    assert printer.next_job().texts() == ["first"]
    p.textln("second")
    p.cut()
    p.close()
    assert printer.next_job().texts() == ["second"]


def test_an_unreachable_printer_is_device_not_found(tmp_path):
    from conftest import free_address
    p = escpos.Network(free_address(), timeout=1)
    with pytest.raises(escpos.DeviceNotFoundError):
        p.text("x")
    with pytest.raises(escpos.DeviceNotFoundError):
        escpos.File(str(tmp_path / "no-such-dir" / "lp0")).text("x")


# --- python-escpos programs, unchanged but for the import -------------------------

def run_program(name: str, tmp_path, address: str, *args: str) -> None:
    with open(os.path.join(PROGRAMS, name), encoding="utf-8") as f:
        source = f.read()
    assert source.count("from escpos.printer import") == 1
    program = tmp_path / name
    program.write_text(source.replace("from escpos.printer import", "from quillmar.escpos import"),
                       encoding="utf-8")
    env = dict(os.environ, PRINTER_HOST=address)
    done = subprocess.run([sys.executable, str(program), *args], env=env, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr


def test_receipt_program(printer, tmp_path):
    run_program("receipt.py", tmp_path, printer.address)
    job = printer.next_job()
    texts = job.texts()
    assert texts[:2] == ["Café Nação", "Rua das Flores 12, Lisboa"]
    # The columns fill the 48 of font A, the prices at the right edge.
    assert ("2 x Espresso" + " " * 32 + "5,00") in texts
    assert ("1 x Pastel de nata" + " " * 26 + "1,20") in texts
    assert ("Total" + " " * 39 + "6,20") in texts
    assert "-" * 48 in texts and "Obrigado!" in texts
    lines = job.transcript()
    heading = lines.index('TEXT "Café Nação"')
    assert "GS ! 17" in lines[:heading] and "ESC E 1" in lines[:heading]
    assert "ESC - 1" in lines[heading:]
    total = lines.index('TEXT "Total' + " " * 39 + '6,20"')
    assert "ESC E 1" in lines[heading + 1:total]
    assert lines[-1].startswith("GS V")


def test_barcode_and_qr_program(printer, tmp_path):
    run_program("barcode_qr.py", tmp_path, printer.address)
    job = printer.next_job()
    lines = job.transcript()
    assert 'GS k 67 13 "4006381333931"' in lines
    assert any(l.startswith("GS ( k") and "https://example.com/order/4711" in l for l in lines)
    assert any(l.startswith("GS v 0") for l in lines)  # the rendered code
    assert {"Order 4711", "Track your order:", "Rate us:"} <= set(job.texts())
    ean = decode(job.png, "EAN13")
    if ean is None:
        pytest.skip("no decoder (vp_decode) to read the codes back")
    assert ean == ["4006381333931"]
    assert sorted(decode(job.png, "QRCode")) == ["https://example.com/order/4711",
                                                  "https://example.com/rate"]


def test_image_program(printer, tmp_path):
    pytest.importorskip("PIL")
    source = make_picture(str(tmp_path / "logo.png"))
    run_program("image.py", tmp_path, printer.address, str(tmp_path / "logo.png"))
    job = printer.next_job()
    assert "Our logo" in job.texts()
    page = job.picture()
    box = ink_box(page)
    # 300 dots (38 bytes a row, 304 dots) centred on the 576 of the paper.
    left = (576 - 304) // 2
    assert box[0] == left
    assert difference(page.crop((left, box[1], left + 300, box[1] + 200)), source) < 16


# --- the package's own names for the same calls -----------------------------------

def test_printer_columns_row_and_rule():
    p = quillmar.Printer.memory(paper=58)
    p.reset()
    p.clear()
    p.columns("Total", "12,50")
    p.row(["2", "Espresso", "5,00"], [3, 21, 8], ["right", "left", "right"])
    p.row(["a long name cut", "x"], [10, 4], cut=[True, False])
    p.rule("=")
    assert p.output == (b"Total" + b" " * 22 + b"12,50\n"
                        b"  2Espresso" + b" " * 13 + b"    5,00\n"
                        b"a long nam" + b"x   \n" + b"=" * 32 + b"\n")
    p.clear()
    p.rule(None, dots=1)
    assert p.output == b"\x1dv0\x00\x30\x00\x01\x00" + b"\xff" * 48
    for bad in (lambda: p.row(["a", "b"], [4]), lambda: p.row([], []),
                lambda: p.row(["a"], [40]), lambda: p.rule("")):
        p.clear()
        with pytest.raises(quillmar.InputError):
            bad()
        assert p.output == b""
    p.close()


def test_escposio_prints_lines_in_its_styles_then_cuts_and_closes(printer):
    with escpos.EscposIO(escpos.Network(printer.address), align="center") as io:
        io.writelines("one\ntwo", bold=True)
        io.set(align="right")
        io.writelines(["three"])
    job = printer.next_job()
    lines = job.transcript()
    assert job.texts() == ["one", "two", "three"]
    assert "ESC a 1" in lines and "ESC E 1" in lines and "ESC a 2" in lines
    assert lines[-1].startswith("GS V")
    assert io.printer._printer is None  # closed


def test_layout_density_and_buzzer_on_the_virtual_printer(printer):
    with quillmar.Printer.tcp(printer.address) as p:
        p.density(2)
        p.buzzer(3, 2)
        p.columns("Total", "12,50")
        p.rule("=")
        p.rule(None, dots=4)
        p.cut()
    job = printer.next_job()
    lines = job.transcript()
    assert "GS ( K 2 0 49 2: print density +2, not drawn" in lines
    assert "ESC B 3 2: beeper, not drawn" in lines
    assert job.texts() == ["Total" + " " * 38 + "12,50", "=" * 48]
    page = job.picture()
    # The drawn rule: four rows black across the paper's 576 dots.
    black = [y for y in range(page.height)
             if page.crop((0, y, 576, y + 1)).getextrema() == (0, 0)]
    assert len(black) == 4 and black[-1] - black[0] == 3
