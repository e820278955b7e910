"""USB printers as the printer object's usb:// devices, over a /dev and /sys
tree of the test's own (QUILLMAR_DEVICE_ROOT, in sysfs's shape): the list
offers them by their USB identity with the kernel's device ID, a printer
added by its URI prints through its node and is found again on another
node, a URI of PAPPL's own usb:// form finds the same printer, and one that
names no printer present fails its jobs at once, saying why; `autoadd` adds
a USB printer once."""

import os
import shutil
import time

import pytest

from conftest import PrinterApp, ipp_attributes, wait_for

DEVICE_ID = "MFG:EPSON;CMD:ESC/POS;MDL:TM-T20II;CLS:PRINTER;"


class UsbTree:
    """dev/usb and sys/ under `root`: a USB printer's sysfs entries for a
    node usb/lpN (its USB device directory, the interface with the device ID
    usblp read, class usbmisc's link), as the kernel has them."""

    def __init__(self, root: str) -> None:
        self.root = root
        os.makedirs(os.path.join(root, "dev", "usb"))
        os.makedirs(os.path.join(root, "sys", "class", "usbmisc"))

    def node(self, name: str) -> str:
        return os.path.join(self.root, "dev", "usb", name)

    def printer(self, name: str, port: str = "1-1", device_id=DEVICE_ID, vendor="04b8",
                product="0202", serial="A1B2", manufacturer="EPSON", model="TM-T20") -> None:
        usb = os.path.join(self.root, "sys", "devices", "pci0000:00", "usb1", port)
        iface = os.path.join(usb, port + ":1.0")
        os.makedirs(os.path.join(iface, "usbmisc", name))
        for attr, value in (("idVendor", vendor), ("idProduct", product), ("serial", serial),
                            ("manufacturer", manufacturer), ("product", model)):
            with open(os.path.join(usb, attr), "w") as f:
                f.write(value + "\n")
        if device_id is not None:
            with open(os.path.join(iface, "ieee1284_id"), "w") as f:
                f.write(device_id + "\n")
        os.symlink("../../../" + port + ":1.0", os.path.join(iface, "usbmisc", name, "device"))
        os.symlink(os.path.relpath(os.path.join(iface, "usbmisc", name),
                                   os.path.join(self.root, "sys", "class", "usbmisc")),
                   os.path.join(self.root, "sys", "class", "usbmisc", name))

    def unplug(self, name: str, port: str = "1-1") -> None:
        os.unlink(os.path.join(self.root, "sys", "class", "usbmisc", name))
        shutil.rmtree(os.path.join(self.root, "sys", "devices", "pci0000:00", "usb1", port))


def need_fuse() -> None:
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as e:
        pytest.skip("/dev/fuse cannot be opened (%s)" % e.strerror)


def write_text(path: str, text: str) -> str:
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def job_states(app: PrinterApp, name: str) -> dict:
    return {int(j[0]): j[1] for j in app.jobs(name) if len(j) > 1 and j[0].isdigit()}


@pytest.fixture
def tree(tmp):
    return UsbTree(os.path.join(tmp, "root"))


@pytest.fixture
def usb_app(tmp, tree):
    """The server looking for devices in the test's tree."""
    apps = []

    def start() -> PrinterApp:
        app = PrinterApp(os.path.join(tmp, "app"))
        app.env["QUILLMAR_DEVICE_ROOT"] = tree.root
        apps.append(app)
        return app.start()

    yield start
    for app in apps:
        app.close()


def test_devices_lists_the_usb_printer_by_its_identity(tmp, tree):
    tree.printer("lp0")
    tree.printer("lp1", port="1-2", device_id=None, vendor="0fe6", product="811e", serial="",
                 manufacturer="Seiko Epson Corp.", model="Receipt Printer")
    for n in ("lp0", "lp1"):
        open(tree.node(n), "w").close()
    app = PrinterApp(os.path.join(tmp, "devices"))
    app.env["QUILLMAR_DEVICE_ROOT"] = tree.root
    try:
        r = app.run("devices", check=False, timeout=60)
    finally:
        app.close()
    assert r.returncode == 0, r.stderr
    usb = [l for l in r.stdout.splitlines() if l.startswith("usb:")]
    # The maker and model of the device ID, else the USB strings; PAPPL's
    # usb:// form, percent-encoded as PAPPL writes it.
    assert usb == ["usb://EPSON/TM-T20II?serial=A1B2",
                   "usb://Seiko%20Epson%20Corp./Receipt%20Printer"]


