"""The printer database's models from Python: model= of a Printer selects a
model's own code table numbers and features, printer_models() lists them."""

import pytest

import quillmar
from quillmar import Printer, PrinterError


def test_the_models_are_listed_with_their_facts():
    models = {m["name"]: m for m in quillmar.printer_models()}
    assert len(models) == 50
    t88 = models["TM-T88V"]
    assert (t88["vendor"], t88["paper_dots"], t88["paper_mm"]) == ("Epson", 512, 80.0)
    assert (t88["columns_a"], t88["columns_b"]) == (42, 56)
    assert "qr" in t88["features"] and t88["code_tables"][16] == "Windows-1252"
    assert models["NT-5890K"]["paper_mm"] == 57.5 and "cut" not in models["NT-5890K"]["features"]


@pytest.mark.parametrize("model,table", [("TM-T88V", 16), ("tsp600", 32), ("TH230", 8)])
def test_model_selects_its_own_table_number(model, table):
    with Printer.memory(model=model) as p:
        p.text("café")
        assert p.output == b"\x1bt" + bytes([table]) + b"caf\xe9"


def test_a_model_without_a_cutter_refuses_the_cut():
    with Printer.memory(model="NT-5890K") as p:
        with pytest.raises(PrinterError, match="no cutter"):
            p.cut()
        assert p.output == b""


def test_model_auto_finds_the_model_the_virtual_printer_plays(start_printer):
    vp = start_printer("--model", "TM-T20II")
    with Printer(f"tcp:{vp.address}", model="auto") as p:
        found = quillmar.identify(p)
        assert (found["maker"], found["model"], found["match"]) == ("Epson", "TM-T20II",
                                                                    "TM-T20II")
        assert found["chosen"] == "model TM-T20II" and "model=auto" in found["why"]
    with Printer.memory(timeout=200) as p:
        with pytest.raises(quillmar.NoReply, match="did not answer GS I"):
            quillmar.identify(p)
