"""The spool, restarts and many clients: the server against the virtual
printer, its paper and state changed through the printer's control socket."""

import os
import subprocess
import threading
import time

from PIL import Image, ImageChops

import samples
from conftest import ipp_attributes, need, wait_for
from conftest import ipp_print as conftest_print


def write_text(path: str, text: str) -> str:
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def reasons(app, name: str) -> str:
    return ipp_attributes(app.ipp(name), "printer-state-reasons").get("printer-state-reasons", "")


def completed(app, name: str) -> int:
    return sum(1 for j in app.jobs(name) if len(j) > 1 and j[1] == "completed")


def test_jobs_wait_while_the_paper_is_out_and_print_once_each_in_order(start_app, start_printer, tmp):
    vp = start_printer()
    app = start_app()
    app.add("receipt", vp.uri)
    assert vp.control("state paper-out").startswith("ok state=paper-out")
    for i in range(10):
        app.run("submit", "-d", "receipt",
                write_text(os.path.join(tmp, "job%02d.txt" % i), "Receipt %02d\nline two\n" % i))
    wait_for("media-empty over IPP", lambda: "media-empty" in reasons(app, "receipt"))
    assert vp.jobs == [] and completed(app, "receipt") == 0
    assert vp.control("state online").startswith("ok state=online")
    jobs = vp.wait_jobs(10)
    assert [j.texts() for j in jobs] == [["Receipt %02d" % i, "line two"] for i in range(10)]
    wait_for("ten completed jobs", lambda: completed(app, "receipt") == 10)
    assert "media-empty" not in reasons(app, "receipt")
    assert len(vp.jobs) == 10  # nothing printed twice


def test_paper_running_out_within_a_job_prints_it_whole_once(start_app, start_printer, tmp):
    vp = start_printer("--fault", "paper-out-after", "5")
    app = start_app()
    app.add("receipt", vp.uri)
    lines = ["Line %03d" % i for i in range(40)]
    app.run("submit", "-d", "receipt", write_text(os.path.join(tmp, "long.txt"), "\n".join(lines)))
    wait_for("the printer to stop", lambda: "state=paper-out" in vp.control("status"))
    wait_for("media-empty over IPP", lambda: "media-empty" in reasons(app, "receipt"))
    assert completed(app, "receipt") == 0  # the job waits for the rest to print
    vp.control("paper ok")
    assert [j.texts() for j in vp.wait_jobs(1)] == [lines]
    wait_for("the job completed", lambda: completed(app, "receipt") == 1)
    assert len(vp.jobs) == 1


def test_near_end_is_media_low_and_still_prints(start_app, start_printer, tmp):
    vp = start_printer()
    app = start_app()
    app.add("receipt", vp.uri)
    vp.control("paper near-end")
    wait_for("media-low over IPP", lambda: "media-low" in reasons(app, "receipt"), timeout=60)
    app.run("submit", "-d", "receipt", write_text(os.path.join(tmp, "t.txt"), "still here\n"))
    assert vp.wait_jobs(1)[0].texts() == ["still here"]


def test_printers_and_jobs_survive_a_restart(start_app, start_printer, tmp):
    vp = start_printer()
    app = start_app()
    app.add("receipt", vp.uri)
    vp.control("state offline")
    for i in range(3):
        app.run("submit", "-d", "receipt", write_text(os.path.join(tmp, "r%d.txt" % i), "kept %d\n" % i))
    wait_for("offline over IPP", lambda: "offline" in reasons(app, "receipt"))
    app.stop()
    assert not app.running()
    app.start()
    assert "receipt" in app.run("printers").stdout
    assert len(app.jobs("receipt")) == 3
    vp.control("state online")
    texts = sorted(t for j in vp.wait_jobs(3) for t in j.texts())
    assert texts == ["kept 0", "kept 1", "kept 2"]
    wait_for("three completed jobs", lambda: completed(app, "receipt") == 3)
    assert len(vp.jobs) == 3


def test_raw_escpos_is_refused_unless_the_printer_takes_it(start_app, start_printer, tmp):
    vp = start_printer()
    app = start_app()
    uri = app.add("receipt", vp.uri)
    raw = os.path.join(tmp, "raw.bin")
    with open(raw, "wb") as f:
        f.write(b"\x1b@RAW LINE\n\x1dVA\x00")
    ipp_print(uri, raw, "application/vnd.escpos")
    wait_for("the raw job aborted",
             lambda: any(len(j) > 1 and j[1] == "aborted" for j in app.jobs("receipt")))
    assert vp.jobs == []
    app.run("modify", "-d", "receipt", "-o", "escpos-raw-default=accept")
    ipp_print(uri, raw, "application/vnd.escpos")
    assert vp.wait_jobs(1)[0].texts() == ["RAW LINE"]


