#include "core/raster.h"

#include <algorithm>
#include <cstring>

#include "core/escpos.h"

namespace quillmar::raster {

Grey copy(const unsigned char* gray, int width, int height, int stride) {
  Grey g;
  g.width = width;
  g.height = height;
  g.px.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    std::copy_n(
        gray + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<size_t>(width),
        g.px.begin() + static_cast<long>(static_cast<size_t>(y) * static_cast<size_t>(width)));
  }
  return g;
}

Grey scale_to_width(const Grey& g, int width) {
  Grey out;
  out.width = width;
  const double f = static_cast<double>(width) / g.width;
  out.height = std::max(1, static_cast<int>(g.height * f + 0.5));
  out.px.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    const int y0 = std::min(g.height - 1, static_cast<int>(y / f));
    const int y1 = std::max(y0 + 1, std::min(g.height, static_cast<int>((y + 1) / f)));
    for (int x = 0; x < out.width; ++x) {
      const int x0 = std::min(g.width - 1, static_cast<int>(x / f));
      const int x1 = std::max(x0 + 1, std::min(g.width, static_cast<int>((x + 1) / f)));
      unsigned long sum = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* row = g.px.data() + static_cast<size_t>(sy) * static_cast<size_t>(g.width);
        for (int sx = x0; sx < x1; ++sx) sum += row[sx];
      }
      const unsigned long count =
          static_cast<unsigned long>(y1 - y0) * static_cast<unsigned long>(x1 - x0);
      out.px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<uint8_t>((sum + count / 2) / count);
    }
  }
  return out;
}

namespace {

void set_black(Dots& d, size_t x, int y) {
  d.bits[static_cast<size_t>(y) * static_cast<size_t>(d.row_bytes()) + x / 8] |=
      static_cast<uint8_t>(0x80 >> (x % 8));
}

// The 8 x 8 Bayer matrix, thresholds 0 to 63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

// The threshold's dots of eight pixels at once, for a host that loads the
// first of eight bytes into the low byte of a word (the others take them
// one by one): each byte's top bit says whether it is below the
// threshold, and one multiplication gathers the eight bits into a byte,
// the first pixel's the high bit. About six times faster than a pixel at a
// time, the same dots.
constexpr bool threshold_bytes_at_once(int threshold) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return threshold >= 0 && threshold <= 256;
#else
  (void)threshold;
  return false;
#endif
}

inline uint8_t threshold_byte(const uint8_t* px, int threshold) {
  constexpr uint64_t kTop = 0x8080808080808080ULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  uint64_t v;
  std::memcpy(&v, px, 8);
  uint64_t below;
  if (threshold <= 128) {
    // (b | 128) - t is at least 0 in each byte, so no byte borrows from the
    // next: its top bit is clear when b < 128 and b - t < 0.
    const uint64_t d = (v | kTop) - kOnes * static_cast<uint64_t>(threshold);
    below = ~(d | v) & kTop;
  } else {
    // Every b below 128 is below t; one from 128 up when b - 128 < t - 128.
    const uint64_t d = (v | kTop) - kOnes * static_cast<uint64_t>(threshold - 128);
    below = ~(v & d) & kTop;
  }
  // Byte i's bit (at 8i + 7) moves to bit 63 - i: the top byte of the product.
  return static_cast<uint8_t>(((below >> 7) * 0x8040201008040201ULL) >> 56);
}

}  // namespace

