// Page mode: the page in memory that ESC L starts and FF prints.
//
// Lines and blocks are laid out in the print area's own coordinates (x along
// the print direction, y across it) and mapped onto the page by the
// direction ESC T set when they were drawn, so one page may hold areas and
// directions of its own. A line's bottom sits on the vertical position when
// GS $ or GS \ set it (a baseline, as printers do); otherwise the next line
// starts below the last one, its top at the area's top for the first.
#include <algorithm>

#include "renderer.h"

namespace qvp {

int Renderer::logical_width() const { return pm_.direction % 2 == 0 ? pm_.aw : pm_.ah; }
int Renderer::logical_height() const { return pm_.direction % 2 == 0 ? pm_.ah : pm_.aw; }

void Renderer::enter_page_mode() {
  finish_line();
  pm_.active = true;
  if (pm_.aw == 0) {  // no ESC W yet: the default area
    pm_.ax = pm_.ay = 0;
    pm_.aw = options_.paper_width;
    pm_.ah = kDefaultPageAreaRows;
  }
  clear_page();
}

// ESC S, FF and ESC @: what the page holds is forgotten; the area and the
// direction stay for the next ESC L.
void Renderer::leave_page_mode() {
  line_ = {};
  pm_.active = false;
  pm_.page = Bitmap();
  pm_.used_rows = 0;
  pm_.y = 0;
  pm_.baseline = false;
}

void Renderer::clear_page() {
  line_ = {};
  pm_.page = Bitmap(options_.paper_width, 0);
  pm_.used_rows = 0;
  pm_.y = 0;
  pm_.baseline = false;
}

// ESC W x y dx dy, in motion units: an area beyond the paper is cut to it
// (and one of no width or height ignored), as printers do. In page mode the
// position returns to the area's start.
void Renderer::set_page_area(const Command& c, std::vector<std::string>& notes) {
  const auto u = [&](size_t i) { return c.param(i) | (c.param(i + 1) << 8); };
  const int x = hdots(u(0)), y = vdots(u(2)), dx = hdots(u(4)), dy = vdots(u(6));
  if (dx <= 0 || dy <= 0 || x >= options_.paper_width || y >= kMaxPageAreaRows) {
    notes.push_back("print area ignored: it lies outside the page");
    return;
  }
  const int w = std::min(dx, options_.paper_width - x);
  const int h = std::min(dy, kMaxPageAreaRows - y);
  if (w != dx || h != dy) {
    notes.push_back("print area cut to " + std::to_string(w) + " x " + std::to_string(h) +
                    " dots: the page is " + std::to_string(options_.paper_width) + " x " +
                    std::to_string(kMaxPageAreaRows));
  }
  // In standard mode it only takes effect at the next ESC L.
  if (pm_.active) finish_line();
  pm_.ax = x;
  pm_.ay = y;
  pm_.aw = w;
  pm_.ah = h;
  if (!pm_.active) return;
  line_ = {};
  pm_.y = 0;
  pm_.baseline = false;
}

void Renderer::set_page_direction(int n) {
  if (pm_.active) finish_line();
  pm_.direction = n;
  if (!pm_.active) return;
  line_ = {};
  pm_.y = 0;
  pm_.baseline = false;
}

// GS $ (absolute) and GS \ (relative): the baseline of the next line. A
// relative move from a line's top counts from the bottom of a line of
// the current font there.
void Renderer::vertical_position(int dots, bool relative) {
  finish_line();
  int y = dots;
  if (relative) {
    const int cell = (m_.font == 0 ? kFontA.height : kFontB.height) * m_.height_mul;
    y = (pm_.baseline ? pm_.y : pm_.y + cell) + dots;
  }
  if (y < 0 || y > logical_height()) return;  // outside the area: ignored
  pm_.y = y;
  pm_.baseline = true;
}

// Draws the black dots of b (scaled) at (x, y) of the print area, in its
// direction; what falls outside the area is not drawn.
void Renderer::page_draw(const Bitmap& b, int x, int y, int sx, int sy) {
  const int lw = logical_width(), lh = logical_height();
  const int bottom = pm_.ay + pm_.ah;
  if (bottom > pm_.page.height) {
    pm_.page.dots.resize(static_cast<size_t>(pm_.page.width) * static_cast<size_t>(bottom), 0);
    pm_.page.height = bottom;
  }
  pm_.used_rows = std::max(pm_.used_rows, bottom);
  const int aw = pm_.aw, ah = pm_.ah;
  for (int by = 0; by < b.height; ++by) {
    for (int bx = 0; bx < b.width; ++bx) {
      if (!b.dots[b.index(bx, by)]) continue;
      for (int j = 0; j < sy; ++j) {
        const int ly = y + by * sy + j;
        if (ly < 0 || ly >= lh) continue;
        for (int i = 0; i < sx; ++i) {
          const int lx = x + bx * sx + i;
          if (lx < 0 || lx >= lw) continue;
          int px = lx, py = ly;
          switch (pm_.direction) {
            case 1: px = ly, py = ah - 1 - lx; break;
            case 2: px = aw - 1 - lx, py = ah - 1 - ly; break;
            case 3: px = aw - 1 - ly, py = lx; break;
            default: break;
          }
          pm_.page.set(pm_.ax + px, pm_.ay + py);
        }
      }
    }
  }
}

// A line h dots high (its content built whole, left at `left`), then the
// move to the next: feed_dots or the line's height, whichever is more.
void Renderer::page_line(int h, int feed_dots, const Bitmap& content, int left) {
  if (h == 0) {
    pm_.y += feed_dots;
    return;
  }
  const int top = pm_.baseline ? pm_.y - h : pm_.y;
  page_draw(content, left, top);
  pm_.y = top + std::max(feed_dots, h);
  pm_.baseline = false;
}

void Renderer::page_block(const Bitmap& b, int x, int sx, int sy) {
  const int h = b.height * sy;
  const int top = pm_.baseline ? pm_.y - h : pm_.y;
  page_draw(b, x, top, sx, sy);
  pm_.y = top + h;
  pm_.baseline = false;
}

// FF and ESC FF: the page onto the paper, down to the lowest area drawn in
// (or the current area's bottom when nothing was drawn).
void Renderer::print_page() {
  finish_line();
  const int rows = pm_.used_rows > 0 ? pm_.used_rows : pm_.ay + pm_.ah;
  ensure_rows(y_ + rows);
  if (!pm_.page.empty()) page_.blit(pm_.page, 0, y_);
  feed(rows);
  // ESC FF keeps the page, its area and its position.
}

}  // namespace qvp
