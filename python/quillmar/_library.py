"""Loading libQuillmar and declaring the calls of its printer interface
(quillmar_printer.h), and the exceptions its failure codes become."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from typing import Dict, List, Optional, Tuple

# The current build's SONAME; the earlier build (libQuillmar.so.1.0) has no
# printer interface.
SONAME = "libQuillmar.so.1.2"

# The most bytes one job (or one call outside a job) holds: QM_JOB_MAX.
JOB_MAX = 4 * 1024 * 1024


# --- exceptions ------------------------------------------------------------------

# The QM_E* codes, by value.
CODES = {
    -1: "EINVAL", -2: "ENOTOPEN", -3: "EOPEN", -4: "ETIMEDOUT", -5: "ECLOSED", -6: "ENOREPLY",
    -7: "EBUSY", -8: "EIO", -9: "ETOOBIG", -10: "ENOMEM", -11: "ENOSUPPORT", -12: "ESTATE",
    -13: "ENOTREADY",
}
EINVAL, ENOTOPEN, ETIMEDOUT, ECLOSED, ENOREPLY, ETOOBIG = -1, -2, -4, -5, -6, -9
ENOTREADY = -13


class PrinterError(Exception):
    """A call the printer or the library did not carry out. `code` is the
    library's QM_E* value (negative), `name` its name ("ECLOSED"), and the
    message the library's reason in words."""

    def __init__(self, reason: str, code: int = -8) -> None:
        super().__init__(reason)
        self.code = code
        self.name = CODES.get(code, "E%d" % code)
        self.reason = reason


class InputError(PrinterError, ValueError):
    """Input refused before anything was sent: a bad target, option, value,
    barcode data, picture, or more than a job holds."""


class PrinterTimeout(PrinterError, TimeoutError):
    """A write or a reply did not finish within its deadline."""


class PrinterClosed(PrinterError, ConnectionError):
    """The printer closed the connection (its idle limit, a reset)."""


class NoReply(PrinterError):
    """The printer did not answer a status query."""


class NotReady(PrinterError):
    """A confirmed job reached the printer, and the printer answered that it
    cannot print it: offline, cover open, paper out or in an error state
    (the message says which)."""


_CLASSES = {EINVAL: InputError, ETOOBIG: InputError, ETIMEDOUT: PrinterTimeout,
            ECLOSED: PrinterClosed, ENOREPLY: NoReply, ENOTREADY: NotReady}


def error(code: int, reason: str) -> PrinterError:
    """The exception for failure `code` with the library's `reason`."""
    if not reason:
        reason = "the call failed (%s)" % CODES.get(code, code)
    return _CLASSES.get(code, PrinterError)(reason, code)


def refuse(reason: str) -> InputError:
    """The exception for input this package refuses before calling the library."""
    return InputError(reason, EINVAL)


# --- the structures of quillmar_printer.h ------------------------------------------

class State(ctypes.Structure):
    _fields_ = [("online", ctypes.c_int), ("cover_open", ctypes.c_int),
                ("paper_out", ctypes.c_int), ("paper_near_end", ctypes.c_int),
                ("drawer_open", ctypes.c_int), ("error", ctypes.c_int),
                ("raw", ctypes.c_ubyte * 4), ("raw_count", ctypes.c_int)]


class Picture(ctypes.Structure):
    _fields_ = [("gray", ctypes.c_char_p), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("stride", ctypes.c_int)]


class Cell(ctypes.Structure):
    """A cell of qm_row."""
    _fields_ = [("text", ctypes.c_char_p), ("width", ctypes.c_int), ("align", ctypes.c_int),
                ("overflow", ctypes.c_int)]


class OptionInfo(ctypes.Structure):
    _fields_ = [("call", ctypes.c_char_p), ("key", ctypes.c_char_p), ("kind", ctypes.c_int),
                ("lo", ctypes.c_long), ("hi", ctypes.c_long), ("words", ctypes.c_char_p),
                ("default_value", ctypes.c_char_p), ("meaning", ctypes.c_char_p)]


