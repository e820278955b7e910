"""The printer nodes and serial ports present (qm_list_devices): the targets
a Printer opens, found without typing an address."""

from __future__ import annotations

import ctypes
from typing import Dict, List, Optional, Union

from ._library import error, fn, refuse, text


class _Device(ctypes.Structure):
    _fields_ = [("target", ctypes.c_char * 512), ("path", ctypes.c_char * 512),
                ("usb_target", ctypes.c_char * 256),
                ("kind", ctypes.c_char * 8), ("description", ctypes.c_char * 384),
                ("vendor_id", ctypes.c_int), ("product_id", ctypes.c_int),
                ("serial", ctypes.c_char * 128), ("manufacturer", ctypes.c_char * 128),
                ("product", ctypes.c_char * 128), ("can_open", ctypes.c_int),
                ("reason", ctypes.c_char * 512)]


def devices(kind: str = "all", check: bool = True,
            network: Optional[float] = None) -> List[Dict[str, Union[str, int, bool, None]]]:
    """The printer nodes (kind "node": /dev/usb/lp0, ...) and serial ports
    (kind "serial") present, nodes first, each in natural order. Each a dict:
    target (for Printer: "file:/dev/usb/lp0"), path (the node or port alone:
    "/dev/usb/lp0"), usb_target (the same printer
    by its USB identity, "usb:04b8:0202:SERIAL", which finds it on any port;
    None without one), kind, description, vendor_id and product_id (None
    where unknown), serial, manufacturer and product (None where unknown),
    can_open (True, False, or None with check=False: each is opened for a
    moment to tell, nothing sent) and reason (why it cannot be opened and
    what to do; None when nothing is to be said). `kind`: "all", "node" or
    "serial". `network`: also the printers announced over DNS-SD (kind
    "network", target "tcp:ADDRESS:PORT"), browsed for at most that many
    seconds (up to 30) through the Avahi daemon; PrinterError when Avahi is
    not there."""
    if kind not in ("all", "node", "serial"):
        raise refuse(f"kind {kind!r}: give \"all\", \"node\" or \"serial\"")
    f = fn("qm_list_devices")
    f.restype, f.argtypes = ctypes.c_int, [ctypes.POINTER(_Device), ctypes.c_int, ctypes.c_char_p]
    options = f"kind={kind},check={1 if check else 0}"
    if network is not None:
        if isinstance(network, bool) or not isinstance(network, (int, float)) or \
                not 0 <= network <= 30:
            raise refuse(f"network {network!r}: give the browse time in seconds, 0 to 30")
        options += f",network={int(network * 1000)}"
    encoded = options.encode("ascii")
    # Room for what a desk has, so that one call (one network browse) does;
    # asked again with room for all when more are present, or the list grew
    # between the count and the fill (a printer plugged in).
    cap = 64
    for _ in range(4):
        buf = (_Device * max(cap, 1))()
        n = f(buf, cap, encoded)
        if n < 0:
            raise error(n, text(fn("qm_error")(None)))
        if n <= cap:
            break
        cap = n
    found = list(buf[:min(n, cap)])

    def opt(raw: bytes) -> Optional[str]:
        return raw.decode("utf-8", "replace") or None

    out: List[Dict[str, Union[str, int, bool, None]]] = []
    for d in found:
        out.append({
            "target": d.target.decode("utf-8", "replace"),
            "path": d.path.decode("utf-8", "replace"),
            "usb_target": opt(d.usb_target),
            "kind": d.kind.decode("ascii"),
            "description": d.description.decode("utf-8", "replace"),
            "vendor_id": d.vendor_id or None, "product_id": d.product_id or None,
            "serial": opt(d.serial), "manufacturer": opt(d.manufacturer),
            "product": opt(d.product),
            "can_open": None if d.can_open < 0 else bool(d.can_open),
            "reason": opt(d.reason),
        })
    return out
