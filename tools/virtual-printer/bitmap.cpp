#include "bitmap.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace qvp {

void Bitmap::fill(int x, int y, int w, int h, uint8_t v) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) dots[index(xx, yy)] = v;
  }
}

void Bitmap::blit(const Bitmap& src, int x, int y, bool opaque) {
  for (int sy = 0; sy < src.height; ++sy) {
    const int ty = y + sy;
    if (ty < 0 || ty >= height) continue;
    for (int sx = 0; sx < src.width; ++sx) {
      const int tx = x + sx;
      if (tx < 0 || tx >= width) continue;
      const uint8_t v = src.dots[src.index(sx, sy)];
      if (opaque || v) dots[index(tx, ty)] = v;
    }
  }
}

Bitmap Bitmap::scaled(int sx, int sy, int max_w, int max_h) const {
  const int w = static_cast<int>(std::min<long>(long{width} * sx, std::max(0, max_w)));
  const int h = static_cast<int>(std::min<long>(long{height} * sy, std::max(0, max_h)));
  if (sx == 1 && sy == 1 && w == width && h == height) return *this;
  Bitmap out(w, h);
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
  std::vector<uint8_t> row(static_cast<size_t>(b.width));
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail("PNG write error");
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(b.width), static_cast<png_uint_32>(b.height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // 203 dots per inch = 7992 per metre.
  png_set_pHYs(png, info, 7992, 7992, PNG_RESOLUTION_METER);
  png_write_info(png, info);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) row[static_cast<size_t>(x)] = b.dots[b.index(x, y)] ? 0 : 255;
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
