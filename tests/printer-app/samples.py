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
