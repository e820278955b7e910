#include "bitmap.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

void Bitmap::blit(const Bitmap& src, int x, int y, bool opaque) {
  const Clip c = clip(x, y, src.width, src.height, 1, 1, width, height);
  if (c.empty()) return;
  const size_t n = static_cast<size_t>(c.x1 - c.x0);
  for (int ty = c.y0; ty < c.y1; ++ty) {
    const uint8_t* s = &src.dots[src.index(c.x0 - x, ty - y)];
    uint8_t* d = &dots[index(c.x0, ty)];
    if (opaque) {
      std::copy_n(s, n, d);
    } else {
      for (size_t i = 0; i < n; ++i) d[i] |= s[i];
    }
  }
}

void Bitmap::blit_scaled(const Bitmap& src, int x, int y, int sx, int sy, int x_end) {
  const Clip c = clip(x, y, src.width, src.height, sx, sy, std::min(width, x_end), height);
  if (c.empty()) return;
  for (int ty = c.y0; ty < c.y1; ++ty) {
    const uint8_t* s = &src.dots[src.index(0, (ty - y) / sy)];
    uint8_t* d = &dots[index(0, ty)];
    if (sx == 1) {
      for (int tx = c.x0; tx < c.x1; ++tx) d[tx] |= s[tx - x];
    } else {
      for (int tx = c.x0; tx < c.x1; ++tx) d[tx] |= s[(tx - x) / sx];
    }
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

bool write_png(const std::string& path, const Bitmap& b, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  if (b.empty()) return fail("empty picture");
  // A hidden name in the same directory, so that the rename is atomic.
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const std::string temporary = path.substr(0, base) + "." + path.substr(base) + ".part";
  std::unique_ptr<FILE, FileCloser> f(std::fopen(temporary.c_str(), "wb"));
  if (!f) return fail("cannot open the file for writing");
  // Whatever fails from here on leaves no file behind.
  struct Remover {
    const std::string* name;
    ~Remover() {
      if (name) ::unlink(name->c_str());
    }
  } remover{&temporary};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return fail("out of memory");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("out of memory");
  }
  std::vector<uint8_t> row((static_cast<size_t>(b.width) + 7) / 8);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("PNG write error");
  }
  png_init_io(png, f.get());
  // One bit a dot (0 black), unfiltered: a receipt's rows are mostly white
  // runs that deflate packs well without a filter, and a filter costs time.
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.width), static_cast<png_uint_32>(b.height), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  // 203 dots per inch = 7992 per metre.
  png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < b.height; ++y) {
    pack_white_bits(&b.dots[b.index(0, y)], b.width, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(f.get()) != 0) return fail("write error");
  if (std::fclose(f.release()) != 0) return fail("write error");
  if (std::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot rename the file");
  remover.name = nullptr;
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
