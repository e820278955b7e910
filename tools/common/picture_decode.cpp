#include "picture_decode.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

namespace qcommon {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// --- PNG -------------------------------------------------------------------------

bool png_begin(png_image* img, const PictureSource& s) {
  std::memset(img, 0, sizeof *img);
  img->version = PNG_IMAGE_VERSION;
  return s.file != nullptr ? png_image_begin_read_from_stdio(img, s.file) != 0
                           : png_image_begin_read_from_memory(img, s.data, s.size) != 0;
}

bool png_read(const PictureSource& s, const PictureSizeCheck& fits, int* width, int* height,
              GreyPicture* out, std::string* error) {
  png_image img;
  if (!png_begin(&img, s)) {
    *error = std::string("is no readable PNG (") + img.message + ")";
    png_image_free(&img);
    return false;
  }
  if (!fits(img.width, img.height, error)) {
    png_image_free(&img);
    return false;
  }
  *width = static_cast<int>(img.width);
  *height = static_cast<int>(img.height);
  if (out == nullptr) {
    png_image_free(&img);
    return true;
  }
  img.format = PNG_FORMAT_GRAY;
  out->width = *width;
  out->height = *height;
  out->px.assign(PNG_IMAGE_SIZE(img), 255);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&img, &white, out->px.data(), 0, nullptr)) {
    *error = std::string("is no readable PNG (") + img.message + ")";
    png_image_free(&img);
    return false;
  }
  return true;
}

// --- JPEG ------------------------------------------------------------------------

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

// A progressive JPEG may hold any number of scans, each a pass over the
// whole picture: more than a picture needs is refused as damage.
constexpr int kMaxScans = 500;

void jpeg_progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
    std::longjmp(e->jump, 1);
  }
}

// CMYK as libjpeg gives it to grey, through R = C'K', G = M'K', B = Y'K'
// where X' is the share of white (255 no ink). Adobe's files (an APP14
// marker) hold the inverted values, which are those shares already.
void cmyk_to_grey(const uint8_t* cmyk, int width, bool inverted, uint8_t* grey) {
  for (int x = 0; x < width; ++x, cmyk += 4) {
    int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    const int r = c * k, g = m * k, b = y * k;  // each 0..65025
    grey[x] = static_cast<uint8_t>((r * 299L + g * 587L + b * 114L + 127500L) / 255000L);
  }
}

// Holds no object with a destructor: longjmp would skip it.
bool jpeg_read(const PictureSource& s, const PictureSizeCheck& fits, int* width, int* height,
               GreyPicture* out, std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_warning;
  err.message[0] = '\0';
  if (setjmp(err.jump)) {
    *error = std::string("is no readable JPEG (") + err.message + ")";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // libjpeg's own allocations (a progressive picture's coefficients) are
  // bounded too.
  cinfo.mem->max_memory_to_use = 1024L * 1024 * 1024;
  progress.progress_monitor = jpeg_progress;
  cinfo.progress = &progress;
  if (s.file != nullptr)
    jpeg_stdio_src(&cinfo, s.file);
  else
    jpeg_mem_src(&cinfo, s.data, static_cast<unsigned long>(s.size));
  jpeg_read_header(&cinfo, TRUE);
  if (!fits(cinfo.image_width, cinfo.image_height, error)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  *width = static_cast<int>(cinfo.image_width);
  *height = static_cast<int>(cinfo.image_height);
  if (out == nullptr) {
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  // libjpeg makes grey of grey, RGB and YCbCr, but not of CMYK or YCCK:
  // those are read as CMYK and made grey here.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  jpeg_start_decompress(&cinfo);
  const size_t w = cinfo.output_width;
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->px.assign(w * static_cast<size_t>(out->height), 255);
  JSAMPARRAY line = nullptr;
  if (cmyk) {
    line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                      static_cast<JDIMENSION>(w * 4), 1);
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* row = out->px.data() + static_cast<size_t>(cinfo.output_scanline) * w;
    if (cmyk) {
      if (jpeg_read_scanlines(&cinfo, line, 1) == 1)
        cmyk_to_grey(line[0], out->width, cinfo.saw_Adobe_marker != 0, row);
    } else {
      JSAMPROW r = row;
      jpeg_read_scanlines(&cinfo, &r, 1);
    }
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

PictureKind picture_kind(const uint8_t* head, size_t n) {
  if (n >= 8 && std::memcmp(head, kPngSignature, 8) == 0) return PictureKind::kPng;
  if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureKind::kJpeg;
  return PictureKind::kNone;
}

bool read_grey_picture(PictureKind kind, const PictureSource& s, const PictureSizeCheck& fits,
                       int* width, int* height, GreyPicture* out, std::string* error) {
  switch (kind) {
    case PictureKind::kPng: return png_read(s, fits, width, height, out, error);
    case PictureKind::kJpeg: return jpeg_read(s, fits, width, height, out, error);
    case PictureKind::kNone: break;
  }
  *error = "is no PNG or JPEG picture";
  return false;
}

}  // namespace qcommon
