"""Real documents printed with default options, through a private cupsd's
driverless queue (`lpadmin -m everywhere`, `lp` with no option) and straight
over IPP (ipptool's Print-Job): a browser's 80 x 150 mm PDF receipt, an A4
and a Letter letter, a PNG logo, a JPEG photo, a text file, a black_1 and an
sgray_8 PWG raster. Each job's picture at the virtual printer is measured:
the box around its dots against the document's own (dots at 203 dpi, 8 a
mm; the printable width 576), the blank paper above and below it, and its
words read back with tesseract."""

import os
import subprocess
import time
from dataclasses import dataclass, field
from typing import List, Optional, Tuple

import pytest
from PIL import Image, ImageChops, ImageOps

import samples
from conftest import PrinterApp, ipp_print, need
from test_cups import Cups
from virtual_printer import VirtualPrinter

# Blank paper a job may show above its first dot: none is sent but the
# space above a line's glyphs in the printer's own font (1 mm).
MAX_ABOVE = 8
# Blank paper below the last dot: the feed that brings the last line past
# the cutter before the cut, and no more.
MAX_BELOW = 200


@dataclass
class Expect:
    width: Tuple[int, int]  # inked width, dots (least, most)
    height: Optional[Tuple[int, int]] = None  # inked height, dots
    aspect: Optional[float] = None  # height / width of the ink, when the size may vary
    words: List[str] = field(default_factory=list)


# The receipt's frame: 70 x 140 mm (560 x 1119 dots) at its own size; CUPS
# may fit the page to the printable width (72 of 80 mm: 504 dots).
RECEIPT = Expect(width=(500, 564), aspect=2.0, words=["QUILLMAR", "CAFE", "TOTAL"])
EXPECT = {
    "receipt": RECEIPT,
    # A letter's text (160 mm of 210 on A4) scaled to the roll: narrower than
    # the paper, wider than a third of it.
    "a4": Expect(width=(340, 576), words=["INVOICE"]),
    "letter": Expect(width=(340, 576), words=["LETTER"]),
    # The logo at its own size; the photo scaled down to the printable width.
    "logo": Expect(width=(382, 386), height=(138, 142), words=["QUILLMAR"]),
    "photo": Expect(width=(572, 576), height=(380, 388), words=["PHOTO"]),
    "text": Expect(width=(100, 576), words=["QUILLMAR", "TEXT", "TOTAL"]),
    "black_1": Expect(width=(556, 564), height=(1114, 1124), words=RECEIPT.words),
    "sgray_8": Expect(width=(556, 564), height=(1114, 1124), words=RECEIPT.words),
}


@dataclass
class Printed:
    width: int
    height: int
    above: int
    below: int
    first_line: int  # rows of the first run of inked rows (a line of text)
    words: str


def ink_rows(im: Image.Image) -> List[bool]:
    bw = im.convert("L").point(lambda v: 255 if v < 128 else 0)
    w, h = bw.size
    return [bw.crop((0, y, w, y + 1)).getbbox() is not None for y in range(h)]


def measure(png: str) -> Printed:
    im = Image.open(png).convert("L")
    box = ImageChops.invert(im.point(lambda v: 0 if v < 128 else 255)).getbbox()
    assert box, "a blank job"
    rows = ink_rows(im)
    first = rows.index(True)
    run = 0
    while first + run < len(rows) and rows[first + run]:
        run += 1
    return Printed(box[2] - box[0], box[3] - box[1], box[1], im.height - box[3], run,
                   read_words(im.crop(box)))


def read_words(im: Image.Image) -> str:
    """The words tesseract reads on the picture (upper case)."""
    im = ImageOps.expand(im, border=24, fill=255)
    if im.width < 1200:
        im = im.resize((im.width * 2, im.height * 2), Image.LANCZOS)
    r = subprocess.run(["tesseract", "-", "-", "--psm", "4"], input=_png_bytes(im),
                       capture_output=True, timeout=120)
    return r.stdout.decode(errors="replace").upper()


