#include "raster.h"

#include <algorithm>
#include <cstring>

namespace qpa {

PageRaster::PageRaster(int width, int bits, bool zero_is_black, bool padded_1bit,
                       size_t max_bytes)
    : width_(width),
      bits_(bits),
      zero_is_black_(zero_is_black),
      padded_(padded_1bit && bits == 1),
      max_bytes_(max_bytes) {
  if (!valid()) width_ = 0;
  if (width_ > kMaxPageWidth) {
    too_large_ = true;
    return;
  }
  row_.resize(static_cast<size_t>(width_));
}

bool PageRaster::inked(const uint8_t* row, int* left, int* right) const {
  int l = -1, r = -1;
  for (int x = 0; x < width_; ++x) {
    if (row[x] < 128) {
      if (l < 0) l = x;
      r = x;
    }
  }
  if (l < 0) return false;
  *left = l;
  *right = r;
  return true;
}

void PageRaster::add_line(const uint8_t* line) {
  if (!valid()) return;
  ++rows_;
  if (too_large_) return;
  const size_t w = static_cast<size_t>(width_);
  uint8_t* row = row_.data();
  for (size_t x = 0; x < w; ++x) {
    uint8_t v;
    if (bits_ == 1) {
      const bool bit = line[x / 8] & (0x80 >> (x % 8));
      v = (bit != zero_is_black_) ? 0 : 255;
    } else {
      v = zero_is_black_ ? line[x] : static_cast<uint8_t>(255 - line[x]);
    }
    row[x] = v;
  }
  if (padded_) {
    // Every row is kept until finish() knows which columns are padding.
    const int bytes = (width_ + 7) / 8;
    for (int i = bytes - 1; i >= data_bytes_; --i) {
      if (line[i] != 0xFF) {
        data_bytes_ = i + 1;
        break;
      }
    }
    if (gray_.size() + w > max_bytes_) {
      too_large_ = true;
      gray_.clear();
      gray_.shrink_to_fit();
      return;
    }
    gray_.insert(gray_.end(), row, row + w);
    return;
  }
  int l, r;
  if (!inked(row, &l, &r)) {
    if (first_inked_ >= 0) ++pending_white_;
    return;
  }
  // The white rows between two inked ones are part of the page.
  const size_t need = gray_.size() + (static_cast<size_t>(pending_white_) + 1) * w;
  if (need > max_bytes_) {
    too_large_ = true;
    gray_.clear();
    gray_.shrink_to_fit();
    return;
  }
  if (first_inked_ < 0) first_inked_ = rows_ - 1;
  gray_.resize(gray_.size() + static_cast<size_t>(pending_white_) * w, 255);
  pending_white_ = 0;
  gray_.insert(gray_.end(), row, row + w);
  ink_left_ = std::min(ink_left_, l);
  ink_right_ = std::max(ink_right_, r);
}

void PageRaster::finish() {
  if (!padded_ || too_large_ || !valid()) return;
  padded_ = false;
  const size_t w = static_cast<size_t>(width_);
  const int data_width = std::min(width_, data_bytes_ * 8);
  std::vector<uint8_t> all;
  all.swap(gray_);
  const int rows = static_cast<int>(all.size() / (w ? w : 1));
  int first = -1, last = -1;
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = all.data() + static_cast<size_t>(y) * w;
    std::fill(row + data_width, row + w, 255);
    int l, r;
    if (inked(row, &l, &r)) {
      if (first < 0) first = y;
      last = y;
      ink_left_ = std::min(ink_left_, l);
      ink_right_ = std::max(ink_right_, r);
    }
  }
  first_inked_ = first;
  if (first < 0) return;
  gray_.assign(all.begin() + static_cast<long>(first * w), all.begin() + static_cast<long>((last + 1) * w));
}

Placement place_page(int page_width, int ink_left, int ink_right, int paper_dots, bool enlarge) {
  Placement p;
  if (page_width <= 0 || paper_dots <= 0) return p;
  if (page_width <= paper_dots) {
    p.x0 = 0;
    p.width = page_width;
    p.out_width = enlarge ? paper_dots : page_width;
    return p;
  }
  if (ink_right < ink_left) {  // blank: nothing to place
    ink_left = 0;
    ink_right = page_width - 1;
  }
  const int middle = (page_width - paper_dots) / 2;
  if (ink_right - ink_left + 1 <= paper_dots) {
    // The paper's width of the page, around its middle where the ink is.
    int x0 = middle;
    if (ink_left < x0) x0 = ink_left;
    if (ink_right > x0 + paper_dots - 1) x0 = ink_right - paper_dots + 1;
    p.x0 = x0;
    p.width = paper_dots;
    p.out_width = paper_dots;
    return p;
  }
  p.x0 = ink_left;
  p.width = ink_right - ink_left + 1;
  p.out_width = paper_dots;
  return p;
}

bool print_page(qm_printer* mem, const PageRaster& page, int paper_dots, bool enlarge,
                bool gray_input, std::string* error) {
  if (page.width() > kMaxPageWidth) {
    *error = "a page " + std::to_string(page.width()) + " dots wide: at most " +
             std::to_string(kMaxPageWidth) + " are taken";
    return false;
  }
  if (page.too_large()) {
    *error = "a page of more than " + std::to_string(kMaxPageBytes) +
             " bytes of pixels with ink (" + std::to_string(page.width()) + " dots wide)";
    return false;
  }
  if (page.height() == 0) return true;  // a blank page prints nothing
  const Placement at =
      place_page(page.width(), page.ink_left(), page.ink_right(), paper_dots, enlarge);
  const long long rows = printed_rows(page.height(), at.width, at.out_width);
  const long long bytes = rows * ((at.out_width + 7) / 8);
  if (bytes > static_cast<long long>(QM_JOB_MAX)) {
    *error = "the page prints as " + std::to_string(rows) + " rows of dots, " +
             std::to_string(bytes) + " bytes: more than a printer job holds (" +
             std::to_string(QM_JOB_MAX) + ")";
    return false;
  }
  std::string opts = gray_input ? "dither=floyd" : "dither=threshold";
  opts += ",align=center";
  if (at.out_width != at.width) opts += ",width=" + std::to_string(at.out_width);
  if (qm_image(mem, page.gray() + at.x0, at.width, page.height(), page.width(), opts.c_str()) !=
      0) {
    *error = qm_error(mem);
    return false;
  }
  return true;
}

}  // namespace qpa
