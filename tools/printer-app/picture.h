// PNG and JPEG pictures on the roll: decoded by tools/common's reader (libpng,
// libjpeg; CMYK JPEGs through their colours, a damaged JPEG refused), never
// enlarged unless the job asks for it (print-scaling fit or fill), scaled
// down to the printable width when wider, from the top of the paper. A
// picture's size is checked against the job limit from its header, before
// its pixels are decoded; a picture that does not decode fails at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace qpa {

// The most pixels a picture may have (its grey pixels are kept whole).
constexpr long long kMaxPicturePixels = 40LL * 1000 * 1000;

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> gray;  // 0 black, 255 white; transparency is white
};

// The largest picture taken: pixels, columns and rows (the server's
// max-image-size setting, within kMaxPicturePixels).
struct PictureLimits {
  long long pixels = kMaxPicturePixels;
  long long width = kMaxPicturePixels, height = kMaxPicturePixels;
};

// Reads the PNG or JPEG (by `mime`: image/png, image/jpeg) file at `path`.
// False with the reason when it is no readable picture of its kind, is
// larger than `limits`, or would print as more than a printer job holds on
// paper `paper_dots` wide.
bool read_picture(const std::string& path, const std::string& mime, int paper_dots, bool enlarge,
                  Picture* out, std::string* error, const PictureLimits& limits = PictureLimits());

// Prints the picture centred on `mem`, as wide as it is (the paper's width
// when wider, or when `enlarge`).
bool print_picture(qm_printer* mem, const Picture& pic, int paper_dots, bool enlarge,
                   std::string* error);

}  // namespace qpa
