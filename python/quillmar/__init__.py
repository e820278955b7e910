"""Print on ESC/POS receipt printers through the Quillmar library.

>>> import quillmar
>>> with quillmar.Printer.tcp("192.0.2.10") as p:
...     p.text("São Paulo", align=quillmar.Align.CENTER, bold=True)
...     p.qr("https://example.com")
...     p.cut()

The library holds one printer connection per process, so one `Printer` may be
open at a time. Texts given as `str` are encoded to Windows-1252, the
printer's code table, with "?" for what it cannot hold; `bytes` go out as
they are. A call the printer did not take raises `PrinterError`; input the
library would refuse raises `ValueError` before anything is sent.

The library is looked up through the QUILLMAR_LIBRARY variable (a path),
beside this package, then among the system's libraries. `image()` and
`store_logos()` hand the connection to the `quillmar` command for a moment
(QUILLMAR_COMMAND, else `quillmar` on the PATH or beside the library).
"""

from __future__ import annotations

import ctypes
import ctypes.util
import enum
import os
import shutil
import socket
import subprocess
import threading
from typing import Iterable, List, Optional, Sequence, Union

__all__ = [
    "Align", "Font", "Format", "BarcodeType", "Hri", "LogoMode", "Status", "Drawer",
    "Printer", "PrinterError", "MODELS", "library_path", "version", "split_numbers",
    "concat", "byte_length",
]
__version__ = "1.2.0"

Text = Union[str, bytes]


class PrinterError(Exception):
    """The printer could not be reached or did not take a call."""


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


class Status(enum.IntEnum):
    """What `Printer.status()` reads (the library's Le_Status codes)."""
    ONLINE = 24
    DRAWER_OPEN = 32  # online, with the drawer open
    OFFLINE = 9
    OFFLINE_DRAWER_OPEN = 5
    NO_REPLY = 1


class Drawer(enum.IntEnum):
    """What `Printer.drawer()` reads (the library's Le_Status_Gaveta codes)."""
    NO_REPLY = 0
    OPEN = 1
    CLOSED = 2


# Printer models and their model profile over (serial, TCP), in the order and
# with the profiles of the test bench and the quillmar command.
MODELS = {
    "RQ41-A": (0, 0), "RQ41-B": (0, 0), "RQ41-C": (0, 0), "RQ27-G": (1, 1), "RQ50": (1, 1),
    "RV50": (1, 1), "RQ12-F": (3, 1), "RQ12-D": (1, 1), "RQ33-F": (3, 1), "RQ41-H": (2, 2),
    "RQ70-C": (0, 0), "RQ36-C": (0, 0), "RQ15-J": (0, 0),
}

# The longest input of each call, in bytes (the QUILLMAR_MAX_* of quillmar.h).
MAX_TEXT = 8174
MAX_TEXT_LF = 8172
MAX_TEXT_180 = 8171
MAX_TEXT_FORMATTED = 8177
MAX_BARCODE = 91
MAX_BARCODE_C = 93
MAX_QR_M1 = 4295
MAX_SYMBOL_M2 = 4335
MAX_NUMBERS = 97

# --- the library ---------------------------------------------------------------