def _png_bytes(im: Image.Image) -> bytes:
    import io
    b = io.BytesIO()
    im.save(b, format="PNG")
    return b.getvalue()


def check(name: str, got: Printed) -> None:
    e = EXPECT[name]
    lo, hi = e.width
    assert lo <= got.width <= hi, "%s: inked %d x %d, width not in %s" % (
        name, got.width, got.height, e.width)
    if e.height:
        assert e.height[0] <= got.height <= e.height[1], "%s: inked %d x %d, height not in %s" % (
            name, got.width, got.height, e.height)
    if e.aspect:
        assert abs(got.height / got.width - e.aspect) <= 0.04 * e.aspect, (
            "%s: inked %d x %d, not its own shape" % (name, got.width, got.height))
    assert got.above <= MAX_ABOVE, "%s: %d dots of blank paper above" % (name, got.above)
    assert got.below <= MAX_BELOW, "%s: %d dots of blank paper below" % (name, got.below)
    missing = [w for w in e.words if w not in got.words]
    assert not missing, "%s: %s not read back; tesseract read %r" % (name, missing, got.words)


class Rig:
    """One virtual printer and one server for the module, the queue in a
    private cupsd made on first use."""

    def __init__(self, root: str) -> None:
        self.root = root
        self.vp = VirtualPrinter(root, control=True)
        self.app = PrinterApp(os.path.join(root, "app")).start()
        self.uri = self.app.add("receipt", self.vp.uri)
        self.docs = samples.documents(os.path.join(root, "docs"))
        self.cups: Optional[Cups] = None

    def queue(self) -> Cups:
        if self.cups is None:
            self.cups = Cups()
            self.cups.add_queue(self.uri)
        return self.cups

    def lp(self, *args: str) -> Printed:
        """One job through the CUPS queue: `lp -d receipt ARGS`."""
        cups = self.queue()
        return measure(cups.deliver(self.vp, lambda: cups.run("lp", "-d", "receipt", *args),
                                    self.app).png)

    def next_job(self, submit) -> Printed:
        """One job sent straight over IPP by `submit`."""
        n = len(self.vp.jobs)
        submit()
        try:
            job = self.vp.wait_jobs(n + 1, timeout=240)[n]
        except AssertionError as e:
            raise AssertionError("%s\nserver: %s" % (e, self.app.tail())) from None
        return measure(job.png)

    def stop(self) -> None:
        if self.cups:
            self.cups.stop()
        self.app.stop()
        self.vp.stop()


@pytest.fixture(scope="module")
def rig(tmp_path_factory):
    need("gs", "tesseract", "ipptool")
    r = Rig(str(tmp_path_factory.mktemp("documents")))
    yield r
    r.stop()


@pytest.mark.parametrize("name", ["receipt", "a4", "letter", "logo", "photo", "text"])
def test_through_cups_with_default_options(rig, name):
    need("/usr/sbin/cupsd", "lpadmin", "lp")
    if not os.path.exists("/usr/lib/cups/filter/pdftopdf"):
        pytest.skip("cups-filters is not installed: CUPS cannot make raster of a PDF")
    got = rig.lp(rig.docs[name][0])
    check(name, got)
    if name == "text":
        # Legible: a line of text through CUPS is at least 2 mm tall.
        assert got.first_line >= 16, "text glyphs %d dots tall" % got.first_line


@pytest.mark.parametrize("name", ["logo", "photo", "text", "black_1", "sgray_8"])
def test_straight_over_ipp(rig, name):
    path, mime = rig.docs[name]
    if name == "black_1":
        assert samples.pwg_bits(path) == 1
    r = None

    def submit():
        nonlocal r
        r = ipp_print(rig.uri, path, mime)
        assert r.returncode == 0, r.stdout + r.stderr

    got = rig.next_job(submit)
    check(name, got)


