#include "bitmap.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qvp {

void Bitmap::fill(int x, int y, int w, int h, uint8_t v) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
  if (x0 >= x1) return;
  for (int yy = y0; yy < y1; ++yy) std::fill_n(&dots[index(x0, yy)], x1 - x0, v);
}

namespace {
// The part of a w x h source at (x, y) (scaled by sx, sy) that falls inside
// a target of tw x th, left of x_end: target columns [x0, x1), rows [y0, y1).
struct Clip {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};
Clip clip(int x, int y, int w, int h, int sx, int sy, int tw, int th) {
  return {std::max(0, x), std::max(0, y), static_cast<int>(std::min<long>(tw, x + long{w} * sx)),
          static_cast<int>(std::min<long>(th, y + long{h} * sy))};
}
}  // namespace

namespace {
// d[i] |= s[i] for n dots of two rows that never overlap (rows of two
// pictures), eight dots at a time.
void or_row(uint8_t* __restrict d, const uint8_t* __restrict s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, d + i, 8);
    std::memcpy(&b, s + i, 8);
    a |= b;
    std::memcpy(d + i, &a, 8);
  }
  for (; i < n; ++i) d[i] |= s[i];
}
}  // namespace

void Bitmap::blit(const Bitmap& src, int x, int y, bool opaque) {
  const Clip c = clip(x, y, src.width, src.height, 1, 1, width, height);
  if (c.empty()) return;
  const size_t n = static_cast<size_t>(c.x1 - c.x0);
  for (int ty = c.y0; ty < c.y1; ++ty) {
    const uint8_t* s = &src.dots[src.index(c.x0 - x, ty - y)];
    uint8_t* d = &dots[index(c.x0, ty)];
    if (opaque) {
      std::copy_n(s, n, d);
    } else if (&src == this) {
      for (size_t i = 0; i < n; ++i) d[i] |= s[i];  // rows of one picture may overlap
    } else {
      or_row(d, s, n);
    }
  }
}

void Bitmap::blit_scaled(const Bitmap& src, int x, int y, int sx, int sy, int x_end) {
  const Clip c = clip(x, y, src.width, src.height, sx, sy, std::min(width, x_end), height);
  if (c.empty()) return;
  if (&src == this) {
    // Rows of one picture may overlap: one dot at a time, in order.
    for (int ty = c.y0; ty < c.y1; ++ty) {
      const uint8_t* s = &src.dots[src.index(0, (ty - y) / sy)];
      uint8_t* d = &dots[index(0, ty)];
      for (int tx = c.x0; tx < c.x1; ++tx) d[tx] |= s[(tx - x) / sx];
    }
    return;
  }
  const int first = c.x0 - x;  // the first target column's offset in the scaled source
  const size_t n = static_cast<size_t>(c.x1 - c.x0);
  // One target row from source row `s`: each source dot that is set ORs
  // into its sx target dots; a white one leaves them as they are.
  auto paint = [&](uint8_t* d, const uint8_t* s) {
    if (sx == 1) {
      or_row(d, s + first, n);
      return;
    }
    size_t i = 0;
    int k = first / sx, part = first % sx;
    while (i < n) {
      const size_t run = std::min(n - i, static_cast<size_t>(sx - part));
      if (const uint8_t v = s[k]) {
        for (size_t j = 0; j < run; ++j) d[i + j] |= v;
      }
      i += run;
      ++k;
      part = 0;
    }
  };
  for (int ty = c.y0; ty < c.y1; ++ty) {
    paint(&dots[index(c.x0, ty)], &src.dots[src.index(0, (ty - y) / sy)]);
  }
}

namespace {
// Each byte's eight bits as eight dots (0 or 1), the high bit first.
struct Unpacked {
  uint64_t dots[256];
  Unpacked() {
    for (int v = 0; v < 256; ++v) {
      uint8_t d[8];
      for (int k = 0; k < 8; ++k) d[k] = static_cast<uint8_t>((v >> (7 - k)) & 1);
      std::memcpy(&dots[v], d, 8);
    }
  }
};
const Unpacked kUnpacked;
}  // namespace

void or_bits(const uint8_t* bits, int n, uint8_t* dots) {
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint8_t v = bits[x >> 3];
    if (v == 0) continue;
    uint64_t d;
    std::memcpy(&d, dots + x, 8);
    d |= kUnpacked.dots[v];
    std::memcpy(dots + x, &d, 8);
  }
  for (; x < n; ++x) {
    if ((bits[x >> 3] >> (7 - (x & 7))) & 1) dots[x] = 1;
  }
}

