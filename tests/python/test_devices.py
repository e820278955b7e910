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
    with pytest.raises(ValueError):
        quillmar.devices(network=31)


# A private D-Bus system bus and Avahi daemon, on the loopback interface of a
# network namespace of the test's own (mDNS's port 5353 is then its own), with
# /run and Avahi's service and host files of a mount namespace of its own: the
# printers it announces, then the command inside that namespace.
NAMESPACE_SCRIPT = r"""
set -e
T="$1"; shift
mount -t tmpfs tmpfs /run
mount --bind "$T/services" /etc/avahi/services
mount --bind "$T/hosts" /etc/avahi/hosts
ip link set lo up
ip link set lo multicast on
# Both daemons are children of this shell, which ends and reaps them.
dbus-daemon --config-file="$T/bus.conf" --nofork &
bus=$!
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$T/bus"
tries=0
until [ -S "$T/bus" ]; do
  tries=$((tries + 1)); [ "$tries" -lt 100 ] || { echo "no D-Bus bus" >&2; exit 1; }; sleep 0.1
done
avahi-daemon -f "$T/avahi.conf" --no-drop-root --no-chroot --no-rlimits &
avahi=$!
trap 'kill $avahi $bus 2>/dev/null; wait $avahi $bus 2>/dev/null || true' EXIT
# Ready once the daemon resolves each service it announces (asked over D-Bus,
# not through the library): at most 100 tries of up to 2 s each.
for service in $SERVICES; do
  name=${service%%/*}; type=${service#*/}
  tries=0
  until dbus-send --system --print-reply --reply-timeout=2000 --dest=org.freedesktop.Avahi / \
      org.freedesktop.Avahi.Server.ResolveService int32:-1 int32:-1 "string:$name" \
      "string:$type" string:local int32:0 uint32:0 >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "Avahi never resolved $name" >&2; exit 1; }
    sleep 0.2
  done
done
"$@"
"""

BUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
"""

AVAHI_CONF = """[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=lo
enable-dbus=yes
[publish]
publish-addresses=yes
"""

SERVICE = """<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group><name>%s</name><service><type>%s</type><port>%d</port>%s</service></service-group>
"""


def avahi_namespace(tmp_path):
    """The directory of the namespace's files, or a skip with the reason."""
    if os.geteuid() != 0:
        pytest.skip("needs root for a network and mount namespace of its own")
    for program in ("unshare", "ip", "dbus-daemon", "avahi-daemon"):
        if not any(os.access(os.path.join(d, program), os.X_OK)
                   for d in ("/usr/bin", "/usr/sbin", "/bin", "/sbin")):
            pytest.skip("%s is not installed" % program)
    if not os.path.isdir("/etc/avahi/services") or not os.path.exists("/etc/avahi/hosts"):
        pytest.skip("Avahi's /etc/avahi/services and hosts are not there to mount over")
    r = subprocess.run(["unshare", "-m", "-n", "--propagation", "private", "true"],
                       capture_output=True, timeout=30)
    if r.returncode != 0:
        pytest.skip("no namespace of its own here: " + r.stderr.decode().strip())
    t = tmp_path / "avahi"
    (t / "services").mkdir(parents=True)
    (t / "bus.conf").write_text(BUS_CONF % t)
    (t / "avahi.conf").write_text(AVAHI_CONF)
    (t / "hosts").write_text("")
    return t


def in_namespace(t, services, *argv):
    """`argv` run in the namespace once Avahi resolves each of `services`
    (names and types without spaces: "Front-Counter/_pdl-datastream._tcp")."""
    return subprocess.run(["unshare", "-m", "-n", "--propagation", "private", "sh", "-c",
                           NAMESPACE_SCRIPT, "sh", str(t), *argv],
                          capture_output=True, timeout=120,
                          env=dict(os.environ, SERVICES=" ".join(services)))


def test_the_command_finds_the_printers_avahi_announces(tree, tmp_path):
    t = avahi_namespace(tmp_path)
    services = t / "services"
    (services / "receipt.service").write_text(SERVICE % (
        "Front-Counter", "_pdl-datastream._tcp", 9100, "<txt-record>ty=TM-T20</txt-record>"))
    # The same printer again as LPD: listed once, by its raw port.
    (services / "receipt-lpd.service").write_text(SERVICE % (
        "Front-Counter-LPD", "_printer._tcp", 515, ""))
    r = in_namespace(t, ["Front-Counter/_pdl-datastream._tcp", "Front-Counter-LPD/_printer._tcp"],
                     COMMAND, "devices", "--no-check", "--network", "10000")
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout.decode().splitlines() == [
        "%-24s Network printer Front-Counter (TM-T20) at 127.0.0.1:9100" % "tcp:127.0.0.1:9100"]
    if os.environ.get("QUILLMAR_SANITIZED") != "1":
        # The package's devices() reads the same list.
        r = in_namespace(t, ["Front-Counter/_pdl-datastream._tcp"], "/usr/bin/python3", "-c",
                         "import quillmar; print([(d['kind'], d['target'], d['path'], "
                         "d['product']) for d in quillmar.devices(check=False, network=10)])")
        assert r.returncode == 0, r.stderr.decode()
        assert r.stdout.decode() == ("[('network', 'tcp:127.0.0.1:9100', '127.0.0.1:9100', "
                                     "'TM-T20')]\n")

    # A printer that announces LPD only: offered on port 9100, where receipt
    # printers take raw jobs.
    (services / "receipt.service").unlink()
    r = in_namespace(t, ["Front-Counter-LPD/_printer._tcp"],
                     COMMAND, "devices", "--no-check", "--network", "10000")
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout.decode().splitlines() == [
        "%-24s Network printer Front-Counter-LPD at 127.0.0.1, announced for LPD (port 515): raw "
        "printing on port 9100" % "tcp:127.0.0.1"]


def test_without_avahi_the_local_devices_are_still_listed(tree):
    with open(tree.dev("usb/lp0"), "w"):
        pass
    # No D-Bus system bus at that address: no daemon to ask.
    r = subprocess.run([COMMAND, "devices", "--network", "500"], capture_output=True, timeout=30,
                       env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + tree.root
                                + "/no-bus"))
    assert r.returncode == 1
    assert r.stderr.decode().startswith("quillmar: devices: DNS-SD: "), r.stderr.decode()
    assert r.stdout.decode().splitlines() == [
        "%-24s Printer node %s" % ("file:" + tree.dev("usb/lp0"), tree.dev("usb/lp0"))]
    assert "--network" in failed_in_one_line(devices_command("--network", "40000"), 2)
    assert "give no --kind" in failed_in_one_line(
        devices_command("--kind", "node", "--network", "500"), 2)
