"""The server as it is left running: `shutdown` and SIGTERM end it within
5 s with its jobs kept; a sub-command never starts a server of its own nor
reaches another one; one server per socket; the state replaced whole by a
rename, never rewritten in place."""

import os
import signal
import socket
import subprocess
import time

import pytest

from conftest import PrinterApp, free_port, ipp_attributes, need, wait_for
from virtual_printer import random_loopback


def write_text(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


@pytest.mark.parametrize("how", ["shutdown", "SIGTERM"])
def test_shutdown_ends_the_server_within_5s_with_jobs_kept(start_app, tmp, how):
    app = start_app()
    # Nothing listens at the printer's address: the jobs wait for it.
    app.add("receipt", "socket://%s:9100" % random_loopback())
    for i in range(3):
        app.run("submit", "-d", "receipt", write_text(os.path.join(tmp, "j%d.txt" % i), "kept\n"))
    wait_for("the jobs to be in", lambda: len(app.jobs("receipt")) == 3, 30)
    start = time.monotonic()
    if how == "shutdown":
        app.run("shutdown")
    else:
        app.proc.send_signal(signal.SIGTERM)
    app.proc.wait(30)
    took = time.monotonic() - start
    assert took < 5, "the server took %.1f s to end" % took
    assert app.proc.returncode == 0
    assert not os.path.exists(app.socket), "the socket was left behind"
    app.start()
    assert sorted(j[0] for j in app.jobs("receipt")) == ["1", "2", "3"]


def test_subcommand_without_server_fails_and_starts_none(tmp):
    app = PrinterApp(os.path.join(tmp, "none"))
    try:
        start = time.monotonic()
        r = app.run("add", "-d", "receipt", "-v", "socket://%s:9100" % random_loopback(),
                    "-m", "escpos-80mm", check=False, timeout=30)
        assert r.returncode != 0
        assert "no server answers on " + app.socket in r.stderr
        assert time.monotonic() - start < 20
        # No private server was started: nothing answers, and no state was
        # written anywhere in the user's directories.
        assert not os.path.exists(app.socket)
        assert "no server answers" in app.run("status", check=False).stderr
        written = [os.path.join(d, f) for d, _, files in os.walk(app.home) for f in files]
        assert written == []
    finally:
        app.close()


def test_second_server_on_the_same_socket_is_refused(start_app, tmp):
    first = start_app()
    r = subprocess.run([first.program, "server", "-o", "server-port=%d" % free_port(),
                        "-o", "state-file=" + os.path.join(tmp, "other", "state"),
                        "-o", "spool-directory=" + os.path.join(tmp, "other-spool")],
                       env=first.env, capture_output=True, text=True, timeout=60)
    assert r.returncode != 0
    assert "another server answers on " + first.socket in r.stderr
    assert not os.path.exists(os.path.join(tmp, "other"))
    assert not os.path.exists(os.path.join(tmp, "other-spool"))
    assert first.run("status").returncode == 0


def test_state_is_replaced_by_rename(start_app):
    app = start_app()
    app.add("first", "socket://%s:9100" % random_loopback())
    state = os.path.join(app.home, "state")
    wait_for("the state to name the first printer",
             lambda: os.path.exists(state) and "first" in open(state).read(), 30)
    before = os.stat(state).st_ino
    app.add("second", "socket://%s:9100" % random_loopback())
    wait_for("the state to name the second printer", lambda: "second" in open(state).read(), 30)
    assert os.stat(state).st_ino != before, "the state was rewritten in place"
    assert [f for f in os.listdir(app.home) if f.startswith("state.")] == []


def test_printer_added_since_the_start_is_deleted_by_name(start_app):
    app = start_app()
    app.add("first", "socket://%s:9100" % random_loopback())
    app.add("second", "socket://%s:9100" % random_loopback())
    app.run("delete", "-d", "first")
    assert app.run("printers").stdout.split() == ["second"]


@pytest.mark.parametrize("setting,taken", [
    ("cut-after-default=bogus", False),
    ("drawer-after-job-default=pin-9", False),
    ("escpos-raw-default=maybe", False),
    ("cut-after-default=never", True),
    ("drawer-after-job-default=pin-2", True),
])
def test_modify_takes_only_supported_values(start_app, setting, taken):
    app = start_app()
    app.add("receipt", "socket://%s:9100" % random_loopback())
    name, value = setting.split("=")
    before = ipp_attributes(app.ipp("receipt"), name)[name]
    r = app.run("modify", "-d", "receipt", "-o", setting, check=False)
    assert (r.returncode == 0) == taken, r.stderr
    assert ipp_attributes(app.ipp("receipt"), name)[name] == (value if taken else before)


def test_modify_takes_u_as_the_other_subcommands_do(start_app):
    app = start_app()
    app.add("receipt", "socket://%s:9100" % random_loopback())
    app.run("modify", "-u", app.ipp("receipt"), "-o", "cut-after-default=never")
    assert ipp_attributes(app.ipp("receipt"), "cut-after-default")["cut-after-default"] == "never"


def test_devices_lists_without_an_avahi_daemon(tmp):
    # Where no Avahi daemon runs, the DNS-SD search fails and the rest of
    # the list still comes (PAPPL 1.3.1 alone ends on Avahi's assertion).
    app = PrinterApp(os.path.join(tmp, "devices"))
    try:
        r = app.run("devices", check=False, timeout=60)
        assert r.returncode == 0, r.stderr
    finally:
        app.close()


def test_devices_lists_the_librarys_nodes_and_serial_ports(tmp):
    # The serial: and file: devices are the library's list: here over a /dev
    # and /sys tree of the test's own, in natural order, a ttyS only with a
    # port behind it.
    root = os.path.join(tmp, "root")
    for d in ("dev/usb", "sys/class/tty/ttyS4"):
        os.makedirs(os.path.join(root, d))
    for n in ("usb/lp10", "usb/lp2", "ttyUSB10", "ttyUSB2", "ttyS4", "ttyS5"):
        open(os.path.join(root, "dev", n), "w").close()
    with open(os.path.join(root, "sys/class/tty/ttyS4/type"), "w") as f:
        f.write("4\n")
    app = PrinterApp(os.path.join(tmp, "devices"))
    app.env["QUILLMAR_DEVICE_ROOT"] = root
    try:
        r = app.run("devices", check=False, timeout=60)
        assert r.returncode == 0, r.stderr
    finally:
        app.close()
    dev = os.path.join(root, "dev")
    listed = [l for l in r.stdout.splitlines() if dev in l]
    assert [l for l in listed if l.startswith("file:")] == [
        "file:%s/usb/lp2" % dev, "file:%s/usb/lp10" % dev]
    assert [l for l in listed if l.startswith("serial:")] == [
        "serial:%s/ttyUSB2" % dev, "serial:%s/ttyUSB10" % dev, "serial:%s/ttyS4" % dev]


HELD_JOB_TEST = """{
  NAME "Print-Job held"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  ATTR mimeMediaType document-format text/plain
  GROUP job-attributes-tag
  ATTR keyword job-hold-until indefinite
  FILE $filename
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
  EXPECT job-state-reasons
}
{
  NAME "Get-Jobs of the held job"
  OPERATION Get-Jobs
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR keyword requested-attributes job-id,job-state,job-state-reasons
  STATUS successful-ok
  EXPECT job-state-reasons WITH-VALUE job-hold-until-specified
}
"""


def test_held_job_answers_carry_job_state_reasons(start_app, tmp):
    need("ipptool")
    app = start_app()
    app.add("receipt", "socket://%s:9100" % random_loopback())
    test = write_text(os.path.join(tmp, "held.test"), HELD_JOB_TEST)
    r = subprocess.run(["ipptool", "-T", "20", "-tf", write_text(os.path.join(tmp, "h.txt"), "x\n"),
                        app.ipp("receipt"), test], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stdout + r.stderr


@pytest.mark.parametrize("options,copies", [
    (["-n", "3"], 3),
    (["-n", "2", "-o", "copies=3"], 3),  # -o copies= says it in IPP's own words
    (["-o", "copies=2"], 2),
])
def test_submit_prints_the_copies_asked(start_app, start_printer, tmp, options, copies):
    vp = start_printer()
    app = start_app()
    app.add("receipt", vp.uri)
    lines = ["CAFE NACAO", "TOTAL 5,50"]
    path = write_text(os.path.join(tmp, "receipt.txt"), "\n".join(lines) + "\n")
    app.run("submit", "-d", "receipt", *options, path)
    assert vp.next_job(timeout=120).texts() == lines * copies
    assert vp.no_job()


@pytest.mark.parametrize("options", [["-n", "0"], ["-n", "three"], ["-n", "1000"],
                                     ["-o", "copies=0"], ["-o", "copies=2x"]])
def test_submit_refuses_copies_that_are_no_number_of_copies(start_app, start_printer, tmp, options):
    vp = start_printer()
    app = start_app()
    app.add("receipt", vp.uri)
    path = write_text(os.path.join(tmp, "receipt.txt"), "not printed\n")
    r = app.run("submit", "-d", "receipt", *options, path, check=False)
    assert r.returncode != 0, r.stdout
    assert "the printer takes a whole number from 1 to 999" in r.stderr, r.stderr
    assert app.jobs("receipt") == []
    assert vp.no_job()


def ipv6_loopback() -> bool:
    """True when this machine has ::1."""
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


def test_the_server_listens_on_both_loopback_addresses_of_localhost(start_app):
    # CUPS's clients of ipp://localhost:PORT try ::1 first, then 127.0.0.1.
    app = start_app()
    addresses = [(socket.AF_INET, "127.0.0.1")]
    if ipv6_loopback():
        addresses.append((socket.AF_INET6, "::1"))
    for family, address in addresses:
        with socket.socket(family) as c:
            c.settimeout(10)
            c.connect((address, app.port))
            c.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
            assert c.recv(12).startswith(b"HTTP/1.1"), address


@pytest.mark.parametrize("family,address,shown", [
    (socket.AF_INET, "127.0.0.1", "127.0.0.1:%d"),
    (socket.AF_INET6, "::1", "[::1]:%d"),
])
def test_a_port_another_program_holds_on_one_loopback_address_is_refused(tmp, family, address,
                                                                         shown):
    if family == socket.AF_INET6 and not ipv6_loopback():
        pytest.skip("this machine has no IPv6 loopback address")
    port = free_port()
    holder = socket.socket(family)
    if family == socket.AF_INET6:
        holder.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
    holder.bind((address, port))
    holder.listen(8)
    app = PrinterApp(os.path.join(tmp, "app"), port)
    try:
        r = subprocess.run([app.program, "server", "-o", "server-port=%d" % port,
                            "-o", "state-file=" + os.path.join(app.home, "state"),
                            "-o", "spool-directory=" + os.path.join(app.home, "spool")],
                           env=app.env, capture_output=True, text=True, timeout=60)
        assert r.returncode != 0, r.stderr
        assert "cannot listen on %s" % (shown % port) in r.stderr, r.stderr
        assert "Address already in use" in r.stderr, r.stderr
        assert not os.path.exists(app.socket)
        assert not os.path.exists(os.path.join(app.home, "spool"))
    finally:
        holder.close()
        app.close()
