// Pictures for the printer: PNG or JPEG files read as 8-bit grey, which the
// library's qm_image and qm_store_logos scale, dither and send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qcli {

// 8-bit grey, 255 white, row-major.
struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> px;
};

// The largest picture read, in pixels of the file.
inline constexpr long kMaxSourcePixels = 64L * 1024 * 1024;
// The tallest picture printed, in dots (about 2.5 m of paper): a picture
// that would print longer is refused as a mistake.
inline constexpr int kMaxPrintedRows = 20000;

// Reads a PNG or JPEG file (told apart by its first bytes; transparent pixels
// over white). False with a one-line reason when it cannot be read.
bool read_picture(const std::string& path, Grey* out, std::string* error);

}  // namespace qcli
