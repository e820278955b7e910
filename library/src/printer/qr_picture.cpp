// A QR code drawn by the library and printed as a raster picture, on any
// printer with raster pictures, whether or not it has a QR command of its
// own: what programs that render their codes themselves print.
#include <string>
#include <vector>

#include "core/models.h"
#include "core/raster.h"
#include "core/symbol_drawing.h"
#include "printer/call_bytes.h"
#include "printer/printer.h"

using namespace quillmar;

extern "C" {

QM_API int qm_qr_picture(qm_printer* p, const char* data, size_t n, int level, int size,
                         int align) {
  return call(p, "qm_qr_picture", [&]() -> int {
    if (data == nullptr) return fail(p, QM_EINVAL, "NULL QR data refused");
    if (n == 0 || n > 7089) {
      return fail(p, QM_EINVAL, "QR data of " + std::to_string(n) + " bytes refused: 1 to 7089");
    }
    if (level < 0 || level > 3) {
      return fail(p, QM_EINVAL,
                  "QR level " + std::to_string(level) + " refused: 0 (L), 1 (M), 2 (Q) or 3 (H)");
    }
    if (size < 1 || size > 16) {
      return fail(p, QM_EINVAL, "QR module size " + std::to_string(size) + " refused: 1 to 16");
    }
    if (align < -1 || align > QM_ALIGN_RIGHT) {
      return fail(p, QM_EINVAL,
                  "align " + std::to_string(align) +
                      " refused: -1 (the alignment in force), QM_ALIGN_LEFT, QM_ALIGN_CENTER or "
                      "QM_ALIGN_RIGHT");
    }
    if (lacks(p, model_database::kRaster, "raster pictures (GS v 0) for a drawn QR code")) {
      return QM_ENOSUPPORT;
    }
    raster::Dots d;
    std::string reason;
    if (!draw_qr(data, n, level, size, &d, &reason)) {
      return fail(p, symbol_drawing_available() ? QM_EINVAL : QM_ENOSUPPORT,
                  p->target + ": " + reason);
    }
    if (d.width > p->paper_dots) {
      return fail(p, QM_EINVAL,
                  "QR code of " + std::to_string(d.width) + " dots refused: the paper holds " +
                      std::to_string(p->paper_dots) + "; give a smaller size");
    }
    return emit_drawn(p, d, align);
  });
}

}  // extern "C"
