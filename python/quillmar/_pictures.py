"""Pictures as the library's qm_image takes them: 8-bit grey, one byte a
pixel, 0 black and 255 white, transparency laid over white paper.

With Pillow installed any picture it reads is taken (a path, bytes, a binary
stream such as sys.stdin.buffer, or a PIL image). Without it PNG files are decoded here, in pure Python with zlib;
other formats need Pillow."""

from __future__ import annotations

import io
import os
import struct
import zlib
from typing import List, Optional, Tuple

from ._library import refuse

Gray = Tuple[int, int, bytes]  # width, height, pixels (stride = width)

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# The most bytes a picture read from a stream may have.
STREAM_MAX = 256 * 1024 * 1024

# The largest picture decoded without Pillow: pure Python takes about a
# second per million pixels.
PURE_MAX_PIXELS = 16 * 1024 * 1024


def _pil():
    """Pillow's Image module, or None when Pillow is not installed."""
    try:
        from PIL import Image
    except ImportError:
        return None
    return Image


def _kind(data: bytes) -> Optional[str]:
    if data.startswith(PNG_SIGNATURE):
        return "PNG"
    if data.startswith(b"\xff\xd8\xff"):
        return "JPEG"
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return "GIF"
    if data.startswith(b"BM"):
        return "BMP"
    if data[:4] in (b"II*\0", b"MM\0*"):
        return "TIFF"
    if data[:4] == b"RIFF" and data[8:12] == b"WEBP":
        return "WebP"
    return None


def gray(source, what: str = "picture") -> Gray:
    """`source` (a path, a FIFO's included; bytes; a binary stream; or a PIL
    image) as grey pixels. CMYK JPEGs, Adobe's inverted ones included, are
    read through Pillow."""
    Image = _pil()
    if Image is not None and isinstance(source, Image.Image):
        return _from_pil(source)
    if isinstance(source, (str, os.PathLike)):
        name = os.fspath(source)
        try:
            with open(name, "rb") as f:
                data = f.read()
        except OSError as e:
            raise refuse(f"{what} {name}: {e.strerror or e}") from None
        what = f"{what} {name}"
    elif isinstance(source, (bytes, bytearray, memoryview)):
        data = bytes(source)
    elif callable(getattr(source, "read", None)):
        # A binary stream (sys.stdin.buffer, a pipe, a socket's file), read
        # to its end: at most STREAM_MAX bytes.
        data = source.read(STREAM_MAX + 1)
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError(f"{what}: the stream gave {type(data).__name__}, not bytes "
                            "(open it in binary mode)")
        if len(data) > STREAM_MAX:
            raise refuse(f"{what}: the stream holds more than {STREAM_MAX} bytes")
        data = bytes(data)
    else:
        raise TypeError(f"{what} must be a path, bytes, a binary stream or a PIL image, "
                        f"not {type(source).__name__}")
    kind = _kind(data)
    if Image is not None:
        try:
            im = Image.open(io.BytesIO(data))
            im.load()
        except Exception as e:  # Pillow raises several kinds for a file it cannot read
            raise refuse(f"{what}: no picture Pillow can read ({e})") from None
        return _from_pil(im)
    if kind == "PNG":
        return decode_png(data, what)
    if kind is not None:
        raise refuse(f"{what}: a {kind} picture needs Pillow (python3-pil); "
                     "without it only PNG is read")
    raise refuse(f"{what}: no PNG or JPEG picture")


def readable(source, what: str = "picture"):
    """`source` as gray() takes it, a binary stream read into bytes (so that
    it can be looked at twice)."""
    if callable(getattr(source, "read", None)) and not isinstance(source, (str, os.PathLike)):
        Image = _pil()
        if Image is None or not isinstance(source, Image.Image):
            data = source.read(STREAM_MAX + 1)
            if not isinstance(data, (bytes, bytearray)):
                raise TypeError(f"{what}: the stream gave {type(data).__name__}, not bytes "
                                "(open it in binary mode)")
            if len(data) > STREAM_MAX:
                raise refuse(f"{what}: the stream holds more than {STREAM_MAX} bytes")
            return bytes(data)
    return source