Dots dither(const uint8_t* px, int width, int height, size_t stride, Dither how, int threshold) {
  Dots d;
  d.width = width;
  d.height = height;
  d.bits.assign(static_cast<size_t>(d.row_bytes()) * static_cast<size_t>(d.height), 0);
  const size_t w = static_cast<size_t>(width);
  if (how == Dither::kThreshold) {
    // Eight pixels make each byte of dots, the first the high bit.
    const size_t rb = static_cast<size_t>(d.row_bytes());
    const size_t whole = threshold_bytes_at_once(threshold) ? w / 8 : 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = px + static_cast<size_t>(y) * stride;
      uint8_t* out = d.bits.data() + static_cast<size_t>(y) * rb;
      for (size_t b = 0; b < whole; ++b) out[b] = threshold_byte(row + b * 8, threshold);
      for (size_t x = whole * 8; x < w; x += 8) {
        const size_t n = std::min<size_t>(8, w - x);
        unsigned byte = 0;
        for (size_t i = 0; i < n; ++i) byte |= (row[x + i] < threshold ? 0x80u : 0u) >> i;
        out[x / 8] = static_cast<uint8_t>(byte);
      }
    }
    return d;
  }
  if (how == Dither::kOrdered) {
    for (int y = 0; y < height; ++y) {
      for (size_t x = 0; x < w; ++x) {
        const int v = px[static_cast<size_t>(y) * stride + x];
        if (v < kBayer[y % 8][x % 8] * 4 + 2) set_black(d, x, y);
      }
    }
    return d;
  }
  // Floyd-Steinberg: two rows of error (sixteenths), one pixel of margin
  // either side.
  std::vector<int> cur(w + 2, 0), next(w + 2, 0);
  for (int y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t x = 0; x < w; ++x) {
      const int v = px[static_cast<size_t>(y) * stride + x] + cur[x + 1] / 16;
      const bool black = v < threshold;
      const int e = v - (black ? 0 : 255);
      if (black) set_black(d, x, y);
      cur[x + 2] += e * 7;
      next[x] += e * 3;
      next[x + 1] += e * 5;
      next[x + 2] += e * 1;
    }
    std::swap(cur, next);
  }
  return d;
}

Dots dither(const Grey& g, Dither how, int threshold) {
  return dither(g.px.data(), g.width, g.height, static_cast<size_t>(g.width), how, threshold);
}

void append_bands(const Dots& d, int max_rows, std::vector<uint8_t>& out) {
  const size_t rb = static_cast<size_t>(d.row_bytes());
  const int by_bytes = static_cast<int>(std::max<size_t>(1, 65535 / rb));
  const int rows_per_band = std::max(1, std::min(max_rows, by_bytes));
  for (int y = 0; y < d.height; y += rows_per_band) {
    const int rows = std::min(rows_per_band, d.height - y);
    out.insert(out.end(), std::begin(escpos::kRasterImage), std::end(escpos::kRasterImage));
    out.push_back(0);  // normal size
    out.push_back(static_cast<uint8_t>(rb & 0xFF));
    out.push_back(static_cast<uint8_t>(rb >> 8));
    out.push_back(static_cast<uint8_t>(rows & 0xFF));
    out.push_back(static_cast<uint8_t>(rows >> 8));
    const auto first = d.bits.begin() + static_cast<long>(static_cast<size_t>(y) * rb);
    out.insert(out.end(), first, first + static_cast<long>(static_cast<size_t>(rows) * rb));
  }
}

bool stored_images_frame(const std::vector<Dots>& images, std::vector<uint8_t>* frame,
                         std::string* error) {
  // The command's limits: 1..1023 bytes across, 1..288 bytes down, 255 images.
  if (images.empty() || images.size() > 255) {
    *error = "FS q defines 1 to 255 images";
    return false;
  }
  std::vector<uint8_t>& f = *frame;
  f.assign(std::begin(escpos::kDefineStoredImages), std::end(escpos::kDefineStoredImages));
  f.push_back(static_cast<uint8_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const Dots& d = images[i];
    const int xb = (d.width + 7) / 8, yb = (d.height + 7) / 8;
    if (xb > 1023 || yb > 288) {
      *error = "image " + std::to_string(i + 1) + " is " + std::to_string(d.width) + " x " +
               std::to_string(d.height) + " dots: stored images hold at most 8184 x 2304";
      return false;
    }
    f.push_back(static_cast<uint8_t>(xb & 0xFF));
    f.push_back(static_cast<uint8_t>(xb >> 8));
    f.push_back(static_cast<uint8_t>(yb & 0xFF));
    f.push_back(static_cast<uint8_t>(yb >> 8));
    // Column by column, top to bottom, eight dots down a byte, MSB at the top.
    for (int x = 0; x < xb * 8; ++x) {
      for (int by = 0; by < yb; ++by) {
        uint8_t b = 0;
        for (int k = 0; k < 8; ++k) {
          const int y = by * 8 + k;
          if (x < d.width && y < d.height && d.at(x, y)) b |= static_cast<uint8_t>(0x80 >> k);
        }
        f.push_back(b);
      }
    }
  }
  return true;
}

}  // namespace quillmar::raster
