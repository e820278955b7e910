// A page of raster on the roll: its rows as grey pixels, from the first row
// with a dot to the last (white above and below is not printed: the paper
// is cut where the ink ends), and where its columns go on the paper.
// Neither PAPPL nor a printer is needed here; print_page draws the page
// with the printer object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quillmar_printer.h"

namespace qpa {

// The most grey bytes one page may keep (its inked rows times its width).
// An A4 page at 600 dpi (4960 x 7016) fits; 576 x 2,000,000 black does not.
constexpr size_t kMaxPageBytes = 48u * 1024u * 1024u;
// The widest page taken: 65536 dots (8 m at 203 dpi). A wider header is a
// page too large before any row is kept.
constexpr int kMaxPageWidth = 65536;

// One page of raster as grey pixels (0 black, 255 white), from lines of
// black_1 (1 bit, 1 = black) or 8-bit grey (sgray_8: 0 = black; black_8:
// 255 = black). Rows above the first dot and after the last are counted,
// not kept. Once more than `max_bytes` would be kept the page is too large:
// it keeps no more rows, so that its memory stays bounded whatever the
// page's header says.
class PageRaster {
 public:
  // `padded_1bit`: each line is 1-bit data followed by bytes of 0xFF up to
  // `width` / 8 (PAPPL 1.3.1 hands black_1 lines so, in a buffer as wide as
  // the job's own 8-bit page): the columns that are 0xFF on every row of
  // the page are that padding, not ink. finish() settles them.
  PageRaster(int width, int bits_per_pixel, bool zero_is_black, bool padded_1bit = false,
             size_t max_bytes = kMaxPageBytes);
  // False for a line format this class does not take (set at construction).
  bool valid() const { return width_ > 0 && (bits_ == 1 || bits_ == 8); }
  // Room for `rows` kept rows (at most the limit's), made before the first
  // line: a page's rows are then kept without moving them as it grows.
  void reserve_rows(long long rows);
  // `line` holds one row in the page's format (width * bits / 8 bytes, rounded up).
  void add_line(const uint8_t* line);
  // After the page's last line.
  void finish();
  int width() const { return width_; }
  // The rows kept: from the first with a dot to the last (0: a blank page).
  int height() const { return static_cast<int>(gray_.size() / (width_ ? width_ : 1)); }
  // Blank rows above the first dot.
  int top() const { return first_inked_ < 0 ? rows_ : first_inked_; }
  int rows_seen() const { return rows_; }
  // The columns with dots (ink_right() < ink_left() on a blank page).
  int ink_left() const { return ink_left_; }
  int ink_right() const { return ink_right_; }
  bool too_large() const { return too_large_; }
  const uint8_t* gray() const { return gray_.data(); }

 private:
  bool inked(const uint8_t* row, int* left, int* right) const;
  int width_, bits_;
  bool zero_is_black_, padded_;
  size_t max_bytes_;
  int rows_ = 0;
  int first_inked_ = -1;
  int pending_white_ = 0;  // white rows since the last inked one
  int ink_left_ = 1 << 30, ink_right_ = -1;
  int data_bytes_ = 0;  // padded: bytes of a line before its padding
  bool too_large_ = false;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> gray_;
  // padded: the rows as they came (1 bit a dot), until finish().
  std::vector<uint8_t> raw_;
  size_t padded_rows_ = 0;
};

// Which columns of a page go to the paper and how wide they print.
struct Placement {
  int x0 = 0;         // the first column taken
  int width = 0;      // columns taken
  int out_width = 0;  // dots they print as (== width: at its own size)
};

// A page `page_width` dots wide, ink in columns [ink_left, ink_right], on
// paper `paper_dots` wide. A page as wide as the paper or narrower prints at
// its own size (as wide as the paper when `enlarge`). A wider page is a
// sheet larger than the roll (a receipt page with side margins, a Letter
// or A4 page): the paper's width of it around its middle when all its ink
// is there, else the paper's width around its ink, else its ink scaled
// down to the paper's width. Nothing is enlarged unless asked.
Placement place_page(int page_width, int ink_left, int ink_right, int paper_dots, bool enlarge);

// True when each of the `width` x `height` pixels (rows `stride` apart) is
// black (0) or white (255). Floyd-Steinberg then has no error to spread and
// makes the threshold's dots: the threshold makes them in a third of the time.
bool is_bilevel(const uint8_t* gray, int width, int height, int stride);

// Prints the page's kept rows on `mem` where place_page puts them, centred
// (dither: Floyd-Steinberg for grey input, threshold for 1-bit and for
// grey input of black and white only). False with the reason in `error`
// when the printer object refuses it.
bool print_page(qm_printer* mem, const PageRaster& page, int paper_dots, bool enlarge,
                bool gray_input, std::string* error);

// The rows a picture of `height` rows prints as when `width` columns of it
// print `out_width` dots wide.
inline long long printed_rows(long long height, int width, int out_width) {
  return width > 0 ? (height * out_width + width - 1) / width : 0;
}

}  // namespace qpa
