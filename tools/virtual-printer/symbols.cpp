#include "symbols.h"

#include <zint.h>

#include <memory>

namespace qvp {
namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

bool module_set(const zint_symbol* s, int row, int col) {
  return ((s->encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0;
}

// Encodes `data` with the symbol as set up (symbology, options) and reads
// its modules: one row of bars for a linear symbol, the matrix otherwise.
Modules encode_modules(SymbolPtr& s, const std::vector<uint8_t>& data, bool linear) {
  Modules m;
  if (!s) {
    m.error = "out of memory";
    return m;
  }
  const int rc = ZBarcode_Encode(s.get(), data.data(), static_cast<int>(data.size()));
  if (rc >= ZINT_ERROR) {
    m.error = s->errtxt[0] ? s->errtxt : "the data cannot be encoded";
    return m;
  }
  m.width = s->width;
  m.rows = linear ? 1 : s->rows;
  m.bits.resize(static_cast<size_t>(m.width) * static_cast<size_t>(m.rows));
  for (int y = 0; y < m.rows; ++y) {
    // Linear symbols: the row of the bars (UPC/EAN add-on rows aside).
    const int src = linear ? s->rows - 1 : y;
    for (int x = 0; x < m.width; ++x) {
      m.bits[static_cast<size_t>(y * m.width + x)] = module_set(s.get(), src, x) ? 1 : 0;
    }
  }
  m.hri.assign(reinterpret_cast<const char*>(s->text));
  return m;
}

}  // namespace

Modules encode_linear(int m, const std::vector<uint8_t>& raw) {
  Modules out;
  if (m == 73 || m == 74) return encode_code128(raw, m == 74);
  if (raw.empty()) {
    out.error = "no barcode data";
    return out;
  }
  std::vector<uint8_t> data = raw;
  int type = 0;
  switch (m) {
    case 0:
    case 65: type = BARCODE_UPCA; break;
    case 1:
    case 66: type = BARCODE_UPCE; break;
    case 2:
    case 67: type = BARCODE_EANX; break;
    case 3:
    case 68: type = BARCODE_EANX; break;
    case 4:
    case 69:
      type = BARCODE_CODE39;
      // The printer takes the start and stop characters as optional.
      if (data.size() >= 2 && data.front() == '*' && data.back() == '*') {
        data = std::vector<uint8_t>(data.begin() + 1, data.end() - 1);
      }
      break;
    case 5:
    case 70: type = BARCODE_C25INTER; break;
    case 6:
    case 71: type = BARCODE_CODABAR; break;
    case 72: type = BARCODE_CODE93; break;
    default: out.error = "unknown barcode system " + std::to_string(m); return out;
  }
  const bool ean = type == BARCODE_EANX;
  if (ean) {
    // EAN-13 takes 12 or 13 digits, EAN-8 7 or 8: refuse the other length,
    // which the encoder would take as the other symbology.
    const bool thirteen = m == 2 || m == 67;
    const size_t n = data.size();
    if (thirteen ? (n != 12 && n != 13) : (n != 7 && n != 8)) {
      out.error = thirteen ? "EAN-13 takes 12 or 13 digits" : "EAN-8 takes 7 or 8 digits";
      return out;
    }  // With its check digit the encoder must be told so: it would take 8
    // digits for an EAN-13 without one.
    if (n == 8 || n == 13) type = BARCODE_EANX_CHK;
  }
  SymbolPtr s(ZBarcode_Create());
  if (s) {
    s->symbology = type;
    s->input_mode = DATA_MODE;
    s->show_hrt = 1;
  }
  out = encode_modules(s, data, true);
  return out;
}

Modules encode_2d(Symbol2D kind, const std::vector<uint8_t>& data, const Symbol2DOptions& o) {
  SymbolPtr s(ZBarcode_Create());
  if (!s) {
    Modules m;
    m.error = "out of memory";
    return m;
  }
  s->input_mode = DATA_MODE;
  switch (kind) {
    case Symbol2D::Qr:
      s->symbology = BARCODE_QRCODE;
      s->option_1 = o.qr_level;
      break;
    case Symbol2D::Pdf417:
      s->symbology = o.pdf_truncated ? BARCODE_PDF417COMP : BARCODE_PDF417;
      s->option_1 = o.pdf_level;
      s->option_2 = o.pdf_columns;
      break;
    case Symbol2D::DataMatrix:
      s->symbology = BARCODE_DATAMATRIX;
      s->option_3 = DM_SQUARE;
      break;
  }
  return encode_modules(s, data, false);
}

}  // namespace qvp