def size(source, what: str = "picture") -> Tuple[int, int]:
    """The width and height of `source` (a path, bytes or a PIL image) from
    its header, without decoding its pixels."""
    Image = _pil()
    if Image is not None and isinstance(source, Image.Image):
        return source.size
    if isinstance(source, (str, os.PathLike)):
        name = os.fspath(source)
        what = f"{what} {name}"
        try:
            with open(name, "rb") as f:
                head = f.read(33)
                if Image is not None and not head.startswith(PNG_SIGNATURE):
                    f.seek(0)
                    try:
                        return Image.open(f).size
                    except Exception as e:  # Pillow raises several kinds
                        raise refuse(f"{what}: no picture Pillow can read ({e})") from None
        except OSError as e:
            raise refuse(f"{what}: {e.strerror or e}") from None
    elif isinstance(source, (bytes, bytearray, memoryview)):
        head = bytes(source[:33])
        if Image is not None and not head.startswith(PNG_SIGNATURE):
            try:
                return Image.open(io.BytesIO(bytes(source))).size
            except Exception as e:  # Pillow raises several kinds
                raise refuse(f"{what}: no picture Pillow can read ({e})") from None
    else:
        raise TypeError(f"{what} must be a path, bytes, a binary stream or a PIL image, "
                        f"not {type(source).__name__}")
    if head.startswith(PNG_SIGNATURE) and len(head) >= 24 and head[12:16] == b"IHDR":
        return struct.unpack(">II", head[16:24])
    if head.startswith(PNG_SIGNATURE):
        raise refuse(f"{what}: a damaged header")
    # Without Pillow only PNG is read: gray() says so.
    return gray(source, what)[:2]


def _from_pil(im) -> Gray:
    from PIL import Image, ImageOps
    im = ImageOps.exif_transpose(im)
    if im.mode in ("I", "I;16", "I;16B", "I;16L", "I;16N"):
        # 16-bit grey: the high byte of each sample.
        im = im.convert("I").point(lambda v: v * (1 / 256)).convert("L")
    has_alpha = im.mode in ("RGBA", "LA", "PA", "La", "RGBa") or "transparency" in im.info
    if has_alpha:
        rgba = im.convert("RGBA")
        im = Image.alpha_composite(Image.new("RGBA", im.size, (255, 255, 255, 255)), rgba)
    im = im.convert("L")
    return im.width, im.height, im.tobytes()


# --- PNG -------------------------------------------------------------------------

# Adam7: (first column, first row, column step, row step) of each pass.
_ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
          (0, 1, 1, 2)]
_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
_DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}


def _luma(r: int, g: int, b: int) -> int:
    # ITU-R 601-2, rounded as Pillow rounds it.
    return (r * 19595 + g * 38470 + b * 7471 + 0x8000) >> 16


def _over_white(v: int, a: int) -> int:
    return (v * a + 255 * (255 - a) + 127) // 255


