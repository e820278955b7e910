"""The printer's model: asked of the printer when it is added (the virtual
printer playing a model of the printer database with --model), the driver
of its paper roll taken with -m auto, its code tables used for text, shown as
printer-make-and-model and on the web page, and kept in the saved state."""

import os
import socket
import subprocess
import threading
import urllib.request

import pytest
from PIL import Image

import samples
from conftest import ipp_attributes, ipp_print, need, wait_for
from virtual_printer import random_loopback


def attributes(app, name):
    need("ipptool")
    return ipp_attributes(app.ipp(name), "printer-make-and-model", "media-default",
                          "printer-device-id")


def inked_width(path: str) -> int:
    im = Image.open(path).convert("L").point(lambda v: 255 if v < 128 else 0)
    box = im.getbbox()
    assert box, "a blank picture"
    return box[2] - box[0]


@pytest.mark.parametrize("model,make,media,dots", [
    ("NT-5890K", "Netum NT-5890K", "om_roll-58_58x297mm", 384),
    ("TM-T20III", "Epson TM-T20III", "om_roll-80_80x297mm", 576),
    ("TSP800", "Star Micronics TSP800", "om_roll-112_112x297mm", 833),
])
def test_auto_takes_the_driver_of_the_models_roll(start_app, start_printer, tmp, model, make,
                                                  media, dots):
    vp = start_printer("--model", model)
    app = start_app()
    app.add("receipt", vp.uri, "auto")
    got = attributes(app, "receipt")
    assert got["printer-make-and-model"] == make
    assert got["media-default"] == media
    # A PWG raster as wide as the roll's page, black throughout: printed as
    # wide as the model's line.
    page = os.path.join(tmp, "page.pwg")
    samples.pwg_raster(page, int(int(media.split("_")[-1].split("x")[0]) * samples.DPI / 25.4), 200)
    r = ipp_print(app.ipp("receipt"), page, "image/pwg-raster")
    assert r.returncode == 0, r.stdout + r.stderr
    job = vp.wait_jobs(1, timeout=120)[0]
    assert inked_width(job.png) == dots
    # The web page names the model.
    with urllib.request.urlopen("http://127.0.0.1:%d/receipt" % app.port, timeout=20) as w:
        assert make in w.read().decode("utf-8", "replace")