Bitmap Bitmap::scaled(int sx, int sy, int max_w, int max_h) const {
  const int w = static_cast<int>(std::min<long>(long{width} * sx, std::max(0, max_w)));
  const int h = static_cast<int>(std::min<long>(long{height} * sy, std::max(0, max_h)));
  if (sx == 1 && sy == 1 && w == width && h == height) return *this;
  Bitmap out(w, h);
  if (out.empty()) return out;  // no dots: no row of ours is read
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = &dots[index(0, y / sy)];
    uint8_t* dst = &out.dots[out.index(0, y)];
    for (int x = 0; x < w; ++x) dst[x] = src[x / sx];
  }
  return out;
}

Bitmap Bitmap::rotated180() const {
  Bitmap out = *this;
  std::reverse(out.dots.begin(), out.dots.end());
  return out;
}

std::vector<uint8_t> to_luminance(const Bitmap& b) {
  std::vector<uint8_t> lum(b.dots.size());
  for (size_t i = 0; i < lum.size(); ++i) lum[i] = b.dots[i] ? 0 : 255;
  return lum;
}

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// One row of dots (0 or 1) as PNG bits, eight dots a byte, the first in the
// high bit, 1 for white.
void pack_white_bits(const uint8_t* dots, int width, uint8_t* out) {
  const int whole = width / 8;
  for (int i = 0; i < whole; ++i, dots += 8) {
    uint64_t v;
    std::memcpy(&v, dots, 8);
    // Gathers the low bit of each byte, the first byte's into bit 7.
    out[i] = static_cast<uint8_t>(~(((v & 0x0101010101010101ULL) * 0x8040201008040201ULL) >> 56));
  }
  if (width % 8) {
    uint8_t v = 0xFF;
    for (int k = 0; k < width % 8; ++k) {
      if (dots[k]) v = static_cast<uint8_t>(v & ~(0x80 >> k));
    }
    out[whole] = v;
  }
}

}  // namespace

namespace {

// The zlib stream of a 1-bit picture's rows, made here rather than by
// zlib's general compressor: a receipt's rows are runs of white and rows
// that repeat the row above, and these two kinds of match (the byte before,
// the row before) are all that is looked for, eight bytes at a time. One
// deflate block with the fixed codes; zlib's own adler32 for the check.
class Deflater {
 public:
  explicit Deflater(std::vector<uint8_t>& out) : out_(out) {}

  void stream(const uint8_t* raw, size_t n, size_t row) {
    out_.push_back(0x78);  // deflate, 32 KiB window
    out_.push_back(0x01);  // the fastest level; 0x7801 is a multiple of 31
    put(1, 1);             // the last block,
    put(1, 2);             // with the fixed codes
    size_t i = 0;
    while (i < n) {
      const size_t left = n - i;
      size_t run = i >= 1 ? same(raw + i, raw + i - 1, left) : 0;
      size_t up = i >= row ? same(raw + i, raw + i - row, left) : 0;
      if (up >= run && up >= 3) {
        match(up, row);
        i += up;
      } else if (run >= 3) {
        match(run, 1);
        i += run;
      } else {
        literal(raw[i]);
        ++i;
      }
    }
    literal(256);  // the end of the block
    if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
    const uint32_t check =
        static_cast<uint32_t>(adler32(adler32(0, nullptr, 0), raw, static_cast<uInt>(n)));
    for (int k = 3; k >= 0; --k) out_.push_back(static_cast<uint8_t>(check >> (8 * k)));
  }

