"""python-escpos's names over quillmar's Printer.

A program written for python-escpos runs with its import changed:

    from quillmar.escpos import Network      # was: from escpos.printer import Network

    p = Network("192.0.2.10")
    p.set(align="center", bold=True, double_height=True)
    p.textln("Café Nação")
    p.set_with_default()
    p.barcode("4006381333931", "EAN13")
    p.qr("https://example.com", native=True, size=6)
    p.cut()

The classes are those of `escpos.printer`: Network, Serial, File and Dummy
(which collects the bytes: `output`), and EscposIO for a `with` block. Each opens its connection when first
used (or at `open()`), as python-escpos does, and raises DeviceNotFoundError
when it cannot. `profile="TM-T88V"` names a model of the printer database
python-escpos's profiles come from; the library then prints with that
model's code tables, paper and features.

What differs, and why:
  * Text is UTF-8 all the way: the library picks the printer's code tables
    itself, so `charcode()` changes nothing (every code page name is taken).
  * Barcode data is always checked against its symbology (check=False
    too): the library sends nothing a printer would print wrong.
    force_software is refused: barcodes are the printer's own.
  * `image()` prints every picture as GS v 0 raster bands, whatever `impl`
    names, scaled down to the paper when wider.
  * `qr(native=False)` draws the code in the library (no `qrcode` module
    needed) and prints it as a picture.
  * `set(density=0..8)` maps python-escpos's nine steps (4 the standard) to
    the library's print density; a model without a density command raises.
  * `block_text()` ends its last line with a line feed, and it and
    `software_columns()` count columns as the printer prints the text
    (double width counts double), not characters.
  * `barcode(align_ct=True)` puts the alignment in force back after the code.
"""

from __future__ import annotations

import logging
from typing import List, Optional, Sequence, Union

from ._library import NoReply, PrinterError
from .printer import Printer

# --- python-escpos's constants that programs pass ---------------------------

QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H = 0, 1, 2, 3
QR_MODEL_1, QR_MODEL_2, QR_MICRO = 1, 2, 3

NUL, EOT, ENQ, DLE, DC4 = b"\x00", b"\x04", b"\x05", b"\x10", b"\x14"
ESC, FS, GS = b"\x1b", b"\x1c", b"\x1d"
RT_STATUS = DLE + EOT
RT_STATUS_ONLINE = RT_STATUS + b"\x01"
RT_STATUS_PAPER = RT_STATUS + b"\x04"
RT_MASK_ONLINE, RT_MASK_OFFLINE = 18, 26
RT_MASK_PAPER, RT_MASK_LOWPAPER, RT_MASK_NOPAPER = 18, 30, 114


# --- python-escpos's exceptions ------------------------------------------------

class Error(Exception):
    """The base of the errors this module raises itself (escpos.exceptions.Error)."""

    def __init__(self, msg: str = "") -> None:
        super().__init__(msg)
        self.msg = msg


class DeviceNotFoundError(Error):
    """The printer could not be opened or connected; `__cause__` is the
    library's PrinterError with its reason."""


class BarcodeTypeError(Error, ValueError):
    """A barcode symbology the printer does not print."""


class BarcodeCodeError(Error, ValueError):
    """Barcode data its symbology does not take."""


class BarcodeSizeError(Error, ValueError):
    """A barcode height or module width out of range."""


class CashDrawerError(Error, ValueError):
    """A drawer pin other than 2 or 5 (or a list of bytes)."""


class TabPosError(Error, ValueError):
    """Tab stops out of range."""


class SetVariableError(Error, ValueError):
    """A text size out of range."""


class ImageWidthError(Error, ValueError):
    """A picture the printer cannot print."""


class ValidationError(Error):
    """A status reply that is no status byte (query_status with raise_not_valid)."""


# python-escpos's density steps 0 to 8 (4 the standard; 0 to 3 lighter, 5 to
# 8 darker) as the library's levels.
_DENSITY = {d: d - 4 for d in range(9)}

