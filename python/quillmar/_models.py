"""The printer database's models (qm_model_facts_at): what model= of a
Printer takes beside the seed's models."""

from __future__ import annotations

import ctypes
from typing import Dict, List, Optional

from ._library import fn


class _Facts(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("vendor", ctypes.c_char_p),
                ("title", ctypes.c_char_p), ("paper_dots", ctypes.c_int),
                ("paper_mm10", ctypes.c_int), ("columns_a", ctypes.c_int),
                ("columns_b", ctypes.c_int), ("features", ctypes.c_char_p),
                ("code_tables", ctypes.c_char_p)]


def printer_models() -> List[Dict[str, object]]:
    """The database's models in order, each a dict: name (for model=),
    vendor, title, paper_dots and paper_mm (None where unknown), columns_a,
    columns_b (None without font B), features (a list of words: "cut",
    "partial-cut", "qr", ...) and code_tables ({ESC t n: table name})."""
    facts_at = fn("qm_model_facts_at")
    facts_at.restype, facts_at.argtypes = ctypes.c_int, [ctypes.c_int, ctypes.POINTER(_Facts)]
    out: List[Dict[str, object]] = []
    f = _Facts()
    index = 0
    while facts_at(index, ctypes.byref(f)) == 0:
        tables: Dict[int, str] = {}
        for pair in (f.code_tables or b"").decode("ascii").split():
            n, _, table = pair.partition(":")
            tables[int(n)] = table
        mm: Optional[float] = f.paper_mm10 / 10 if f.paper_mm10 > 0 else None
        out.append({
            "name": f.name.decode("utf-8"), "vendor": f.vendor.decode("utf-8"),
            "title": f.title.decode("utf-8"),
            "paper_dots": f.paper_dots or None, "paper_mm": mm,
            "columns_a": f.columns_a, "columns_b": f.columns_b or None,
            "features": (f.features or b"").decode("ascii").split(),
            "code_tables": tables,
        })
        index += 1
    return out


class _Identity(ctypes.Structure):
    _fields_ = [("maker", ctypes.c_char * 64), ("model", ctypes.c_char * 64),
                ("firmware", ctypes.c_char * 64), ("match", ctypes.c_char * 64),
                ("reason", ctypes.c_char * 256), ("chosen", ctypes.c_char * 64),
                ("why", ctypes.c_char * 256)]


def identify(printer) -> Dict[str, Optional[str]]:
    """Asks the printer who it is (GS I: maker, model, firmware) and matches
    the printer database (qm_identify). A dict of maker, model, firmware,
    match (the database model, None when it has none), reason, chosen (what
    the Printer prints with: "model TSP600", "profile 0") and why.
    NoReply when the printer does not answer (its message the reason)."""
    f = fn("qm_identify")
    f.restype, f.argtypes = ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(_Identity)]
    out = _Identity()
    printer._call("qm_identify", ctypes.byref(out))
    d: Dict[str, Optional[str]] = {k: getattr(out, k).decode("ascii", "replace")
                                   for k, _ in _Identity._fields_}
    d["match"] = d["match"] or None
    return d
