// The renderer: commands to a page of dots. Text, lines and the layout
// here; symbols in renderer_symbols.cpp, pictures in renderer_pictures.cpp.
#include "renderer.h"

#include <algorithm>
#include <cstdio>

#include "renderer_args.h"

namespace qvp {

using args::clamp;
using args::digit_arg;
using args::u16;

Renderer::Renderer(const RenderOptions& options, Font& font)
    : options_(options), font_(font), page_(options.paper_width, 0) {}

// In page mode lines run across the print area, in its direction; the left
// margin and print area width of standard mode do not apply.
int Renderer::area_left() const {
  if (pm_.active) return 0;
  return clamp(m_.left_margin, 0, options_.paper_width - 1);
}
int Renderer::area_width() const {
  if (pm_.active) return logical_width();
  const int rest = options_.paper_width - area_left();
  return m_.area_width > 0 ? std::min(rest, m_.area_width) : rest;
}

// Motion units (GS P) to dots: one dot each until GS P sets 1/x inch.
int Renderer::hdots(int units) const {
  return m_.motion_x > 0 ? static_cast<int>(long{units} * 203 / m_.motion_x) : units;
}
int Renderer::vdots(int units) const {
  return m_.motion_y > 0 ? static_cast<int>(long{units} * 203 / m_.motion_y) : units;
}

// ESC $ and ESC \: the next item starts at x in the line; a position past
// the print area is ignored, as printers do.
void Renderer::move_cursor(int x) {
  if (x < 0 || x > area_width()) return;
  line_.cursor = x;
}

// The page's storage is reserved for its longest length at once: the
// system hands out its pages as they are first touched, so rows cost memory
// only once drawn, and the page never moves as it grows.
void Renderer::ensure_rows(int rows) {
  rows = std::min(rows, kMaxPageRows);
  if (rows <= page_.height) return;
  if (page_.dots.capacity() == 0) {
    page_.dots.reserve(static_cast<size_t>(page_.width) * static_cast<size_t>(kMaxPageRows));
  }
  // Grown 64 rows at a time: rows are zeroed as they are added, so few are
  // zeroed that the page never uses, and the reservation makes growing cheap.
  const int h = std::min(std::max(rows, page_.height + 64), kMaxPageRows);
  page_.dots.resize(static_cast<size_t>(page_.width) * static_cast<size_t>(h), 0);
  page_.height = h;
}

void Renderer::feed(int dots) {
  if (dots <= 0) return;
  y_ = std::min(kMaxPageRows, y_ + dots);
  ensure_rows(y_);
}

Bitmap Renderer::page() const {
  Bitmap b(page_.width, y_);
  std::copy(page_.dots.begin(), page_.dots.begin() + static_cast<long>(b.dots.size()),
            b.dots.begin());
  return b;
}

Bitmap Renderer::take_page() {
  // The page itself, cut to its fed rows: no copy (the rest of its
  // reservation was never touched, so it holds no memory).
  Bitmap b = std::move(page_);
  b.height = y_;
  b.dots.resize(static_cast<size_t>(b.width) * static_cast<size_t>(y_));
  page_ = Bitmap(options_.paper_width, 0);
  y_ = 0;
  full_noted_ = false;
  return b;
}

// Where a block `w` dots wide starts at the justification.
int Renderer::justified_x(int w, int justify) const {
  const int aw = area_width();
  int x = area_left();
  if (justify == 1) x += std::max(0, (aw - w) / 2);
  if (justify == 2) x += std::max(0, aw - w);
  return x;
}

// Places a block (scaled by sx, sy) at the justification, and feeds past it.
// A position set by ESC $ before it places it there instead.
void Renderer::place_block(const Bitmap& b, int sx, int sy) {
  if (b.empty()) return;
  const int x =
      line_.cursor > 0 ? area_left() + line_.cursor : justified_x(b.width * sx, m_.justify);
  line_.cursor = 0;
  if (pm_.active) {
    page_block(b, x, sx, sy);
    return;
  }
  const int h = b.height * sy;
  ensure_rows(y_ + h);
  page_.blit_scaled(b, x, y_, sx, sy, area_left() + area_width());
  feed(h);
}

// The cell of a character in the current modes, from the cache; a cell is
// built once, and stays put while the line being built refers to it.
const Bitmap& Renderer::char_cell(char32_t ch, bool wide) {
  const CellKey key{ch,
                    m_.font,
                    (m_.emphasis || m_.double_strike) ? 1 : 0,
                    m_.underline,
                    m_.width_mul * 16 + m_.height_mul,
                    m_.reverse ? 1 : 0,
                    rotated(),
                    wide ? 1 : 0};
  const auto hit = cells_.find(key);
  if (hit != cells_.end()) return hit->second;
  // Bounded in bytes; emptied only when no line refers to a cell (a line
  // holds at most a paper's width of them).
  if (cells_bytes_ >= kMaxCellBytes && line_.items.empty()) {
    cells_.clear();
    cells_bytes_ = 0;
  }
  CellSize cs = m_.font == 0 ? kFontA : kFontB;
  if (wide) cs.width *= 2;
  const Bitmap& g = font_.glyph(m_.font, ch, wide);
  Bitmap cell(cs.width, cs.height);
  cell.blit(g, 0, 0);
  if (m_.emphasis || m_.double_strike) {
    Bitmap bold = cell;
    for (int y = 0; y < cell.height; ++y) {
      for (int x = 1; x < cell.width; ++x) {
        if (cell.at(x - 1, y)) bold.set(x, y);
      }
    }
    cell = std::move(bold);
  }
  if (m_.underline > 0) cell.fill(0, cs.height - m_.underline, cell.width, m_.underline);
  cell = cell.scaled(m_.width_mul, m_.height_mul);
  if (m_.reverse) {
    for (auto& d : cell.dots) d = d ? 0 : 1;
  }
  if (rotated()) {
    Bitmap r(cell.height, cell.width);
    for (int y = 0; y < cell.height; ++y) {
      for (int x = 0; x < cell.width; ++x) r.set(cell.height - 1 - y, x, cell.at(x, y));
    }
    cell = std::move(r);
  }
  cells_bytes_ += cell.dots.size() + sizeof(CellKey) + sizeof(Bitmap);
  return cells_.emplace(key, std::move(cell)).first->second;
}

void Renderer::add_item(Item item) {
  const int aw = area_width(), w = item.dots().width;
  if (!line_.items.empty() && line_.cursor + w > aw) print_line(m_.line_spacing);
  if (line_.items.empty()) {
    line_.justify = m_.justify;
    // Page mode has no upside-down printing: ESC T turns the page instead.
    line_.upside_down = m_.upside_down && !pm_.active;
  }
  item.x = line_.cursor;
  line_.cursor += w + item.spacing;
  line_.width = std::max(line_.width, line_.cursor);
  line_.items.push_back(std::move(item));
}

TextMode Renderer::text_mode() const {
  TextMode mode;
  mode.table = m_.code_table;
  mode.double_byte = m_.kanji;
  mode.encoding = m_.kanji_code == 0   ? "JIS"
                  : m_.kanji_code == 1 ? "SHIFT_JIS"
                  : m_.kanji_code == 2 ? "SHIFT_JISX0213"
                                       : options_.double_byte;
  return mode;
}

void Renderer::text(const std::vector<uint8_t>& bytes) {
  const int spacing = m_.char_spacing * m_.width_mul;
  for (const Decoded& d : decode_text(text_mode(), bytes.data(), bytes.size())) {
    add_item({&char_cell(d.ch, d.wide), {}, spacing});
  }
}

void Renderer::print_line(int feed_dots) {
  if (line_.items.empty()) {
    line_.cursor = 0;
    if (pm_.active) {
      page_line(0, feed_dots, Bitmap(), 0);
    } else {
      feed(feed_dots);
    }
    return;
  }
  int h = 0;
  for (const auto& it : line_.items) h = std::max(h, it.dots().height);
  const int w = std::min(line_.width, area_width());
  if (line_.upside_down || pm_.active) {
    // Built whole: turned half round, or drawn into the page's area.
    Bitmap content(w, h);
    for (const auto& it : line_.items) {
      if (it.x >= w) break;
      content.blit(it.dots(), it.x, h - it.dots().height, !pm_.active);
    }
    if (pm_.active) {
      page_line(h, feed_dots, content, justified_x(w, line_.justify));
      line_ = {};
      return;
    }
    ensure_rows(y_ + h);
    page_.blit_scaled(content.rotated180(), justified_x(w, line_.justify), y_, 1, 1,
                      area_left() + area_width());
  } else {
    // Straight onto the page, bottoms on the line's base.
    ensure_rows(y_ + h);
    const int left = justified_x(w, line_.justify);
    for (const auto& it : line_.items) {
      if (it.x >= w) break;
      const Bitmap& d = it.dots();
      page_.blit_scaled(d, left + it.x, y_ + h - d.height, 1, 1, left + w);
    }
  }
  feed(std::max(feed_dots, h));
  line_ = {};
}

void Renderer::finish_line() {
  if (!line_.items.empty()) print_line(m_.line_spacing);
}

Bitmap Renderer::text_bitmap(const std::string& ascii, int font) {
  const CellSize cs = font == 0 ? kFontA : kFontB;
  Bitmap b(cs.width * static_cast<int>(ascii.size()), cs.height);
  int x = 0;
  for (char ch : ascii) {
    b.blit(font_.glyph(font, static_cast<uint8_t>(ch)), x, 0);
    x += cs.width;
  }
  return b;
}

void Renderer::self_test() {
  finish_line();
  const Modes saved = m_;
  m_ = Modes{};
  m_.justify = 1;
  m_.emphasis = true;
  text({'S', 'E', 'L', 'F', '-', 'T', 'E', 'S', 'T'});
  print_line(m_.line_spacing);
  m_.emphasis = false;
  m_.justify = 0;
  for (const auto& l : options_.self_test) {
    text(std::vector<uint8_t>(l.begin(), l.end()));
    print_line(m_.line_spacing);
  }
  for (int table : known_code_tables()) {
    m_.code_table = table;
    const std::string title =
        "Code table " + std::to_string(table) + " (" + code_table_name(table) + "):";
    text(std::vector<uint8_t>(title.begin(), title.end()));
    print_line(m_.line_spacing);
    for (int row = 0x20; row < 0x100; row += 0x20) {
      std::vector<uint8_t> chars;
      for (int b = row; b < row + 0x20; ++b) chars.push_back(static_cast<uint8_t>(b));
      text(chars);
      print_line(m_.line_spacing);
    }
  }
  m_ = saved;
  feed(m_.line_spacing * 3);
}

void Renderer::apply(const Command& c, std::vector<std::string>& notes) {
  const uint8_t p = c.param(0);
  if (page_full()) {
    switch (c.op) {
      case Op::Text:
      case Op::LineFeed:
      case Op::FormFeed:
      case Op::Tab:
      case Op::FeedLines:
      case Op::FeedDots:
      case Op::Barcode:
      case Op::Symbol:
      case Op::StoredLogo:
      case Op::RasterImage:
      case Op::BitImage:
      case Op::SelfTest:
        note_page_limit(notes);
        line_ = {};
        return;
      case Op::SymbolFunction:
        if (c.data.size() >= 2 && c.data[1] == 81) return;
        break;
      default: break;
    }
  }
  switch (c.op) {
    case Op::Text: text(c.data); break;
    case Op::LineFeed: print_line(m_.line_spacing); break;
    case Op::FormFeed:
      if (pm_.active) {
        print_page();
        leave_page_mode();
      } else {
        print_line(m_.line_spacing);
      }
      break;
    case Op::PagePrint:
      if (pm_.active) print_page();
      break;
    case Op::Cancel:
      if (pm_.active) clear_page();
      break;
    case Op::PageMode:
      if (!pm_.active) enter_page_mode();
      break;
    case Op::StandardMode:
      if (pm_.active) leave_page_mode();
      break;
    case Op::PageArea: set_page_area(c, notes); break;
    case Op::PageDirection: set_page_direction(digit_arg(p) & 3); break;
    case Op::VerticalAbsolute:
      if (pm_.active) vertical_position(vdots(u16(c.head, 2)), false);
      break;
    case Op::VerticalRelative:
      if (pm_.active) vertical_position(vdots(static_cast<int16_t>(u16(c.head, 2))), true);
      break;
    case Op::AbsolutePosition: move_cursor(hdots(u16(c.head, 2))); break;
    case Op::RelativePosition:
      move_cursor(line_.cursor + hdots(static_cast<int16_t>(u16(c.head, 2))));
      break;
    case Op::MotionUnits:
      m_.motion_x = c.param(0);
      m_.motion_y = c.param(1);
      break;
    case Op::Graphics: graphics(c, notes); break;
    case Op::Tab: {
      const int cellw = (m_.font == 0 ? kFontA.width : kFontB.width) * m_.width_mul;
      const int stop = (line_.cursor / (8 * cellw) + 1) * 8 * cellw;
      if (stop <= area_width()) add_item({nullptr, Bitmap(stop - line_.cursor, 1), 0});
      break;
    }
    case Op::Init: {
      const int type = m_.symbol_type;
      m_ = Modes{};
      m_.symbol_type = type;
      line_ = {};
      // Back to standard mode, its page and print area forgotten.
      if (pm_.active) leave_page_mode();
      pm_ = PageMode{};
      break;
    }
    case Op::Justify: m_.justify = clamp(digit_arg(p), 0, 2); break;
    case Op::LineSpacing: m_.line_spacing = vdots(p); break;
    case Op::DefaultLineSpacing: m_.line_spacing = 30; break;
    case Op::CodeTable:
      m_.code_table = p;
      if (!options_.code_table_numbers.empty()) {
        // The model's own number: its table by the common number, or none.
        const auto t = options_.code_table_numbers.find(p);
        m_.code_table = t != options_.code_table_numbers.end() ? t->second : -1;
        if (t == options_.code_table_numbers.end()) {
          notes.push_back("code table " + std::to_string(p) + " not known: read as PC437");
        }
        break;
      }
      if (!code_table_name(p))
        notes.push_back("code table " + std::to_string(p) + " not known: read as PC437");
      break;
    case Op::KanjiControl:
      if (c.head.size() >= 2 && c.head[1] == '&') m_.kanji = true;
      if (c.head.size() >= 2 && c.head[1] == '.') m_.kanji = false;
      if (c.head.size() >= 2 && c.head[1] == 'C')
        m_.kanji_code = digit_arg(p) <= 2 ? digit_arg(p) : -1;
      break;
    case Op::Emphasis: m_.emphasis = (p & 1) != 0; break;
    case Op::DoubleStrike: m_.double_strike = (p & 1) != 0; break;
    case Op::Font: m_.font = (digit_arg(p) & 1); break;
    case Op::PrintMode:
      m_.font = p & 1;
      m_.emphasis = (p & 0x08) != 0;
      m_.height_mul = (p & 0x10) ? 2 : 1;
      m_.width_mul = (p & 0x20) ? 2 : 1;
      m_.underline = (p & 0x80) ? 1 : 0;
      break;
    case Op::UpsideDown: m_.upside_down = (p & 1) != 0; break;
    case Op::Underline: m_.underline = clamp(digit_arg(p), 0, 2); break;
    case Op::CharSpacing: m_.char_spacing = p; break;
    case Op::CharSize:
      m_.width_mul = ((p >> 4) & 7) + 1;
      m_.height_mul = (p & 7) + 1;
      break;
    case Op::Reverse: m_.reverse = (p & 1) != 0; break;
    case Op::Rotate90: m_.rotate90 = digit_arg(p) & 1; break;
    case Op::FeedLines:
      if (line_.items.empty()) {
        print_line(m_.line_spacing * p);
      } else {
        print_line(p == 0 ? 0 : m_.line_spacing);
        if (p > 1) print_line(m_.line_spacing * (p - 1));
      }
      break;
    case Op::FeedDots: print_line(vdots(p)); break;
    case Op::LeftMargin: m_.left_margin = hdots(u16(c.head, 2)); break;
    case Op::PrintAreaWidth: m_.area_width = hdots(u16(c.head, 2)); break;
    case Op::BarWidth:
      if (p >= 1 && p <= 6) m_.bar_width = p;
      break;
    case Op::BarHeight:
      if (p >= 1) m_.bar_height = p;
      break;
    case Op::HriPosition: m_.hri_position = digit_arg(p) & 3; break;
    case Op::HriFont: m_.hri_font = digit_arg(p) & 1; break;
    case Op::Barcode: barcode(c, notes); break;
    case Op::SymbolFunction: symbol_function(c, notes); break;
    case Op::SymbolType: m_.symbol_type = p; break;
    case Op::Symbol: symbol(c, notes); break;
    case Op::StoredLogo: stored_logo(c.param(0), c.param(1), notes); break;
    case Op::StoredImages: define_stored_images(c, notes); break;
    case Op::RasterImage: raster(c); break;
    case Op::BitImage: bit_image(c); break;
    case Op::SelfTest: self_test(); break;
    case Op::Cut:
    case Op::PartialCut:
      // A printer cuts only in standard mode; in page mode the cut is ignored.
      if (pm_.active) {
        notes.push_back("cut ignored in page mode");
        break;
      }
      finish_line();
      if (c.op == Op::Cut && c.param_count() == 2) feed(vdots(c.param(1)));
      break;
    default: break;
  }
  // The command that filled the page may have lost its own rest.
  if (page_full()) note_page_limit(notes);
}

void Renderer::note_page_limit(std::vector<std::string>& notes) {
  if (full_noted_) return;
  full_noted_ = true;
  notes.push_back("page length limit of " + std::to_string(kMaxPageRows) +
                  " rows reached: the rest of the job is not drawn");
}

}  // namespace qvp