def test_one_bit_rasters_narrower_and_shorter_than_the_page_print_dot_for_dot(rig):
    # 1-bit 576 x 720 pages on the 80 mm roll's page (639 dots wide, 297 mm
    # long) print their own dots and nothing else: neither the page's unused
    # width (once black, the picture shrunk to fit it) nor its unused length
    # (once 297 mm of black). The sample picture as black_1 PWG, dot for dot;
    # Ghostscript's PWG and Apple raster of it, the same dots as each other.
    root = os.path.join(rig.root, "narrow")
    files = samples.make(root)
    exact = os.path.join(root, "picture-black_1.pwg")
    samples.pwg_black_1(exact, samples.picture())

    def printed(path: str, mime: str) -> Image.Image:
        n = len(rig.vp.jobs)
        r = ipp_print(rig.uri, path, mime)
        assert r.returncode == 0, r.stdout + r.stderr
        return rig.vp.wait_jobs(n + 1, timeout=60)[n].picture().point(
            lambda v: 0 if v < 128 else 255)

    want = samples.picture()
    got = printed(exact, "image/pwg-raster")
    assert got.size == want.size, "printed %d x %d" % got.size
    assert ImageChops.difference(got, want).getbbox() is None, "other dots than the picture's"
    assert samples.pwg_bits(files["image/pwg-raster"]) == 1
    pwg = printed(files["image/pwg-raster"], "image/pwg-raster")
    urf = printed(files["image/urf"], "image/urf")
    assert pwg.width == 576 and pwg.height <= 720, "PWG printed %d x %d" % pwg.size
    assert urf.size == pwg.size, "URF printed %d x %d" % urf.size
    assert ImageChops.difference(urf, pwg).getbbox() is None


def test_pdf_straight_over_ipp_is_refused(rig):
    # The printer takes no PDF (CUPS makes raster of it): a Print-Job of one
    # is refused, not taken and then aborted.
    before = len(rig.app.jobs("receipt"))
    r = ipp_print(rig.uri, rig.docs["receipt"][0], "application/pdf")
    assert r.returncode != 0
    assert len(rig.app.jobs("receipt")) == before


