// The printer object's layout calls: text laid out in the paper's columns.
// qm_row prints cells of given widths side by side (each wrapped onto more
// lines or cut), qm_columns a left and a right text on one line, qm_rule a
// rule across the paper. Widths are counted as the printer prints the text
// (core/text_columns.h): the font in force gives the line's columns
// (qm_paper), double-width characters count double.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/escpos.h"
#include "core/models.h"
#include "core/text_columns.h"
#include "core/text_encoding.h"
#include "printer/call_bytes.h"
#include "printer/printer.h"

using namespace quillmar;

namespace {

// The line the layout calls fill: its columns in the font in force and the
// dots of one column.
struct Line {
  int columns;
  int column_dots;
  const char* font;
};

Line line_of(const qm_printer* p) {
  const bool b = p->text.font_b && p->columns_b > 0;
  const int columns = std::max(1, b ? p->columns_b : p->columns_a);
  return {columns, std::max(1, p->paper_dots / columns), b ? "font B" : "font A"};
}

int columns_of(const qm_printer* p, const Line& line, std::string_view text) {
  return text_columns(*p->profile, p->text, text, line.column_dots);
}

std::string code_point_at(std::string_view s, size_t at) {
  size_t i = at;
  const char32_t c = next_utf8(s, i, nullptr);
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// The longest start of `word` (whole characters) that takes at most `width`
// columns, in bytes; 0 when its first character alone takes more. Printable
// ASCII counts one column a character (times the width in force); from the
// first other character on the start is measured whole, which a start that
// fits keeps short.
size_t fitting_start(const qm_printer* p, const Line& line, std::string_view word, int width) {
  const int ascii = std::max(1, p->text.width);
  int used = 0;
  size_t fit = 0;
  for (size_t i = 0; i < word.size();) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7F && p->text.drawing != TextDrawing::kDraw) {
      ++i;
      used += ascii;
    } else {
      next_utf8(word, i, nullptr);
      used = columns_of(p, line, word.substr(0, i));
    }
    if (used > width) break;
    fit = i;
  }
  return fit;
}

// A cell's text as the lines it prints on: "\n" starts a new line, HT is a
// space and CR is dropped; wrapped at spaces to `width` columns, a word wider
// than the cell broken between characters. Cut: only the first line, cut
// between characters. False, with the reason, when a character alone is
// wider than the cell.
bool cell_lines(const qm_printer* p, const Line& line, std::string_view text, int width, bool cut,
                std::vector<std::string>* out, std::string* reason) {
  std::string clean;
  clean.reserve(text.size());
  for (const char c : text) {
    if (c == '\r') continue;
    clean.push_back(c == '\t' ? ' ' : c);
  }
  const int space = columns_of(p, line, " ");
  size_t start = 0;
  for (;;) {
    size_t end = clean.find('\n', start);
    if (end == std::string::npos) end = clean.size();
    std::string_view paragraph(clean.data() + start, end - start);
    if (cut) {
      std::string_view first = paragraph.substr(0, fitting_start(p, line, paragraph, width));
      while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
      out->emplace_back(first);
      return true;
    }
    std::string current;
    int used = 0;
    size_t k = 0;
    bool any = false;
    while (k < paragraph.size()) {
      if (paragraph[k] == ' ') {
        ++k;
        continue;
      }
      size_t e = paragraph.find(' ', k);
      if (e == std::string_view::npos) e = paragraph.size();
      std::string_view word = paragraph.substr(k, e - k);
      k = e;
      any = true;
      const int w = columns_of(p, line, word);
      if (!current.empty() && used + space + w <= width) {
        current += ' ';
        current += word;
        used += space + w;
        continue;
      }
      if (!current.empty()) out->push_back(std::move(current));
      current.clear();
      used = 0;
      for (;;) {
        const size_t fit = fitting_start(p, line, word, width);
        if (fit == word.size()) break;
        if (fit == 0) {
          size_t one = 0;
          next_utf8(word, one, nullptr);
          *reason = code_point_at(word, 0) + " takes " +
                    std::to_string(columns_of(p, line, word.substr(0, one))) +
                    " columns, more than the cell's " + std::to_string(width);
          return false;
        }
        out->emplace_back(word.substr(0, fit));
        word.remove_prefix(fit);
      }
      current = std::string(word);
      used = columns_of(p, line, word);
    }
    if (!current.empty() || !any) out->push_back(std::move(current));
    if (end == clean.size()) return true;
    start = end + 1;
  }
}

