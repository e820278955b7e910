"""The Python package against the virtual printer, through the library."""

import os
import re
import subprocess
import time

import pytest
from PIL import Image

import quillmar
from conftest import difference, free_address, ink_box, logo_picture, make_picture
from quillmar import Align, Printer, PrinterError, Status

REPO = os.environ.get("QUILLMAR_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


@pytest.fixture
def connected(printer):
    with Printer.tcp(printer.address) as p:
        yield printer, p


def test_str_goes_out_in_windows_1252_and_bytes_unchanged(connected):
    vp, p = connected
    p.text("Ação — ✓", align=Align.CENTER, bold=True)
    p.text(b"S\xe3o", font=quillmar.Font.B)
    p.close()
    job = vp.next_job()
    assert job.texts() == ["Ação — ?", "São"]
    t = job.transcript()
    assert "ESC a 1" in t and "ESC E 1" in t and "ESC M 1" in t


def test_long_text_arrives_whole_and_in_order(connected):
    vp, p = connected
    lines = ["%04d %s" % (i, "é" * (i % 90)) for i in range(1200)]
    p.text("\n".join(lines))
    p.close()
    assert vp.next_job(timeout=20).texts() == lines


def test_every_printing_export_has_a_method(connected):
    vp, p = connected
    pairs = [10 + i for i in range(22)]
    p.text_feed("fed", lines=2)
    p.text_upside_down("turned")
    p.text_reverse("reversed")
    p.text_formatted("tall", format=quillmar.Format.DOUBLE_HEIGHT)
    p.barcode("789123456789", type=quillmar.BarcodeType.EAN13)
    p.barcode_nul("12345678", type=quillmar.BarcodeType.CODE39)
    p.code128c(pairs)
    p.code128_c(",".join(map(str, pairs)), width=3)
    p.qr("https://example.com", level="Q")
    p.qr("m2", method=2)
    p.pdf417("pdf")
    p.datamatrix("dm")
    p.print_logo(1, align=Align.RIGHT, mode=quillmar.LogoMode.DOUBLE_WIDTH)
    p.command([27, 33, 48])
    p.self_test()
    p.open_drawer()
    p.cut()
    t = "\n".join(vp.next_job().transcript())
    for expected in ["ESC d 2", "ESC { 1", "GS B 1", "ESC ! 16", 'GS k 67 12 "789123456789"',
                     'GS k 4 "12345678"', "GS w 3", '"https://example.com"', 'ESC Z 50 77 4 2 0 "m2"',
                     'ESC Z 4 1 3 3 0 "pdf"', 'ESC Z 0 0 4 2 0 "dm"', "FS p 1 1", "ESC ! 48",
                     "DC2 T", "ESC p 0 60 120", "GS V 0"]:
        assert expected in t


def test_lists_are_copied_so_the_callers_text_stays_whole(connected):
    _, p = connected
    pairs = ",".join(str(10 + i) for i in range(22)).encode()
    before = bytes(pairs)
    p.code128c(pairs)
    p.command(b"27,105")
    assert pairs == before
    assert quillmar.split_numbers("1,2,,x,3") == [1, 2, 0, 3]
    assert quillmar.concat(b"ab\0", b"c") == b"ab\0c"
    assert quillmar.byte_length("São") == 3
    assert quillmar.version() == "1.2.0.0"


@pytest.mark.parametrize("state, drawer, status, drawer_state", [
    ("online", "closed", Status.ONLINE, quillmar.Drawer.CLOSED),
    ("online", "open", Status.DRAWER_OPEN, quillmar.Drawer.OPEN),
    ("offline", "closed", Status.OFFLINE, quillmar.Drawer.CLOSED),
    ("paper-out", "open", Status.OFFLINE_DRAWER_OPEN, quillmar.Drawer.OPEN),
])
def test_status_is_an_enum(start_printer, state, drawer, status, drawer_state):
    vp = start_printer("--state", state, "--drawer", drawer)
    with Printer.tcp(vp.address) as p:
        assert p.status() is status
        assert p.drawer() is drawer_state


def test_models_are_the_ones_the_window_and_the_command_offer():
    # The C++ side keeps its one table in tools/common; the package has its
    # own copy, which must not drift from it.
    with open(os.path.join(REPO, "tools", "common", "printer_models.h"), encoding="utf-8") as f:
        rows = re.findall(r'\{"([^"]+)", (\d+), (\d+)\}', f.read())
    assert rows, "no model rows found in printer_models.h"
    assert quillmar.MODELS == {name: (int(serial), int(tcp)) for name, serial, tcp in rows}
    assert list(quillmar.MODELS) == [name for name, _, _ in rows], "the same order"


def test_one_printer_per_process(printer):
    with Printer.tcp(printer.address) as p:
        with pytest.raises(PrinterError, match="one printer per process"):
            Printer.tcp(printer.address)
        p.text("still open")
    assert p.closed
    with Printer.tcp(printer.address, model="RQ41-H") as again:
        again.text("opened again")
    assert printer.next_job().texts() == ["still open"]


def test_failures_raise(start_printer):
    with pytest.raises(PrinterError, match="cannot connect"):
        Printer.tcp(free_address())
    with pytest.raises(PrinterError, match="cannot open the serial port"):
        Printer.serial("/nonexistent/ttyS9")
    with pytest.raises(ValueError, match="no IPv4 address"):
        Printer.tcp("printer.example")
    with pytest.raises(ValueError, match="unknown model"):
        Printer.tcp("127.0.0.1", model="XYZ")
    vp = start_printer("--fault", "reset-after", "64")
    with Printer.tcp(vp.address) as p:
        # Sends fail once the reset has come back; a few may be buffered before.
        with pytest.raises(PrinterError, match="did not take"):
            for _ in range(100):
                p.text("x" * 100)
                time.sleep(0.05)
        with pytest.raises(ValueError, match="at most 93"):
            p.barcode("1" * 94)
        with pytest.raises(ValueError, match="NUL"):
            p.text("a\0b")
        with pytest.raises(ValueError, match="22 pairs"):
            p.code128c("10,11")
    with pytest.raises(PrinterError, match="closed"):
        p.cut()


def test_image_and_store_logos_through_the_command(start_printer, tmp_path):
    vp = start_printer()
    src = str(tmp_path / "picture.jpg")
    source = make_picture(src)
    logo = str(tmp_path / "logo.png")
    logo_picture(logo, 1)
    with Printer.tcp(vp.address) as p:
        p.text("before")
        p.image(src)
        p.text("after")  # the connection came back
        with pytest.raises(ValueError, match="no PNG or JPEG"):
            p.image(__file__)
        with pytest.raises(ValueError, match="yes=True"):
            p.store_logos([logo])
        p.store_logos([logo], yes=True)
        p.print_logo(1)
    first, second, third = vp.next_job(), vp.next_job(), vp.next_job()
    assert first.texts() == ["before"]
    page = second.picture()
    box = ink_box(page)
    assert difference(page.crop((0, box[1], 576, box[1] + 384)), source) < 16
    assert third.texts() == ["after"]
    page = vp.next_job().picture()
    box = ink_box(page)
    assert difference(page.crop((0, box[1], 160, box[1] + 96)), Image.open(logo)) < 10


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
    assert job.transcript()[-1] == "GS V 0"
