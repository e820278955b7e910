"""The printer object: one connection of the library's printer interface
(quillmar_printer.h) each, any number open at once."""

from __future__ import annotations

import contextlib
import ctypes
import enum
import threading
import weakref
from dataclasses import dataclass
from typing import Dict, Iterable, Iterator, List, NamedTuple, Optional, Sequence, Union

from . import _library as L
from . import _pictures
from ._library import PrinterError, refuse

Text = Union[str, bytes]


class Align(enum.IntEnum):
    LEFT = 0
    CENTER = 1
    RIGHT = 2


class Font(enum.IntEnum):
    A = 0
    B = 1


class Format(enum.IntEnum):
    """Print modes of `Printer.text_formatted`."""
    UNDERLINE = 0
    FONT_B = 1
    PLAIN = 2
    BOLD = 3
    DOUBLE_HEIGHT = 4
    DOUBLE_HEIGHT_AND_WIDTH = 5


class BarcodeType(enum.IntEnum):
    UPC_A = 0
    UPC_E = 1
    EAN13 = 2
    EAN8 = 3
    CODE39 = 4
    ITF = 5
    CODABAR = 6
    CODE93 = 7
    CODE128 = 8


class Hri(enum.IntEnum):
    """Where a barcode's human-readable digits go."""
    NONE = 0
    ABOVE = 1
    BELOW = 2
    BOTH = 3


class LogoMode(enum.IntEnum):
    NORMAL = 0
    DOUBLE_WIDTH = 1
    DOUBLE_HEIGHT = 2
    QUADRUPLE = 3


class Drawer(enum.IntEnum):
    """What `Printer.drawer()` reads."""
    NO_REPLY = 0  # kept for old callers: drawer() raises NoReply instead
    OPEN = 1
    CLOSED = 2


@dataclass(frozen=True)
class State:
    """The printer's state as `Printer.status()` reads it. Each flag is True,
    False, or None where the printer's profile has no request that tells."""
    online: Optional[bool]
    cover_open: Optional[bool]
    paper_out: Optional[bool]
    paper_near_end: Optional[bool]
    drawer_open: Optional[bool]
    error: Optional[bool]
    raw: bytes  # the reply bytes, in the order asked


class Paper(NamedTuple):
    dots: int       # the printable width
    columns_a: int  # characters per line in font A
    columns_b: int  # and in font B


# Barcode symbologies by their names in this package and in python-escpos.
_SYMBOLOGIES = {
    "upca": "upc-a", "upce": "upc-e", "ean13": "ean13", "jan13": "ean13", "ean8": "ean8",
    "jan8": "ean8", "code39": "code39", "itf": "itf", "codabar": "codabar", "nw7": "codabar",
    "code93": "code93", "code128": "code128",
}

# The words of the library's options, read from its tables (qm_option_at)
# when first needed, so that importing the package does not load it.


def _align_words() -> Dict[str, str]:
    return L.option_spellings("qm_style", "align")


def _hri_words() -> Dict[str, str]:
    # python-escpos's "off" and "" for none, besides the library's words.
    none = L.option_words("qm_barcode", "hri")[0]
    return {**L.option_spellings("qm_barcode", "hri"), "off": none, "": none}


# The styles qm_style knows, with their power-on values.
_DEFAULT_STYLE = {"bold": "0", "underline": "0", "font": "a", "align": "left", "width": "1",
                  "height": "1", "reverse": "0", "upside_down": "0", "spacing": "default"}


def _options(pairs: Dict[str, object]) -> bytes:
    """key=value pairs separated by commas, the form of the library's
    options; None values are left out."""
    parts = []
    for key, value in pairs.items():
        if value is None:
            continue
        if value is True:
            parts.append(key)
            continue
        text = str(value)
        if "," in text or "=" in text:
            raise refuse(f"{key}={text!r}: an option value holds no ',' or '='")
        parts.append(f"{key}={text}")
    return ",".join(parts).encode("utf-8")


def _choice(value, table: Dict[str, str], what: str) -> str:
    key = value.name if isinstance(value, enum.Enum) else value
    if isinstance(key, str):
        found = table.get(key.lower().replace("-", "").replace("_", ""))
        if found is None:
            found = table.get(key.lower())
        if found is not None:
            return found
    raise refuse(f"{what} {value!r}: one of {', '.join(sorted(set(table.values())))}")


