#include "picture.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "raster.h"

namespace qpa {
namespace {

int out_width_of(int width, int paper_dots, bool enlarge) {
  return (enlarge || width > paper_dots) ? paper_dots : width;
}

// The picture's size, before its pixels: within the pixel limit and what a
// printer job holds.
bool size_fits(long long w, long long h, int paper_dots, bool enlarge, std::string* error,
               const PictureLimits& limits) {
  const std::string size = std::to_string(w) + " x " + std::to_string(h);
  const long long most = std::min(limits.pixels, kMaxPicturePixels);
  if (w <= 0 || h <= 0 || w > most / h || w > limits.width || h > limits.height) {
    *error = "the picture is " + size + " pixels: more than the " + std::to_string(most) +
             " pixels, " + std::to_string(limits.width) + " wide and " +
             std::to_string(limits.height) + " tall taken";
    return false;
  }
  const int out = out_width_of(static_cast<int>(w), paper_dots, enlarge);
  const long long bytes = printed_rows(h, static_cast<int>(w), out) * ((out + 7) / 8);
  if (bytes > static_cast<long long>(QM_JOB_MAX)) {
    *error = "the picture (" + size + ") prints as " + std::to_string(bytes) +
             " bytes of dots: more than a printer job holds (" + std::to_string(QM_JOB_MAX) +
             ")";
    return false;
  }
  return true;
}

bool read_png(const std::string& path, int paper_dots, bool enlarge, Picture* out,
              std::string* error, const PictureLimits& limits) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) {
    *error = std::string("the document is no readable PNG picture (") + img.message + ")";
    png_image_free(&img);
    return false;
  }
  if (!size_fits(img.width, img.height, paper_dots, enlarge, error, limits)) {
    png_image_free(&img);
    return false;
  }
  img.format = PNG_FORMAT_GRAY;
  out->width = static_cast<int>(img.width);
  out->height = static_cast<int>(img.height);
  out->gray.assign(PNG_IMAGE_SIZE(img), 255);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&img, &white, out->gray.data(), 0, nullptr)) {
    *error = std::string("the document is no readable PNG picture (") + img.message + ")";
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

// A corrupt JPEG's warnings are not printed on the server's stderr.
void jpeg_quiet(j_common_ptr, int) {}

bool read_jpeg(const std::string& path, int paper_dots, bool enlarge, Picture* out,
               std::string* error, const PictureLimits& limits) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    *error = "cannot open the job's document";
    return false;
  }
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  jpeg_create_decompress(&cinfo);
  if (setjmp(err.jump)) {
    *error = std::string("the document is no readable JPEG picture (") + err.message + ")";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_stdio_src(&cinfo, f.get());
  jpeg_read_header(&cinfo, TRUE);
  if (!size_fits(cinfo.image_width, cinfo.image_height, paper_dots, enlarge, error, limits)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->gray.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 255);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->gray.data() + static_cast<size_t>(cinfo.output_scanline) *
                                          static_cast<size_t>(out->width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool read_picture(const std::string& path, const std::string& mime, int paper_dots,
                  bool enlarge, Picture* out, std::string* error, const PictureLimits& limits) {
  if (mime == "image/png") return read_png(path, paper_dots, enlarge, out, error, limits);
  if (mime == "image/jpeg") return read_jpeg(path, paper_dots, enlarge, out, error, limits);
  *error = "pictures of type " + mime + " are not taken";
  return false;
}

bool print_picture(qm_printer* mem, const Picture& pic, int paper_dots, bool enlarge,
                   std::string* error) {
  const int out = out_width_of(pic.width, paper_dots, enlarge);
  std::string opts = "dither=floyd,align=center";
  if (out != pic.width) opts += ",width=" + std::to_string(out);
  if (qm_image(mem, pic.gray.data(), pic.width, pic.height, pic.width, opts.c_str()) != 0) {
    *error = qm_error(mem);
    return false;
  }
  return true;
}

}  // namespace qpa
