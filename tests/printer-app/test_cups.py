"""Through a real CUPS: a cupsd of the test's own (its port, its
directories), an IPP Everywhere queue made with `lpadmin -m everywhere`
pointed at the application, and `lp` of a PDF, a PNG and a UTF-8 text. The
virtual printer's pictures are compared with the documents as Poppler
rasterises them at 203 dpi; the text's transcript with the file."""

import os
import shutil
import socket
import subprocess
import tempfile
import time

import pytest
from PIL import Image, ImageChops

import samples
from conftest import ipp_attributes, need, wait_for
from virtual_printer import random_loopback

# Two pictures of the same document may differ in this share of their dots
# (the edges of shapes, where rasterisers round differently).
DOT_TOLERANCE = 0.02


class Cups:
    """A cupsd of its own: its port, its directories in a private folder
    under /tmp (removed by stop). The filters run as the user lp: the folder
    lets others through (0711) but not read it, its temporary directory takes
    their files; no folder above it is changed."""

    def __init__(self) -> None:
        self.root = tempfile.mkdtemp(prefix="qpa-cups-", dir="/tmp")
        os.chmod(self.root, 0o711)
        root = self.root
        # An address of its own on loopback, so that no other cupsd (another
        # test run's) can be the one that answers.
        self.address = random_loopback()
        with socket.socket() as probe:
            probe.bind((self.address, 0))
            self.port = probe.getsockname()[1]
        for d in ("spool", "tmp", "cache", "state", "ppd"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        os.chmod(os.path.join(root, "tmp"), 0o1777)
        with open(os.path.join(root, "cupsd.conf"), "w") as f:
            f.write("Listen %s:%d\nLogLevel debug\nWebInterface No\nBrowsing No\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                    "</Policy>\n" % (self.address, self.port))
        with open(os.path.join(root, "cups-files.conf"), "w") as f:
            f.write("ServerRoot %(r)s\nRequestRoot %(r)s/spool\nTempDir %(r)s/tmp\n"
                    "CacheDir %(r)s/cache\nStateDir %(r)s/state\nErrorLog %(r)s/error_log\n"
                    "AccessLog %(r)s/access_log\nPageLog %(r)s/page_log\n"
                    "Sandboxing Relaxed\n" % {"r": root})
        self.env = dict(os.environ, CUPS_SERVER="%s:%d" % (self.address, self.port))
        self.proc = subprocess.Popen(
            ["/usr/sbin/cupsd", "-f", "-c", os.path.join(root, "cupsd.conf"),
             "-s", os.path.join(root, "cups-files.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("cupsd to answer", lambda: self.proc.poll() is not None or "is running" in
                     subprocess.run(["lpstat", "-r"], env=self.env, capture_output=True,
                                    text=True).stdout, 30)
            assert self.proc.poll() is None, self.log()
        except BaseException:
            self.stop()
            raise

    def run(self, *args: str) -> subprocess.CompletedProcess:
        r = subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=120)
        assert r.returncode == 0, "%s: %s%s\n%s" % (" ".join(args), r.stdout, r.stderr, self.log())
        return r

    def add_queue(self, uri: str) -> None:
        """The queue "receipt", made with `lpadmin -m everywhere` for the
        printer at `uri`, once cupsd takes PDF for it. cupsd sets a new
        queue's formats from the filters of the PPD lpadmin made, and now and
        then a queue just made takes no format at all for a while (its log
        says "receipt: pdl=''" and `lp` of a PDF is refused: "Unsupported
        document-format"): a queue that takes no PDF within 15 s is made
        again, three times at most."""
        queue = "ipp://%s:%d/printers/receipt" % (self.address, self.port)

        def takes_pdf() -> bool:
            formats = ipp_attributes(queue, "document-format-supported")
            return "application/pdf" in formats.get("document-format-supported", "").split(",")

        for attempt in range(3):
            if attempt:
                self.run("lpadmin", "-x", "receipt")
            self.run("lpadmin", "-p", "receipt", "-E", "-v", uri, "-m", "everywhere")
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                if takes_pdf():
                    return
                time.sleep(0.2)
        try:
            with open(os.path.join(self.root, "ppd", "receipt.ppd"), errors="replace") as f:
                filters = [l for l in f if l.startswith("*cupsFilter")]
        except OSError as e:
            filters = [str(e)]
        raise AssertionError("cupsd took no PDF for a queue made three times; its PPD's filters: "
                             "%s\n%s" % ("".join(filters) or "none", self.log(everything=True)))

    def unfinished(self) -> bool:
        """Whether cupsd has a job of the queue not yet ended."""
        r = subprocess.run(["lpstat", "-o", "receipt"], env=self.env, capture_output=True,
                           text=True, timeout=30)
        return bool(r.stdout.strip())

    def deliver(self, vp, submit, app, timeout: float = 240):
        """Runs `submit` (an lp) and returns the job as the virtual printer got
        it. A job cupsd has ended with nothing at the printer 5 s later (as
        it did with a first job before the queue's filters were loaded, see
        add_queue) is sent once more; if none comes, the failure carries the
        server's log tail and cupsd's log and view of its queue."""
        n = len(vp.jobs)
        try:
            for attempt in (1, 2):
                submit()
                deadline, ended = time.monotonic() + timeout, None
                while len(vp.jobs) <= n and time.monotonic() < deadline:
                    if self.unfinished():
                        ended = None
                    elif ended is None:
                        ended = time.monotonic()
                    elif time.monotonic() - ended > 5:
                        break
                    time.sleep(0.2)
                if len(vp.jobs) > n:
                    return vp.jobs[n]
                assert ended is not None, "no job at the printer within %d s" % timeout
            raise AssertionError("cupsd ended the job twice with nothing at the printer")
        except AssertionError as e:
            raise AssertionError("%s\nserver: %s\ncupsd: %s" % (
                e, app.tail(), self.log(everything=True))) from None

    def log(self, everything: bool = False) -> str:
        """The errors and warnings of the last 40 lines of cupsd's log; with
        `everything`, its last 120 lines of every level and the state of its
        queue and jobs (for a job that never arrived)."""
        try:
            with open(os.path.join(self.root, "error_log"), errors="replace") as f:
                lines = f.readlines()
        except OSError:
            lines = []
        if not everything:
            return "".join(l for l in lines[-40:] if l[:2] in ("E ", "W "))
        state = subprocess.run(["lpstat", "-l", "-p", "-o"], env=self.env, capture_output=True,
                               text=True, timeout=30)
        return "".join(lines[-120:]) + "\nlpstat -l -p -o:\n" + state.stdout + state.stderr

    def stop(self) -> None:
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def submit_one_job(cups: Cups, vp, app, *lp_args: str):
    """Sends one job with lp and returns it as the printer got it."""
    return cups.deliver(vp, lambda: cups.run("lp", *lp_args), app)


@pytest.fixture
def queue(start_app, start_printer, tmp):
    need("/usr/sbin/cupsd", "lpadmin", "lp", "pdftoppm")
    if not os.path.exists("/usr/lib/cups/filter/pdftopdf"):
        pytest.skip("cups-filters is not installed: CUPS cannot make raster of a PDF")
    # A model of the printer database with Cyrillic code tables: the
    # application asks the printer its model when it is added.
    vp = start_printer("--model", "TM-T20III")
    app = start_app()
    uri = app.add("receipt", vp.uri)
    cups = Cups()
    try:
        cups.add_queue(uri)
        yield cups, vp, app
    finally:
        cups.stop()


def inked_box(im: Image.Image) -> Image.Image:
    """The picture cut to the box around its black dots."""
    bw = im.convert("L").point(lambda v: 0 if v < 128 else 255)
    box = ImageChops.invert(bw).getbbox()
    assert box, "a blank picture"
    return bw.crop(box)


def same_dots(printed: Image.Image, expected: Image.Image) -> float:
    a, b = inked_box(printed), inked_box(expected)
    assert abs(a.width - b.width) <= 3 and abs(a.height - b.height) <= 3, (a.size, b.size)
    w, h = min(a.width, b.width), min(a.height, b.height)
    diff = ImageChops.difference(a.crop((0, 0, w, h)), b.crop((0, 0, w, h)))
    return sum(1 for v in diff.getdata() if v) / float(w * h)


def rasterise(pdf: str, tmp: str) -> Image.Image:
    out = os.path.join(tmp, "reference")
    subprocess.run(["pdftoppm", "-r", str(samples.DPI), "-gray", "-singlefile", "-png", pdf, out],
                   check=True, timeout=120)
    return Image.open(out + ".png")


@pytest.mark.parametrize("kind", ["application/pdf", "image/png"])
def test_lp_of_a_picture_prints_the_same_dots(queue, tmp, kind):
    cups, vp, app = queue
    files = samples.make(os.path.join(tmp, "samples"))
    job = submit_one_job(cups, vp, app, "-d", "receipt", "-o", "PageSize=72.1x297mm", "-o",
                         "print-scaling=none", files[kind])
    printed = Image.open(job.png)
    assert printed.width == 576
    share = same_dots(printed, rasterise(files["application/pdf"], tmp))
    assert share <= DOT_TOLERANCE, "%.1f%% of the dots differ" % (100 * share)


def test_lp_of_utf8_text_prints_printer_text(queue, tmp):
    cups, vp, app = queue
    path = os.path.join(tmp, "receipt.txt")
    lines = ["Café Nação: açúcar e pão", "Total: 12,50 €", "Привет, мир"]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    # -o raw: the file goes to the application as it is, which prints it in
    # the printer's own font and code tables.
    texts = submit_one_job(cups, vp, app, "-d", "receipt", "-o", "raw", path).texts()
    assert texts == lines
