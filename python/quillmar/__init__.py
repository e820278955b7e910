"""Print on ESC/POS receipt printers through the Quillmar library.

>>> import quillmar
>>> with quillmar.Printer("tcp:192.0.2.10", model="RQ50") as p:
...     with p.job(confirm=True):           # one write, delivery confirmed
...         p.set(align="center", bold=True, width=2, height=2)
...         p.textln("Café Nação")
...         p.set_with_default()
...         p.textln("1 x espresso          2,50")
...         p.qr("https://example.com")
...         p.cut()

Each `Printer` is a connection of its own (tcp:, serial:, file:, usb: or
memory:); any number may be open at once; `devices()` lists the printer nodes
and serial ports present, with the target of each. Text given as `str` goes out in the printer's
code table (Windows-1252, "?" for what it cannot hold); `bytes` go out as
they are. A call the printer did not take raises `PrinterError` (or one of
its kinds: `PrinterClosed`, `PrinterTimeout`, `NoReply`, `NotReady`), whose
message is the library's reason; input that is refused before anything is
sent raises `InputError`, which is also a `ValueError`.

The library is looked up through the QUILLMAR_LIBRARY variable (a path),
beside this package, then among the system's libraries.
"""

from __future__ import annotations

import ctypes
from typing import List, Union

from ._devices import devices
from ._library import (JOB_MAX, InputError, NoReply, NotReady, PrinterClosed, PrinterError,
                       PrinterTimeout)
from ._library import fn as _fn
from ._library import path as library_path
from ._library import refuse as _refuse
from ._models import identify, printer_models
from .printer import (Align, BarcodeType, Drawer, Font, Format, Hri, LogoMode, Paper, Printer,
                      State, models)

__all__ = [
    "Align", "Font", "Format", "BarcodeType", "Hri", "LogoMode", "Drawer", "State", "Paper",
    "Printer", "PrinterError", "InputError", "PrinterClosed", "PrinterTimeout", "NoReply",
    "NotReady", "MODELS", "JOB_MAX", "models", "library_path", "version", "printer_text",
    "split_numbers", "concat", "byte_length", "printer_models", "identify", "devices",
]

Text = Union[str, bytes]


def __getattr__(name: str):
    # MODELS and __version__ are read from the library when first asked for,
    # so that importing the package does not load it.
    if name == "MODELS":
        return models()
    if name == "__version__":
        # The package is the library's own: its version in three parts.
        return ".".join(version().split(".")[:3])
    raise AttributeError(f"module 'quillmar' has no attribute {name!r}")


def version() -> str:
    """The library's version text: its four numbers with dots between."""
    return _fn("qm_version")().decode("ascii")


def printer_text(text: str) -> bytes:
    """`text` as the printer's code table holds it (Windows-1252, one "?" per
    character it cannot hold), converted by the library as `Printer.text`
    converts it: for measuring lines in bytes."""
    if not isinstance(text, str):
        raise TypeError(f"text must be str, not {type(text).__name__}")
    if "\0" in text:
        raise _refuse("text holds a NUL character")
    data = text.encode("utf-8", errors="replace")
    convert = _fn("qm_to_printer_text")
    out = ctypes.create_string_buffer(len(data) + 1)
    n = convert(data, out, len(out))
    if n < 0:
        raise _refuse("the text could not be converted")
    return out.raw[:n]


def _encode(text: Text, what: str) -> bytes:
    if isinstance(text, str):
        data = printer_text(text)
    elif isinstance(text, (bytes, bytearray, memoryview)):
        data = bytes(text)
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise _refuse(f"{what} holds a NUL byte")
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
    return int(_fn("strlen1")(_encode(text, "text")))