def ipp_print(uri: str, path: str, mime: str) -> None:
    r = subprocess.run(["ipptool", "-tf", path, "-d", "filetype=" + mime, uri,
                        "/usr/share/cups/ipptool/print-job.test"],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr


def test_twenty_clients_at_once(start_app, start_printer, tmp):
    """A smaller form of ./bench.sh's load run: 20 IPP clients submitting 5
    jobs each at once, the paper out for a while in the middle."""
    need("ipptool")
    vp = start_printer()
    app = start_app()
    uri = app.add("receipt", vp.uri)
    errors = []

    def client(c: int) -> None:
        for i in range(5):
            path = write_text(os.path.join(tmp, "c%02d-%d.txt" % (c, i)), "client %02d job %d\n" % (c, i))
            r = conftest_print(uri, path)
            if r.returncode != 0:
                errors.append(r.stdout + r.stderr)

    threads = [threading.Thread(target=client, args=(c,)) for c in range(20)]
    for t in threads:
        t.start()
    vp.control("state paper-out")
    for t in threads:
        t.join()
    assert errors == [] and app.running()
    vp.control("state online")
    jobs = vp.wait_jobs(100, timeout=300)
    printed = [t for j in jobs for t in j.texts()]
    assert sorted(printed) == sorted("client %02d job %d" % (c, i) for c in range(20) for i in range(5))
    wait_for("100 completed jobs", lambda: completed(app, "receipt") == 100, timeout=120)
    assert len(vp.jobs) == 100 and app.running()
    # Each client's jobs in the order it sent them (each sent after the
    # answer to the one before).
    out_of_order = [c for c in range(20)
                    if [t for t in printed if t.startswith("client %02d " % c)] !=
                    ["client %02d job %d" % (c, i) for i in range(5)]]
    assert out_of_order == [], "clients %s printed out of order: %s" % (out_of_order, printed)


# --- raster documents are spooled -------------------------------------------

def raster_print(uri: str, path: str, timeout: int = 5) -> subprocess.CompletedProcess:
    """A PWG raster Print-Job whose client waits `timeout` s for its answer."""
    return subprocess.run(["ipptool", "-T", str(timeout), "-tf", path, "-d",
                           "filetype=image/pwg-raster", uri, "/usr/share/cups/ipptool/print-job.test"],
                          capture_output=True, text=True, timeout=timeout + 30)


def black_block(tmp: str, height: int) -> str:
    """A one-page sgray_8 raster, a black block 576 dots wide and `height` tall."""
    path = os.path.join(tmp, "block-%d.pwg" % height)
    samples.pwg_raster(path, 576, height)
    return path


def inked_height(job) -> int:
    im = Image.open(job.png).convert("L")
    box = ImageChops.invert(im.point(lambda v: 0 if v < 128 else 255)).getbbox()
    return box[3] - box[1] if box else 0


def test_raster_jobs_are_answered_while_the_paper_is_out(start_app, start_printer, tmp):
    # Each raster Print-Job is answered at once (its client waits 5 s at
    # most), the printer out of paper; a second one too. Paper back: each
    # prints once, whole, in the order sent.
    need("ipptool")
    vp = start_printer()
    app = start_app()
    uri = app.add("receipt", vp.uri)
    vp.control("state paper-out")
    wait_for("media-empty over IPP", lambda: "media-empty" in reasons(app, "receipt"))
    for height in (120, 240):
        start = time.monotonic()
        r = raster_print(uri, black_block(tmp, height))
        assert r.returncode == 0, r.stdout + r.stderr
        assert time.monotonic() - start < 5
    assert vp.jobs == [] and completed(app, "receipt") == 0
    vp.control("state online")
    jobs = vp.wait_jobs(2)
    assert [round(inked_height(j), -1) for j in jobs] == [120, 240]
    wait_for("two completed jobs", lambda: completed(app, "receipt") == 2)
    assert len(vp.jobs) == 2


def test_ten_raster_clients_at_once(start_app, start_printer, tmp):
    # Ten clients send a raster each at once: every one accepted, every one
    # printed once, whole.
    need("ipptool")
    vp = start_printer()
    app = start_app()
    uri = app.add("receipt", vp.uri)
    heights = [40 * (i + 1) for i in range(10)]
    paths = [black_block(tmp, h) for h in heights]
    results = [None] * 10

    def client(i: int) -> None:
        results[i] = raster_print(uri, paths[i], timeout=30)

    threads = [threading.Thread(target=client, args=(i,)) for i in range(10)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [r.returncode for r in results] == [0] * 10, [r.stdout for r in results if r.returncode]
    jobs = vp.wait_jobs(10)
    wait_for("ten completed jobs", lambda: completed(app, "receipt") == 10)
    assert sorted(round(inked_height(j), -1) for j in jobs) == heights
    assert len(vp.jobs) == 10 and app.running()


def test_a_raster_cut_short_prints_nothing(start_app, start_printer, tmp):
    # A raster whose page ends before its header's height (a client that
    # stopped sending): the job is aborted, nothing of it printed; the next
    # job prints.
    need("ipptool")
    vp = start_printer()
    app = start_app()
    uri = app.add("receipt", vp.uri)
    whole = black_block(tmp, 600)
    cut = os.path.join(tmp, "cut.pwg")
    with open(whole, "rb") as f, open(cut, "wb") as out:
        out.write(f.read()[:1800 + 11])  # the headers and its first 256 lines (one record)
    assert raster_print(uri, cut).returncode == 0
    wait_for("the job aborted",
             lambda: any(len(j) > 1 and j[1] == "aborted" for j in app.jobs("receipt")))
    assert raster_print(uri, black_block(tmp, 80)).returncode == 0
    jobs = vp.wait_jobs(1)
    assert round(inked_height(jobs[0]), -1) == 80
    time.sleep(1)
    assert len(vp.jobs) == 1