@pytest.mark.parametrize("uri", [
    "usb://EPSON/TM-T20II?serial=A1B2",  # as listed, and as PAPPL 1.3.1 named it
    "usb://EPSON/TM-T20?serial=A1B2",  # PAPPL's name from the USB strings
    "usb:04b8:0202:A1B2",  # the library's usb: target
])
def test_a_usb_printer_prints_through_its_node_and_is_found_on_another(
        usb_app, start_printer, tree, tmp, uri):
    need_fuse()
    tree.printer("lp0")
    vp = start_printer("--device", tree.node("lp0"))
    app = usb_app()
    app.add("till", uri, "auto")
    # -m auto: the kernel's device ID reached the printer (printer-device-id).
    device_id = ipp_attributes(app.ipp("till"), "printer-device-id").get("printer-device-id", "")
    assert "CMD:ESC/POS" in device_id, device_id
    app.run("submit", "-d", "till", write_text(os.path.join(tmp, "a.txt"), "Through USB\n"))
    assert [j.texts() for j in vp.wait_jobs(1)] == [["Through USB"]]

    # Plugged in again: the same printer on another node.
    vp.stop()
    tree.unplug("lp0")
    tree.printer("lp3", port="1-4")
    moved = start_printer("--device", tree.node("lp3"))
    app.run("submit", "-d", "till", write_text(os.path.join(tmp, "b.txt"), "On lp3\n"))
    assert [j.texts() for j in moved.wait_jobs(1)] == [["On lp3"]]


@pytest.mark.parametrize("uri,words", [
    ("usb://EPSON/TM-T88V?serial=X9",
     "usb://EPSON/TM-T88V?serial=X9: no USB printer EPSON TM-T88V with serial X9 is plugged in "
     "(present: USB printer EPSON TM-T20 (04b8:0202, serial A1B2) on %s)"),
    ("usb:04b8:0e28",
     "usb:04b8:0e28: no USB device 04b8:0e28 is plugged in (present: "
     "usb:04b8:0202:A1B2 on %s)"),
])
def test_a_usb_printer_not_plugged_in_fails_the_job_saying_so(usb_app, tree, tmp, uri, words):
    tree.printer("lp0")
    open(tree.node("lp0"), "w").close()
    app = usb_app()
    app.add("gone", uri)
    app.run("submit", "-d", "gone", write_text(os.path.join(tmp, "a.txt"), "Nowhere\n"))
    started = time.monotonic()
    wait_for("the job aborted", lambda: "aborted" in job_states(app, "gone").values(), 60)
    assert time.monotonic() - started < 30
    with open(app.log, errors="replace") as f:
        log = f.read()
    assert ("The job was not sent: " + words % tree.node("lp0")) in log, app.tail()
    reasons = ipp_attributes(app.ipp("gone"), "printer-state-reasons")
    assert "offline" in reasons.get("printer-state-reasons", ""), reasons


def test_a_printer_saved_with_pappls_usb_uri_prints_through_its_node(
        usb_app, start_printer, tree, tmp):
    # A state written before usb:// was the printer object's names the
    # printer by PAPPL's own usb:// URI: the server loads it and prints.
    need_fuse()
    tree.printer("lp0")
    vp = start_printer("--device", tree.node("lp0"))
    app = usb_app()
    placeholder = "socket://192.0.2.1:9100"
    app.add("saved", placeholder)
    app.stop()
    state = os.path.join(app.home, "state")
    with open(state) as f:
        text = f.read()
    assert placeholder in text
    with open(state, "w") as f:
        f.write(text.replace(placeholder, "usb://EPSON/TM-T20II?serial=A1B2"))
    app.start()
    app.run("submit", "-d", "saved", write_text(os.path.join(tmp, "a.txt"), "From the state\n"))
    assert [j.texts() for j in vp.wait_jobs(1)] == [["From the state"]]


def test_autoadd_adds_the_usb_printer_once(usb_app, start_printer, tree, tmp):
    # autoadd lists USB devices alone: the printer object's usb:// printers,
    # each added once with the driver its device ID names, and known as
    # added by its URI the next time.
    need_fuse()
    tree.printer("lp0")
    vp = start_printer("--device", tree.node("lp0"))
    app = usb_app()
    app.run("autoadd")
    app.run("autoadd")
    assert app.run("printers").stdout.splitlines() == ["EPSON TM-T20II (USB)"]
    name = "EPSON TM-T20II (USB)"
    state = os.path.join(app.home, "state")
    wait_for("the state to name the printer", lambda: os.path.exists(state) and
             "usb://EPSON/TM-T20II?serial=A1B2" in open(state).read(), 30)
    app.run("submit", "-d", name, write_text(os.path.join(tmp, "a.txt"), "Added by itself\n"))
    assert [j.texts() for j in vp.wait_jobs(1)] == [["Added by itself"]]


def test_a_usb_printers_status_is_asked_and_its_job_waits_for_paper(
        usb_app, start_printer, tree, tmp):
    # The printer object's status queries through the node: paper out is
    # media-empty over IPP, the job waits and prints once the paper is back.
    need_fuse()
    tree.printer("lp0")
    vp = start_printer("--device", tree.node("lp0"))
    app = usb_app()
    app.add("till", "usb://EPSON/TM-T20II?serial=A1B2")
    assert vp.control("state paper-out").startswith("ok state=paper-out")

    def reasons() -> str:
        return ipp_attributes(app.ipp("till"), "printer-state-reasons").get(
            "printer-state-reasons", "")

    wait_for("media-empty over IPP", lambda: "media-empty" in reasons(), 30)
    app.run("submit", "-d", "till", write_text(os.path.join(tmp, "a.txt"), "After the paper\n"))
    assert vp.no_job(3)
    assert vp.control("state online").startswith("ok state=online")
    assert [j.texts() for j in vp.wait_jobs(1)] == [["After the paper"]]
    wait_for("media-empty gone", lambda: "media-empty" not in reasons(), 30)