def test_the_models_code_tables_print_cyrillic(start_app, start_printer, tmp):
    vp = start_printer("--model", "TM-T20III")
    app = start_app()
    app.add("receipt", vp.uri, "escpos-80mm")
    lines = ["Café Nação: açúcar e pão", "Total: 12,50 €", "Привет, мир"]
    path = os.path.join(tmp, "receipt.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    app.run("submit", "-d", "receipt", path)
    assert vp.wait_jobs(1, timeout=120)[0].texts() == lines


def test_the_model_is_kept_in_the_saved_state(start_app, start_printer):
    vp = start_printer("--model", "NT-5890K")
    app = start_app()
    app.add("receipt", vp.uri, "auto")
    app.stop()
    vp.stop()  # nobody to ask now: the model comes from the state
    app.start()
    got = attributes(app, "receipt")
    assert got["printer-make-and-model"] == "Netum NT-5890K"
    assert got["media-default"] == "om_roll-58_58x297mm"


def test_a_silent_printer_keeps_the_default_with_the_reason_logged(start_app):
    # A network printer that takes the connection and never answers.
    address = random_loopback()
    listener = socket.socket()
    listener.bind((address, 0))
    listener.listen(8)
    held = []
    stop = threading.Event()

    def accept():
        listener.settimeout(0.5)
        while not stop.is_set():
            try:
                held.append(listener.accept()[0])
            except OSError:
                pass

    t = threading.Thread(target=accept, daemon=True)
    t.start()
    try:
        app = start_app()
        app.add("receipt", "socket://%s:%d" % (address, listener.getsockname()[1]), "auto")
        got = attributes(app, "receipt")
        assert got["printer-make-and-model"] == "Quillmar ESC/POS 80 mm"
        assert got["media-default"] == "om_roll-80_80x297mm"
        wait_for("the reason in the log",
                 lambda: "the printer's model is not known" in app.tail(200), 10)
    finally:
        stop.set()
        t.join()
        for c in held:
            c.close()
        listener.close()


def test_a_printer_added_with_an_empty_device_id_keeps_its_model(start_app, start_printer, tmp):
    # The web page's "Add Printer" sends the device ID the device list gave,
    # empty for serial lines and printer nodes: PAPPL then keeps none of its
    # own, and the model is saved in one made of it.
    need("ipptool")
    vp = start_printer("--model", "NT-5890K")
    app = start_app()
    test = os.path.join(tmp, "create.test")
    with open(test, "w") as f:
        f.write('{ OPERATION Create-Printer GROUP operation-attributes-tag '
                'ATTR charset attributes-charset utf-8 '
                'ATTR naturalLanguage attributes-natural-language en '
                'ATTR uri system-uri $uri ATTR keyword printer-service-type print '
                'ATTR keyword smi55357-driver auto ATTR uri smi55357-device-uri %s '
                'GROUP printer-attributes-tag ATTR name printer-name receipt '
                'ATTR text printer-device-id "" STATUS successful-ok }\n' % vp.uri)
    r = subprocess.run(["ipptool", "-t", "ipp://localhost:%d/ipp/system" % app.port, test],
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr
    assert attributes(app, "receipt")["printer-make-and-model"] == "Netum NT-5890K"
    app.stop()
    vp.stop()
    app.start()
    got = attributes(app, "receipt")
    assert got["printer-make-and-model"] == "Netum NT-5890K"
    assert got["media-default"] == "om_roll-58_58x297mm"


@pytest.mark.parametrize("cut_after,copies,feeds", [
    (None, 2, 1),                       # the default: tear-off-after-job
    ("tear-off-after-copy", 2, 2),
    ("after-job", 1, 1),                # in a state saved before: the same end
    ("never", 1, 0),
])
def test_a_model_without_a_cutter_is_fed_to_the_tear_bar_not_cut(start_app, start_printer, tmp,
                                                                 cut_after, copies, feeds):
    need("ipptool")
    vp = start_printer("--model", "NT-5890K")
    app = start_app()
    app.add("receipt", vp.uri, "auto")
    got = ipp_attributes(app.ipp("receipt"), "cut-after-supported", "cut-after-default")
    assert got == {"cut-after-supported": "tear-off-after-job,tear-off-after-copy,never",
                   "cut-after-default": "tear-off-after-job"}
    # A cut is no choice of this printer's.
    r = app.run("modify", "-d", "receipt", "-o", "cut-after-default=after-job", check=False)
    assert r.returncode != 0 and "not supported" in r.stderr
    if cut_after == "after-job":
        # The state of an older version, which offered this printer a cut.
        app.stop()
        state = os.path.join(app.home, "state")
        with open(state) as f:
            saved = f.read()
        assert "cut-after-default tear-off-after-job" in saved
        with open(state, "w") as f:
            f.write(saved.replace("cut-after-default tear-off-after-job", "cut-after-default after-job"))
        app.start()
    elif cut_after:
        app.run("modify", "-d", "receipt", "-o", "cut-after-default=" + cut_after)
    lines = ["CAFE NACAO", "TOTAL 5,50"]
    path = os.path.join(tmp, "receipt.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    app.run("submit", "-d", "receipt", "-o", "copies=%d" % copies, path)
    job = vp.wait_jobs(1, timeout=120)[0]
    transcript = job.transcript()
    assert job.texts() == lines * copies
    assert not [l for l in transcript if l.startswith("GS V") or "CUT" in l.upper()], transcript
    assert sum(1 for l in transcript if l.startswith("ESC J 120")) == feeds, transcript


def test_a_device_uris_model_is_taken_after_a_port(start_app, start_printer, tmp):
    # socket://HOST:PORT?model=NAME: the model named wins over the one the
    # printer says it is, and the jobs reach the printer at that URI.
    vp = start_printer("--model", "TM-T20III")
    app = start_app()
    app.add("receipt", vp.uri + "?model=NT-5890K&timeout=5000", "auto")
    got = attributes(app, "receipt")
    assert got["printer-make-and-model"] == "Netum NT-5890K"
    assert got["media-default"] == "om_roll-58_58x297mm"
    path = os.path.join(tmp, "receipt.txt")
    with open(path, "w") as f:
        f.write("TOTAL 5,50\n")
    app.run("submit", "-d", "receipt", path)
    assert vp.wait_jobs(1, timeout=120)[0].texts() == ["TOTAL 5,50"]


@pytest.mark.parametrize("uri,reason", [
    ("socket://{a}:9100?bogus=1", 'unknown option "bogus" (model, profile, timeout)'),
    ("socket://{a}/?model=NT-5890K&bogus=1", 'unknown option "bogus"'),
    ("socket://{a}:9100?baud=9600", 'unknown option "baud"'),
    ("serial:/dev/null?parity=odd", 'unknown option "parity" (baud, flow, model, profile, timeout)'),
    ("socket://{a}:99999?model=NT-5890K", "port 99999 is out of range"),
    ("socket://{a}:9100?model=NOPE", "option model=NOPE: no such model"),
    ("socket://{a}:9100?timeout=soon", "option timeout=soon: give a whole number"),
    ("serial:/dev/null?baud=fast&flow=rtscts", "option baud=fast: give a whole number"),
    ("serial:/dev/null?flow=dtr", "option flow=dtr: give none, rtscts or xonxoff"),
    ("file:{tmp}/missing/lp0", "cannot be written"),
    # A USB printer may be added before it is plugged in, but not named badly.
    ("usb://EPSON", "a USB printer is usb://MAKE/MODEL?serial=SERIAL"),
    ("usb://EPSON/TM-T20?bogus=1", 'unknown option "bogus" (serial, model, profile, timeout)'),
    ("usb://EPSON/TM-T20?model=NOPE", "option model=NOPE: no such model"),
])
def test_a_device_uri_with_a_bad_option_is_refused_with_the_reason(start_app, tmp, uri, reason):
    app = start_app()
    uri = uri.format(a=random_loopback(), tmp=tmp)
    r = app.run("add", "-d", "receipt", "-v", uri, "-m", "escpos-80mm", check=False)
    assert r.returncode != 0
    assert uri in r.stderr and reason in r.stderr, r.stderr
    assert app.run("printers").stdout.split() == []
