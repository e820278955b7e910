// The printer object's two-dimensional symbols: QR (GS ( k), PDF417 and
// DataMatrix (GS Z / ESC Z), each drawn as a raster picture where the model
// has no command for it.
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

// GS Z t, ESC Z p1 p2 p3 nL nH data: the two-dimensional symbols of the
// ESC Z pair.
void two_dimensional(Bytes& b, uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3, const void* data,
                     size_t n) {
  put(b, command::symbol(type, p1, p2, p3, n));
  const auto* d = static_cast<const uint8_t*>(data);
  b.insert(b.end(), d, d + n);
}

// A symbol drawn where the model has no command of its own (`what`), sent
// as GS v 0 bands: refused where the model has no raster pictures either,
// where this build cannot draw, or where it is wider than the paper.
template <typename Draw>
int drawn_symbol(qm_printer* p, const char* what, const char* smaller, int align, Draw draw) {
  if (!has_feature(*p->profile, model_database::kRaster)) {
    return fail(p, QM_ENOSUPPORT,
                p->target + ": " + profile_label(*p->profile) + " has neither " + what +
                    " nor raster pictures");
  }
  raster::Dots d;
  std::string reason;
  if (!draw(&d, &reason)) {
    return fail(
        p, symbol_drawing_available() ? QM_EINVAL : QM_ENOSUPPORT,
        p->target + ": " + profile_label(*p->profile) + " has no " + what + ", and " + reason);
  }
  if (d.width > p->paper_dots) {
    return fail(p, QM_EINVAL,
                std::string("the drawn symbol of ") + std::to_string(d.width) +
                    " dots refused: the paper holds " + std::to_string(p->paper_dots) + "; " +
                    smaller);
  }
  return emit_drawn(p, d, align);
}

// A drawn PDF417's modules are this many dots wide (its rows `ratio=` times
// that): two dots a module keep four columns within 58 mm paper.
constexpr int kDrawnPdf417Module = 2;

}  // namespace
}  // namespace quillmar

