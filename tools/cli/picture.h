// Pictures for the printer: PNG or JPEG files read as grey, scaled to the
// paper, dithered to dots, and laid out as raster bands or stored images.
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

// One bit a dot, rows of (width + 7) / 8 bytes, most significant bit
// leftmost, 1 black.
struct Dots {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;
  int row_bytes() const { return (width + 7) / 8; }
  bool at(int x, int y) const {
    return (bits[static_cast<size_t>(y) * static_cast<size_t>(row_bytes()) +
                 static_cast<size_t>(x / 8)] >>
            (7 - x % 8)) &
           1;
  }
};

// The largest picture read, in pixels of the file.
inline constexpr long kMaxSourcePixels = 64L * 1024 * 1024;
// The tallest picture printed, in dots (about 2.5 m of paper).
inline constexpr int kMaxPrintedRows = 20000;

// Reads a PNG or JPEG file (told apart by its first bytes; transparent pixels
// over white). False with a one-line reason when it cannot be read.
bool read_picture(const std::string& path, Grey* out, std::string* error);

// Scales to `width` pixels wide keeping the aspect ratio (area averaging
// when shrinking).
Grey scale_to_width(const Grey& g, int width);

// Floyd-Steinberg error diffusion to black and white dots.
Dots dither(const Grey& g);

// The dots as frames of GS v 0 bands of at most `band_bytes` bytes of image
// data each (at least one row a band); the first frame starts with ESC @.
std::vector<std::vector<uint8_t>> raster_bands(const Dots& d, size_t band_bytes);

// FS q defining images 1..n, each padded with white to whole bytes both ways.
// False with a reason when an image is larger than the command can define.
bool stored_images_frame(const std::vector<Dots>& images, std::vector<uint8_t>* frame,
                         std::string* error);

}  // namespace qcli