# Barcode symbologies by python-escpos's names, letters and digits only.
_BARCODES = {"UPCA": "UPC-A", "UPCE": "UPC-E", "EAN13": "EAN13", "JAN13": "EAN13",
             "EAN8": "EAN8", "JAN8": "EAN8", "CODE39": "CODE39", "ITF": "ITF",
             "NW7": "CODABAR", "CODABAR": "CODABAR", "CODE93": "CODE93",
             "CODE128": "CODE128"}

_IMAGE_IMPLEMENTATIONS = ("bitImageRaster", "graphics", "bitImageColumn")


class Escpos:
    """What every printer class has: python-escpos's Escpos methods."""

    def __init__(self, profile: Optional[str] = None, magic_encode_args=None,
                 **options) -> None:
        # magic_encode_args is python-escpos's code page guesser's: the
        # library chooses code tables itself.
        self._options = dict(options)
        if profile is not None and profile != "default":
            self._options["model"] = profile
        self._printer: Optional[Printer] = None
        self._profile_name = profile

    # -- the connection --

    def _target(self) -> str:
        raise NotImplementedError

    def open(self) -> None:
        """Opens the connection (again, closing an open one first)."""
        self.close()
        try:
            self._printer = Printer(self._target(), **self._options)
        except PrinterError as e:
            raise DeviceNotFoundError(f"could not open {self._target()}: {e}") from e

    @property
    def device(self) -> Printer:
        """The quillmar Printer underneath, opened on first use."""
        if self._printer is None:
            self.open()
        assert self._printer is not None
        return self._printer

    def close(self) -> None:
        """Closes the connection; the next call opens it again."""
        if self._printer is not None:
            self._printer.close()
            self._printer = None

    def __enter__(self):
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # noqa: BLE001 - never raise from a finalizer
            pass

    def _raw(self, msg: bytes) -> None:
        """Sends bytes as they are."""
        self.device.raw(bytes(msg))

    # -- text --

    def text(self, txt) -> None:
        """Prints text (any str; UTF-8 into the printer's code tables)."""
        self.device.text(str(txt))

    def textln(self, txt="") -> None:
        """Prints text and a line feed."""
        self.device.text(f"{txt}\n")

    def ln(self, count: int = 1) -> None:
        """Feeds `count` lines (line feeds)."""
        if count < 0:
            raise ValueError("Count cannot be lesser than 0")
        if count > 0:
            self.device.text("\n" * count)

    def _font_columns(self, font) -> int:
        paper = self.device.paper
        b = str(font).lower() in ("b", "1") and paper.columns_b > 0
        return paper.columns_b if b else paper.columns_a

    def block_text(self, txt, font="0", columns: Optional[int] = None) -> None:
        """Prints text wrapped at spaces to `columns` (default: the line's
        columns in `font`, "a"/"0" or "b"/"1"), counted as the printer prints
        it."""
        width = self._font_columns(font) if columns is None else columns
        self.device.row([str(txt)], [width])

    def software_columns(self, text_list: list, widths: Union[List[int], int],
                         align: Union[List[str], str]) -> None:
        """Prints texts side by side in columns of `widths` (a list, its last
        width repeated for the cells past it, or one total split evenly),
        each aligned by `align` ("left", "center", "right"; a list, or one for
        all), wrapped at spaces."""
        if not all([text_list, widths, align]):
            raise TypeError("Value can't be of type None")
        n = len(text_list)
        if isinstance(widths, int):
            widths = [round(widths / n)]
        widths = [widths[min(i, len(widths) - 1)] for i in range(n)]
        if isinstance(align, str):
            align = [align]
        aligns = [align[min(i, len(align) - 1)] for i in range(n)]
        for a in aligns:
            if a.lower() not in ("left", "center", "right"):
                raise ValueError("Expected a valid alignment: center|left|right")
        self.device.row([str(t) for t in text_list], widths, [a.lower() for a in aligns])

    # -- styles --

    def set(self, align: Optional[str] = None, font=None, bold: Optional[bool] = None,
            underline: Optional[int] = None, width: Optional[int] = None,
            height: Optional[int] = None, density: Optional[int] = None,
            invert: Optional[bool] = None, smooth: Optional[bool] = None,
            flip: Optional[bool] = None, normal_textsize: Optional[bool] = None,
            double_width: Optional[bool] = None, double_height: Optional[bool] = None,
            custom_size: Optional[bool] = None) -> None:
        """Changes text styles; those not given stay. As python-escpos:
        width= and height= (1 to 8) take effect with custom_size=True only;
        normal_textsize, double_width and double_height set the size
        otherwise (either alone leaves the other normal)."""
        style: dict = {"align": align, "font": font, "bold": bold, "underline": underline,
                       "invert": invert, "flip": flip}
        if custom_size:
            if not (isinstance(width, int) and isinstance(height, int) and 1 <= width <= 8
                    and 1 <= height <= 8):
                raise SetVariableError("width and height take 1 to 8 with custom_size")
            style["width"], style["height"] = width, height
        elif normal_textsize or double_height or double_width:
            style["width"] = 2 if double_width else 1
            style["height"] = 2 if double_height else 1
        p = self.device
        with p._together():  # all of it, or nothing (a model without density)
            p.set(**{k: v for k, v in style.items() if v is not None})
            if smooth is not None:
                p.raw(GS + b"b" + (b"\x01" if smooth else b"\x00"))  # GS b n: smoothing
            if density is not None and density in _DENSITY:
                p.density(_DENSITY[density])

    def set_with_default(self, align: Optional[str] = "left", font="a",
                         bold: Optional[bool] = False, underline: Optional[int] = 0,
                         width: Optional[int] = 1, height: Optional[int] = 1,
                         density: Optional[int] = 9, invert: Optional[bool] = False,
                         smooth: Optional[bool] = False, flip: Optional[bool] = False,
                         double_width: Optional[bool] = False,
                         double_height: Optional[bool] = False,
                         custom_size: Optional[bool] = False) -> None:
        """set() from the defaults: every style not given back to normal."""
        self.set(align=align, font=font, bold=bold, underline=underline, width=width,
                 height=height, density=density, invert=invert, smooth=smooth, flip=flip,
                 normal_textsize=True, double_width=double_width,
                 double_height=double_height, custom_size=custom_size)

    def line_spacing(self, spacing: Optional[int] = None, divisor: int = 180) -> None:
        """Line spacing of spacing/divisor inches (the printer's 1/180
        inch; None: the default)."""
        if spacing is None:
            self.device.line_spacing(None)
            return
        if divisor != 180:
            raise ValueError("divisor: 180 (the ESC 3 unit) only")
        if not 0 <= spacing <= 255:
            raise ValueError("spacing must be a int between 0 and 255 when divisor=180")
        self.device.line_spacing(spacing)

    def charcode(self, code: str = "AUTO") -> None:
        """Taken and changes nothing: text is UTF-8 and the library selects
        the code table each run of it needs (see the module's notes)."""
        if not isinstance(code, str):
            raise TypeError("code must be a str")

    # -- the printer itself --

    def hw(self, hw: str) -> None:
        """INIT (ESC @: every mode back to its power-on value), SELECT (ESC =
        1) or RESET (ESC ? LF NUL); anything else does nothing."""
        kind = hw.upper()
        if kind == "INIT":
            self.device.reset()
        elif kind == "SELECT":
            self._raw(ESC + b"=\x01")
        elif kind == "RESET":
            self._raw(ESC + b"?\n\x00")

    def control(self, ctl: str, count: int = 5, tab_size: int = 8) -> None:
        """LF, FF, CR, VT (ESC d 4), or HT: sets `count` tab stops every
        `tab_size` characters (ESC D)."""
        kind = ctl.upper()
        if kind == "LF":
            self._raw(b"\n")
        elif kind == "FF":
            self._raw(b"\x0c")
        elif kind == "CR":
            self._raw(b"\r")
        elif kind == "HT":
            if not (0 <= count <= 32 and 1 <= tab_size <= 255 and count * tab_size < 256):
                raise TabPosError("count 0 to 32 stops, tab_size 1 to 255, their product < 256")
            self._raw(ESC + b"D" + bytes(i * tab_size for i in range(1, count)) + NUL)
        elif kind == "VT":
            self._raw(ESC + b"d\x04")

    def print_and_feed(self, n: int = 1) -> None:
        """Prints what is buffered and feeds n lines (ESC d, 0 to 255)."""
        if not 0 <= n <= 255:
            raise ValueError("n must be betwen 0 and 255")
        self.device.feed(n)

    def cut(self, mode: str = "FULL", feed: bool = True) -> None:
        """Feeds the paper to the cutter and cuts it: mode "FULL" or "PART"
        (a model with one kind of cut makes that one). feed=False: GS V 66 0,
        a partial cut, as python-escpos sends."""
        if not feed:
            self.device.cut("PART")
            return
        kind = mode.upper()
        if kind not in ("FULL", "PART"):
            raise ValueError("Mode must be one of ('FULL', 'PART')")
        self.device.cut(kind)

    def cashdraw(self, pin) -> None:
        """Pulses the cash drawer on pin 2 or 5; a list of numbers goes out as
        those bytes."""
        if pin in (2, 5):
            self.device.open_drawer(pin)
            return
        try:
            self._raw(bytes(pin))
        except (TypeError, ValueError):
            raise CashDrawerError(f"pin {pin!r}: 2, 5 or a list of bytes") from None

    def buzzer(self, times: int = 2, duration: int = 4) -> None:
        """Sounds the buzzer (ESC B n t) where the printer has one."""
        if not 1 <= times <= 9:
            raise ValueError("times must be between 1 and 9")
        if not 1 <= duration <= 9:
            raise ValueError("duration must be between 1 and 9")
        self.device.buzzer(times, duration)

    # -- status --

    def query_status(self, mode: bytes, raise_not_valid: bool = False) -> bytes:
        """The printer's reply to DLE EOT 1 (RT_STATUS_ONLINE), 2 or 4
        (RT_STATUS_PAPER), one byte; b"" when it did not answer with a status
        byte (ValidationError with raise_not_valid)."""
        order = {RT_STATUS + b"\x01": 0, RT_STATUS + b"\x02": 1, RT_STATUS + b"\x04": 2}
        if bytes(mode) not in order:
            raise ValueError("query_status asks DLE EOT 1, 2 or 4")
        try:
            raw = self.device.status().raw
        except NoReply:
            raw = b""
        index = order[bytes(mode)]
        reply = raw[index:index + 1]
        valid = len(reply) == 1 and reply[0] & 0x81 == 0 and reply[0] & 0x12 == 0x12
        if not valid:
            logging.error("Invalid status data: Couldn't get a valid printer response.")
            if raise_not_valid:
                raise ValidationError("the printer gave no valid status reply")
            return b""
        return reply

    def is_online(self) -> bool:
        """True when the printer answers and is online."""
        status = self.query_status(RT_STATUS_ONLINE)
        return bool(status) and status[0] & RT_MASK_OFFLINE != RT_MASK_OFFLINE

    def paper_status(self) -> int:
        """2 paper present, 1 near its end, 0 out (or no answer)."""
        status = self.query_status(RT_STATUS_PAPER)
        if not status:
            return 0
        if status[0] & RT_MASK_NOPAPER == RT_MASK_NOPAPER:
            return 0
        if status[0] & RT_MASK_LOWPAPER == RT_MASK_LOWPAPER:
            return 1
        return 2

    # -- barcodes, QR codes, pictures --

    def barcode(self, code, bc, height: int = 64, width: int = 3, pos: str = "BELOW",
                font: str = "A", align_ct: bool = True, function_type=None,
                check: bool = True, force_software: Union[bool, str] = False) -> None:
        """Prints `code` as barcode `bc` (EAN13, UPC-A, CODE39, ITF, CODABAR,
        NW7, CODE93, CODE128 with its {A/{B/{C start, ...), `height` 1 to 255
        dots, module `width` 2 to 6, digits `pos` ABOVE, BELOW, BOTH or OFF in
        `font` A or B, centred with align_ct."""
        if force_software:
            raise BarcodeTypeError("force_software: barcodes are printed with the printer's "
                                   "own command here")
        name = _BARCODES.get("".join(c for c in str(bc).upper() if c.isalnum()))
        if name is None:
            raise BarcodeTypeError(f"Not supported or wrong barcode name {bc}.")
        # As python-escpos: a position or font it does not name is BELOW and A.
        where = str(pos).upper()
        if where not in ("ABOVE", "BOTH", "OFF"):
            where = "BELOW"
        hri_font = "B" if str(font).upper() == "B" else "A"
        if not 1 <= height <= 255:
            raise BarcodeSizeError(f"height = {height}")
        if not 2 <= width <= 6:
            raise BarcodeSizeError(f"width = {width}")
        p = self.device
        try:
            with p._together():  # both sent, or neither
                p.raw(GS + b"f" + (b"\x01" if hri_font == "B" else b"\x00"))  # GS f n: HRI font
                p.barcode(str(code), name, height=height, width=width, hri=where.lower(),
                          align_ct=bool(align_ct))
        except ValueError as e:  # the library's refusal of the data
            raise BarcodeCodeError(str(e)) from e

    def qr(self, content, ec: int = QR_ECLEVEL_L, size: int = 3, model: int = QR_MODEL_2,
           native: bool = False, center: bool = False, impl=None,
           image_arguments: Optional[dict] = None) -> None:
        """Prints `content` as a QR code: with native=True through the
        printer's QR command (GS ( k), else drawn here and printed as a
        picture between line feeds, as python-escpos prints its rendered
        codes. `ec` QR_ECLEVEL_L/M/Q/H, `size` 1 to 16, `model` QR_MODEL_1 or
        _2."""
        if ec not in (QR_ECLEVEL_L, QR_ECLEVEL_M, QR_ECLEVEL_Q, QR_ECLEVEL_H):
            raise ValueError("Invalid error correction level")
        if not 1 <= size <= 16:
            raise ValueError("Invalid block size (must be 1-16)")
        if model not in (QR_MODEL_1, QR_MODEL_2, QR_MICRO):
            raise ValueError("Invalid QR model (must be one of QR_MODEL_1, QR_MODEL_2, QR_MICRO)")
        if content == "":
            return
        level = "LMQH"[ec]
        if image_arguments and "center" in image_arguments and not center:
            center = bool(image_arguments["center"])
        p = self.device
        if not native:
            if model != QR_MODEL_2:
                raise ValueError("Invalid QR model for qrlib rendering (must be QR_MODEL_2)")
            with p._together():
                p.text("\n")
                p.qr_picture(content, size=size, level=level,
                             align="center" if center else None)
                p.text("\n\n")
            return
        if model == QR_MICRO:
            raise ValueError("QR_MICRO: the printer's QR command prints models 1 and 2")
        p.qr(content, size=size, level=level, model=model, center=center)

    def image(self, img_source, high_density_vertical: bool = True,
              high_density_horizontal: bool = True, impl: str = "bitImageRaster",
              fragment_height: int = 960, center: bool = False) -> None:
        """Prints a picture (a path, bytes, a stream or a PIL image; PNG
        without Pillow) as GS v 0 raster bands, dithered, scaled down to the
        paper when wider, centred with `center`."""
        if impl not in _IMAGE_IMPLEMENTATIONS:
            raise ValueError(f"impl {impl!r}: one of {', '.join(_IMAGE_IMPLEMENTATIONS)}")
        try:
            self.device.image(img_source, center=center)
        except ValueError as e:
            raise ImageWidthError(str(e)) from e