extern "C" {

QM_API int qm_qr(qm_printer* p, const char* data, size_t n, const char* options) {
  return call(p, "qm_qr", [&]() -> int {
    if (data == nullptr) return fail(p, QM_EINVAL, "NULL QR data refused");
    if (n == 0 || n > 7089) {
      return fail(p, QM_EINVAL, "QR data of " + std::to_string(n) + " bytes refused: 1 to 7089");
    }
    OptionValues v;
    if (read_or_fail(p, kQrOptions, options, &v) != QM_OK) return QM_EINVAL;
    const int size = v.get(kQrSize), level = v.get(kQrLevel), model = v.get(kQrModel);
    const int align = v.get(kQrAlign), dialect = v.get(kQrDialect);
    std::string reason;
    Bytes body, out;
    if (!has_feature(*p->profile, model_database::kQr)) {
      // No QR command on this model: the code drawn, module for module, as
      // a raster picture.
      if (!has_feature(*p->profile, model_database::kRaster)) {
        return fail(p, QM_ENOSUPPORT,
                    p->target + ": " + profile_label(*p->profile) +
                        " has neither a QR command nor raster pictures");
      }
      raster::Dots d;
      if (!draw_qr(data, n, level, size, &d, &reason)) {
        return fail(
            p, symbol_drawing_available() ? QM_EINVAL : QM_ENOSUPPORT,
            p->target + ": " + profile_label(*p->profile) + " has no QR command, and " + reason);
      }
      if (d.width > p->paper_dots) {
        return fail(p, QM_EINVAL,
                    "QR code of " + std::to_string(d.width) + " dots refused: the paper holds " +
                        std::to_string(p->paper_dots) + "; give a smaller size=");
      }
      return emit_drawn(p, d, align);
    }
    if (dialect == 1) {
      // GS Z 2, then ESC Z model (the digits '1' '2'), level (the letters
      // L M Q H), module size.
      const uint8_t letters[] = {'L', 'M', 'Q', 'H'};
      two_dimensional(body, escpos::kSymbolQr, static_cast<uint8_t>('0' + model), letters[level],
                      static_cast<uint8_t>(size), data, n);
      aligned(out, p, align, body);
      return emit(p, out);
    }
    // GS ( k: model, module size, level (the digits '1' '2' and '0' to '3'),
    // the data stored, then printed.
    put(body, command::qr_model(static_cast<uint8_t>('0' + model)));
    put(body, command::qr_module_size(static_cast<uint8_t>(size)));
    put(body, command::qr_error_level(static_cast<uint8_t>('0' + level)));
    put(body, command::qr_store(n));
    body.insert(body.end(), data, data + n);
    put(body, command::qr_print());
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

QM_API int qm_pdf417(qm_printer* p, const void* data, size_t n, const char* options) {
  return call(p, "qm_pdf417", [&]() -> int {
    const bool drawn = !has_feature(*p->profile, model_database::kPdf417);
    if (drawn && !has_feature(*p->profile, model_database::kRaster)) {
      return fail(p, QM_ENOSUPPORT,
                  p->target + ": " + profile_label(*p->profile) +
                      " has neither a PDF417 command nor raster pictures");
    }
    if (data == nullptr) return fail(p, QM_EINVAL, "NULL PDF417 data refused");
    if (n == 0 || n > 65535) {
      return fail(p, QM_EINVAL,
                  "PDF417 data of " + std::to_string(n) + " bytes refused: 1 to 65535");
    }
    OptionValues v;
    if (read_or_fail(p, kPdf417Options, options, &v) != QM_OK) return QM_EINVAL;
    const int columns = v.get(kPdf417Columns), ratio = v.get(kPdf417Ratio);
    const int level = v.get(kPdf417Level), align = v.get(kPdf417Align);
    if (drawn) {
      return drawn_symbol(p, "a PDF417 command", "give fewer columns=", align,
                          [&](raster::Dots* d, std::string* reason) {
                            return draw_pdf417(data, n, columns, level, kDrawnPdf417Module, ratio,
                                               d, reason);
                          });
    }
    Bytes body, out;
    // ESC Z takes columns, level, ratio: the level before the ratio.
    two_dimensional(body, escpos::kSymbolPdf417, static_cast<uint8_t>(columns),
                    static_cast<uint8_t>(level), static_cast<uint8_t>(ratio), data, n);
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

QM_API int qm_datamatrix(qm_printer* p, const void* data, size_t n, const char* options) {
  return call(p, "qm_datamatrix", [&]() -> int {
    if (data == nullptr) return fail(p, QM_EINVAL, "NULL DataMatrix data refused");
    if (n == 0 || n > 65535) {
      return fail(p, QM_EINVAL,
                  "DataMatrix data of " + std::to_string(n) + " bytes refused: 1 to 65535");
    }
    OptionValues v;
    if (read_or_fail(p, kDataMatrixOptions, options, &v) != QM_OK) return QM_EINVAL;
    const int height = v.get(kDataMatrixHeight), width = v.get(kDataMatrixWidth);
    const int size = v.get(kDataMatrixSize), align = v.get(kDataMatrixAlign);
    // The database names no DataMatrix command; a model with neither of the
    // other two-dimensional symbols (QR, PDF417) has none, and gets it drawn.
    if (!has_feature(*p->profile, model_database::kQr | model_database::kPdf417)) {
      return drawn_symbol(p, "a DataMatrix command", "give a smaller size=", align,
                          [&](raster::Dots* d, std::string* reason) {
                            return draw_datamatrix(data, n, height, width, size, d, reason);
                          });
    }
    Bytes body, out;
    two_dimensional(body, escpos::kSymbolDataMatrix, static_cast<uint8_t>(height),
                    static_cast<uint8_t>(width), static_cast<uint8_t>(size), data, n);
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

}  // extern "C"
