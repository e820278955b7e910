#include "core/symbol_drawing.h"

#include <zint.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>

namespace quillmar {

namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

Symbol make_symbol(const char* what, std::string* reason) {
  Symbol s(ZBarcode_Create());
  if (!s) *reason = std::string("out of memory for the ") + what;
  return s;
}

bool encoded(zint_symbol* s, const void* data, size_t n, const char* what, std::string* reason) {
  const int rc = ZBarcode_Encode(s, static_cast<const unsigned char*>(data), static_cast<int>(n));
  if (rc >= ZINT_ERROR) {
    *reason = std::string("the ") + what +
              " cannot be drawn: " + (s->errtxt[0] != '\0' ? s->errtxt : "the data does not fit");
    return false;
  }
  return true;
}

void blank(raster::Dots* out, int width, int height) {
  out->width = width;
  out->height = height;
  out->bits.assign(static_cast<size_t>(out->row_bytes()) * static_cast<size_t>(height), 0);
}

void set_dot(raster::Dots* out, int x, int y) {
  out->bits[static_cast<size_t>(y) * static_cast<size_t>(out->row_bytes()) +
            static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// An encoded matrix symbol (QR, PDF417, DataMatrix), `mw` dots a module
// across and `mh` down, with `quiet` white modules all round.
void modules_to_dots(const zint_symbol* s, int mw, int mh, int quiet, raster::Dots* out) {
  const int qx = quiet * mw, qy = quiet * mw;
  blank(out, s->width * mw + 2 * qx, s->rows * mh + 2 * qy);
  for (int y = 0; y < s->rows * mh; ++y) {
    const int row = y / mh;
    for (int x = 0; x < s->width * mw; ++x) {
      const int col = x / mw;
      if (((s->encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0) set_dot(out, qx + x, qy + y);
    }
  }
}

// zint's raster of the symbol (ZBarcode_Buffer: RGB, dark bars on white),
// rows [from, to) as dots.
void bitmap_rows(const zint_symbol* s, int from, int to, int at, raster::Dots* out) {
  for (int y = from; y < to; ++y) {
    const unsigned char* row =
        s->bitmap + static_cast<size_t>(y) * static_cast<size_t>(s->bitmap_width) * 3;
    for (int x = 0; x < s->bitmap_width && x < out->width; ++x) {
      if (row[3 * x] < 128) set_dot(out, x, at + y - from);
    }
  }
}

// GS k's Code 128 data as the characters it stands for: each code set's
// bytes as they read (set C: one byte a pair of digits), "{{" a '{', the
// shift a change for one character. zint then chooses the code sets itself;
// the symbol reads back the same. Function characters have no plain form.
bool code128_text(const char* d, size_t n, std::string* text, std::string* reason) {
  char set = n >= 2 ? d[1] : 'B';
  for (size_t i = 2; i < n; ++i) {
    const auto c = static_cast<unsigned char>(d[i]);
    if (c == '{' && i + 1 < n) {
      const char k = d[++i];
      if (k == 'A' || k == 'B' || k == 'C') {
        set = k;
      } else if (k == '{') {
        text->push_back('{');
      } else if (k == 'S') {
        // The next byte is the other set's character, which is its own
        // byte value in either of A and B.
      } else {
        *reason = std::string("code128 function character {") + k +
                  " cannot be drawn (zint draws plain data only)";
        return false;
      }
      continue;
    }
    if (set == 'C') {
      text->push_back(static_cast<char>('0' + c / 10));
      text->push_back(static_cast<char>('0' + c % 10));
    } else {
      text->push_back(static_cast<char>(c));
    }
  }
  return true;
}

}  // namespace

bool symbol_drawing_available() { return true; }

bool draw_qr(const char* data, size_t n, int level, int module, raster::Dots* out,
             std::string* reason) {
  Symbol s = make_symbol("QR code", reason);
  if (!s) return false;
  s->symbology = BARCODE_QRCODE;
  s->input_mode = DATA_MODE;
  s->option_1 = level + 1;  // 1 L, 2 M, 3 Q, 4 H
  if (!encoded(s.get(), data, n, "QR code", reason)) return false;
  modules_to_dots(s.get(), module, module, 0, out);
  return true;
}

bool draw_barcode(int m, const char* data, size_t n, int module, int height, int hri,
                  raster::Dots* out, std::string* reason) {
  std::string text(data, n);
  int symbology = 0;
  switch (m) {
    case 65: symbology = BARCODE_UPCA; break;
    case 66: symbology = BARCODE_UPCE; break;
    case 67:
    case 68: symbology = BARCODE_EANX; break;  // 12 or 13 digits EAN-13, 7 or 8 EAN-8
    case 69:
      // GS k's Code 39 may carry the start and stop '*'; zint adds its own.
      if (text.size() >= 2 && text.front() == '*' && text.back() == '*') {
        text = text.substr(1, text.size() - 2);
      }
      symbology = BARCODE_CODE39;
      break;
    case 70: symbology = BARCODE_C25INTER; break;
    case 71:
      for (char& c : text) {
        if (c >= 'a' && c <= 'd') c = static_cast<char>(c - 'a' + 'A');
      }
      symbology = BARCODE_CODABAR;
      break;
    case 72: symbology = BARCODE_CODE93; break;
    case 73:
      text.clear();
      if (!code128_text(data, n, &text, reason)) return false;
      symbology = BARCODE_CODE128;
      break;
    default: *reason = "no such barcode"; return false;
  }
  // Drawn twice where text goes above: with the text below, and bars only.
  // The text's rows (from the first that differs, less the bars only
  // drawing's own dots: EAN and UPC guard bars reach down beside the
  // digits) are then put on top of the bars.
  auto render = [&](bool with_text, Symbol* out_symbol) {
    Symbol s = make_symbol("barcode", reason);
    if (!s) return false;
    s->symbology = symbology;
    s->input_mode = DATA_MODE;
    s->output_options = BARCODE_QUIET_ZONES;
    // zint's raster draws a module 2 x scale pixels wide, and heights in
    // modules.
    s->scale = static_cast<float>(module) / 2.0f;
    s->height = static_cast<float>(height) / static_cast<float>(module);
    s->show_hrt = with_text ? 1 : 0;
    if (!encoded(s.get(), text.data(), text.size(), "barcode", reason)) return false;
    if (ZBarcode_Buffer(s.get(), 0) >= ZINT_ERROR || s->bitmap == nullptr) {
      *reason = std::string("the barcode cannot be drawn: ") +
                (s->errtxt[0] != '\0' ? s->errtxt : "no picture");
      return false;
    }
    *out_symbol = std::move(s);
    return true;
  };
  const bool above = hri == 1 || hri == 3, below = hri == 2 || hri == 3;
  Symbol bars, with_text;
  if (!render(false, &bars)) return false;
  if (!above && !below) {
    blank(out, bars->bitmap_width, bars->bitmap_height);
    bitmap_rows(bars.get(), 0, bars->bitmap_height, 0, out);
    return true;
  }
  if (!render(true, &with_text)) return false;
  if (!above) {
    blank(out, with_text->bitmap_width, with_text->bitmap_height);
    bitmap_rows(with_text.get(), 0, with_text->bitmap_height, 0, out);
    return true;
  }
  const zint_symbol* const b = bars.get();
  const zint_symbol* const t = with_text.get();
  auto dark = [](const zint_symbol* s, int x, int y) {
    return x < s->bitmap_width && y < s->bitmap_height &&
           s->bitmap[(static_cast<size_t>(y) * static_cast<size_t>(s->bitmap_width) +
                      static_cast<size_t>(x)) *
                     3] < 128;
  };
  int first = b->bitmap_height;  // the first row the text changes
  for (int y = 0; y < std::min(b->bitmap_height, t->bitmap_height) && first == b->bitmap_height;
       ++y) {
    for (int x = 0; x < t->bitmap_width; ++x) {
      if (dark(t, x, y) != dark(b, x, y)) {
        first = y;
        break;
      }
    }
  }
  const int band = std::max(0, t->bitmap_height - first);
  const int width = std::max(b->bitmap_width, t->bitmap_width);
  const Symbol& lower = below ? with_text : bars;
  blank(out, width, band + lower->bitmap_height);
  for (int y = 0; y < band; ++y) {
    for (int x = 0; x < t->bitmap_width; ++x) {
      if (dark(t, x, first + y) && !dark(b, x, first + y)) set_dot(out, x, y);
    }
  }
  bitmap_rows(lower.get(), 0, lower->bitmap_height, band, out);
  return true;
}

bool draw_pdf417(const void* data, size_t n, int columns, int level, int module, int ratio,
                 raster::Dots* out, std::string* reason) {
  Symbol s = make_symbol("PDF417 symbol", reason);
  if (!s) return false;
  s->symbology = BARCODE_PDF417;
  s->input_mode = DATA_MODE;
  s->option_1 = level;    // 0..8
  s->option_2 = columns;  // 1..30, 0 as the data needs
  if (!encoded(s.get(), data, n, "PDF417 symbol", reason)) return false;
  // PDF417's quiet zone: two modules each side.
  modules_to_dots(s.get(), module, module * ratio, 2, out);
  return true;
}

bool draw_datamatrix(const void* data, size_t n, int rows, int cols, int module, raster::Dots* out,
                     std::string* reason) {
  // zint's ECC 200 sizes (option_2 1 to 30), rows x columns.
  static constexpr int kSizes[][2] = {
      {10, 10}, {12, 12}, {14, 14}, {16, 16}, {18, 18},   {20, 20},   {22, 22},   {24, 24},
      {26, 26}, {32, 32}, {36, 36}, {40, 40}, {44, 44},   {48, 48},   {52, 52},   {64, 64},
      {72, 72}, {80, 80}, {88, 88}, {96, 96}, {104, 104}, {120, 120}, {132, 132}, {144, 144},
      {8, 18},  {8, 32},  {12, 26}, {12, 36}, {16, 36},   {16, 48}};
  auto attempt = [&](int option) {
    Symbol s = make_symbol("DataMatrix", reason);
    if (!s) return false;
    s->symbology = BARCODE_DATAMATRIX;
    s->input_mode = DATA_MODE;
    s->option_2 = option;
    if (!encoded(s.get(), data, n, "DataMatrix", reason)) return false;
    if ((rows != 0 && s->rows != rows) || (cols != 0 && s->width != cols)) {
      *reason = "the DataMatrix cannot be drawn at " + std::to_string(rows) + " x " +
                std::to_string(cols) + " modules";
      return false;
    }
    // DataMatrix's quiet zone is one module; two keep it clear of the
    // paper's edge.
    modules_to_dots(s.get(), module, module, 2, out);
    return true;
  };
  if (rows == 0 && cols == 0) return attempt(0);
  // The smallest size of the rows and columns asked for that holds the data.
  bool any = false;
  for (int i = 0; i < static_cast<int>(std::size(kSizes)); ++i) {
    if ((rows != 0 && kSizes[i][0] != rows) || (cols != 0 && kSizes[i][1] != cols)) continue;
    any = true;
    if (attempt(i + 1)) return true;
  }
  if (!any) {
    *reason = "the DataMatrix cannot be drawn: no ECC 200 size has " +
              (rows != 0 ? std::to_string(rows) + " rows" : std::string()) +
              (rows != 0 && cols != 0 ? " and " : "") +
              (cols != 0 ? std::to_string(cols) + " columns" : std::string());
  }
  return false;
}

}  // namespace quillmar
