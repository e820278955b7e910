"""A café's receipt, as python-escpos's documentation prints one: a heading
in double size, the address centred, the items with their prices in
columns, the total in bold, a thank-you underlined, then a cut.

The printer's address is PRINTER_HOST (default 192.168.1.100)."""

import os

from escpos.printer import Network

p = Network(os.environ.get("PRINTER_HOST", "192.168.1.100"))

p.set(align="center", bold=True, double_width=True, double_height=True)
p.textln("Café Nação")
p.set_with_default(align="center")
p.textln("Rua das Flores 12, Lisboa")
p.ln()

p.set_with_default()
p.software_columns(["2 x Espresso", "5,00"], [36, 12], ["left", "right"])
p.software_columns(["1 x Pastel de nata", "1,20"], [36, 12], ["left", "right"])
p.textln("-" * 48)
p.set(bold=True)
p.software_columns(["Total", "6,20"], [36, 12], ["left", "right"])
p.set(bold=False)
p.ln()

p.set(align="center", underline=1)
p.textln("Obrigado!")
p.set_with_default()
p.cut()
p.close()