def decode_png(data: bytes, what: str = "PNG picture") -> Gray:
    """Decodes a PNG picture of any colour type, bit depth and interlacing
    into grey pixels (transparency over white)."""
    bad = lambda why: refuse(f"{what}: {why}")  # noqa: E731
    if not data.startswith(PNG_SIGNATURE):
        raise bad("no PNG picture")
    pos, header, palette, trns, idat = 8, None, None, None, []
    while True:
        if pos + 8 > len(data):
            raise bad("the file ends before IEND (truncated)")
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = data[pos + 8 + length:pos + 12 + length]
        if len(body) < length or len(crc) < 4:
            raise bad("the file ends inside a chunk (truncated)")
        if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            raise bad(f"the {kind.decode('latin-1')} chunk is damaged (CRC)")
        pos += 12 + length
        if kind == b"IHDR":
            if length != 13:
                raise bad("a damaged header")
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise bad("no header (IHDR)")
    width, height, depth, color, compression, filtering, interlace = header
    if color not in _CHANNELS or depth not in _DEPTHS[color]:
        raise bad(f"colour type {color} with bit depth {depth} is no PNG combination")
    if compression != 0 or filtering != 0 or interlace not in (0, 1):
        raise bad("an unknown compression, filter or interlace method")
    if width == 0 or height == 0:
        raise bad("no pixels")
    if width * height > PURE_MAX_PIXELS:
        raise bad(f"{width} x {height} pixels: without Pillow at most "
                  f"{PURE_MAX_PIXELS} pixels are decoded")
    if color == 3 and (palette is None or len(palette) % 3):
        raise bad("a palette picture without a palette")

    bits = _CHANNELS[color] * depth
    passes = _ADAM7 if interlace else [(0, 0, 1, 1)]
    sizes = []
    for x0, y0, dx, dy in passes:
        pw, ph = (width - x0 + dx - 1) // dx, (height - y0 + dy - 1) // dy
        if pw > 0 and ph > 0:
            sizes.append((x0, y0, dx, dy, pw, ph, (pw * bits + 7) // 8))
    expected = sum(ph * (1 + stride) for *_, ph, stride in sizes)
    inflater = zlib.decompressobj()
    try:
        raw = inflater.decompress(b"".join(idat), expected)
    except zlib.error as e:
        raise bad(f"damaged picture data ({e})") from None
    if len(raw) < expected:
        raise bad("the picture data ends early (truncated)")

    to_gray = _row_converter(color, depth, palette, trns)
    out = bytearray(b"\xff" * (width * height))
    offset = 0
    for x0, y0, dx, dy, pw, ph, stride in sizes:
        rows, offset = _unfilter(raw, offset, stride, ph, max(1, bits // 8), bad)
        for j, row in enumerate(rows):
            start = (y0 + j * dy) * width
            out[start + x0:start + width:dx] = to_gray(row, pw)
    return width, height, bytes(out)


def _unfilter(raw: bytes, pos: int, stride: int, count: int, bpp: int, bad):
    """The `count` rows of `stride` bytes from `pos`, their filters undone."""
    prev = bytearray(stride)
    rows: List[bytearray] = []
    for _ in range(count):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        if kind == 1:  # Sub
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:  # Up
            line = bytearray((a + b) & 255 for a, b in zip(line, prev))
        elif kind == 3:  # Average
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            raise bad(f"an unknown row filter {kind}")
        rows.append(line)
        prev = line
    return rows, pos


def _samples(row: bytes, depth: int, count: int) -> List[int]:
    """The first `count` samples of a row of 1-, 2-, 4-, 8- or 16-bit samples."""
    if depth == 8:
        return list(row[:count])
    if depth == 16:
        return list(row[0:2 * count:2])  # the high byte
    per = 8 // depth
    mask = (1 << depth) - 1
    shifts = [8 - depth * (k + 1) for k in range(per)]
    return [(byte >> s) & mask for byte in row for s in shifts][:count]


def _row_converter(color: int, depth: int, palette: Optional[bytes], trns: Optional[bytes]):
    """A function (row, pixels) -> grey bytes for the picture's colour type."""
    if color == 3:
        entries = len(palette) // 3
        alpha = list(trns or b"") + [255] * (256 - len(trns or b""))
        table = bytes(_over_white(_luma(*palette[3 * i:3 * i + 3]), alpha[i]) if i < entries
                      else 0 for i in range(256))
        return lambda row, n: bytes(table[i] for i in _samples(row, depth, n))
    if color == 0:
        scale = 255 // ((1 << min(depth, 8)) - 1)
        key = None
        if trns is not None and len(trns) >= 2:
            key = struct.unpack(">H", trns[:2])[0]
        if key is None:
            return lambda row, n: bytes(v * scale for v in _samples(row, depth, n))
        if depth == 16:
            def keyed16(row, n):
                full = struct.unpack(">%dH" % n, row[:2 * n])
                return bytes(255 if v == key else v >> 8 for v in full)
            return keyed16
        return lambda row, n: bytes(255 if v == key else v * scale
                                    for v in _samples(row, depth, n))
    step = 2 if depth == 16 else 1
    channels = _CHANNELS[color]

    def plane(row, k, n):
        # Channel k of every pixel (the high byte of 16-bit samples).
        return row[k * step:n * channels * step:channels * step]

    if color == 4:
        return lambda row, n: bytes(_over_white(v, a) for v, a in zip(plane(row, 0, n),
                                                                       plane(row, 1, n)))
    if color == 6:
        return lambda row, n: bytes(
            _over_white(_luma(r, g, b), a)
            for r, g, b, a in zip(plane(row, 0, n), plane(row, 1, n), plane(row, 2, n),
                                  plane(row, 3, n)))
    key_rgb = None
    if trns is not None and len(trns) >= 6:
        key_rgb = struct.unpack(">HHH", trns[:6])
    if key_rgb is None:
        return lambda row, n: bytes(_luma(r, g, b) for r, g, b in zip(
            plane(row, 0, n), plane(row, 1, n), plane(row, 2, n)))
    fmt = ">%dH" if depth == 16 else "%dB"

    def keyed_rgb(row, n):
        full = struct.unpack(fmt % (3 * n), row[:3 * n * step])
        hi = 8 if depth == 16 else 0
        return bytes(255 if (full[3 * i], full[3 * i + 1], full[3 * i + 2]) == key_rgb
                     else _luma(full[3 * i] >> hi, full[3 * i + 1] >> hi, full[3 * i + 2] >> hi)
                     for i in range(n))
    return keyed_rgb

