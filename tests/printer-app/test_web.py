"""The web pages in a receipt printer's words: the roll in millimetres (an
80 mm roll, never inches), the settings by what they do ("After each job"),
and the application's own icon."""

import os
import re
import urllib.request

import pytest

from virtual_printer import random_loopback

ICONS = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "printer-app", "icons")


def page(app, path: str) -> str:
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (app.port, path), timeout=20) as r:
        html = r.read().decode("utf-8", "replace")
    return re.sub(r"\s+", " ", re.sub(r"<[^>]*>", " ", html))


@pytest.fixture
def served(start_app):
    app = start_app()
    app.add("wide", "socket://%s:9100" % random_loopback(), "escpos-80mm")
    app.add("narrow", "socket://%s:9100" % random_loopback(), "escpos-58mm")
    return app


@pytest.mark.parametrize("printer,roll", [("wide", "80 mm roll"), ("narrow", "58 mm roll")])
@pytest.mark.parametrize("tab", ["printing", "media"])
def test_pages_name_the_roll_in_mm(served, printer, roll, tab):
    text = page(served, "/%s/%s" % (printer, tab))
    assert roll in text
    assert not re.search(r'\d x [\d.]+"', text), "a size in inches: " + text


def test_settings_page_says_what_each_setting_does(served):
    text = page(served, "/wide/printing")
    for words in ("Paper cut", "After each job", "Cash drawer after each job", "Stays closed",
                  "Raw ESC/POS jobs", "Refused"):
        assert words in text


def test_a_printer_without_a_cutter_offers_the_tear_bar(served, start_printer):
    served.add("till", start_printer("--model", "NT-5890K").uri, "auto")
    text = page(served, "/till/printing")
    for words in ("No cutter: fed to the tear bar after each job",
                  "No cutter: fed to the tear bar after each copy"):
        assert words in text
    assert "After each job" not in text


@pytest.mark.parametrize("path,icon", [("/wide/icon-md.png", "icon-128.png"),
                                       ("/navicon.png", "icon-48.png")])
def test_pages_show_the_applications_icon(served, path, icon):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (served.port, path), timeout=20) as r:
        served_icon = r.read()
    with open(os.path.join(ICONS, icon), "rb") as f:
        assert served_icon == f.read()


def test_pages_name_the_librarys_version(served):
    # The footer's version is the library's (qm_version), which is the top
    # CMakeLists.txt's project version.
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt"),
              encoding="utf-8") as f:
        version = re.search(r"^project\(Quillmar VERSION ([0-9.]+) ", f.read(), re.M).group(1)
    assert "Quillmar printer application %s" % version in page(served, "/")