struct Cell {
  std::string_view text;
  int width;
  int align;
  bool cut;
};

// Appends to `text` the lines of the cells side by side, each ended with LF:
// every cell filled to its width with spaces, as its alignment puts them.
// `state` is the text state the bytes leave the printer in.
int build_row(qm_printer* p, const std::vector<Cell>& cells, const char* what, TextState& state,
              std::vector<uint8_t>& text) {
  const Line line = line_of(p);
  int total = 0;
  size_t bytes = 0;
  for (const Cell& c : cells) {
    total += c.width;
    bytes += c.text.size();
  }
  if (bytes > QM_JOB_MAX) {
    return fail(p, QM_ETOOBIG,
                std::string(what) + " of " + std::to_string(bytes) +
                    " bytes of text refused: a job holds at most " + std::to_string(QM_JOB_MAX));
  }
  if (total > line.columns) {
    return fail(p, QM_EINVAL,
                std::string(what) + " of " + std::to_string(total) +
                    " columns refused: the line holds " + std::to_string(line.columns) + " in " +
                    line.font);
  }
  std::vector<std::vector<std::string>> lines(cells.size());
  size_t rows = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    std::string reason;
    if (!cell_lines(p, line, cells[i].text, cells[i].width, cells[i].cut, &lines[i], &reason)) {
      return fail(p, QM_EINVAL,
                  std::string(what) + ": cell " + std::to_string(i + 1) + ": " + reason);
    }
    rows = std::max(rows, lines[i].size());
  }
  // The spaces that fill the cells go out as they are, never drawn: each the
  // printer's own, as wide as the width in force.
  const int space = std::max(1, p->text.width);
  for (size_t r = 0; r < rows; ++r) {
    for (size_t i = 0; i < cells.size(); ++i) {
      const std::string piece = r < lines[i].size() ? lines[i][r] : std::string();
      const int pad = std::max(0, cells[i].width - columns_of(p, line, piece));
      int before = 0;
      if (cells[i].align == QM_ALIGN_RIGHT) before = pad / space;
      if (cells[i].align == QM_ALIGN_CENTER) before = pad / 2 / space;
      const int after = (pad - before * space) / space;
      text.insert(text.end(), static_cast<size_t>(before), ' ');
      // Each piece encoded alone: a right-to-left cell is laid out by
      // itself, never with its neighbours.
      encode_text(*p->profile, state, piece, text, nullptr);
      text.insert(text.end(), static_cast<size_t>(after), ' ');
    }
    text.push_back(escpos::LF);
  }
  return QM_OK;
}

// Sends the lines from the left margin (ESC a 0 around them where the
// alignment in force is another) in one write.
int send_lines(qm_printer* p, const std::vector<uint8_t>& text, const TextState& state) {
  Bytes body, out;
  body.append(text.data(), text.size());
  const qm_printer::Modes modes = p->modes;
  aligned(out, p, 0, body);
  const int result = emit(p, out);
  if (result == QM_OK) {
    p->text = state;
  } else {
    p->modes = modes;
  }
  return result;
}

int print_row(qm_printer* p, const std::vector<Cell>& cells, const char* what) {
  TextState state = p->text;
  std::vector<uint8_t> text;
  const int r = build_row(p, cells, what, state, text);
  return r != QM_OK ? r : send_lines(p, text, state);
}

}  // namespace

