// What the virtual printer's tests add to the program's launcher in
// tests/support/virtual_printer.h: pictures kept for people to look at, and
// the decoder that reads symbols back from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "virtual_printer.h"

namespace vptest {

// The program and its job files, from the shared test support.
using qtest::fuse_available;
using qtest::JobFiles;
using qtest::read_file;
using qtest::read_lines;
using qtest::start_tcp;
using qtest::temp_dir;
using PrinterProcess = qtest::VirtualPrinter;

// Copies a picture to the build tree's tools/virtual-printer-pictures/NAME.png.
void keep_picture(const std::string& png, const std::string& name);

// Decodes every symbol of one zxing format name ("QRCode", "Code128", ...)
// in the PNG; returns the raw bytes of each.
std::vector<std::string> decode(const std::string& png, const std::string& format,
                                bool codabar_start_end = false);

// The same for a picture in memory (luminance, 255 white).
std::vector<std::string> decode_luminance(const std::vector<uint8_t>& lum, int width, int height,
                                          const std::string& format,
                                          bool codabar_start_end = false);

}  // namespace vptest