_I, _S, _V, _Z = ctypes.c_int, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_size_t
_PI = ctypes.POINTER(ctypes.c_int)
_SIGNATURES: Dict[str, Tuple[object, List[object]]] = {
    "qm_open": (_I, [ctypes.POINTER(_V), _S, _S]),
    "qm_close": (None, [_V]),
    "qm_error": (_S, [_V]),
    "qm_text": (_I, [_V, _S]),
    "qm_raw": (_I, [_V, _S, _Z]),
    "qm_cut": (_I, [_V, _I]),
    "qm_feed": (_I, [_V, _I]),
    "qm_style": (_I, [_V, _S]),
    "qm_image": (_I, [_V, _S, _I, _I, _I, _S]),
    "qm_store_logos": (_I, [_V, ctypes.POINTER(Picture), _I, _S]),
    "qm_logo": (_I, [_V, _I, _S]),
    "qm_self_test": (_I, [_V]),
    "qm_barcode": (_I, [_V, _S, _S, _S]),
    "qm_barcode_data": (_I, [_V, _S, _S, _Z, _S]),
    "qm_qr": (_I, [_V, _S, _Z, _S]),
    "qm_pdf417": (_I, [_V, _S, _Z, _S]),
    "qm_datamatrix": (_I, [_V, _S, _Z, _S]),
    "qm_drawer": (_I, [_V, _I]),
    "qm_begin": (_I, [_V]),
    "qm_end": (_I, [_V, _I]),
    "qm_abort": (_I, [_V]),
    "qm_status": (_I, [_V, ctypes.POINTER(State)]),
    "qm_status_ask": (_I, [_V, ctypes.POINTER(State), _S]),
    "qm_memory": (ctypes.POINTER(ctypes.c_ubyte), [_V, ctypes.POINTER(_Z)]),
    "qm_memory_clear": (_I, [_V]),
    "qm_paper": (_I, [_V, _PI, _PI, _PI]),
    "qm_model_profile": (_I, [_S, _S]),
    "qm_model_name": (_S, [_I]),
    "qm_to_printer_text": (_I, [_S, _S, _Z]),
    "qm_row": (_I, [_V, ctypes.POINTER(Cell), _I]),
    "qm_columns": (_I, [_V, _S, _S]),
    "qm_rule": (_I, [_V, _S, _I]),
    "qm_density": (_I, [_V, _I]),
    "qm_buzzer": (_I, [_V, _I, _I]),
    "qm_qr_picture": (_I, [_V, _S, _Z, _I, _I, _I]),
    "qm_option_at": (_I, [_S, _I, ctypes.POINTER(OptionInfo)]),
    "qm_version": (_S, []),
    # Helpers of quillmar.h that touch no connection.
    "separa": (_I, [_V, _PI]),
    "concat": (_V, [_V, _V, ctypes.c_uint64, _V, ctypes.c_uint64]),
    "strlen1": (_I, [_S]),
}

_lib = None
_lib_path: Optional[str] = None
_load_lock = threading.Lock()


def _candidates() -> List[str]:
    env = os.environ.get("QUILLMAR_LIBRARY")
    if env:
        return [env]
    here = os.path.dirname(os.path.abspath(__file__))
    found = [os.path.join(here, name) for name in (SONAME, "libQuillmar.so")
             if os.path.exists(os.path.join(here, name))]
    found.append(SONAME)  # the system's, through the dynamic loader's search
    system = ctypes.util.find_library("Quillmar")
    return found + ([system] if system else [])


def library():
    """The loaded library, loading it on first use."""
    global _lib, _lib_path
    if _lib is not None:
        return _lib
    with _load_lock:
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
            _lib_path = path
            _lib = lib
            return lib
    raise PrinterError("the Quillmar library was not found (set QUILLMAR_LIBRARY to its path): "
                       + "; ".join(errors), ENOTOPEN)


def fn(name: str):
    """The library's call `name`; PrinterError when this build lacks it."""
    f = getattr(library(), name, None)
    if f is None:
        raise PrinterError(f"{name} is not in this build of the library ({_lib_path}): the "
                           "printer interface needs Quillmar 1.2 or later", ENOTOPEN)
    return f


def path() -> str:
    """The path of the library in use (loading it if need be)."""
    library()
    return str(_lib_path)


def text(raw: Optional[bytes]) -> str:
    """A text of the library (its reasons are UTF-8) as str."""
    return raw.decode("utf-8", errors="replace") if raw else ""


def close_handle(handle: int) -> None:
    """qm_close for a printer handle: the finalizer of a Printer, which holds
    no reference to the Printer itself."""
    fn("qm_close")(handle)


def models() -> Dict[str, Tuple[int, int]]:
    """The library's printer models in its order, each with the model
    profile it takes on a serial line and over TCP."""
    name_at, profile_of = fn("qm_model_name"), fn("qm_model_profile")
    table: Dict[str, Tuple[int, int]] = {}
    for index in range(100000):  # the table ends with NULL long before
        raw = name_at(index)
        if raw is None:
            break
        table[raw.decode("ascii")] = (profile_of(raw, b"serial"), profile_of(raw, b"tcp"))
    return table


_option_cache: Dict[Tuple[str, str], Tuple[List[List[str]], int, int]] = {}


def _option(call: str, key: str) -> Tuple[List[List[str]], int, int]:
    found = _option_cache.get((call, key))
    if found is not None:
        return found
    at, info = fn("qm_option_at"), OptionInfo()
    index = 0
    while at(call.encode("ascii"), index, ctypes.byref(info)) == 0:
        if info.key.decode("ascii") == key:
            words = [w.split("/") for w in info.words.decode("ascii").split("|") if w]
            found = (words, int(info.lo), int(info.hi))
            _option_cache[(call, key)] = found
            return found
        index += 1
    raise PrinterError(f"{call} takes no option {key} in this build of the library", ENOTOPEN)


def option_words(call: str, key: str) -> List[str]:
    """The words option `key` of the library's `call` takes, in its order
    (qm_option_at): ["left", "center", "right"]."""
    return [spellings[0] for spellings in _option(call, key)[0]]


def option_range(call: str, key: str) -> Tuple[int, int]:
    """The numbers option `key` of the library's `call` takes: (lo, hi)."""
    _, lo, hi = _option(call, key)
    return lo, hi


def option_spellings(call: str, key: str) -> Dict[str, str]:
    """Each spelling of the option's words, to the word: {"centre": "center", ...}."""
    return {s: spellings[0] for spellings in _option(call, key)[0] for s in spellings}
