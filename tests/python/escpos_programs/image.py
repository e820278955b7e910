"""A picture, as python-escpos's documentation prints one: the file named
on the command line, centred, with a line of text under it, then a cut.

The printer's address is PRINTER_HOST (default 192.168.1.100)."""

import os
import sys

from escpos.printer import Network

p = Network(os.environ.get("PRINTER_HOST", "192.168.1.100"))

p.image(sys.argv[1], center=True)
p.set(align="center")
p.textln("Our logo")
p.cut()
p.close()
