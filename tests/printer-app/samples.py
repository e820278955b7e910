"""Documents for the printer application's tests: a picture drawn with
Pillow at 203 dpi, the same picture as PNG, JPEG and PDF, and PWG and Apple
raster made from the PDF by Ghostscript."""

import os
import shutil
import subprocess

from PIL import Image, ImageDraw

DPI = 203


def picture(width: int = 576, height: int = 720) -> Image.Image:
    """Black shapes and a frame, one-bit: it rasterises to the same dots."""
    im = Image.new("L", (width, height), 255)
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, width - 1, height - 1], outline=0, width=4)
    d.ellipse([40, 40, 200, 200], fill=0)
    d.rectangle([260, 60, 520, 180], fill=0)
    d.rectangle([300, 90, 480, 150], fill=255)
    for x in range(220, 250, 6):
        d.line([(x, 20), (x, height - 20)], fill=0, width=2)
    return im.point(lambda v: 0 if v < 128 else 255)


def make(directory: str) -> dict:
    """The sample files by MIME type; PWG and Apple raster only where Ghostscript is."""
    os.makedirs(directory, exist_ok=True)
    im = picture()
    files = {}
    files["image/png"] = os.path.join(directory, "sample.png")
    im.save(files["image/png"], dpi=(DPI, DPI))
    files["image/jpeg"] = os.path.join(directory, "sample.jpg")
    im.convert("RGB").save(files["image/jpeg"], quality=95, dpi=(DPI, DPI))
    files["application/pdf"] = os.path.join(directory, "sample.pdf")
    im.convert("1").save(files["application/pdf"], resolution=DPI)
    text = os.path.join(directory, "sample.txt")
    with open(text, "w", encoding="utf-8") as f:
        f.write("Café Nação: açúcar\nПривет, мир\n")
    files["text/plain"] = text
    raw = os.path.join(directory, "sample.escpos")
    with open(raw, "wb") as f:
        f.write(b"\x1b@\x1ba\x01RAW ESC/POS\n\x1ba\x00\x1dVA\x00")
    files["application/vnd.escpos"] = raw
    if shutil.which("gs"):
        for mime, device, name, extra in [
                ("image/pwg-raster", "pwgraster", "sample-sgray8.pwg", []),
                ("image/urf", "urf", "sample.urf", [])]:
            out = os.path.join(directory, name)
            subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=" + device,
                            "-r%d" % DPI, *extra, "-sOutputFile=" + out,
                            files["application/pdf"]], check=True, timeout=120)
            files[mime] = out
    return files


# --- documents as programs print them --------------------------------------
#
# Each is drawn where its ink is known: the box around its dots (in mm on
# its own page) and the words on it. PostScript made into PDF by
# Ghostscript; pictures with Pillow; raster by Ghostscript from the PDF.

MM = 72 / 25.4  # PostScript points per mm

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def _ps_page(width_mm: float, height_mm: float, body: str) -> str:
    return ("%%!PS\n<< /PageSize [%.2f %.2f] >> setpagedevice\n"
            "/mm { %.6f mul } def\n%s\nshowpage\n" % (width_mm * MM, height_mm * MM, MM, body))


def _text(x_mm: float, y_mm_from_top: float, height_mm: float, size: int, words: str,
          page_h_mm: float) -> str:
    return ("/Helvetica-Bold findfont %d scalefont setfont %.2f mm %.2f mm moveto (%s) show\n"
            % (size, x_mm, page_h_mm - y_mm_from_top, words))


def _receipt_ps() -> str:
    # A browser's 80 x 150 mm receipt: its margins 5 mm; a frame from 5 to
    # 75 mm across and 5 to 145 mm down.
    h = 150
    body = "0.6 mm setlinewidth 5.3 mm 5.3 mm 69.4 mm 139.4 mm rectstroke\n"
    body += _text(10, 25, 0, 20, "QUILLMAR CAFE", h)
    body += _text(10, 45, 0, 16, "COFFEE 2.50", h)
    body += _text(10, 60, 0, 16, "TOTAL 12.50", h)
    return _ps_page(80, h, body)


def _letter_ps(width_mm: float, height_mm: float, title: str) -> str:
    # A letter: 25 mm margins, a title, a rule across the text's width
    # (25 mm to width - 25 mm), lines of text.
    h = height_mm
    body = _text(25, 40, 0, 40, title, h)
    body += "1 mm setlinewidth 25 mm %.2f mm moveto %.2f mm 0 rlineto stroke\n" % (
        h - 50, width_mm - 50)
    for i, line in enumerate(["Dear customer, thank you for your order.",
                              "Your receipt printer works as it should.",
                              "Kind regards"]):
        body += _text(25, 70 + 12 * i, 0, 14, line, h)
    return _ps_page(width_mm, height_mm, body)


def _pdf(ps: str, path: str) -> None:
    src = path + ".ps"
    with open(src, "w") as f:
        f.write(ps)
    subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                    "-sOutputFile=" + path, src], check=True, timeout=120)


def _font(size: int):
    from PIL import ImageFont
    return ImageFont.truetype(FONT, size)


