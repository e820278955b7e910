// One-bit pictures (one byte a dot, 1 = black) and their PNG files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvp {

struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;  // row-major, 1 = black

  Bitmap() = default;
  Bitmap(int w, int h)
      : width(w), height(h), dots(static_cast<size_t>(w) * static_cast<size_t>(h), 0) {}
  bool empty() const { return width <= 0 || height <= 0; }
  uint8_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height ? dots[index(x, y)] : 0;
  }
  void set(int x, int y, uint8_t v = 1) {
    if (x >= 0 && y >= 0 && x < width && y < height) dots[index(x, y)] = v;
  }
  void fill(int x, int y, int w, int h, uint8_t v = 1);
  // Copies the black dots of `src` (or all of them when `opaque`) to (x, y).
  void blit(const Bitmap& src, int x, int y, bool opaque = false);
  // Copies the black dots of `src`, scaled by whole factors, to (x, y),
  // left of column x_end.
  void blit_scaled(const Bitmap& src, int x, int y, int sx, int sy, int x_end);
  // Scales by whole factors, keeping at most max_w x max_h dots of the
  // result (its top left): only the kept part is ever built.
  Bitmap scaled(int sx, int sy, int max_w = 1 << 30, int max_h = 1 << 30) const;
  Bitmap rotated180() const;
  size_t index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
  }
};

// Sets the dots of `n` bits, eight a byte with the first in the high bit,
// to 1 where a bit is 1, leaving the others as they are.
void or_bits(const uint8_t* bits, int n, uint8_t* dots);

// Writes a 1-bit greyscale PNG (black dots on white), whole or not at all:
// to a temporary name beside `path`, renamed when complete. False on
// failure, with the reason in `error`.
bool write_png(const std::string& path, const Bitmap& b, std::string* error = nullptr);
// Reads any PNG as dots: a pixel darker than half grey (over white, for
// transparent pixels) is black. False when the file is no regular file (a
// FIFO is never waited on), no readable PNG or larger than max_w x max_h.
bool read_png(const std::string& path, Bitmap* out, int max_w = 4096, int max_h = 4096);
// The same picture as 8-bit luminance (255 white), for decoders.
std::vector<uint8_t> to_luminance(const Bitmap& b);

}  // namespace qvp