 private:
  // The length of the match of a with b (b before a), at most n.
  static size_t same(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t k = 0;
    while (k + 8 <= n) {
      uint64_t x, y;
      std::memcpy(&x, a + k, 8);
      std::memcpy(&y, b + k, 8);
      if (x != y) return k + static_cast<size_t>(__builtin_ctzll(x ^ y) / 8);
      k += 8;
    }
    while (k < n && a[k] == b[k]) ++k;
    return k;
  }
  void put(uint32_t value, int count) {
    acc_ |= static_cast<uint64_t>(value) << bits_;
    bits_ += count;
    while (bits_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  // A Huffman code goes out from its first bit: reversed into the stream's
  // low-bit-first order.
  void code(uint32_t c, int length) {
    uint32_t r = 0;
    for (int k = 0; k < length; ++k) r |= ((c >> k) & 1) << (length - 1 - k);
    put(r, length);
  }
  // The fixed code of each literal and length symbol, reversed, and its
  // length.
  struct Codes {
    uint16_t bits[288];
    uint8_t length[288];
    Codes() {
      for (int s = 0; s < 288; ++s) {
        uint32_t c;
        int n;
        if (s < 144) {
          c = 0x30 + static_cast<uint32_t>(s), n = 8;
        } else if (s < 256) {
          c = 0x190 + static_cast<uint32_t>(s - 144), n = 9;
        } else if (s < 280) {
          c = static_cast<uint32_t>(s - 256), n = 7;
        } else {
          c = 0xC0 + static_cast<uint32_t>(s - 280), n = 8;
        }
        uint32_t r = 0;
        for (int k = 0; k < n; ++k) r |= ((c >> k) & 1) << (n - 1 - k);
        bits[s] = static_cast<uint16_t>(r);
        length[s] = static_cast<uint8_t>(n);
      }
    }
  };
  void literal(int symbol) {
    static const Codes codes;
    put(codes.bits[symbol], codes.length[symbol]);
  }
  // A match of any length from 3, in pieces of 3 to 258.
  void match(size_t length, size_t distance) {
    static constexpr uint16_t kLengthBase[] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                               15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                               67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr uint16_t kDistanceBase[] = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr uint8_t kDistanceExtra[] = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                 4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    int d = 29;
    while (kDistanceBase[d] > distance) --d;
    while (length > 0) {
      size_t piece = std::min<size_t>(length, 258);
      if (length - piece > 0 && length - piece < 3) piece = length - 3;
      int l = 28;
      while (kLengthBase[l] > piece) --l;
      literal(257 + l);
      if (kLengthExtra[l] > 0) put(static_cast<uint32_t>(piece - kLengthBase[l]), kLengthExtra[l]);
      code(static_cast<uint32_t>(d), 5);
      if (kDistanceExtra[d] > 0) {
        put(static_cast<uint32_t>(distance - kDistanceBase[d]), kDistanceExtra[d]);
      }
      length -= piece;
    }
  }

  std::vector<uint8_t>& out_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 3; k >= 0; --k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A PNG chunk: length, type, data, and the CRC of type and data.
void chunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  put_u32(out, static_cast<uint32_t>(n));
  const size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  put_u32(out, static_cast<uint32_t>(
                   crc32(crc32(0, nullptr, 0), out.data() + at, static_cast<uInt>(n + 4))));
}

}  // namespace

bool write_png(const std::string& path, const Bitmap& b, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (b.empty()) return fail("empty picture");
  // The rows as PNG has them: a filter byte (0, none: a receipt's rows are
  // mostly white runs and rows like the one above, which the matches take
  // without a filter), then one bit a dot, 0 black.
  const size_t packed = (static_cast<size_t>(b.width) + 7) / 8, row = packed + 1;
  // Every byte is written below: no zeroing first.
  const std::unique_ptr<uint8_t[]> raw(new uint8_t[row * static_cast<size_t>(b.height)]);
  for (int y = 0; y < b.height; ++y) {
    uint8_t* r = &raw[row * static_cast<size_t>(y)];
    r[0] = 0;
    pack_white_bits(&b.dots[b.index(0, y)], b.width, r + 1);
  }
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const size_t raw_size = row * static_cast<size_t>(b.height);
  png.reserve(raw_size / 4 + 128);
  std::vector<uint8_t> head;
  put_u32(head, static_cast<uint32_t>(b.width));
  put_u32(head, static_cast<uint32_t>(b.height));
  head.insert(head.end(), {1, 0, 0, 0, 0});  // 1 bit, greyscale, deflate, filter 0, no interlace
  chunk(png, "IHDR", head.data(), head.size());
  // 203 dots per inch = 7992 per metre.
  head.clear();
  put_u32(head, 7992);
  put_u32(head, 7992);
  head.push_back(1);  // per metre
  chunk(png, "pHYs", head.data(), head.size());
  std::vector<uint8_t> data;
  data.reserve(raw_size / 4 + 64);
  Deflater(data).stream(raw.get(), raw_size, row);
  chunk(png, "IDAT", data.data(), data.size());
  chunk(png, "IEND", nullptr, 0);

  // A hidden name in the same directory, so that the rename is atomic.
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string temporary = path.substr(0, base) + "." + path.substr(base) + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail("cannot open the file for writing");
  size_t done = 0;
  while (done < png.size()) {
    const ssize_t w = ::write(fd, png.data() + done, png.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  const bool closed = ::close(fd) == 0;
  if (done < png.size() || !closed) {
    ::unlink(temporary.c_str());
    return fail("write error");
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return fail("cannot rename the file");
  }
  return true;
}

bool read_png(const std::string& path, Bitmap* out, int max_w, int max_h) {
  // Opened without blocking, so that a FIFO or a device never holds us up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::unique_ptr<FILE, FileCloser> f(::fdopen(fd, "rb"));
  if (!f) {
    ::close(fd);
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&image, f.get())) return false;
  if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(max_w) ||
      image.height > static_cast<png_uint_32>(max_h)) {
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> buffer(PNG_IMAGE_SIZE(image));
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, buffer.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  Bitmap b(static_cast<int>(image.width), static_cast<int>(image.height));
  for (size_t i = 0; i < b.dots.size(); ++i) b.dots[i] = buffer[i] < 128 ? 1 : 0;
  *out = std::move(b);
  return true;
}

}  // namespace qvp
