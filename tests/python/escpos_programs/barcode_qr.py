"""An order slip with a barcode and two QR codes, as python-escpos's
documentation prints them: an EAN-13 with its digits below, a QR code
through the printer's own command (native=True) and one rendered as a
picture (the default, native=False), then a cut.

The printer's address is PRINTER_HOST (default 192.168.1.100)."""

import os

from escpos.printer import Network

p = Network(os.environ.get("PRINTER_HOST", "192.168.1.100"))

p.set(align="center")
p.textln("Order 4711")
p.barcode("4006381333931", "EAN13", 64, 2, "", "")
p.ln()
p.textln("Track your order:")
p.qr("https://example.com/order/4711", native=True, size=6)
p.textln("Rate us:")
p.qr("https://example.com/rate", size=5, center=True)
p.cut()
p.close()
