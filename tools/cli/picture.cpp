#include "picture.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "link.h"

namespace qcli {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

bool too_large(long w, long h, std::string* error) {
  if (w <= 0 || h <= 0 || w > kMaxSourcePixels / h) {
    *error = "the picture is " + std::to_string(w) + " x " + std::to_string(h) +
             " pixels: more than " + std::to_string(kMaxSourcePixels) + " pixels";
    return true;
  }
  return false;
}

bool read_png(const std::string& path, Grey* out, std::string* error) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    *error = std::string("is no readable PNG (") + img.message + ")";
    return false;
  }
  if (too_large(img.width, img.height, error)) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_GRAY;
  out->width = static_cast<int>(img.width);
  out->height = static_cast<int>(img.height);
  out->px.assign(PNG_IMAGE_SIZE(img), 255);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&img, &white, out->px.data(), 0, nullptr)) {
    *error = std::string("is no readable PNG (") + img.message + ")";
    png_image_free(&img);
    return false;
  }
  return true;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  std::longjmp(e->jump, 1);
}

// A warning (a file cut short, a damaged segment) means the picture would
// print with a hole: it fails the picture, with the first warning's text.
void jpeg_warning(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  if (e->mgr.num_warnings++ == 0) (*cinfo->err->format_message)(cinfo, e->message);
}

// Holds no object with a destructor: longjmp would skip it.
bool decode_jpeg(FILE* f, Grey* out, std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_warning;
  if (setjmp(err.jump)) {
    *error = std::string("is no readable JPEG (") + err.message + ")";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  if (too_large(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->px.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 255);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->px.data() +
                   static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(out->width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (err.mgr.num_warnings > 0) {
    *error = std::string("is a damaged JPEG (") + err.message + ")";
    return false;
  }
  return true;
}

}  // namespace

bool read_picture(const std::string& path, Grey* out, std::string* error) {
  File f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  uint8_t head[8] = {};
  const size_t n = std::fread(head, 1, sizeof head, f.get());
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::string why;
  bool ok;
  if (n == 8 && std::memcmp(head, kPng, 8) == 0) {
    f.reset();
    ok = read_png(path, out, &why);
  } else if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    std::rewind(f.get());
    ok = decode_jpeg(f.get(), out, &why);
  } else {
    why = "is no PNG or JPEG picture";
    ok = false;
  }
  if (!ok) *error = path + " " + why;
  return ok;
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

Dots dither(const Grey& g) {
  Dots d;
  d.width = g.width;
  d.height = g.height;
  d.bits.assign(static_cast<size_t>(d.row_bytes()) * static_cast<size_t>(d.height), 0);
  // Two rows of error, one pixel of margin either side.
  const size_t w = static_cast<size_t>(g.width);
  std::vector<int> cur(w + 2, 0), next(w + 2, 0);
  for (int y = 0; y < g.height; ++y) {
    std::fill(next.begin(), next.end(), 0);
    for (size_t x = 0; x < w; ++x) {
      const int v = g.px[static_cast<size_t>(y) * w + x] + cur[x + 1] / 16;
      const bool black = v < 128;
      const int e = v - (black ? 0 : 255);
      if (black) {
        d.bits[static_cast<size_t>(y) * static_cast<size_t>(d.row_bytes()) + x / 8] |=
            static_cast<uint8_t>(0x80 >> (x % 8));
      }
      cur[x + 2] += e * 7;
      next[x] += e * 3;
      next[x + 1] += e * 5;
      next[x + 2] += e * 1;
    }
    std::swap(cur, next);
  }
  return d;
}

std::vector<std::vector<uint8_t>> raster_bands(const Dots& d, size_t band_bytes) {
  std::vector<std::vector<uint8_t>> frames;
  const size_t rb = static_cast<size_t>(d.row_bytes());
  const int rows_per_band = static_cast<int>(std::max<size_t>(1, band_bytes / rb));
  for (int y = 0; y < d.height; y += rows_per_band) {
    const int rows = std::min(rows_per_band, d.height - y);
    std::vector<uint8_t> f;
    if (y == 0) f.assign(std::begin(kInitialize), std::end(kInitialize));
    f.insert(f.end(), std::begin(kRasterImage), std::end(kRasterImage));
    f.push_back(0);  // normal size
    f.push_back(static_cast<uint8_t>(rb & 0xFF));
    f.push_back(static_cast<uint8_t>(rb >> 8));
    f.push_back(static_cast<uint8_t>(rows & 0xFF));
    f.push_back(static_cast<uint8_t>(rows >> 8));
    const auto first = d.bits.begin() + static_cast<long>(static_cast<size_t>(y) * rb);
    f.insert(f.end(), first, first + static_cast<long>(static_cast<size_t>(rows) * rb));
    frames.push_back(std::move(f));
  }
  return frames;
}

bool stored_images_frame(const std::vector<Dots>& images, std::vector<uint8_t>* frame,
                         std::string* error) {
  // The command's limits: 1..1023 bytes across, 1..288 bytes down, 255 images.
  if (images.empty() || images.size() > 255) {
    *error = "store-logos takes 1 to 255 pictures";
    return false;
  }
  std::vector<uint8_t>& f = *frame;
  f.assign(std::begin(kDefineStoredImages), std::end(kDefineStoredImages));
  f.push_back(static_cast<uint8_t>(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    const Dots& d = images[i];
    const int xb = (d.width + 7) / 8, yb = (d.height + 7) / 8;
    if (xb > 1023 || yb > 288) {
      *error = "logo " + std::to_string(i + 1) + " is " + std::to_string(d.width) + " x " +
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

}  // namespace qcli