_c = ctypes
_I, _P = _c.c_int, _c.c_char_p
_SIGNATURES = {
    "AbrePortaSerial": (_I, [_P, _I]), "FechaPortaSerial": (_I, []),
    "AbreSocket": (_I, [_P, _I]), "FechaSocket": (_I, []),
    "AcionaGuilhotina": (_I, []), "Abre_Gaveta": (_I, []), "ImprimeAutoTeste": (_I, []),
    "ImprimeLogoNV": (_I, [_I, _I, _I]),
    "Le_Status": (_I, []), "Le_Status_Gaveta": (_I, []),
    "ComandoTx": (_I, [_c.c_void_p]),
    "separa": (_I, [_c.c_void_p, _c.POINTER(_c.c_int)]),
    "concat": (_c.c_void_p, [_c.c_void_p, _c.c_void_p, _c.c_uint64, _c.c_void_p, _c.c_uint64]),
    "strlen1": (_I, [_P]),
    "Le_VersaoDLL": (_P, []),
    "ImprimeTexto": (_I, [_P, _I, _I, _I, _I]),
    "ImprimeTextoLF": (_I, [_P, _I, _I, _I, _I, _I]),
    "ImprimeTexto180": (_I, [_P, _I, _I, _I, _I]),
    "ImprimeTextoInvertido": (_I, [_P, _I, _I, _I]),
    "ImprimeTxFormatado": (_I, [_P, _I, _I, _I]),
    "ImprimeCodigoBarras": (_I, [_I, _I, _I, _I, _I, _P]),
    "ImprimeCodigoBarras_C": (_I, [_I, _I, _I, _I, _I, _P]),
    "ImprimeCode128C": (_I, [_c.c_void_p, _I, _I]),
    "ImprimeCode128_C": (_I, [_c.c_void_p, _I, _I, _I]),
    "ImprimeQRCODE_M1": (_I, [_I, _I, _I, _I, _P]),
    "ImprimeQRCODE_M2": (_I, [_I, _I, _I, _I, _P]),
    "ImprimePDF417_M2": (_I, [_I, _I, _I, _I, _P]),
    "ImprimeDataMatrix_M2": (_I, [_I, _I, _I, _I, _P]),
}

_lib = None
_lib_path: Optional[str] = None
_lock = threading.RLock()
_open: Optional["Printer"] = None


# The current build's SONAME; the earlier build (libQuillmar.so.1.0) has other calls.
_SONAME = "libQuillmar.so.1.2"


def _candidates() -> List[str]:
    env = os.environ.get("QUILLMAR_LIBRARY")
    if env:
        return [env]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, name) for name in (_SONAME, "libQuillmar.so")
             if os.path.exists(os.path.join(here, name))]
    found.append(_SONAME)  # the system's, through the dynamic loader's search
    system = ctypes.util.find_library("Quillmar")
    return found + ([system] if system else [])


def _library():
    global _lib, _lib_path
    if _lib is not None:
        return _lib
    errors = []
    for path in _candidates():
        try:
            lib = ctypes.CDLL(path)
        except OSError as e:
            errors.append(str(e))
            continue
        for name, (restype, argtypes) in _SIGNATURES.items():
            fn = getattr(lib, name, None)
            if fn is not None:
                fn.restype, fn.argtypes = restype, argtypes
        _lib, _lib_path = lib, path
        return lib
    raise PrinterError("the Quillmar library was not found (set QUILLMAR_LIBRARY to its path): "
                       + "; ".join(errors))


def _fn(name: str):
    fn = getattr(_library(), name, None)
    if fn is None:
        raise PrinterError(f"{name} is not in this build of the library ({_lib_path})")
    return fn


def library_path() -> str:
    """The path of the library in use (loading it if need be)."""
    _library()
    return str(_lib_path)


def version() -> str:
    """The library's version text, such as "1.2.0.0"."""
    return _fn("Le_VersaoDLL")().decode("ascii")


# --- helpers of the library ----------------------------------------------------

def _encode(text: Text, what: str = "text") -> bytes:
    if isinstance(text, str):
        data = text.encode("cp1252", errors="replace")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL byte, which cannot be sent")
    return data


def _limit(data: bytes, limit: int, what: str) -> bytes:
    if len(data) > limit:
        raise ValueError(f"{what} is {len(data)} bytes: at most {limit} fit in one call")
    return data


def _number_list(numbers: Union[Text, Sequence[int]], lo: int, hi: int, what: str) -> bytes:
    """A comma-separated list of decimal numbers, checked, as bytes."""
    if isinstance(numbers, (str, bytes, bytearray)):
        text = numbers.decode("ascii") if isinstance(numbers, (bytes, bytearray)) else numbers
        pieces = [p for p in text.split(",") if p.strip()]
        try:
            values = [int(p) for p in pieces]
        except ValueError:
            raise ValueError(f"{what} takes decimal numbers separated by commas") from None
    else:
        values = [int(v) for v in numbers]
    if not values:
        raise ValueError(f"{what} needs at least one number")
    if len(values) > MAX_NUMBERS:
        raise ValueError(f"{what} takes at most {MAX_NUMBERS} numbers, not {len(values)}")
    for v in values:
        if not lo <= v <= hi:
            raise ValueError(f"{what} takes numbers from {lo} to {hi}, not {v}")
    return ",".join(str(v) for v in values).encode("ascii")