def _align(value) -> str:
    words = L.option_words("qm_style", "align")
    if isinstance(value, int) and not isinstance(value, bool) and 0 <= value < len(words):
        return words[value]
    return _choice(value, _align_words(), "align")


def _number(value, lo: int, hi: int, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, int):
        raise refuse(f"{what} takes a whole number from {lo} to {hi}, not {value!r}")
    if not lo <= value <= hi:
        raise refuse(f"{what}={value}: from {lo} to {hi}")
    return value


def _numbers(values, lo: int, hi: int, what: str, none: str) -> List[int]:
    """`values` as a list, each a whole number from `lo` to `hi` (`what` in
    the reason); InputError `none` when there are none."""
    values = list(values)
    if not values:
        raise refuse(none)
    for v in values:
        _number(v, lo, hi, what)
    return values


def _whole(value, what: str) -> int:
    """A whole number for an option whose range the library checks (and
    names in its reason)."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise refuse(f"{what} takes a whole number, not {value!r}")
    return value


def _utf8(text: str, what: str) -> bytes:
    if not isinstance(text, str):
        raise TypeError(f"{what} must be str, not {type(text).__name__}")
    if "\0" in text:
        raise refuse(f"{what} holds a NUL character, which no text call can carry "
                     "(send such bytes with raw())")
    return text.encode("utf-8", errors="replace")


def _style_options(align=None, font=None, bold=None, underline=None, width=None, height=None,
                   invert=None, flip=None, double_width=None, double_height=None,
                   normal_textsize=None, custom_size=None, spacing=None, reverse=None,
                   upside_down=None) -> Dict[str, str]:
    """The qm_style keys for python-escpos's set() arguments (and this
    package's names reverse= and upside_down=), checked."""
    out: Dict[str, str] = {}
    if align is not None:
        out["align"] = _align(align)
    if font is not None:
        fonts = L.option_words("qm_style", "font")
        if isinstance(font, int) and not isinstance(font, bool) and 0 <= font < len(fonts):
            out["font"] = fonts[font]
        elif isinstance(font, str) and font.lower() in fonts:
            out["font"] = font.lower()
        else:
            raise refuse(f"font {font!r}: {' or '.join(fonts)}")
    if bold is not None:
        out["bold"] = "1" if bold else "0"
    if underline is not None:
        out["underline"] = str(_whole(int(underline), "underline"))
    if normal_textsize:
        out["width"] = out["height"] = "1"
    if double_width is not None:
        out["width"] = "2" if double_width else "1"
    if double_height is not None:
        out["height"] = "2" if double_height else "1"
    # custom_size is python-escpos's switch for width= and height=; here they
    # always take effect.
    if width is not None:
        out["width"] = str(_whole(width, "width"))
    if height is not None:
        out["height"] = str(_whole(height, "height"))
    for name, a, b in (("reverse", invert, reverse), ("upside_down", flip, upside_down)):
        if a is not None or b is not None:
            out[name] = "1" if (b if b is not None else a) else "0"
    if spacing is not None:
        out["spacing"] = "default" if spacing == "default" else str(_whole(spacing, "spacing"))
    return out


