"""Draws quillmar-printer-app's icon, a receipt printer with its receipt, at
the three sizes PAPPL shows (48, 128 and 512 pixels square). Run it again
after a change: `python3 make-icons.py` writes icon-48.png, icon-128.png and
icon-512.png here."""

from PIL import Image, ImageDraw

S = 512


def draw() -> Image.Image:
    im = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    # The receipt coming out of the top, its torn edge a zigzag.
    left, right, top, slot = 150, 362, 36, 250
    teeth = 8
    step = (right - left) / teeth
    edge = [(left + i * step / 2, top + (12 if i % 2 else 0)) for i in range(2 * teeth + 1)]
    d.polygon([(left, slot)] + edge + [(right, slot)], fill=(255, 255, 255, 255),
              outline=(60, 60, 60, 255))
    for y, w in ((92, 160), (122, 120), (152, 170), (182, 90)):
        d.rectangle([left + 22, y, left + 22 + w, y + 12], fill=(40, 40, 40, 255))
    d.rectangle([left + 22, 212, right - 22, 222], fill=(40, 40, 40, 255))
    # The printer: a dark body with the paper slot and its light.
    d.rounded_rectangle([56, 232, 456, 470], radius=44, fill=(45, 52, 64, 255))
    d.rounded_rectangle([56, 232, 456, 300], radius=30, fill=(70, 80, 96, 255))
    d.rectangle([130, 248, 382, 262], fill=(20, 22, 26, 255))
    d.ellipse([386, 400, 418, 432], fill=(80, 200, 120, 255))
    d.rounded_rectangle([96, 400, 330, 424], radius=10, fill=(70, 80, 96, 255))
    return im


if __name__ == "__main__":
    big = draw()
    for size in (48, 128, 512):
        big.resize((size, size), Image.LANCZOS).save("icon-%d.png" % size, optimize=True)