def _pairs(pairs: Union[Text, Sequence[int]], what: str) -> bytes:
    """The 22 pairs of digits of a Code 128 set C call, as a writable list."""
    data = _number_list(pairs, 0, 99, what)
    if data.count(b",") + 1 != 22:
        raise ValueError(f"{what} takes 22 pairs of digits, not {data.count(b',') + 1}")
    return data


def split_numbers(text: Text) -> List[int]:
    """The numbers of a comma-separated list, read as the library reads them
    (`separa`): a piece with no number keeps the value 0."""
    data = _encode(text, "the list")
    buf = ctypes.create_string_buffer(data)
    values = (ctypes.c_int * (data.count(b",") + 1))()
    n = _fn("separa")(buf, values)
    return list(values[:n])


def concat(first: bytes, second: bytes) -> bytes:
    """The two byte strings one after the other (`concat`)."""
    out = ctypes.create_string_buffer(len(first) + len(second) + 1)
    _fn("concat")(out, first, len(first), second, len(second))
    return out.raw[: len(first) + len(second)]


def byte_length(text: Text) -> int:
    """The length in bytes of the encoded text (`strlen1`)."""
    return int(_fn("strlen1")(_encode(text)))


def _split_lines(data: bytes, limit: int) -> List[bytes]:
    """Pieces of at most `limit` bytes cut at line ends, each without the line
    feed that ends it (every text call ends its text with one); a line longer
    than the limit is cut at the limit."""
    if data.endswith(b"\n"):
        data = data[:-1]
    pieces: List[bytes] = []
    piece: Optional[bytes] = None
    for line in data.split(b"\n"):
        while len(line) > limit:
            if piece is not None:
                pieces.append(piece)
                piece = None
            pieces.append(line[:limit])
            line = line[limit:]
        if piece is not None and len(piece) + 1 + len(line) > limit:
            pieces.append(piece)
            piece = None
        piece = line if piece is None else piece + b"\n" + line
    pieces.append(piece if piece is not None else b"")
    return pieces


def _command_path() -> str:
    env = os.environ.get("QUILLMAR_COMMAND")
    if env:
        return env
    on_path = shutil.which("quillmar")
    if on_path:
        return on_path
    # In a build tree the command is build/tools/quillmar, the library build/library/.
    lib_dir = os.path.dirname(os.path.abspath(library_path()))
    beside = os.path.join(os.path.dirname(lib_dir), "tools", "quillmar")
    if os.access(beside, os.X_OK):
        return beside
    raise PrinterError("the quillmar command was not found (set QUILLMAR_COMMAND to its path)")


# --- the printer -----------------------------------------------------------------

