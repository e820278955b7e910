"""CUPS's own IPP conformance files (Debian's cups-ipp-utils) against the
running application: ipp-2.0.test, a print job of each format, and
ipp-everywhere.test. Each file's results are written to ipptool-results.txt
beside the test's directory."""

import os
import re
import subprocess

import pytest

import samples
from conftest import ipp_attributes, need, wait_for

TESTS = "/usr/share/cups/ipptool"


def ipptool(uri: str, test: str, *args: str) -> subprocess.CompletedProcess:
    need("ipptool")
    if not os.path.exists(os.path.join(TESTS, test)):
        pytest.skip("%s is not installed (cups-ipp-utils)" % test)
    return subprocess.run(["ipptool", "-T", "60", *args, uri, os.path.join(TESTS, test)],
                          capture_output=True, text=True, timeout=600, cwd=TESTS)


def results(out: str) -> dict:
    counts = {"PASS": [], "FAIL": [], "SKIP": []}
    for line in out.splitlines():
        m = re.match(r"\s+(.*?)\s+\[(PASS|FAIL|SKIP)\]\s*$", line)
        if m:
            counts[m.group(2)].append(m.group(1))
    return counts


def record(tmp: str, name: str, r: subprocess.CompletedProcess) -> dict:
    counts = results(r.stdout)
    with open(os.path.join(os.path.dirname(tmp), "..", "ipptool-results.txt"), "a") as f:
        f.write("%s: %d passed, %d failed, %d skipped\n" % (
            name, len(counts["PASS"]), len(counts["FAIL"]), len(counts["SKIP"])))
        for kind in ("FAIL", "SKIP"):
            for t in counts[kind]:
                f.write("  %s %s\n" % (kind, t))
    return counts


@pytest.fixture
def served(start_app, start_printer, tmp):
    need("ipptool")
    vp = start_printer()
    app = start_app()
    uri = app.add("receipt", vp.uri)
    app.run("modify", "-d", "receipt", "-o", "escpos-raw-default=accept")
    # printer-up-time counts whole seconds since the server started, and
    # the conformance files want it above 0.
    wait_for("printer-up-time above 0", lambda: ipp_attributes(uri, "printer-up-time").get(
        "printer-up-time", "0") not in ("0", ""))
    return app, vp, uri


def test_ipp_2_0(served, tmp):
    app, vp, uri = served
    png = samples.make(os.path.join(tmp, "samples"))["image/png"]
    r = ipptool(uri, "ipp-2.0.test", "-V", "2.0", "-tf", png)
    counts = record(tmp, "ipp-2.0.test", r)
    assert counts["PASS"], r.stdout + r.stderr
    assert counts["FAIL"] == [], r.stdout
    assert app.running()


@pytest.mark.parametrize("mime", ["image/png", "image/jpeg", "image/pwg-raster", "image/urf",
                                  "text/plain", "application/vnd.escpos"])
def test_print_job_of_each_format(served, tmp, mime):
    app, vp, uri = served
    files = samples.make(os.path.join(tmp, "samples"))
    if mime not in files:
        pytest.skip("Ghostscript (gs) is not installed: no %s sample" % mime)
    r = ipptool(uri, "print-job.test", "-tf", files[mime], "-d", "filetype=" + mime)
    counts = record(tmp, "print-job.test (%s)" % mime, r)
    assert counts["FAIL"] == [] and counts["PASS"], r.stdout + r.stderr
    job = vp.wait_jobs(1, timeout=120)[0]
    if mime == "text/plain":
        assert job.texts() == ["Café Nação: açúcar", "Привет, мир"] or \
            job.texts()[0] == "Café Nação: açúcar", job.transcript()
    elif mime == "application/vnd.escpos":
        assert job.texts() == ["RAW ESC/POS"]
    else:
        assert any(l.startswith("GS v 0") for l in job.transcript()), job.transcript()[:10]


def test_ipp_everywhere(served, tmp):
    app, vp, uri = served
    r = ipptool(uri, "ipp-everywhere.test", "-V", "2.0", "-t")
    counts = record(tmp, "ipp-everywhere.test", r)
    assert counts["PASS"], r.stdout + r.stderr
    # One failure is known and left: PAPPL 1.3.1 has no page overrides, and
    # the printer does not claim the overrides-supported it would need.
    # The print tests of this file are for 150 to 720 dpi samples: a 203 dpi
    # printer has none of them, and they are not run.
    missing = [l.split("EXPECTED:", 1)[1].strip() for l in r.stdout.splitlines()
               if "EXPECTED:" in l]
    assert set(missing) <= {"overrides-supported"}, r.stdout
    assert len(counts["FAIL"]) <= 1, r.stdout