extern "C" {

QM_API int qm_row(qm_printer* p, const qm_cell* cells, int count) {
  return call(p, "qm_row", [&]() -> int {
    if (cells == nullptr) return fail(p, QM_EINVAL, "NULL cells refused");
    if (count < 1 || count > 255) {
      return fail(p, QM_EINVAL, "row of " + std::to_string(count) + " cells refused: 1 to 255");
    }
    std::vector<Cell> row;
    row.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      const qm_cell& c = cells[i];
      const std::string which = "cell " + std::to_string(i + 1);
      if (c.text == nullptr) return fail(p, QM_EINVAL, which + ": NULL text refused");
      if (c.width < 1) {
        return fail(p, QM_EINVAL,
                    which + ": width " + std::to_string(c.width) + " refused: 1 column or more");
      }
      if (c.align < QM_ALIGN_LEFT || c.align > QM_ALIGN_RIGHT) {
        return fail(p, QM_EINVAL,
                    which + ": align " + std::to_string(c.align) +
                        " refused: QM_ALIGN_LEFT, QM_ALIGN_CENTER or QM_ALIGN_RIGHT");
      }
      if (c.overflow != QM_CELL_WRAP && c.overflow != QM_CELL_CUT) {
        return fail(p, QM_EINVAL,
                    which + ": overflow " + std::to_string(c.overflow) +
                        " refused: QM_CELL_WRAP or QM_CELL_CUT");
      }
      row.push_back({c.text, c.width, c.align, c.overflow == QM_CELL_CUT});
    }
    return print_row(p, row, "row");
  });
}

QM_API int qm_columns(qm_printer* p, const char* left, const char* right) {
  return call(p, "qm_columns", [&]() -> int {
    if (left == nullptr || right == nullptr) return fail(p, QM_EINVAL, "NULL text refused");
    const Line line = line_of(p);
    // The right text keeps its width and the left one wraps beside it, a
    // space apart; a right text too wide for that goes on lines of its own
    // after the left one.
    std::string_view r(right);
    const int rw = r.find('\n') == std::string_view::npos ? columns_of(p, line, r) : line.columns;
    const int gap = std::max(1, p->text.width);  // one space, at the width in force
    if (rw + 2 * gap <= line.columns) {
      return print_row(p,
                       {{left, line.columns - rw - gap, QM_ALIGN_LEFT, false},
                        {"", gap, QM_ALIGN_LEFT, false},
                        {r, rw, QM_ALIGN_RIGHT, false}},
                       "columns");
    }
    // Both as one write: nothing is sent when either is refused. An empty
    // left text takes no line of its own.
    TextState state = p->text;
    std::vector<uint8_t> text;
    int result = *left == '\0' ? QM_OK
                               : build_row(p, {{left, line.columns, QM_ALIGN_LEFT, false}},
                                           "columns", state, text);
    if (result == QM_OK) {
      result = build_row(p, {{r, line.columns, QM_ALIGN_RIGHT, false}}, "columns", state, text);
    }
    return result != QM_OK ? result : send_lines(p, text, state);
  });
}

QM_API int qm_rule(qm_printer* p, const char* pattern, int dots) {
  return call(p, "qm_rule", [&]() -> int {
    if (pattern == nullptr) {
      // A line drawn across the paper: a raster picture `dots` tall.
      if (dots < 1 || dots > 255) {
        return fail(p, QM_EINVAL, "rule of " + std::to_string(dots) + " dots refused: 1 to 255");
      }
      if (lacks(p, model_database::kRaster, "raster pictures (GS v 0) for a drawn rule")) {
        return QM_ENOSUPPORT;
      }
      const int row = p->paper_dots / 8;
      Bytes out;
      put(out, escpos::kRasterImage);
      put(out, {0, static_cast<uint8_t>(row & 0xFF), static_cast<uint8_t>(row >> 8),
                static_cast<uint8_t>(dots), 0});
      const std::vector<uint8_t> black(static_cast<size_t>(row) * static_cast<size_t>(dots), 0xFF);
      out.append(black.data(), black.size());
      return emit(p, out);
    }
    const Line line = line_of(p);
    const std::string_view unit(pattern);
    if (unit.empty() || unit.find_first_of("\n\r\t") != std::string_view::npos) {
      return fail(p, QM_EINVAL, "rule pattern refused: one or more characters, no LF, CR or HT");
    }
    const int w = columns_of(p, line, unit);
    if (w < 1 || w > line.columns) {
      return fail(p, QM_EINVAL,
                  "rule pattern of " + std::to_string(w) + " columns refused: the line holds " +
                      std::to_string(line.columns) + " in " + line.font);
    }
    std::string text;
    for (int used = 0; used + w <= line.columns; used += w) text += unit;
    return print_row(p, {{text, line.columns, QM_ALIGN_LEFT, true}}, "rule");
  });
}

}  // extern "C"
