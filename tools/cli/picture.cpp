/*
 * Turns a PNG or JPEG file into a Grey, one byte per pixel with no padding between rows.
 * read_picture looks at the first bytes and hands the file to one of two decoders, and each checks
 * the size in the header before it allocates the pixels. The decoders report only a reason, which
 * read_picture puts after the path. After a failure the Grey may already be resized or partly
 * filled, so its content counts only when the result is true.
 */
#include "picture.h"

#include <jpeglib.h>
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qcli {
namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// Divides instead of multiplying, so w * h cannot overflow, and tests h first, so the division is
// not by zero. At h = 8192 the limit of 67108864 pixels allows w up to 8192; 8193 is refused.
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
  // libpng expects the structure zeroed, with the version set, before the first call.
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
  // The format makes libpng convert to one grey byte per pixel. It has to be set before
  // PNG_IMAGE_SIZE, which works out the buffer size from it.
  img.format = PNG_FORMAT_GRAY;
  out->width = static_cast<int>(img.width);
  out->height = static_cast<int>(img.height);
  out->px.assign(PNG_IMAGE_SIZE(img), 255);
  // The background that transparent pixels are blended with, so they come out as bare paper.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&img, &white, out->px.data(), 0, nullptr)) {
    *error = std::string("is no readable PNG (") + img.message + ")";
    png_image_free(&img);
    return false;
  }
  return true;
}

// mgr must stay the first member: libjpeg hands the callbacks a pointer to it, and they cast that
// back to the whole JpegError.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires error_exit not to return. The text is saved first because the jump leaves for
// decode_jpeg's setjmp, which reports it.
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
  // Fills in the default handlers, so the two replacements have to come after it.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_warning;
  // Set before the first libjpeg call that can fail, since jpeg_fail jumps here from any of them.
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
  // Must stand between reading the header, which sets the defaults, and starting the
  // decompression, which uses them.
  cinfo.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->px.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 255);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next row
  // in the buffer.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->px.data() +
                   static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(out->width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Warnings do not stop the decoding, so they are judged once it is over. err is a local and
  // outlives the destroyed cinfo.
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
    // read_png opens the file again by its path, so this handle is no longer needed.
    f.reset();
    ok = read_png(path, out, &why);
  } else if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    // The signature test has used up the first bytes, and libjpeg must start at the beginning of
    // the file.
    std::rewind(f.get());
    ok = decode_jpeg(f.get(), out, &why);
  } else {
    why = "is no PNG or JPEG picture";
    ok = false;
  }
  if (!ok) *error = path + " " + why;
  return ok;
}

}  // namespace qcli
