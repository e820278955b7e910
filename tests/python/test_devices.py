"""`quillmar devices` and quillmar.devices() over a /dev and /sys tree of the
test's own (QUILLMAR_DEVICE_ROOT, in sysfs's shape): the virtual printer's
device node mounted as a USB printer's, a pseudo-terminal as a serial port,
and what each says of a node it cannot open."""

import fcntl
import os
import subprocess

import pytest

from test_command import COMMAND, failed_in_one_line, ok

EPSON = dict(port="1-1", vendor="04b8", product="0202", serial="A1B2", manufacturer="EPSON",
             name="TM-T20")


class Tree:
    def __init__(self, root):
        self.root = str(root)
        for d in ("dev/usb", "sys/class/usbmisc", "sys/class/tty"):
            os.makedirs(os.path.join(self.root, d))

    def dev(self, name):
        return os.path.join(self.root, "dev", name)

    def usb_printer(self, name, port, vendor, product, serial, manufacturer, name_):
        device = os.path.join(self.root, "sys/devices/pci0000:00/usb1", port)
        os.makedirs(device)
        for attr, value in (("idVendor", vendor), ("idProduct", product), ("serial", serial),
                            ("manufacturer", manufacturer), ("product", name_)):
            with open(os.path.join(device, attr), "w") as f:
                f.write(value + "\n")
        cls = os.path.join(device, port + ":1.0", "usbmisc", name)
        os.makedirs(cls)
        os.symlink("../../../%s:1.0" % port, os.path.join(cls, "device"))
        os.symlink(os.path.relpath(cls, os.path.join(self.root, "sys/class/usbmisc")),
                   os.path.join(self.root, "sys/class/usbmisc", name))


@pytest.fixture
def tree(tmp_path, monkeypatch):
    t = Tree(tmp_path / "root")
    monkeypatch.setenv("QUILLMAR_DEVICE_ROOT", t.root)
    return t


@pytest.fixture
def pty():
    master, slave = os.openpty()
    yield os.ttyname(slave)
    os.close(slave)
    os.close(master)


def devices_command(*args):
    return subprocess.run([COMMAND, "devices", *args], capture_output=True, timeout=30,
                          env=dict(os.environ, QUILLMAR_PRINTER=""))


def fuse():
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as e:
        pytest.skip("/dev/fuse cannot be opened (%s)" % e.strerror)


def test_the_command_finds_the_virtual_printers_node_a_pty_and_their_names(tree, pty,
                                                                           start_printer):
    fuse()
    node = tree.dev("usb/lp0")
    tree.usb_printer("lp0", **{k if k != "name" else "name_": v for k, v in EPSON.items()})
    vp = start_printer("--device", node)
    os.symlink(pty, tree.dev("ttyUSB0"))
    out = ok(devices_command()).stdout.decode().splitlines()
    assert out == [
        "%-24s USB printer EPSON TM-T20 (04b8:0202, serial A1B2) on %s" % ("file:" + node, node),
        "%-24s also usb:04b8:0202:A1B2, its name on any port" % "",
        "%-24s Serial port %s" % ("serial:" + tree.dev("ttyUSB0"), tree.dev("ttyUSB0")),
    ]
    assert ok(devices_command("--kind", "serial")).stdout.decode().splitlines() == out[2:]
    # The name it gives prints on the printer, found by its identity.
    ok(subprocess.run([COMMAND, "--usb", "04b8:0202:A1B2", "text", "by its USB name"],
                      capture_output=True, timeout=30))
    assert vp.next_job().texts() == ["by its USB name"]


def test_the_command_says_why_a_node_cannot_be_opened(tree):
    with open(tree.dev("usb/lp1"), "w"):
        pass
    # Held as the library holds what it opens (an exclusive flock), here by
    # the test's own process.
    with open(tree.dev("usb/lp1"), "rb+") as held:
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        out = ok(devices_command()).stdout.decode().splitlines()
        assert out[1] == ("%-24s cannot be opened: held by another process (a program of "
                          "this library has it open)" % "")
        assert ok(devices_command("--no-check")).stdout.decode().splitlines() == out[:1]
    assert ok(devices_command()).stdout.decode().splitlines() == out[:1]


def test_the_command_with_nothing_present_and_bad_input(tree):
    assert ok(devices_command()).stdout == b"No printer node or serial port is present.\n"
    assert "--kind takes" in failed_in_one_line(devices_command("--kind", "usb"), 2)
    assert "devices takes no arguments" in failed_in_one_line(devices_command("lp0"), 2)
    r = subprocess.run([COMMAND, "--usb", "04b8:0202", "cut"], capture_output=True, timeout=30)
    assert ("no USB device 04b8:0202 is plugged in (no USB printer or serial device is)"
            in failed_in_one_line(r, 1))


@pytest.mark.skipif(os.environ.get("QUILLMAR_SANITIZED") == "1",
                    reason="the package loads the library into an uninstrumented interpreter, "
                           "which a library built with the sanitizers refuses")
def test_the_package_lists_the_same(tree, pty):
    import quillmar
    with open(tree.dev("usb/lp0"), "w"):
        pass
    tree.usb_printer("lp0", **{k if k != "name" else "name_": v for k, v in EPSON.items()})
    os.symlink(pty, tree.dev("ttyACM0"))
    found = quillmar.devices()
    assert found == [
        {"target": "file:" + tree.dev("usb/lp0"), "path": tree.dev("usb/lp0"),
         "usb_target": "usb:04b8:0202:A1B2", "kind": "node",
         "description": "USB printer EPSON TM-T20 (04b8:0202, serial A1B2) on "
                        + tree.dev("usb/lp0"),
         "vendor_id": 0x04b8, "product_id": 0x0202, "serial": "A1B2", "manufacturer": "EPSON",
         "product": "TM-T20", "can_open": True, "reason": None},
        {"target": "serial:" + tree.dev("ttyACM0"), "path": tree.dev("ttyACM0"),
         "usb_target": None, "kind": "serial",
         "description": "Serial port " + tree.dev("ttyACM0"), "vendor_id": None,
         "product_id": None, "serial": None, "manufacturer": None, "product": None,
         "can_open": True, "reason": None},
    ]
    assert [d["target"] for d in quillmar.devices(kind="node", check=False)] == [
        found[0]["target"]]
    assert quillmar.devices(check=False)[1]["can_open"] is None
    with quillmar.Printer(found[0]["usb_target"]) as p:
        p.raw(b"\x1b@")
    with open(tree.dev("usb/lp0"), "rb") as f:
        assert f.read() == b"\x1b@"
    with pytest.raises(ValueError):
        quillmar.devices(kind="usb")
