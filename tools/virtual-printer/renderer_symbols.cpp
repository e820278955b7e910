// The renderer's symbols: linear barcodes, QR codes, PDF417, DataMatrix and
// the other two-dimensional symbols of GS ( k and ESC Z.
#include "renderer.h"

#include <algorithm>

#include "renderer_args.h"

namespace qvp {

using args::clamp;

namespace {
// Copies row `y` of `b` over the rows after it, `rows` rows in all (row y
// included), as far as the picture reaches.
void copy_row_down(Bitmap& b, int y, int rows) {
  // Without these checks an empty picture, or a row just past the end, would have its first dot's
  // address taken outside the vector. A bar height of 0 can ask for such a row.
  if (y < 0 || y >= b.height || b.width <= 0) return;
  const uint8_t* first = &b.dots[b.index(0, y)];
  for (int r = 1; r < rows && y + r < b.height; ++r) {
    std::copy_n(first, b.width, &b.dots[b.index(0, y + r)]);
  }
}
}  // namespace

// The line being built is printed first, even if the barcode is then refused. Encoding and width
// are checked before anything is drawn, so a refusal leaves a note and no part of a symbol.
void Renderer::barcode(const Command& c, std::vector<std::string>& notes) {
  finish_line();
  const int m = c.param(0);
  Modules mod = encode_linear(m, c.data);
  if (!mod.ok()) {
    notes.push_back("barcode not printed: " + mod.error);
    return;
  }
  // At the default bar width of 3, 192 modules just fill a 576-dot area; 193 need 579 dots and are
  // refused, not clipped.
  const int w = mod.width * m_.bar_width;
  if (w > area_width()) {
    notes.push_back("barcode not printed: " + std::to_string(w) +
                    " dots wide, the print area has " + std::to_string(area_width()));
    return;
  }
  Bitmap hri;
  if (m_.hri_position != 0 && !mod.hri.empty()) hri = text_bitmap(mod.hri, m_.hri_font);
  const bool above = m_.hri_position == 1 || m_.hri_position == 3;
  const bool below = m_.hri_position == 2 || m_.hri_position == 3;
  const int gap = 4;
  // The gap is counted only when there is text, so a barcode without it gets no blank rows.
  const int hri_h = hri.empty() ? 0 : hri.height + gap;
  // Text wider than the bars widens the block, up to the print area: bars of 200 dots under text
  // of 260 give a block of 260, with the bars starting at dot 30.
  const int total_w = std::max(w, hri.empty() ? 0 : std::min(hri.width, area_width()));
  Bitmap block(total_w, m_.bar_height + (above ? hri_h : 0) + (below ? hri_h : 0));
  int y = 0;
  const int bx = (total_w - w) / 2;
  if (above && !hri.empty()) {
    block.blit(hri, (total_w - hri.width) / 2, 0);
    y = hri_h;
  }
  // The bars' first row, then the same row down the bars' height.
  for (int i = 0; i < mod.width; ++i) {
    if (mod.at(i, 0))
      block.fill(bx + i * m_.bar_width, y, m_.bar_width, std::min(1, m_.bar_height));
  }
  // Copies whole rows, so it has to follow the loop that fills in every bar.
  copy_row_down(block, y, m_.bar_height);
  y += m_.bar_height;
  // y is now the row after the bars; the gap stays white and the text ends on the block's last
  // row.
  if (below && !hri.empty()) block.blit(hri, (total_w - hri.width) / 2, y + gap);
  place_block(block);
}

// Shared by symbol_function and symbol, which pass module sizes already clamped to at least 2
// dots; `what` only names the symbol in the notes.
void Renderer::print_2d(Symbol2D kind, const std::vector<uint8_t>& data, const Symbol2DOptions& o,
                        int module_w, int module_h, std::vector<std::string>& notes,
                        const char* what) {
  finish_line();
  Modules mod = encode_2d(kind, data, o);
  if (!mod.ok()) {
    notes.push_back(std::string(what) + " not printed: " + mod.error);
    return;
  }
  const int w = mod.width * module_w;
  if (w > area_width()) {
    notes.push_back(std::string(what) + " not printed: " + std::to_string(w) +
                    " dots wide, the print area has " + std::to_string(area_width()));
    return;
  }
  Bitmap b(w, mod.rows * module_h);
  for (int y = 0; y < mod.rows; ++y) {
    // A row of modules: its first dot row, then the same down the module.
    for (int x = 0; x < mod.width; ++x) {
      if (mod.at(x, y)) b.fill(x * module_w, y * module_h, module_w, std::min(1, module_h));
    }
    // With modules 6 dots high, module row 2 is drawn at dot row 12 and copied to rows 13 to 17.
    copy_row_down(b, y * module_h, module_h);
  }
  place_block(b);
}

// Settings and data arrive in separate calls and stay in sym_ until function 81 prints them.
// Printing does not clear them, so another 81 repeats the symbol.
void Renderer::symbol_function(const Command& c, std::vector<std::string>& notes) {
  if (c.data.size() < 2) return;
  const int cn = c.data[0], fn = c.data[1];
  const auto arg = [&](size_t i) -> int { return i < c.data.size() ? c.data[i] : 0; };
  std::vector<uint8_t> stored;
  // The data starts after cn, fn and one more byte. A store command with nothing beyond those
  // empties what was stored before.
  if (fn == 80 && c.data.size() >= 3) stored.assign(c.data.begin() + 3, c.data.end());
  if (cn == 49) {  // QR code
    switch (fn) {
      case 65: sym_.qr_model = arg(2); break;
      // Kept as sent and clamped only when printed: a missing size reads as 0 and prints as 2.
      case 67: sym_.qr_size = arg(2); break;
      case 69: sym_.qr_level = arg(2); break;
      case 80: sym_.qr_data = std::move(stored); break;
      case 81: {
        if (sym_.qr_data.empty()) {
          notes.push_back("QR code not printed: no data stored");
          return;
        }
        Symbol2DOptions o;
        // Maps 48 to 51 onto 1 to 4, the scale symbol() uses for L, M, Q and H; anything else
        // becomes 2.
        o.qr_level = sym_.qr_level >= 48 && sym_.qr_level <= 51 ? sym_.qr_level - 47 : 2;
        if (sym_.qr_model == 49) notes.push_back("QR model 1 printed as model 2");
        const int size = clamp(sym_.qr_size, 2, 16);
        print_2d(Symbol2D::Qr, sym_.qr_data, o, size, size, notes, "QR code");
        break;
      }
      default: notes.push_back("QR function " + std::to_string(fn) + " ignored"); break;
    }
  } else if (cn == 48) {  // PDF417
    switch (fn) {
      case 65: sym_.pdf_columns = arg(2); break;
      case 66: sym_.pdf_rows = arg(2); break;
      case 67: sym_.pdf_width = arg(2); break;
      case 68: sym_.pdf_row_height = arg(2); break;
      // The level counts only after a 48: 48 then 53 gives level 5, while any other first byte
      // restores the initial -1.
      case 69: sym_.pdf_level = arg(2) == 48 ? clamp(arg(3) - 48, 0, 8) : -1; break;
      case 70: sym_.pdf_truncated = (arg(2) & 1) != 0; break;
      case 80: sym_.pdf_data = std::move(stored); break;
      case 81: {
        Symbol2DOptions o;
        o.pdf_columns = clamp(sym_.pdf_columns, 0, 30);
        o.pdf_level = sym_.pdf_level;
        o.pdf_truncated = sym_.pdf_truncated;
        const int mw = clamp(sym_.pdf_width, 2, 8);
        // Row height is a multiple of module width: the defaults 3 and 3 make modules 3 dots wide
        // and 9 high.
        print_2d(Symbol2D::Pdf417, sym_.pdf_data, o, mw, mw * clamp(sym_.pdf_row_height, 2, 8),
                 notes, "PDF417");
        break;
      }
      default: notes.push_back("PDF417 function " + std::to_string(fn) + " ignored"); break;
    }
  } else if (cn == 50) {  // MaxiCode: a symbol this printer model does not have
    if (fn == 81) notes.push_back("MaxiCode not printed: this printer has no MaxiCode");
  } else {
    notes.push_back("symbol function cn " + std::to_string(cn) + " ignored");
  }
}

// Takes settings and data from one command and leaves sym_ alone; GS Z's type decides what the
// three parameters mean.
void Renderer::symbol(const Command& c, std::vector<std::string>& notes) {
  const int p1 = c.param(0), p2 = c.param(1), p3 = c.param(2);
  Symbol2DOptions o;
  switch (m_.symbol_type) {
    case 2: {  // QR: model, level letter, module size
      switch (p2) {
        case 'L': o.qr_level = 1; break;
        case 'M': o.qr_level = 2; break;
        case 'Q': o.qr_level = 3; break;
        case 'H': o.qr_level = 4; break;
        default: o.qr_level = 2; break;
      }
      if (p1 == 49) notes.push_back("QR model 1 printed as model 2");
      const int size = clamp(p3, 2, 16);
      print_2d(Symbol2D::Qr, c.data, o, size, size, notes, "QR code");
      break;
    }
    case 0: {  // PDF417: columns, level, module height to width ratio
      // Out-of-range values fall back to the defaults here: 40 columns become 0, where
      // symbol_function would clamp them to 30.
      o.pdf_columns = p1 <= 30 ? p1 : 0;
      o.pdf_level = p2 <= 8 ? p2 : -1;
      const int mw = 2;
      print_2d(Symbol2D::Pdf417, c.data, o, mw, mw * clamp(p3, 1, 8), notes, "PDF417");
      break;
    }
    case 1: {  // DataMatrix: height, width, module size
      const int size = clamp(p3, 2, 16);
      print_2d(Symbol2D::DataMatrix, c.data, o, size, size, notes, "DataMatrix");
      break;
    }
    // Nothing is printed, not even the line being built, since only print_2d finishes it.
    default:
      notes.push_back("two-dimensional symbol type " + std::to_string(m_.symbol_type) +
                      " unknown: not printed");
      break;
  }
}

}  // namespace qvp
