// The printer object's picture calls: a gray picture dithered and sent as a
// raster (GS v 0), and pictures stored in the printer as logos.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/escpos.h"
#include "core/models.h"
#include "core/raster.h"
#include "core/symbol_drawing.h"
#include "printer/call_bytes.h"
#include "printer/option_tables.h"
#include "printer/printer.h"

using namespace quillmar;

namespace quillmar {
namespace {

// What one call's options come to, already checked by its table; qm_image and qm_store_logos both
// work from it.
struct PictureOptions {
  raster::Dither dither;
  int threshold;
  int width;  // scale to; 0 none
  // Only ever shrinks: it counts when width is 0 and the picture is wider than the paper, so a
  // narrower picture keeps its size.
  bool fit;
  int align;  // -1: the current alignment
};

// qm_image's options, or qm_store_logos's (the same but align).
int picture_options(qm_printer* p, const CallOptions& table, const char* options,
                    PictureOptions* out) {
  OptionValues v;
  if (read_or_fail(p, table, options, &v) != QM_OK) return QM_EINVAL;
  // The same kPicture indexes read both tables, so the rows the two share must stand in the same
  // order in each.
  out->dither = static_cast<raster::Dither>(v.get(kPictureDither));
  out->threshold = v.get(kPictureThreshold);
  out->width = v.get(kPictureWidth);
  out->fit = v.get(kPictureFit) != 0;
  // The logo table ends before the align row. Comparing with its count keeps the index inside the
  // table, and -1 stands in for the missing value.
  out->align = table.count > kPictureAlign ? v.get(kPictureAlign) : -1;
  return QM_OK;
}

// The most pixels a picture may have, before and after scaling.
constexpr long kMaxPixels = 64L * 1024 * 1024;

int check_picture(qm_printer* p, const unsigned char* gray, int width, int height, int stride,
                  const char* what) {
  if (gray == nullptr) return fail(p, QM_EINVAL, std::string("NULL pixels refused (") + what + ")");
  // The size limit is tested by division, so width * height is never formed and cannot overflow;
  // height is known to be positive by then. With a height of 8192 the quotient is 8192: a width of
  // 8192 passes and 8193 is refused.
  if (width <= 0 || height <= 0 || stride < width || width > kMaxPixels / height) {
    return fail(p, QM_EINVAL,
                std::string(what) + " of " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels, stride " + std::to_string(stride) +
                    " refused: sizes from 1, a stride of at least the width, at most " +
                    std::to_string(kMaxPixels) + " pixels");
  }
  return QM_OK;
}

}  // namespace
}  // namespace quillmar

extern "C" {

QM_API int qm_image(qm_printer* p, const unsigned char* gray, int width, int height, int stride,
                    const char* options) {
  return call(p, "qm_image", [&]() -> int {
    if (lacks(p, model_database::kRaster, "raster pictures (GS v 0)")) return QM_ENOSUPPORT;
    PictureOptions o;
    if (picture_options(p, kImageOptions, options, &o) != QM_OK) return QM_EINVAL;
    if (check_picture(p, gray, width, height, stride, "picture") != QM_OK) return QM_EINVAL;
    // A width= given outright wins over fit. On 576-dot paper an 800-dot picture becomes 576 wide
    // with fit, and is refused when neither option is given.
    int target = o.width;
    if (target == 0 && o.fit && width > p->paper_dots) target = p->paper_dots;
    if (target == 0 && width > p->paper_dots) {
      return fail(p, QM_EINVAL,
                  "picture of " + std::to_string(width) + " dots is wider than the paper's " +
                      std::to_string(p->paper_dots) + ": give width= or fit");
    }
    try {
      raster::Dots d;
      if (target != 0 && target != width) {
        // The scaled height is height * target / width, and it may not exceed kMaxPixels / target.
        // Doubles keep the product from overflowing an int. A picture of 100 x 100000 passes
        // check_picture, but at width=576 it would be 576000 rows high against a limit of about
        // 116508, so it is refused before any scaling memory is taken.
        if (static_cast<double>(height) * target / width >
            static_cast<double>(kMaxPixels) / target) {
          return fail(
              p, QM_EINVAL,
              "picture refused: scaled, it would pass " + std::to_string(kMaxPixels) + " pixels");
        }
        // Scaling needs gray values, so it has to come before dithering turns them into dots.
        const raster::Grey g =
            raster::scale_to_width(raster::copy(gray, width, height, stride), target);
        d = raster::dither(g, o.dither, o.threshold);
      } else {
        // At its own size the caller's pixels are dithered where they are.
        d = raster::dither(gray, width, height, static_cast<size_t>(stride), o.dither, o.threshold);
      }
      std::vector<uint8_t> bands;
      // The profile's max_band_rows governs how the raster is split. All bands go into one body,
      // so the alignment is applied once around the whole picture.
      raster::append_bands(d, p->profile->max_band_rows, bands);
      Bytes body, out;
      body.append(bands.data(), bands.size());
      aligned(out, p, o.align, body);
      return emit(p, out);
    } catch (const std::bad_alloc&) {
      return fail(p, QM_ENOMEM, "out of memory for the picture");
    }
  });
}

QM_API int qm_store_logos(qm_printer* p, const qm_picture* pictures, int count,
                          const char* options) {
  return call(p, "qm_store_logos", [&]() -> int {
    PictureOptions o;
    if (picture_options(p, kStoreLogosOptions, options, &o) != QM_OK) return QM_EINVAL;
    if (pictures == nullptr || count < 1 || count > 255) {
      return fail(p, QM_EINVAL, "store 1 to 255 pictures (" + std::to_string(count) + " given)");
    }
    try {
      // Every picture is checked, scaled and dithered before anything is emitted, so a refusal
      // halfway through the list sends nothing.
      std::vector<raster::Dots> images;
      for (int i = 0; i < count; ++i) {
        const qm_picture& pic = pictures[i];
        // Reasons count pictures from 1, so pictures[2] is reported as "picture 3".
        const std::string what = "picture " + std::to_string(i + 1);
        if (check_picture(p, pic.gray, pic.width, pic.height, pic.stride, what.c_str()) != QM_OK) {
          return QM_EINVAL;
        }
        raster::Grey g = raster::copy(pic.gray, pic.width, pic.height, pic.stride);
        int target = o.width;
        if (target == 0 && o.fit && g.width > p->paper_dots) target = p->paper_dots;
        // The same target rule and scaled-size limit as in qm_image, applied to each picture by
        // itself: with fit, one may shrink while its neighbor keeps its size.
        if (target != 0 && target != g.width) {
          if (static_cast<double>(g.height) * target / g.width >
              static_cast<double>(kMaxPixels) / target) {
            return fail(
                p, QM_EINVAL,
                what + " refused: scaled, it would pass " + std::to_string(kMaxPixels) + " pixels");
          }
          g = raster::scale_to_width(g, target);
        }
        images.push_back(raster::dither(g, o.dither, o.threshold));
      }
      std::vector<uint8_t> frame;
      std::string reason;
      // All the pictures travel in a single frame; when it cannot be built, its own reason is
      // passed on with QM_ETOOBIG.
      if (!raster::stored_images_frame(images, &frame, &reason)) {
        return fail(p, QM_ETOOBIG, reason);
      }
      return emit(p, frame);
    } catch (const std::bad_alloc&) {
      return fail(p, QM_ENOMEM, "out of memory for the pictures");
    }
  });
}

}  // extern "C"
