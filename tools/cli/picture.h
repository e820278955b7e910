// Pictures for the printer: PNG or JPEG files read as 8-bit grey, which the
// library's qm_image and qm_store_logos scale, dither and send.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_decode.h"

namespace qcli {

// 8-bit grey, 255 white, row-major.
using Grey = qcommon::GreyPicture;

// The largest picture read, in pixels of the file.
inline constexpr long kMaxSourcePixels = 64L * 1024 * 1024;
// The largest picture file read from a stream (standard input, a pipe, a
// FIFO), which is held in memory to be decoded.
inline constexpr size_t kMaxStreamBytes = 256u * 1024 * 1024;
// The tallest picture printed, in dots (about 2.5 m of paper): a picture
// that would print longer is refused as a mistake.
inline constexpr int kMaxPrintedRows = 20000;

// A picture file whose header has been read: its size is known before a
// pixel is decoded. A regular file is read again to decode it; a stream's
// bytes are kept.
struct Picture {
  std::string path;  // as given; "-" is standard input
  bool png = false;  // else JPEG
  bool stream = false;
  std::vector<uint8_t> bytes;  // a stream's whole file
  int width = 0;
  int height = 0;
};

// Reads the header of the PNG or JPEG file `path` ("-": standard input),
// told apart by its first bytes. False with a one-line reason naming the
// file when it cannot be read or is larger than kMaxSourcePixels.
bool open_picture(const std::string& path, Picture* out, std::string* error);

// Decodes an opened picture as grey (transparent pixels over white; CMYK,
// Adobe's inverted CMYK and YCCK JPEGs through their colours). False with a
// one-line reason.
bool decode_picture(const Picture& in, Grey* out, std::string* error);

// open_picture and decode_picture.
bool read_picture(const std::string& path, Grey* out, std::string* error);

// The same from bytes in memory (the fuzz target's way in).
bool read_picture_bytes(const uint8_t* data, size_t n, Grey* out, std::string* error);

}  // namespace qcli