class Printer:
    """A printer connection. `Printer("tcp:192.0.2.10", model="RQ50")`, or
    `Printer.tcp()`, `.serial()`, `.file()`, `.memory()`. Use it as a context
    manager or call `close()`; a printer dropped without either is closed
    when it is collected. Any number may be open at once; calls on different
    printers run in parallel (each has its own lock)."""

    def __init__(self, target: str, *, model: Optional[str] = None,
                 profile: Optional[int] = None, paper: Optional[int] = None,
                 baud: Optional[int] = None, flow: Optional[str] = None,
                 timeout: Optional[float] = None, reply: Optional[bytes] = None,
                 text: Optional[str] = None, **options: object) -> None:
        """Opens `target` (tcp:HOST[:PORT], serial:PATH, file:PATH,
        usb:VENDOR:PRODUCT[:SERIAL], memory:; devices() lists those present).
        `timeout` is in seconds (the connect and status-reply deadline);
        `reply` the bytes a memory: printer answers a status query with (b""
        for none). Other keywords go to the library as they are; an unknown
        one is refused with its name."""
        if not isinstance(target, str):
            raise TypeError(f"target must be str, not {type(target).__name__}")
        pairs: Dict[str, object] = {"model": model, "profile": profile, "paper": paper,
                                    "baud": baud, "flow": flow, "text": text}
        if timeout is not None:
            if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or timeout <= 0:
                raise refuse(f"timeout={timeout!r}: a number of seconds above 0")
            pairs["timeout"] = max(1, round(timeout * 1000))
        if reply is not None:
            pairs["reply"] = " ".join("%02x" % b for b in bytes(reply)) or "none"
        pairs.update(options)
        self._target = target
        self._handle: Optional[int] = None
        self._lock = threading.RLock()
        self._job = False
        self._style = dict(_DEFAULT_STYLE)
        handle = ctypes.c_void_p()
        code = L.fn("qm_open")(ctypes.byref(handle), _utf8(target, "target"), _options(pairs))
        if code != 0:
            raise L.error(code, L.text(L.fn("qm_error")(None)))
        self._handle = handle.value
        self._finalizer = weakref.finalize(self, L.close_handle, handle.value)

    # -- the kinds of target --

    @classmethod
    def tcp(cls, host: str, port: int = 9100, **options) -> "Printer":
        """The network printer at `host` (a name, IPv4 or IPv6 address)."""
        if ":" in host and not host.startswith("["):
            host = f"[{host}]"
        return cls(f"tcp:{host}:{_number(port, 1, 65535, 'port')}", **options)

    @classmethod
    def serial(cls, path: str, baud: Optional[int] = None, **options) -> "Printer":
        """The serial line at `path` (/dev/ttyUSB0), at `baud` bit/s (default:
        the model profile's, 115200 or 9600), flow="none|rtscts|xonxoff"."""
        return cls(f"serial:{path}", baud=baud, **options)

    @classmethod
    def file(cls, path: str, **options) -> "Printer":
        """A printer-class device node (/dev/usb/lp0), or a capture file
        (created if missing, appended to)."""
        return cls(f"file:{path}", **options)

    @classmethod
    def memory(cls, reply: Optional[bytes] = None, **options) -> "Printer":
        """No device: the bytes are collected (`output`); a status query is
        answered with `reply` (DLE EOT 1, 2, 4; default online with paper;
        b"" for no answer)."""
        return cls("memory:", reply=reply, **options)

    # -- closing --

    def close(self) -> None:
        """Closes the connection; a job still open is dropped unsent. Closing
        twice does nothing."""
        with self._lock:
            self._handle = None
            self._job = False
            self._finalizer()

    @property
    def closed(self) -> bool:
        return self._handle is None

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<quillmar.Printer {self._target} {'closed' if self.closed else 'open'}>"

    # -- calling the library --

    def _call(self, name: str, *args) -> None:
        with self._lock:
            if self._handle is None:
                raise PrinterError(f"{self._target}: the printer is closed", L.ENOTOPEN)
            code = L.fn(name)(self._handle, *args)
            if code != 0:
                raise L.error(code, L.text(L.fn("qm_error")(self._handle)))

    @contextlib.contextmanager
    def _together(self) -> Iterator[None]:
        """Several calls as one write, none of them sent if one fails: a job
        of their own outside a job, part of the open one inside."""
        with self._lock:
            if self._job:
                yield
                return
            self._call("qm_begin")
            self._job = True
            try:
                yield
            except BaseException:
                self._job = False
                if self._handle is not None:
                    L.fn("qm_abort")(self._handle)
                raise
            self._job = False
            self._call("qm_end", 0)

    # -- jobs --

    @contextlib.contextmanager
    def job(self, confirm: bool = False) -> Iterator["Printer"]:
        """Builds everything printed inside the block into one buffer and
        sends it in one write at the end. With `confirm` the printer's
        status is asked after it: the block raises NoReply unless the
        printer answered (an answer means every byte reached it), and
        NotReady when the answer says it cannot print (offline, cover open,
        paper out; the message says which). So a confirmed job is one the
        printer holds whole and was ready to print. An exception inside the
        block drops the job unsent."""
        self.begin()
        try:
            yield self
        except BaseException:
            if self._job:
                self.abort()
            raise
        self.end(confirm)

    def begin(self) -> None:
        """Starts a job (see `job()`)."""
        with self._lock:
            self._call("qm_begin")
            self._job = True

    def end(self, confirm: bool = False) -> None:
        """Sends the job in one write (see `job()`); the job is ended whatever
        the result."""
        with self._lock:
            self._job = False
            self._call("qm_end", 1 if confirm else 0)

    def abort(self) -> None:
        """Drops the open job unsent."""
        with self._lock:
            self._job = False
            self._call("qm_abort")

    # -- text --

    def text(self, txt: Text, **style) -> None:
        """Prints text in the current styles; no line feed is added ("\\n"
        feeds). `str` is converted to the printer's code table (Windows-1252,
        one "?" for each character it cannot hold); `bytes` go out as they
        are. Style keywords (those of `set()`) hold for this text only."""
        if isinstance(txt, (bytes, bytearray, memoryview)):
            data = bytes(txt)
            send = lambda: self._call("qm_raw", data, len(data))  # noqa: E731
        else:
            encoded = _utf8(txt, "text")
            send = lambda: self._call("qm_text", encoded)  # noqa: E731
        if not style:
            send()
            return
        change = _style_options(**style)
        with self._together():
            before = {k: self._style[k] for k in change}
            self._set(change)
            send()
            self._set(before)

    def textln(self, txt: Text = "", **style) -> None:
        """Prints text and a line feed."""
        if isinstance(txt, (bytes, bytearray, memoryview)):
            self.text(bytes(txt) + b"\n", **style)
        else:
            self.text(txt + "\n", **style)

    def ln(self, count: int = 1) -> None:
        """Feeds `count` lines (line feeds, as python-escpos does)."""
        if isinstance(count, bool) or not isinstance(count, int) or count < 0:
            raise refuse(f"ln takes a count of 0 or more, not {count!r}")
        if count:
            self.text("\n" * count)

    def feed(self, lines: int = 1) -> None:
        """Prints what is buffered and feeds `lines` lines (ESC d, 0 to 255)."""
        self._call("qm_feed", _number(lines, 0, 255, "lines"))

    print_and_feed = feed

    def set(self, align=None, font=None, bold=None, underline=None, width=None, height=None, *,
            invert=None, flip=None, double_width=None, double_height=None,
            normal_textsize=None, custom_size=None, spacing=None, reverse=None,
            upside_down=None) -> None:
        """Changes text styles; those not given stay as they are. As
        python-escpos: align ("left", "center", "right" or Align), font ("a",
        "b" or Font), bold, underline (0, 1, 2), width and height (1 to 8),
        double_width, double_height, normal_textsize, invert (white on black;
        also reverse=), flip (upside down; also upside_down=), and spacing
        (line spacing in dots, 0 to 255, or "default")."""
        self._set(_style_options(align, font, bold, underline, width, height, invert, flip,
                                 double_width, double_height, normal_textsize, custom_size,
                                 spacing, reverse, upside_down))

    def set_with_default(self, **style) -> None:
        """Every style back to its power-on value, then those given."""
        change = dict(_DEFAULT_STYLE)
        change.update(_style_options(**style))
        self._set(change)

    def line_spacing(self, spacing: Optional[int] = None) -> None:
        """Line spacing in dots (0 to 255); None for the printer's default."""
        self._set(_style_options(spacing="default" if spacing is None else spacing))

    def reset(self) -> None:
        """ESC @: every mode of the printer back to its power-on value."""
        with self._lock:
            self._call("qm_style", b"reset")
            self._style = dict(_DEFAULT_STYLE)

    def _set(self, change: Dict[str, str]) -> None:
        if not change:
            return
        with self._lock:
            self._call("qm_style", _options(change))
            self._style.update(change)

    def text_feed(self, txt: Text, lines: int = 1, **style) -> None:
        """Prints a line, then feeds `lines` more (ESC d)."""
        with self._together():
            self.textln(txt, **style)
            self.feed(lines)

    def text_upside_down(self, txt: Text, **style) -> None:
        """Prints a line rotated by 180 degrees."""
        self.textln(txt, flip=True, **style)

    def text_reverse(self, txt: Text, **style) -> None:
        """Prints a line white on black."""
        self.textln(txt, invert=True, **style)

    def text_formatted(self, txt: Text, format: int = Format.PLAIN, **style) -> None:
        """Prints a line in one print mode (see `Format`)."""
        modes = {Format.UNDERLINE: {"underline": 1}, Format.FONT_B: {"font": "b"},
                 Format.PLAIN: {}, Format.BOLD: {"bold": True},
                 Format.DOUBLE_HEIGHT: {"height": 2},
                 Format.DOUBLE_HEIGHT_AND_WIDTH: {"width": 2, "height": 2}}
        try:
            mode = modes[Format(format)]
        except ValueError:
            raise refuse(f"format {format!r}: one of {', '.join(f.name for f in Format)}") \
                from None
        self.textln(txt, **{**mode, **style})

    # -- raw bytes --

    def raw(self, data: Union[bytes, bytearray, memoryview, Sequence[int]]) -> None:
        """Sends bytes unchanged (NUL bytes included)."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            try:
                data = bytes(data)
            except (TypeError, ValueError):
                raise refuse("raw takes bytes, or numbers from 0 to 255") from None
        data = bytes(data)
        self._call("qm_raw", data, len(data))

    _raw = raw  # python-escpos's name

    def command(self, numbers: Union[Text, Sequence[int]]) -> None:
        """Sends command bytes given as numbers: "27,105" or [27, 105]."""
        if isinstance(numbers, (bytes, bytearray)):
            numbers = numbers.decode("ascii", errors="replace")
        if isinstance(numbers, str):
            try:
                values = [int(p) for p in numbers.split(",") if p.strip()]
            except ValueError:
                raise refuse("command takes decimal numbers separated by commas") from None
        else:
            values = numbers
        values = _numbers(values, 0, 255, "command byte", "command needs at least one number")
        self.raw(bytes(values))

    # -- paper, drawer, device --

    def cut(self, mode: str = "FULL") -> None:
        """Feeds past the cutter and cuts: mode "FULL" or "PART"."""
        kind = str(mode).upper()
        if kind not in ("FULL", "PART", "PARTIAL"):
            raise refuse(f"cut mode {mode!r}: FULL or PART")
        self._call("qm_cut", 0 if kind == "FULL" else 1)

    def open_drawer(self, pin: int = 2) -> None:
        """Pulses the cash drawer on pin 2 or pin 5."""
        if pin not in (2, 5):
            raise refuse(f"drawer pin {pin!r}: 2 or 5")
        self._call("qm_drawer", 0 if pin == 2 else 1)

    cashdraw = open_drawer  # python-escpos's name

    def self_test(self) -> None:
        """Prints the printer's self-test page."""
        self._call("qm_self_test")

    @property
    def paper(self) -> Paper:
        """The paper width in dots and the characters per line of each font."""
        dots, a, b = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        self._call("qm_paper", ctypes.byref(dots), ctypes.byref(a), ctypes.byref(b))
        return Paper(dots.value, a.value, b.value)

    # -- status --

    def status(self) -> State:
        """Asks the printer's state: DLE EOT 1, 2 and 4 whatever the model's
        profile, so that offline, cover open, paper out and paper near its
        end are told apart (ESC v, profile 2's own request, tells the paper
        only). Raises NoReply when it does not answer; not inside a job."""
        out = L.State()
        self._call("qm_status_ask", ctypes.byref(out), b"ask=real-time")
        flag = lambda v: None if v < 0 else bool(v)  # noqa: E731
        return State(flag(out.online), flag(out.cover_open), flag(out.paper_out),
                     flag(out.paper_near_end), flag(out.drawer_open), flag(out.error),
                     bytes(out.raw[:max(0, min(out.raw_count, 4))]))

    def drawer(self) -> Drawer:
        """Whether the cash drawer is open; raises NoReply when the printer
        does not answer or PrinterError when its profile cannot tell."""
        state = self.status()
        if state.drawer_open is None:
            raise PrinterError(f"{self._target}: this printer's profile does not report the "
                               "drawer", -11)
        return Drawer.OPEN if state.drawer_open else Drawer.CLOSED

    def is_online(self) -> bool:
        """True when the printer answers and is online."""
        return bool(self.status().online)

    def paper_status(self) -> int:
        """python-escpos's reading: 2 paper present, 1 near its end, 0 out."""
        state = self.status()
        if state.paper_out:
            return 0
        return 1 if state.paper_near_end else 2

    # -- the memory: printer --

    @property
    def output(self) -> bytes:
        """What a memory: printer has collected so far."""
        with self._lock:
            if not self._target.startswith("memory:"):
                raise PrinterError(f"{self._target}: only a memory: printer collects output",
                                   -11)
            if self._handle is None:
                raise PrinterError(f"{self._target}: the printer is closed", L.ENOTOPEN)
            n = ctypes.c_size_t()
            data = L.fn("qm_memory")(self._handle, ctypes.byref(n))
            return ctypes.string_at(data, n.value) if data and n.value else b""

    def clear(self) -> None:
        """Forgets what a memory: printer has collected."""
        self._call("qm_memory_clear")

    # -- barcodes and symbols --

    def barcode(self, data: Text, type: Union[int, str] = BarcodeType.EAN13, *,
                height: Optional[int] = None, width: Optional[int] = None, hri=None,
                pos=None, align=None, align_ct: bool = False) -> None:
        """Prints a linear barcode. `type`: BarcodeType or a name ("EAN13",
        "UPC-A", "CODE39", "ITF", "CODABAR", "CODE93", "CODE128", ...);
        `height` 1 to 255 dots (default 80), `width` the module width 2 to 6
        (default 3), `hri` (or `pos`) where the digits go: "below", "above",
        "both", "none"; align_ct=True centres it (python-escpos's name). The
        data is checked against the symbology; `bytes` data may hold NUL
        bytes (Code 128 code set C, see `code128c`)."""
        if isinstance(type, int) and not isinstance(type, bool):
            try:
                type = BarcodeType(type)
            except ValueError:
                raise refuse(f"barcode type {type!r}: one of "
                             f"{', '.join(t.name for t in BarcodeType)}") from None
        symbology = _choice(type, _SYMBOLOGIES, "barcode type").encode("ascii")
        where = hri if hri is not None else pos
        if isinstance(where, int) and not isinstance(where, bool):
            where = Hri(where)
        options = _options({"height": None if height is None else _whole(height, "height"),
                            "width": None if width is None else _whole(width, "width"),
                            "hri": None if where is None else _choice(where, _hri_words(), "hri"),
                            "align": "center" if align_ct else
                            (None if align is None else _align(align))})
        if isinstance(data, (bytes, bytearray, memoryview)):
            payload = bytes(data)
            self._call("qm_barcode_data", symbology, payload, len(payload), options)
        else:
            self._call("qm_barcode", symbology, _utf8(data, "barcode data"), options)

    def code128c(self, pairs: Union[str, Sequence[int]], **options) -> None:
        """Code 128 in code set C, two digits a bar: "12345678" (an even
        number of digits), "12,34,56,78" or [12, 34, 56, 78]. Keywords as
        `barcode()`."""
        if isinstance(pairs, str):
            text = pairs.replace(" ", "")
            if "," in text:
                pieces = [p for p in text.split(",") if p]
            elif text.isdigit() and len(text) % 2 == 0:
                pieces = [text[i:i + 2] for i in range(0, len(text), 2)]
            else:
                raise refuse(f"code128c data {pairs!r}: an even number of digits, or pairs "
                             "separated by commas")
            if not all(p.isdigit() for p in pieces):
                raise refuse(f"code128c data {pairs!r}: digits only")
            values = [int(p) for p in pieces]
        else:
            values = pairs
        values = _numbers(values, 0, 99, "a code128c pair",
                          "code128c needs at least one pair of digits")
        self.barcode(b"{C" + bytes(values), BarcodeType.CODE128, **options)

    code128_c = code128c

    def qr(self, data: Text, *, size: Optional[int] = None, level: Optional[str] = None,
           model: Optional[int] = None, align=None, center: bool = False,
           dialect: Optional[str] = None, method: Optional[int] = None) -> None:
        """Prints a QR code; `str` data goes out as UTF-8. `size` the module
        size 1 to 16, `level` L, M, Q or H, `model` 1 or 2; `dialect` "gs"
        (GS ( k, the default) or "escz" (GS Z / ESC Z; also method=2)."""
        if method is not None:
            if method not in (1, 2):
                raise refuse(f"QR method {method!r}: 1 (GS ( k) or 2 (ESC Z)")
            dialect = dialect or ("gs", "escz")[method - 1]
        payload = data.encode("utf-8") if isinstance(data, str) else bytes(data)
        options = {"size": None if size is None else _whole(size, "size"),
                   "level": level.upper() if isinstance(level, str) else level,
                   "model": None if model is None else _whole(model, "model"),
                   "dialect": dialect,
                   "align": "center" if center else (None if align is None else _align(align))}
        self._call("qm_qr", payload, len(payload), _options(options))

    def pdf417(self, data: Text, *, columns: Optional[int] = None,
               ratio: Optional[int] = None, level: Optional[int] = None, align=None) -> None:
        """A PDF417 symbol (GS Z / ESC Z); `str` data goes out as UTF-8.
        `columns` 1 to 30 (default 4), `ratio` 1 to 6 (3), `level` 0 to 8 (2)."""
        payload = data.encode("utf-8") if isinstance(data, str) else bytes(data)
        self._call("qm_pdf417", payload, len(payload), _options({
            "columns": None if columns is None else _whole(columns, "columns"),
            "ratio": None if ratio is None else _whole(ratio, "ratio"),
            "level": None if level is None else _whole(level, "level"),
            "align": None if align is None else _align(align)}))

    def datamatrix(self, data: Text, *, height: Optional[int] = None,
                   width: Optional[int] = None, size: Optional[int] = None,
                   align=None) -> None:
        """A DataMatrix symbol (GS Z / ESC Z); `str` data goes out as UTF-8.
        `height` and `width` 0 to 144 (0: as the data needs), `size` the module
        size 1 to 7 (default 3)."""
        payload = data.encode("utf-8") if isinstance(data, str) else bytes(data)
        self._call("qm_datamatrix", payload, len(payload), _options({
            "height": None if height is None else _whole(height, "height"),
            "width": None if width is None else _whole(width, "width"),
            "size": None if size is None else _whole(size, "size"),
            "align": None if align is None else _align(align)}))

    # -- pictures --

    def image(self, source, *, width: Optional[int] = None, fit: bool = True,
              dither: Optional[str] = None, threshold: Optional[int] = None, align=None,
              center: bool = False) -> None:
        """Prints a picture: a path, bytes, a binary stream (sys.stdin.buffer)
        or a PIL image (PNG without
        Pillow; JPEG and other formats need it). It is dithered (dither=
        "floyd", "threshold" or "ordered"), scaled to `width` dots when
        given, else scaled down to the paper when wider (fit=False refuses a
        picture wider than the paper instead), and sent in bands."""
        w, h, pixels = _pictures.gray(source)
        self._call("qm_image", pixels, w, h, w, _picture_options(
            dither, threshold, width, fit and width is None,
            "center" if center else (None if align is None else _align(align))))

    def store_logos(self, sources: Iterable, *, yes: bool = False,
                    width: Optional[int] = None, fit: bool = True,
                    dither: Optional[str] = None, threshold: Optional[int] = None) -> None:
        """Stores the pictures as the printer's images 1..n, replacing every
        image stored before; `print_logo(n)` prints them. Each is scaled and
        dithered as `image()` does. This rewrites the printer's flash memory:
        pass yes=True to mean it."""
        sources = [_pictures.readable(s, "logo") for s in sources]
        if not sources:
            raise refuse("store_logos takes one picture a logo")
        # Every picture's stored size from its header first: none is decoded
        # until all are known to fit FS q (8184 x 2304 dots each, the whole
        # command within JOB_MAX bytes).
        paper = self.paper.dots
        frame = 3
        for n, source in enumerate(sources, start=1):
            w, h = _pictures.size(source, "logo %d" % n)
            to = width if width is not None else (min(w, paper) if fit else w)
            tall = max(1, h * to // max(1, w))
            if to > 8184 or tall > 2304:
                raise refuse(f"logo {n} would be stored {to} x {tall} dots: a stored image "
                             "holds at most 8184 x 2304")
            frame += 4 + (to + 7) // 8 * 8 * ((tall + 7) // 8)
            if frame > L.JOB_MAX:
                raise refuse(f"logos 1 to {n} make {frame} bytes of stored images: at most "
                             f"{L.JOB_MAX} go in one command")
        if not yes:
            raise refuse("store_logos rewrites the printer's flash memory: pass yes=True")
        pictures = [_pictures.gray(s, "logo %d" % n) for n, s in enumerate(sources, start=1)]
        array = (L.Picture * len(pictures))()
        for slot, (w, h, pixels) in zip(array, pictures):
            slot.gray, slot.width, slot.height, slot.stride = pixels, w, h, w
        self._call("qm_store_logos", array, len(pictures),
                   _picture_options(dither, threshold, width, fit and width is None, None))

    def print_logo(self, number: int, align=None, mode: int = LogoMode.NORMAL) -> None:
        """Prints stored image `number` (see `store_logos`)."""
        try:
            kind = L.option_words("qm_logo", "mode")[LogoMode(mode)]
        except ValueError:
            raise refuse(f"logo mode {mode!r}: one of "
                         f"{', '.join(m.name for m in LogoMode)}") from None
        self._call("qm_logo", _number(number, 1, 255, "logo number"),
                   _options({"mode": kind, "align": None if align is None else _align(align)}))


    # -- text in columns --

    def columns(self, left: str, right: str) -> None:
        """`left` at the start of a line and `right` at its end, spaces
        between ("Total" ... "12,50"), in the columns of the font in force
        as the printer prints them (double width counts double). A left text
        too long for the line wraps, the right one staying on its first
        line."""
        self._call("qm_columns", _utf8(left, "left"), _utf8(right, "right"))

    def row(self, texts: Sequence[str], widths: Sequence[int],
            align: Union[str, int, Sequence] = "left",
            cut: Union[bool, Sequence[bool]] = False) -> None:
        """A table row: each of `texts` in a cell of its width in `widths`
        (columns), aligned ("left", "center", "right", or one of those a
        cell), wrapped onto more lines at spaces, or with `cut` (a flag, or
        one a cell) cut to one line. The widths add up to at most the line's
        columns; no space is put between cells."""
        texts = list(texts)
        widths = list(widths)
        if not texts or len(widths) != len(texts):
            raise refuse(f"row takes as many widths as texts ({len(texts)} texts, "
                         f"{len(widths)} widths), at least one")
        aligns = [align] * len(texts) if isinstance(align, (str, int, enum.Enum)) else list(align)
        cuts = [cut] * len(texts) if isinstance(cut, bool) else list(cut)
        if len(aligns) != len(texts) or len(cuts) != len(texts):
            raise refuse("row takes one align and one cut a cell, or one for all")
        encoded = [_utf8(t, "cell text") for t in texts]  # kept alive for the call
        cells = (L.Cell * len(texts))()
        for cell, text, width, a, c in zip(cells, encoded, widths, aligns, cuts):
            cell.text, cell.width = text, _whole(width, "width")
            cell.align = ["left", "center", "right"].index(_align(a))
            cell.overflow = 1 if c else 0
        self._call("qm_row", cells, len(texts))

    def rule(self, pattern: Optional[str] = "-", dots: int = 2) -> None:
        """A rule across the paper: `pattern` ("-", "=", "─", ...) repeated
        to fill the line, or with pattern=None a line `dots` tall (1 to 255)
        drawn across the paper."""
        if pattern is None:
            self._call("qm_rule", None, _whole(dots, "dots"))
        else:
            self._call("qm_rule", _utf8(pattern, "rule pattern"), 0)

    # -- what some printers have --

    def density(self, level: int) -> None:
        """Print density (darkness), -5 (lightest) to 5 (darkest), 0 the
        standard; PrinterError (-11) on a model without the command."""
        self._call("qm_density", _whole(level, "density"))

    def buzzer(self, times: int = 2, duration: int = 4) -> None:
        """Sounds the buzzer `times` times (1 to 9), each beep `duration`
        steps long (1 to 9); PrinterError (-11) on a model without one."""
        self._call("qm_buzzer", _whole(times, "times"), _whole(duration, "duration"))

    def qr_picture(self, data: Text, *, size: int = 4, level: str = "M", align=None) -> None:
        """A QR code drawn by the library and printed as a picture, whether or
        not the printer has a QR command; `size` the module size in dots (1
        to 16), `level` L, M, Q or H."""
        payload = data.encode("utf-8") if isinstance(data, str) else bytes(data)
        levels = {"L": 0, "M": 1, "Q": 2, "H": 3}
        key = level.upper() if isinstance(level, str) else level
        if key not in levels:
            raise refuse(f"QR level {level!r}: L, M, Q or H")
        where = -1 if align is None else ["left", "center", "right"].index(_align(align))
        self._call("qm_qr_picture", payload, len(payload), levels[key], _whole(size, "size"),
                   where)

def _picture_options(dither, threshold, width, fit, align) -> bytes:
    return _options({"dither": dither,
                     "threshold": None if threshold is None else _whole(threshold, "threshold"),
                     "width": None if width is None else _whole(width, "width"),
                     "fit": True if fit else None, "align": align})


def models() -> Dict[str, tuple]:
    """The printer models the library knows, in its order, each with the
    model profile it takes on a serial line and over TCP."""
    return L.models()


__all__: List[str] = ["Align", "Font", "Format", "BarcodeType", "Hri", "LogoMode", "Drawer",
                      "State", "Paper", "Printer", "models"]