class Printer:
    """The process's printer connection. Open it with `Printer.tcp()` or
    `Printer.serial()`; use it as a context manager, or call `close()`."""

    def __init__(self, kind: str, where: str, profile: int) -> None:
        # Use Printer.tcp() or Printer.serial().
        self._kind = kind
        self._where = where
        self._profile = profile
        self._closed = True

    # -- opening and closing --

    @staticmethod
    def _profile_for(model: Optional[str], profile: Optional[int], column: int) -> int:
        if model is not None and profile is not None:
            raise ValueError("give model or profile, not both")
        if model is not None:
            if model not in MODELS:
                raise ValueError(f"unknown model {model!r} (one of {', '.join(MODELS)})")
            return MODELS[model][column]
        return 0 if profile is None else int(profile)

    @classmethod
    def tcp(cls, address: str, model: Optional[str] = None,
            profile: Optional[int] = None) -> "Printer":
        """Connects to port 9100 of the printer at an IPv4 address."""
        p = cls("tcp", address, cls._profile_for(model, profile, 1))
        p._open()
        return p

    @classmethod
    def serial(cls, path: str, model: Optional[str] = None,
               profile: Optional[int] = None) -> "Printer":
        """Opens the serial port at `path` (115200 bit/s; 9600 for profile 3)."""
        p = cls("serial", path, cls._profile_for(model, profile, 0))
        p._open()
        return p

    def _open(self) -> None:
        global _open
        with _lock:
            if _open is not None:
                raise PrinterError("one printer per process: the library holds one connection, "
                                   "and a printer is open already (close it first)")
            where = self._where.encode()
            if self._kind == "tcp":
                try:
                    socket.inet_pton(socket.AF_INET, self._where)
                except OSError:
                    raise ValueError(f"{self._where!r} is no IPv4 address (dotted decimal, "
                                     "no names)") from None
                if _fn("AbreSocket")(where, self._profile) != 1:
                    raise PrinterError(f"cannot connect to {self._where} port 9100")
            elif _fn("AbrePortaSerial")(where, self._profile) != 1:
                _fn("FechaPortaSerial")()
                raise PrinterError(f"cannot open the serial port {self._where}")
            self._closed = False
            _open = self

    def close(self) -> None:
        """Closes the connection; closing twice does nothing."""
        global _open
        with _lock:
            if self._closed:
                return
            _fn("FechaSocket" if self._kind == "tcp" else "FechaPortaSerial")()
            self._closed = True
            _open = None

    @property
    def closed(self) -> bool:
        return self._closed

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "open"
        return f"<quillmar.Printer {self._kind}:{self._where} profile {self._profile} {state}>"

    def _call(self, what: str, name: str, *args) -> int:
        with _lock:
            if self._closed:
                raise PrinterError("the printer is closed")
            result = _fn(name)(*args)
        if result == 0:
            raise PrinterError(f"the printer did not take the {what}")
        return int(result)

    # -- device --

    def cut(self) -> None:
        """Cuts the paper."""
        self._call("cut", "AcionaGuilhotina")

    def open_drawer(self) -> None:
        """Pulses the cash drawer."""
        self._call("drawer pulse", "Abre_Gaveta")

    def self_test(self) -> None:
        """Prints the printer's self-test page."""
        self._call("self-test", "ImprimeAutoTeste")

    def print_logo(self, number: int, align: int = Align.LEFT,
                   mode: int = LogoMode.NORMAL) -> None:
        """Prints stored image `number` (see `store_logos`)."""
        self._call("stored logo", "ImprimeLogoNV", int(number), int(align), int(mode))

    # -- status --

    def status(self) -> Status:
        """The printer's state; `Status.NO_REPLY` when it does not answer."""
        with _lock:
            if self._closed:
                raise PrinterError("the printer is closed")
            code = _fn("Le_Status")()
        try:
            return Status(code)
        except ValueError:
            return Status.NO_REPLY

    def drawer(self) -> Drawer:
        """The drawer's state; `Drawer.NO_REPLY` when the printer does not answer."""
        with _lock:
            if self._closed:
                raise PrinterError("the printer is closed")
            return Drawer(_fn("Le_Status_Gaveta")())

    # -- raw --

    def command(self, numbers: Union[Text, Sequence[int]]) -> None:
        """Sends ESC @, the bytes (1 to 255, at most 97: "27,105" or [27, 105]),
        then a line feed (`ComandoTx`)."""
        buf = ctypes.create_string_buffer(_number_list(numbers, 1, 255, "command"))
        self._call("command", "ComandoTx", buf)

    # -- text --

    def _text_calls(self, text: Text, limit: int, last, other) -> None:
        pieces = _split_lines(_encode(text), limit)
        for i, piece in enumerate(pieces):
            (last if i + 1 == len(pieces) else other)(piece)

    def text(self, text: Text, align: int = Align.LEFT, font: int = Font.A, spacing: int = 0,
             bold: bool = False) -> None:
        """Prints text and a line feed (`ImprimeTexto`). Long text goes out in
        several calls, split at line ends. `spacing` is the line-spacing code
        (0 32 dots, 1 40, 2 48, 3 53, 4 64, 5 69, any other 21)."""
        def call(piece: bytes) -> None:
            self._call("text", "ImprimeTexto", piece, int(align), int(font), int(spacing),
                       int(bool(bold)))
        self._text_calls(text, MAX_TEXT, call, call)

    def text_feed(self, text: Text, lines: int = 1, align: int = Align.LEFT, font: int = Font.A,
                  spacing: int = 0, bold: bool = False) -> None:
        """Prints text, then feeds `lines` lines (`ImprimeTextoLF`)."""
        def last(piece: bytes) -> None:
            self._call("text", "ImprimeTextoLF", piece, int(align), int(font), int(spacing),
                       int(bool(bold)), int(lines))

        def other(piece: bytes) -> None:
            self._call("text", "ImprimeTexto", piece, int(align), int(font), int(spacing),
                       int(bool(bold)))
        self._text_calls(text, MAX_TEXT_LF, last, other)

    def text_upside_down(self, text: Text, align: int = Align.LEFT, font: int = Font.A,
                         spacing: int = 0, bold: bool = False) -> None:
        """Prints text rotated by 180 degrees (`ImprimeTexto180`)."""
        def call(piece: bytes) -> None:
            self._call("text", "ImprimeTexto180", piece, int(align), int(font), int(spacing),
                       int(bool(bold)))
        self._text_calls(text, MAX_TEXT_180, call, call)

    def text_reverse(self, text: Text, align: int = Align.LEFT, font: int = Font.A,
                     spacing: int = 0) -> None:
        """Prints text white on black (`ImprimeTextoInvertido`)."""
        def call(piece: bytes) -> None:
            self._call("text", "ImprimeTextoInvertido", piece, int(align), int(font),
                       int(spacing))
        self._text_calls(text, MAX_TEXT, call, call)

    def text_formatted(self, text: Text, format: int = Format.PLAIN, align: int = Align.LEFT,
                       spacing: int = 0) -> None:
        """Prints text in one print mode (`ImprimeTxFormatado`, see `Format`)."""
        def call(piece: bytes) -> None:
            self._call("text", "ImprimeTxFormatado", piece, int(align), int(spacing),
                       int(format))
        self._text_calls(text, MAX_TEXT_FORMATTED, call, call)

    # -- barcodes --

    def barcode(self, data: Text, type: int = BarcodeType.EAN13, align: int = Align.LEFT,
                height: int = 2, width: int = 2, hri: int = Hri.BELOW) -> None:
        """Prints a linear barcode (`ImprimeCodigoBarras_C`). `height` 0, 1, 2
        for 32, 50, 80 dots; `width` the module width, 1 to 3 dots."""
        d = _limit(_encode(data, "barcode data"), MAX_BARCODE_C, "barcode data")
        self._call("barcode", "ImprimeCodigoBarras_C", int(align), int(type), int(height),
                   int(width), int(hri), d)

    def barcode_nul(self, data: Text, type: int = BarcodeType.EAN13, align: int = Align.LEFT,
                    height: int = 2, width: int = 2, hri: int = Hri.BELOW) -> None:
        """The same in the NUL-terminated form of GS k (`ImprimeCodigoBarras`),
        UPC-A to CODABAR only."""
        d = _limit(_encode(data, "barcode data"), MAX_BARCODE, "barcode data")
        self._call("barcode", "ImprimeCodigoBarras", int(align), int(type), int(height),
                   int(width), int(hri), d)

    def code128c(self, pairs: Union[Text, Sequence[int]], align: int = Align.LEFT,
                 height: int = 2) -> None:
        """Code 128 set C from 22 pairs of digits, "10,11,...,31" or [10, 11, ...]
        (`ImprimeCode128C`)."""
        buf = ctypes.create_string_buffer(_pairs(pairs, "code128c"))
        self._call("Code 128 symbol", "ImprimeCode128C", buf, int(align), int(height))

    def code128_c(self, pairs: Union[Text, Sequence[int]], align: int = Align.LEFT,
                  height: int = 2, width: int = 2) -> None:
        """Code 128 set C with a module width (`ImprimeCode128_C`)."""
        buf = ctypes.create_string_buffer(_pairs(pairs, "code128_c"))
        self._call("Code 128 symbol", "ImprimeCode128_C", buf, int(align), int(height),
                   int(width))

    # -- two-dimensional symbols --

    def qr(self, data: Text, align: int = Align.LEFT, size: int = 4, level: str = "M",
           model: int = 2, method: int = 1) -> None:
        """A QR code; `str` data goes out as UTF-8. `level` L, M, Q or H;
        `method` 1 for GS ( k (`ImprimeQRCODE_M1`), 2 for ESC Z
        (`ImprimeQRCODE_M2`)."""
        levels = "LMQH"
        if not isinstance(level, str) or level.upper() not in levels or len(level) != 1:
            raise ValueError("level takes L, M, Q or H")
        if method not in (1, 2):
            raise ValueError("method takes 1 or 2")
        d = _symbol_data(data)
        name = "ImprimeQRCODE_M1" if method == 1 else "ImprimeQRCODE_M2"
        _limit(d, MAX_QR_M1 if method == 1 else MAX_SYMBOL_M2, "QR data")
        self._call("QR code", name, int(align), int(model), int(size),
                   levels.index(level.upper()), d)

    def pdf417(self, data: Text, align: int = Align.LEFT, columns: int = 4, ratio: int = 3,
               level: int = 1) -> None:
        """A PDF417 symbol (`ImprimePDF417_M2`); `str` data goes out as UTF-8."""
        d = _limit(_symbol_data(data), MAX_SYMBOL_M2, "PDF417 data")
        self._call("PDF417 symbol", "ImprimePDF417_M2", int(align), int(columns), int(ratio),
                   int(level), d)

    def datamatrix(self, data: Text, align: int = Align.LEFT, height: int = 0, width: int = 0,
                   size: int = 4) -> None:
        """A DataMatrix symbol (`ImprimeDataMatrix_M2`); `str` data goes out as UTF-8."""
        d = _limit(_symbol_data(data), MAX_SYMBOL_M2, "DataMatrix data")
        self._call("DataMatrix symbol", "ImprimeDataMatrix_M2", int(align), int(height),
                   int(width), int(size), d)

    # -- pictures --

    def image(self, path: Union[str, os.PathLike], paper: int = 80) -> None:
        """Prints a PNG or JPEG picture scaled to the paper (80 or 58 mm) and
        dithered, as `quillmar image` does."""
        self._with_command(["image", "--paper", str(paper), os.fspath(path)])

    def store_logos(self, paths: Iterable[Union[str, os.PathLike]], paper: int = 80, *,
                    yes: bool = False) -> None:
        """Stores the pictures as the printer's images 1..n, replacing every
        image stored before; `print_logo(n)` prints them. This rewrites the
        printer's flash memory: pass yes=True to mean it."""
        files = [os.fspath(p) for p in paths]
        if not files:
            raise ValueError("store_logos takes one picture a logo")
        if not yes:
            raise ValueError("store_logos rewrites the printer's flash memory: pass yes=True")
        self._with_command(["store-logos", "--yes", "--paper", str(paper), "--", *files])

    def _with_command(self, args: List[str]) -> None:
        """Runs the quillmar command on this printer: the library's one
        connection is closed for the while and opened again after."""
        global _open
        command = _command_path()
        with _lock:
            if self._closed:
                raise PrinterError("the printer is closed")
            self.close()
            try:
                where = ["--tcp" if self._kind == "tcp" else "--serial", self._where]
                run = subprocess.run([command, *where, "--profile", str(self._profile), *args],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, timeout=120, check=False)
            finally:
                self._open()
        if run.returncode != 0:
            lines = run.stderr.decode(errors="replace").strip().splitlines()
            message = lines[-1] if lines else f"quillmar exited with status {run.returncode}"
            if message.startswith("quillmar: "):
                message = message[len("quillmar: "):]
            raise (ValueError if run.returncode == 2 else PrinterError)(message)


def _symbol_data(data: Text) -> bytes:
    if isinstance(data, str):
        data = data.encode("utf-8")
    return _encode(data, "symbol data")