@pytest.mark.parametrize("operation,doc,mime", [
    ("Print-Job", "receipt", "application/pdf"),
    ("Print-Job", "receipt", "application/octet-stream"),  # found to be a PDF
    ("Validate-Job", "receipt", "application/pdf"),
    ("Print-Job", "postscript", "application/postscript"),
])
def test_unsupported_formats_are_refused(rig, operation, doc, mime):
    # A format the printer does not take, named or found in the document's
    # first bytes: client-error-document-format-not-supported, document-format
    # among the unsupported attributes, and no job.
    if doc == "postscript":
        path = os.path.join(rig.root, "page.ps")
        with open(path, "w") as f:
            f.write("%!PS-Adobe-3.0\n/Helvetica findfont 12 scalefont setfont\n"
                    "72 72 moveto (QUILLMAR) show showpage\n")
    else:
        path = rig.docs[doc][0]
    test = os.path.join(rig.root, "refused.test")
    with open(test, "w") as f:
        f.write('{ OPERATION %s\nGROUP operation-attributes-tag\n'
                'ATTR charset attributes-charset utf-8\n'
                'ATTR naturalLanguage attributes-natural-language en\n'
                'ATTR uri printer-uri $uri\nATTR name requesting-user-name $user\n'
                'ATTR mimeMediaType document-format $filetype\n%s'
                'STATUS client-error-document-format-not-supported\n'
                'EXPECT document-format IN-GROUP unsupported-attributes-tag }\n'
                % (operation, "FILE $filename\n" if operation == "Print-Job" else ""))
    before = len(rig.app.jobs("receipt"))
    r = subprocess.run(["ipptool", "-T", "60", "-tf", path, "-d", "filetype=" + mime, rig.uri, test],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    assert len(rig.app.jobs("receipt")) == before


SEND_DOCUMENT_REFUSED = """{
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name $user
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
{
  OPERATION Send-Document
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  ATTR name requesting-user-name $user
  ATTR boolean last-document true
  ATTR mimeMediaType document-format $filetype
  FILE $filename
  STATUS client-error-document-format-not-supported
  EXPECT document-format IN-GROUP unsupported-attributes-tag
  EXPECT job-state WITH-VALUE 8
  EXPECT job-state-reasons WITH-VALUE document-format-error
}
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  ATTR keyword requested-attributes job-state,job-state-reasons,job-state-message
  STATUS successful-ok
  EXPECT job-state WITH-VALUE 8
  EXPECT job-state-reasons WITH-VALUE aborted-by-system
  EXPECT job-state-reasons WITH-VALUE document-format-error
  EXPECT job-state-message WITH-VALUE "/not supported/"
}
"""


@pytest.mark.parametrize("mime", ["application/pdf", "application/octet-stream"])
def test_a_job_whose_document_is_refused_ends_aborted(rig, mime):
    # Create-Job, then a Send-Document of a PDF (named, or found in its first
    # bytes): refused, and the job, which holds no document and takes one
    # only, ends aborted with document-format-error rather than waiting for
    # ever with job-data-insufficient (CUPS's ipp backend waits for it to end).
    test = os.path.join(rig.root, "send-refused.test")
    with open(test, "w") as f:
        f.write(SEND_DOCUMENT_REFUSED)
    printed = len(rig.vp.jobs)
    r = subprocess.run(["ipptool", "-T", "60", "-tf", rig.docs["receipt"][0], "-d",
                        "filetype=" + mime, rig.uri, test],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stdout + r.stderr
    waiting = [j for j in rig.app.jobs("receipt")
               if len(j) > 1 and j[1] in ("pending", "held", "processing")]
    assert waiting == []
    time.sleep(2.5)
    assert len(rig.vp.jobs) == printed


# --- documents that must not print, and copies ------------------------------

def ipp_print_with(rig, path: str, mime: str, **attrs) -> subprocess.CompletedProcess:
    """A Print-Job with job attributes (integer or keyword values)."""
    test = os.path.join(rig.root, "print-with.test")
    lines = "".join("ATTR %s %s %s\n" % ("integer" if isinstance(v, int) else "keyword",
                                         k.replace("_", "-"), v) for k, v in attrs.items())
    with open(test, "w") as f:
        f.write('{ NAME "Print-Job with attributes" OPERATION Print-Job\n'
                'GROUP operation-attributes-tag\n'
                'ATTR charset attributes-charset utf-8\n'
                'ATTR naturalLanguage attributes-natural-language en\n'
                'ATTR uri printer-uri $uri\nATTR name requesting-user-name $user\n'
                'ATTR mimeMediaType document-format $filetype\n'
                'GROUP job-attributes-tag\n' + lines +
                'FILE $filename\nSTATUS successful-ok }\n')
    return subprocess.run(["ipptool", "-T", "60", "-tf", path, "-d", "filetype=" + mime,
                           rig.uri, test], capture_output=True, text=True, timeout=120)


def last_job(rig) -> Tuple[int, str]:
    rows = rig.app.jobs("receipt")
    job = max(rows, key=lambda r: int(r[0]))
    return int(job[0]), job[1]


def wait_ended(rig, timeout: float = 30) -> Tuple[int, str]:
    from conftest import wait_for
    return wait_for("the job to end", lambda: (lambda j: j if j[1] in (
        "aborted", "completed", "canceled") else None)(last_job(rig)), timeout)


def job_errors(rig, job_id: int) -> List[str]:
    with open(rig.app.log, errors="replace") as f:
        return [l.strip() for l in f if l.startswith("E ") and "[Job %d]" % job_id in l]


def server_peak_kb(rig) -> int:
    with open("/proc/%d/status" % rig.app.proc.pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def test_a_png_that_does_not_decode_aborts_at_once(rig):
    # The PNG signature, then zeros: one line says why, the job ends, the
    # printer prints the next job.
    path = os.path.join(rig.root, "garbage.png")
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bytes(1 << 20))
    r = ipp_print(rig.uri, path, "image/png")
    assert r.returncode == 0, r.stdout + r.stderr
    job_id, state = wait_ended(rig)
    assert state == "aborted"
    errors = job_errors(rig, job_id)
    assert len(errors) == 1 and "PNG" in errors[0], errors
    got = rig.next_job(lambda: ipp_print(rig.uri, rig.docs["logo"][0], "image/png"))
    check("logo", got)


def test_a_raster_larger_than_a_job_is_refused_with_memory_bounded(rig):
    # 576 x 2,000,000 black sgray_8 (86 KB sent): the page stops growing at
    # the limit, the job aborts with its reason, the server stays (and far
    # below the 1.1 GB the page's pixels would take).
    path = os.path.join(rig.root, "tall.pwg")
    samples.pwg_raster(path, 576, 2000000)
    r = ipp_print(rig.uri, path, "image/pwg-raster")
    job_id, state = wait_ended(rig, 120)
    assert state == "aborted", r.stdout
    errors = job_errors(rig, job_id)
    assert errors and "more than" in errors[0], errors
    assert rig.app.running()
    assert server_peak_kb(rig) < 400 * 1024, "the server grew to %d KB" % server_peak_kb(rig)


def test_copies_of_a_raster_job(rig):
    # copies=3 of the sgray_8 receipt: three receipts, one after the other.
    path, mime = rig.docs["sgray_8"]
    got = rig.next_job(lambda: ipp_print_with(rig, path, mime, copies=3))
    assert 3 * 1114 <= got.height <= 3 * 1124, "inked %d x %d" % (got.width, got.height)
    assert 556 <= got.width <= 564


def test_copies_beyond_the_job_limit_are_refused_before_converting(rig):
    # A 3 MB text with copies=100 would make 300 MB of printer commands:
    # refused once one copy is converted, saying so.
    path = os.path.join(rig.root, "long.txt")
    with open(path, "w") as f:
        f.write(("QUILLMAR %06d\n" % 0) * (3 * 1024 * 1024 // 16))
    r = ipp_print_with(rig, path, "text/plain", copies=100)
    job_id, state = wait_ended(rig, 120)
    assert state == "aborted", r.stdout
    errors = job_errors(rig, job_id)
    assert errors and "100 copies" in errors[0], errors


def test_a_picture_is_enlarged_when_asked(rig):
    # print-scaling=fit: the 384-dot logo as wide as the paper.
    path, mime = rig.docs["logo"]
    got = rig.next_job(lambda: ipp_print_with(rig, path, mime, print_scaling="fit"))
    assert 572 <= got.width <= 576 and 206 <= got.height <= 214, (got.width, got.height)


def test_a_custom_page_through_cups(rig):
    # The receipt's own size named as CUPS names a custom one, and the
    # printable width that earlier versions offered.
    need("/usr/sbin/cupsd", "lpadmin", "lp")
    if not os.path.exists("/usr/lib/cups/filter/pdftopdf"):
        pytest.skip("cups-filters is not installed: CUPS cannot make raster of a PDF")
    got = rig.lp("-o", "media=Custom.80x150mm", rig.docs["receipt"][0])
    check("receipt", got)
    # On the narrower page CUPS fits the receipt to it: smaller, whole.
    got = rig.lp("-o", "media=Custom.72.1x150mm", rig.docs["receipt"][0])
    assert got.width <= 576 and got.above <= MAX_ABOVE, got
    assert all(w in got.words for w in RECEIPT.words), got.words