class Network(Escpos):
    """A network printer (TCP, port 9100); `timeout` in seconds is the connect
    and status-reply deadline."""

    def __init__(self, host: str = "", port: int = 9100, timeout: Union[int, float] = 60,
                 *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self.host, self.port, self.timeout = host, port, timeout
        self._options.setdefault("timeout", min(max(timeout, 0.001), 600))

    def _target(self) -> str:
        host = f"[{self.host}]" if ":" in self.host and not self.host.startswith("[") else self.host
        return f"tcp:{host}:{self.port}"


class Serial(Escpos):
    """A printer on a serial line, 8N1, at `baudrate` bit/s; xonxoff for
    software flow control."""

    def __init__(self, devfile: str = "", baudrate: int = 9600, bytesize: int = 8,
                 timeout: Union[int, float] = 1, parity: Optional[str] = None,
                 stopbits: Optional[int] = None, xonxoff: bool = False, dsrdtr: bool = True,
                 *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        if bytesize != 8 or parity not in (None, "N") or stopbits not in (None, 1):
            raise ValueError("the library's serial lines are 8N1: bytesize=8, no parity, "
                             "one stop bit")
        self.devfile, self.baudrate, self.timeout = devfile, baudrate, timeout
        self.xonxoff, self.dsrdtr = xonxoff, dsrdtr
        self._options.update(baud=baudrate, flow="xonxoff" if xonxoff else "none")
        self._options.setdefault("timeout", min(max(timeout, 0.001), 600))

    def _target(self) -> str:
        return f"serial:{self.devfile}"


class File(Escpos):
    """A printer-class device node (/dev/usb/lp0) or a capture file, appended
    to."""

    def __init__(self, devfile: str = "", auto_flush: bool = True, *args, **kwargs) -> None:
        super().__init__(*args, **kwargs)
        self.devfile, self.auto_flush = devfile, auto_flush

    def _target(self) -> str:
        return f"file:{self.devfile}"

    def flush(self) -> None:
        """Every call is written when made: nothing waits."""


class Dummy(Escpos):
    """No printer: the bytes are collected (`output`, `clear()`)."""

    def _target(self) -> str:
        return "memory:"

    @property
    def output(self) -> bytes:
        return self.device.output

    def clear(self) -> None:
        self.device.clear()


class EscposIO:
    """A printer for a `with` block, as python-escpos's: `writelines(text,
    **style)` prints each line of `text` (a str split at line feeds, or a
    list) in the styles given here, to the constructor or to `set()`; at the
    end of a block that raised nothing the paper is cut (autocut), and the
    printer is closed (autoclose) either way."""

    def __init__(self, printer: Escpos, autocut: bool = True, autoclose: bool = True,
                 **style) -> None:
        self.printer, self.autocut, self.autoclose = printer, autocut, autoclose
        self.params = dict(style)

    def set(self, **style) -> None:
        self.params.update(style)

    def writelines(self, text, **style) -> None:
        params = {**self.params, **style}
        lines = text.split("\n") if isinstance(text, str) else (
            list(text) if isinstance(text, (list, tuple)) else [f"{text}"])
        for line in lines:
            self.printer.set(**params)
            self.printer.text(f"{line}\n")

    def close(self) -> None:
        self.printer.close()

    def __enter__(self) -> "EscposIO":
        return self

    def __exit__(self, kind, value, traceback) -> None:
        try:
            if self.autocut and not (kind is not None and issubclass(kind, Exception)):
                self.printer.cut()
        finally:
            if self.autoclose:
                self.close()

__all__: Sequence[str] = [
    "Escpos", "EscposIO", "Network", "Serial", "File", "Dummy", "Error", "DeviceNotFoundError",
    "BarcodeTypeError", "BarcodeCodeError", "BarcodeSizeError", "CashDrawerError", "TabPosError",
    "SetVariableError", "ImageWidthError", "ValidationError", "QR_ECLEVEL_L", "QR_ECLEVEL_M",
    "QR_ECLEVEL_Q", "QR_ECLEVEL_H", "QR_MODEL_1", "QR_MODEL_2", "QR_MICRO", "RT_STATUS_ONLINE",
    "RT_STATUS_PAPER",
]
