#include "core/symbol_drawing.h"

#include <zint.h>

#include <memory>

namespace quillmar {

namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

}  // namespace

bool symbol_drawing_available() { return true; }

bool draw_qr(const char* data, size_t n, int level, int module, raster::Dots* out,
             std::string* reason) {
  std::unique_ptr<zint_symbol, SymbolDeleter> s(ZBarcode_Create());
  if (!s) {
    *reason = "out of memory for the QR code";
    return false;
  }
  s->symbology = BARCODE_QRCODE;
  s->input_mode = DATA_MODE;
  s->option_1 = level + 1;  // 1 L, 2 M, 3 Q, 4 H
  const int rc =
      ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data), static_cast<int>(n));
  if (rc >= ZINT_ERROR) {
    *reason = std::string("the QR code cannot be drawn: ") +
              (s->errtxt[0] != '\0' ? s->errtxt : "the data does not fit");
    return false;
  }
  const int side = s->width;
  out->width = side * module;
  out->height = s->rows * module;
  out->bits.assign(static_cast<size_t>(out->row_bytes()) * static_cast<size_t>(out->height), 0);
  for (int y = 0; y < out->height; ++y) {
    for (int x = 0; x < out->width; ++x) {
      const int row = y / module, col = x / module;
      if (((s->encoded_data[row][col >> 3] >> (col & 7)) & 1) == 0) continue;
      out->bits[static_cast<size_t>(y) * static_cast<size_t>(out->row_bytes()) +
                static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return true;
}

}  // namespace quillmar
