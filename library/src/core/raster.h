// Pictures for the printer: grey pixels scaled and dithered to dots, and the
// dots laid out as GS v 0 raster bands or as FS q stored images. Pure
// functions: pixels in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmar::raster {

// 8-bit grey, 0 black, 255 white, row-major, `width` bytes a row.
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

enum class Dither : uint8_t { kFloydSteinberg, kThreshold, kOrdered };

// Copies a caller's picture (`stride` bytes from one row to the next).
Grey copy(const unsigned char* gray, int width, int height, int stride);

// Scales to `width` pixels wide keeping the aspect ratio (area averaging
// when shrinking, the nearest pixel when growing).
Grey scale_to_width(const Grey& g, int width);

// Black and white dots: Floyd-Steinberg error diffusion, a fixed threshold,
// or an 8 x 8 ordered (Bayer) pattern.
Dots dither(const Grey& g, Dither how, int threshold = 128);
// The same of a caller's picture as it is (`stride` bytes from one row to
// the next), with no copy made.
Dots dither(const uint8_t* px, int width, int height, size_t stride, Dither how,
            int threshold = 128);

// GS v 0 bands of at most `max_rows` rows each (and at most 65535 bytes),
// appended to `out`.
void append_bands(const Dots& d, int max_rows, std::vector<uint8_t>& out);

// FS q defining images 1..n, each padded with white to whole bytes both ways.
// False with a reason when there are no images or more than 255, or one is
// larger than the command defines (8184 x 2304 dots).
bool stored_images_frame(const std::vector<Dots>& images, std::vector<uint8_t>* frame,
                         std::string* error);

}  // namespace quillmar::raster
