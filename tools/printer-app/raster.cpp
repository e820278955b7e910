#include "raster.h"

#include <algorithm>
#include <cstring>

namespace qpa {

namespace {

// The 8 grey pixels of each byte of 1-bit data, for either meaning of a set
// bit: [zero_is_black][byte].
struct Unpacked {
  uint8_t px[2][256][8];
  Unpacked() {
    for (int z = 0; z < 2; ++z) {
      for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) {
          const bool bit = b & (0x80 >> i);
          px[z][b][i] = (bit != (z == 1)) ? 0 : 255;
        }
      }
    }
  }
};
const Unpacked kUnpacked;

// Grey pixels of a line of 1-bit data, `width` of them.
void unpack_1bit(const uint8_t* line, int width, bool zero_is_black, uint8_t* out) {
  const auto& table = kUnpacked.px[zero_is_black ? 1 : 0];
  const int whole = width / 8;
  for (int i = 0; i < whole; ++i) std::memcpy(out + i * 8, table[line[i]], 8);
  if (width % 8) std::memcpy(out + whole * 8, table[line[whole]], static_cast<size_t>(width % 8));
}

// True when one of the 8 bytes at `p` is below 128 (a dot).
inline bool word_inked(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return (~v & 0x8080808080808080ULL) != 0;
}

}  // namespace

PageRaster::PageRaster(int width, int bits, bool zero_is_black, bool padded_1bit, size_t max_bytes)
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

void PageRaster::reserve_rows(long long rows) {
  if (!valid() || too_large_ || rows <= 0) return;
  const size_t w = static_cast<size_t>(width_);
  const size_t most = max_bytes_ / w;
  const size_t n = static_cast<size_t>(rows) < most ? static_cast<size_t>(rows) : most;
  if (padded_) {
    raw_.reserve(n * ((w + 7) / 8));
  } else {
    gray_.reserve(n * w);
  }
}

// The first and last columns below 128, eight at a time where the row is
// white (most of a receipt's rows are).
bool PageRaster::inked(const uint8_t* row, int* left, int* right) const {
  const int n = width_;
  int x = 0;
  while (x + 8 <= n && !word_inked(row + x)) x += 8;
  while (x < n && row[x] >= 128) ++x;
  if (x == n) return false;
  int y = n - 1;
  while (y - 7 > x && !word_inked(row + y - 7)) y -= 8;
  while (row[y] >= 128) --y;
  *left = x;
  *right = y;
  return true;
}

void PageRaster::add_line(const uint8_t* line) {
  if (!valid()) return;
  ++rows_;
  if (too_large_) return;
  const size_t w = static_cast<size_t>(width_);
  if (padded_) {
    // Every row is kept, as it came, until finish() knows which columns
    // are padding; the limit counts the grey bytes it will make.
    const int bytes = (width_ + 7) / 8;
    for (int i = bytes - 1; i >= data_bytes_; --i) {
      if (line[i] != 0xFF) {
        data_bytes_ = i + 1;
        break;
      }
    }
    if ((padded_rows_ + 1) * w > max_bytes_) {
      too_large_ = true;
      raw_.clear();
      raw_.shrink_to_fit();
      return;
    }
    raw_.insert(raw_.end(), line, line + bytes);
    ++padded_rows_;
    return;
  }
  uint8_t* row = row_.data();
  if (bits_ == 1) {
    unpack_1bit(line, width_, zero_is_black_, row);
  } else if (zero_is_black_) {
    std::memcpy(row, line, w);
  } else {
    for (size_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(255 - line[x]);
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
  const size_t bytes = (w + 7) / 8;
  const int data_width = std::min(width_, data_bytes_ * 8);
  std::vector<uint8_t> raw;
  raw.swap(raw_);
  // A row has ink when a bit of its data (not its padding) is black.
  const size_t whole = static_cast<size_t>(data_width / 8);
  const int rest = data_width % 8;
  const uint8_t white = zero_is_black_ ? 0xFF : 0x00;
  auto has_ink = [&](const uint8_t* line) {
    for (size_t i = 0; i < whole; ++i) {
      if (line[i] != white) return true;
    }
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> rest);
    return rest && ((line[whole] ^ white) & mask) != 0;
  };
  int first = -1, last = -1;
  for (size_t y = 0; y < padded_rows_; ++y) {
    if (has_ink(raw.data() + y * bytes)) {
      if (first < 0) first = static_cast<int>(y);
      last = static_cast<int>(y);
    }
  }
  first_inked_ = first;
  if (first < 0) return;
  gray_.resize(static_cast<size_t>(last - first + 1) * w);
  for (int y = first; y <= last; ++y) {
    uint8_t* row = gray_.data() + static_cast<size_t>(y - first) * w;
    unpack_1bit(raw.data() + static_cast<size_t>(y) * bytes, width_, zero_is_black_, row);
    std::fill(row + data_width, row + w, 255);
    int l, r;
    if (inked(row, &l, &r)) {
      ink_left_ = std::min(ink_left_, l);
      ink_right_ = std::max(ink_right_, r);
    }
  }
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

bool is_bilevel(const uint8_t* gray, int width, int height, int stride) {
  const size_t w = static_cast<size_t>(width);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = gray + static_cast<size_t>(y) * static_cast<size_t>(stride);
    // 0 and 255 are the bytes that 1 added to leaves at 1 or 0; a loop
    // without an early exit inside a row is one the compiler vectorises.
    unsigned other = 0;
    for (size_t x = 0; x < w; ++x) other |= static_cast<uint8_t>(row[x] + 1) > 1;
    if (other) return false;
  }
  return true;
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
  const uint8_t* first = page.gray() + at.x0;
  const bool floyd = gray_input && (at.out_width != at.width ||
                                    !is_bilevel(first, at.width, page.height(), page.width()));
  std::string opts = floyd ? "dither=floyd" : "dither=threshold";
  opts += ",align=center";
  if (at.out_width != at.width) opts += ",width=" + std::to_string(at.out_width);
  if (qm_image(mem, first, at.width, page.height(), page.width(), opts.c_str()) != 0) {
    *error = qm_error(mem);
    return false;
  }
  return true;
}

}  // namespace qpa
