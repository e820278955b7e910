"""Who administers the server: root (the server's user) and the admin group
only, on the Unix socket, over loopback TCP and on the web pages alike;
printing stays open. And which Host headers it answers: its own names and
literal addresses, never a name rebound to this machine. The server runs as
root; the other local user is `nobody`, through setpriv."""

import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile

import pytest

from conftest import as_user, ipp_attributes
from virtual_printer import random_loopback


@pytest.fixture
def served(start_app):
    if os.geteuid() != 0:
        pytest.skip("needs root: the server runs as root and the test as another user too")
    if not shutil.which("setpriv") or not shutil.which("ipptool"):
        pytest.skip("setpriv (util-linux) or ipptool (cups-ipp-utils) is not installed")
    app = start_app()
    # The printer needs no answer for its settings: nothing listens there.
    app.add("receipt", "socket://%s:9100" % random_loopback())
    # The socket's private directory lets the other user reach the socket.
    os.chmod(app.socket_dir, 0o755)
    return app


def raw_setting(app) -> str:
    return ipp_attributes(app.ipp("receipt"), "escpos-raw-default").get("escpos-raw-default", "")


def set_over_tcp(app, user):
    fd, test = tempfile.mkstemp(prefix="qpa-set-", suffix=".test")
    with os.fdopen(fd, "w") as f:
        f.write("{ OPERATION Set-Printer-Attributes GROUP operation-attributes-tag "
                "ATTR charset attributes-charset utf-8 "
                "ATTR naturalLanguage attributes-natural-language en "
                "ATTR uri printer-uri $uri GROUP printer-attributes-tag "
                "ATTR keyword escpos-raw-default accept STATUS successful-ok }\n")
    os.chmod(test, 0o644)
    try:
        return subprocess.run(as_user(user, ["ipptool", "-T", "20", "-t", app.ipp("receipt"), test]),
                              capture_output=True, text=True, timeout=60)
    finally:
        os.unlink(test)


def set_over_socket(app, user):
    return app.run("modify", "-d", "receipt", "-o", "escpos-raw-default=accept", check=False,
                   user=user)


@pytest.mark.parametrize("how", [set_over_socket, set_over_tcp], ids=["unix-socket", "loopback-tcp"])
@pytest.mark.parametrize("user,allowed", [("nobody", False), (None, True)], ids=["nobody", "root"])
def test_admin_settings_only_for_root(served, how, user, allowed):
    r = how(served, user)
    assert (r.returncode == 0) == allowed, r.stdout + r.stderr
    assert raw_setting(served) == ("accept" if allowed else "refuse")


def test_admin_shutdown_refused_to_another_user(served):
    r = served.run("shutdown", check=False, user="nobody")
    assert r.returncode != 0
    assert served.running()
    assert served.run("status").returncode == 0


def test_admin_printing_stays_open_to_other_users(served):
    # The document in a directory of its own that the other user can read.
    folder = tempfile.mkdtemp(prefix="qpa-note-")
    try:
        os.chmod(folder, 0o755)
        path = os.path.join(folder, "note.txt")
        with open(path, "w") as f:
            f.write("from nobody\n")
        os.chmod(path, 0o644)
        r = served.run("submit", "-d", "receipt", path, user="nobody")
        assert r.returncode == 0, r.stdout + r.stderr
        assert any("note.txt" in " ".join(j) for j in served.jobs("receipt"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


GET = """
import http.client, socket, sys
kind, where, path = sys.argv[1], sys.argv[2], sys.argv[3]
if kind == "unix":
    c = http.client.HTTPConnection("localhost", timeout=20)
    c.sock = socket.socket(socket.AF_UNIX)
    c.sock.settimeout(20)
    c.sock.connect(where)
else:
    c = http.client.HTTPConnection(where, timeout=20)
c.request("GET", path)
r = c.getresponse()
body = r.read()
print(r.status, len(body))
"""


def fetch(app, kind, path, user):
    where = app.socket if kind == "unix" else "127.0.0.1:%d" % app.port
    r = subprocess.run(as_user(user, [sys.executable, "-c", GET, kind, where, path]),
                       capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    status, length = r.stdout.split()
    return int(status), int(length)


@pytest.mark.parametrize("kind", ["unix", "tcp"])
@pytest.mark.parametrize("path", ["/logfile.txt", "/receipt/printing"])
def test_log_and_settings_pages_only_for_root(served, kind, path):
    status, _ = fetch(served, kind, path, "nobody")
    assert status == 403
    status, length = fetch(served, kind, path, None)
    assert status in (200, 206) and length > 0


def ipp_get_printer_attributes(uri: str) -> bytes:
    """A whole Get-Printer-Attributes request, as IPP encodes it."""
    def attr(tag, name, value):
        return (bytes([tag]) + len(name).to_bytes(2, "big") + name.encode()
                + len(value).to_bytes(2, "big") + value.encode())
    return (b"\x02\x00\x00\x0b\x00\x00\x00\x01\x01"
            + attr(0x47, "attributes-charset", "utf-8")
            + attr(0x48, "attributes-natural-language", "en")
            + attr(0x45, "printer-uri", uri) + b"\x03")


def request_with_host(app, host, method="GET", path="/"):
    c = http.client.HTTPConnection("127.0.0.1", app.port, timeout=20)
    c.putrequest(method, path, skip_host=True)
    c.putheader("Host", host)
    body = b""
    if method == "POST":
        body = ipp_get_printer_attributes(app.ipp("receipt"))
        c.putheader("Content-Type", "application/ipp")
        c.putheader("Content-Length", str(len(body)))
    c.endheaders(body)
    r = c.getresponse()
    r.read()
    c.close()
    return r.status


@pytest.mark.parametrize("host,answered", [
    ("127.0.0.1.rebind.example", False),
    ("1.example", False),
    ("printer.local", False),
    ("attacker.example", False),
    ("localhost", True),
    ("localhost:{port}", True),
    ("127.0.0.1:{port}", True),
    ("[::1]:{port}", True),
    (socket.gethostname() + ".local", True),
])
def test_host_header_names_the_server_or_is_refused(served, host, answered):
    host = host.format(port=served.port)
    for method, path in (("GET", "/"), ("GET", "/receipt"), ("POST", "/ipp/print/receipt")):
        status = request_with_host(served, host, method, path)
        assert (status != 400) == answered, (method, path, status)
