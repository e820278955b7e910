/*
 * Turns a PNG or JPEG document into grey pixels, then hands those pixels to a printer object as a
 * centred, dithered image. The work is two calls joined by a Picture: read_picture fills it,
 * print_picture sends it. Both get the printed width from out_width_of, so they need the same
 * paper_dots and enlarge; otherwise the byte count checked on reading is not that of the picture
 * printed. Failures return false with the reason in *error.
 */
#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "picture_decode.h"
#include "raster.h"

namespace qpa {
namespace {

// On 576-dot paper a picture 300 wide stays 300, or becomes 576 with enlarge; one 800 wide becomes
// 576 either way.
int out_width_of(int width, int paper_dots, bool enlarge) {
  return (enlarge || width > paper_dots) ? paper_dots : width;
}

// The picture's size, before its pixels: within the pixel limit and what a
// printer job holds.
bool size_fits(long long w, long long h, int paper_dots, bool enlarge, std::string* error,
               const PictureLimits& limits) {
  const std::string size = std::to_string(w) + " x " + std::to_string(h);
  const long long most = std::min(limits.pixels, kMaxPicturePixels);
  // Dividing keeps w * h from overflowing, and h <= 0 is ruled out before the division. With most
  // at 40000000 and h at 7000, the quotient is 5714, so a width of 5715 is refused.
  if (w <= 0 || h <= 0 || w > most / h || w > limits.width || h > limits.height) {
    *error = "the picture is " + size + " pixels: more than the " + std::to_string(most) +
             " pixels, " + std::to_string(limits.width) + " wide and " +
             std::to_string(limits.height) + " tall taken";
    return false;
  }
  // The casts to int lose nothing: w is at most kMaxPicturePixels by now.
  const int out = out_width_of(static_cast<int>(w), paper_dots, enlarge);
  // Each row of dots is rounded up to whole bytes: 576 dots take 72, 100 take 13.
  const long long bytes = printed_rows(h, static_cast<int>(w), out) * ((out + 7) / 8);
  if (bytes > static_cast<long long>(QM_JOB_MAX)) {
    *error = "the picture (" + size + ") prints as " + std::to_string(bytes) +
             " bytes of dots: more than a printer job holds (" + std::to_string(QM_JOB_MAX) + ")";
    return false;
  }
  return true;
}

// A PNG or JPEG file read as grey, its size checked from its header.
bool read_file(const std::string& path, qcommon::PictureKind kind, int paper_dots, bool enlarge,
               Picture* out, std::string* error, const PictureLimits& limits) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) {
    *error = "cannot open the job's document";
    return false;
  }
  qcommon::PictureSource source;
  source.file = f.get();
  // The size's reason stands alone; the decoder's reads after "the document".
  bool size_refused = false;
  // Handed to the decoder as its size check; size_refused remembers whether a failure came from
  // here.
  const auto fits = [&](long long w, long long h, std::string* why) {
    size_refused = !size_fits(w, h, paper_dots, enlarge, why, limits);
    return !size_refused;
  };
  qcommon::GreyPicture grey;
  int w = 0, h = 0;
  std::string why;
  if (!qcommon::read_grey_picture(kind, source, fits, &w, &h, &grey, &why)) {
    *error = size_refused ? why : "the document " + why;
    return false;
  }
  // *out is written only after a full decode, so a failed read leaves it as it was.
  out->width = grey.width;
  out->height = grey.height;
  out->gray = std::move(grey.px);
  return true;
}

}  // namespace

bool read_picture(const std::string& path, const std::string& mime, int paper_dots, bool enlarge,
                  Picture* out, std::string* error, const PictureLimits& limits) {
  if (mime == "image/png")
    return read_file(path, qcommon::PictureKind::kPng, paper_dots, enlarge, out, error, limits);
  if (mime == "image/jpeg")
    return read_file(path, qcommon::PictureKind::kJpeg, paper_dots, enlarge, out, error, limits);
  *error = "pictures of type " + mime + " are not taken";
  return false;
}

bool print_picture(qm_printer* mem, const Picture& pic, int paper_dots, bool enlarge,
                   std::string* error) {
  const int out = out_width_of(pic.width, paper_dots, enlarge);
  // A picture of black and white only, at its own size: the threshold
  // makes the dots Floyd-Steinberg would.
  const bool floyd =
      out != pic.width || !is_bilevel(pic.gray.data(), pic.width, pic.height, pic.width);
  std::string opts = floyd ? "dither=floyd,align=center" : "dither=threshold,align=center";
  // A width is named only when it differs from the picture's own.
  if (out != pic.width) opts += ",width=" + std::to_string(out);
  if (qm_image(mem, pic.gray.data(), pic.width, pic.height, pic.width, opts.c_str()) != 0) {
    *error = qm_error(mem);
    return false;
  }
  return true;
}

}  // namespace qpa
