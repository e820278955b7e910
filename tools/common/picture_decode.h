// PNG and JPEG pictures decoded to 8-bit grey (libpng, libjpeg), for the
// quillmar command and the printer application, which hand them to the
// library's qm_image. A picture's size is read from its header and checked
// by the caller before a pixel is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace qcommon {

// 8-bit grey, 255 white, row-major.
struct GreyPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> px;
};

enum class PictureKind { kNone, kPng, kJpeg };

// What a file's first bytes say it is (8 are enough).
PictureKind picture_kind(const uint8_t* head, size_t n);

// Where one read of a picture comes from: a file open at its start, or bytes
// in memory.
struct PictureSource {
  FILE* file = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Tells whether a picture of w x h pixels is taken; false with the reason.
using PictureSizeCheck = std::function<bool(long long w, long long h, std::string* error)>;

// Reads the header of a picture of `kind` from `s` and checks its size with
// `fits`; *width and *height receive it. With `out`, then decodes its pixels
// as grey: transparent pixels over white; CMYK, Adobe's inverted CMYK and
// YCCK JPEGs through their colours. A JPEG that libjpeg warns of (cut short,
// a damaged segment) fails, as it would print with a hole; so does one of
// more scans or memory than a picture needs. False with a reason that reads
// after the file's name ("is no readable PNG (...)"), or the one `fits` gave.
bool read_grey_picture(PictureKind kind, const PictureSource& s, const PictureSizeCheck& fits,
                       int* width, int* height, GreyPicture* out, std::string* error);

}  // namespace qcommon