def documents(directory: str) -> dict:
    """name -> (path, MIME type)."""
    os.makedirs(directory, exist_ok=True)
    out = {}
    path = os.path.join(directory, "receipt.pdf")
    _pdf(_receipt_ps(), path)
    out["receipt"] = (path, "application/pdf")
    for name, w, h, title in [("a4", 210, 297, "INVOICE"), ("letter", 215.9, 279.4, "LETTER")]:
        path = os.path.join(directory, name + ".pdf")
        _pdf(_letter_ps(w, h, title), path)
        out[name] = (path, "application/pdf")
    # A 384 x 140 logo: a frame around a word.
    logo = Image.new("L", (384, 140), 255)
    d = ImageDraw.Draw(logo)
    d.rectangle([0, 0, 383, 139], outline=0, width=6)
    d.text((192, 70), "QUILLMAR", fill=0, font=_font(54), anchor="mm")
    path = os.path.join(directory, "logo.png")
    logo.save(path, dpi=(DPI, DPI))
    out["logo"] = (path, "image/png")
    # An 800 x 533 photo: grey shades all over, a word on a white band.
    photo = Image.new("RGB", (800, 533))
    for x in range(800):
        v = 40 + x * 150 // 800
        ImageDraw.Draw(photo).line([(x, 0), (x, 532)], fill=(v, v, v))
    d = ImageDraw.Draw(photo)
    d.rectangle([100, 180, 700, 350], fill=(255, 255, 255))
    d.text((400, 265), "PHOTO", fill=(0, 0, 0), font=_font(110), anchor="mm")
    path = os.path.join(directory, "photo.jpg")
    photo.save(path, quality=92)
    out["photo"] = (path, "image/jpeg")
    path = os.path.join(directory, "note.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("QUILLMAR TEXT\nCOFFEE 2.50\nTOTAL 12.50\n")
    out["text"] = (path, "text/plain")
    # The receipt as PWG raster at 203 dpi, 1-bit and 8-bit grey.
    for name, extra in [("black_1", ["-dcupsColorSpace=3", "-dcupsBitsPerColor=1"]),
                        ("sgray_8", ["-dcupsColorSpace=18", "-dcupsBitsPerColor=8"])]:
        path = os.path.join(directory, "receipt-%s.pwg" % name)
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster",
                        "-r%d" % DPI, *extra, "-sOutputFile=" + path, out["receipt"][0]],
                       check=True, timeout=120, capture_output=True)
        out[name] = (path, "image/pwg-raster")
    return out


def pwg_bits(path: str) -> int:
    """cupsBitsPerPixel of a PWG raster's first page."""
    import struct
    with open(path, "rb") as f:
        head = f.read(4 + 400)
    return struct.unpack(">I", head[4 + 388:4 + 392])[0]


def pwg_black_1(path: str, im) -> None:
    """The picture `im` (grey, below 128 black) as a one-page black_1 PWG
    raster at 203 dpi, dot for dot (each line its bytes as literal runs)."""
    import struct
    width, height = im.size
    row_bytes = (width + 7) // 8
    head = bytearray(1796)
    head[0:9] = b"PwgRaster"
    for offset, value in [(276, DPI), (280, DPI), (340, 1), (352, width * 72 // DPI),
                          (356, height * 72 // DPI), (372, width), (376, height),
                          (384, 1), (388, 1), (392, row_bytes),
                          (400, 3),  # cupsColorSpace: black (a set bit is black)
                          (420, 1), (452, 1)]:
        struct.pack_into(">I", head, offset, value)
    px = im.load()
    with open(path, "wb") as f:
        f.write(b"RaS2" + bytes(head))
        for y in range(height):
            line = bytearray(row_bytes)
            for x in range(width):
                if px[x, y] < 128:
                    line[x // 8] |= 0x80 >> (x % 8)
            f.write(b"\x00")  # the line once
            for i in range(0, row_bytes, 128):
                run = line[i:i + 128]
                f.write(bytes([257 - len(run) if len(run) > 1 else 0]) + bytes(run))


def pwg_raster(path: str, width: int, height: int, gray: int = 0) -> None:
    """A one-page sgray_8 PWG raster at 203 dpi, every pixel `gray` (0 black),
    its lines compressed as PWG has it (a line repeated up to 256 times,
    runs of up to 128 pixels): 576 x 2,000,000 black is 86 KB."""
    import struct
    head = bytearray(1796)
    head[0:9] = b"PwgRaster"
    def put(offset: int, value: int) -> None:
        struct.pack_into(">I", head, offset, value)
    put(276, DPI)
    put(280, DPI)
    put(340, 1)                                   # NumCopies
    put(352, width * 72 // DPI)                   # PageSize, points
    put(356, height * 72 // DPI)
    put(372, width)
    put(376, height)
    put(384, 8)                                   # cupsBitsPerColor
    put(388, 8)                                   # cupsBitsPerPixel
    put(392, width)                               # cupsBytesPerLine
    put(400, 18)                                  # cupsColorSpace: sgray
    put(420, 1)                                   # cupsNumColors
    put(452, 1)                                   # TotalPageCount
    line = b""
    left = width
    while left:
        n = min(left, 128)
        line += bytes([n - 1, gray])
        left -= n
    with open(path, "wb") as f:
        f.write(b"RaS2" + bytes(head))
        left = height
        while left:
            n = min(left, 256)
            f.write(bytes([n - 1]) + line)
            left -= n
