/*
 * Turns status bytes, raster lines and text into the forms the job code uses, with no I/O. A
 * PageRaster takes its rows from the top through add_line, and height() then tells how much of the
 * grey buffer to print. Status bytes become reason bits, which reasons_text puts into words for
 * messages.
 */
#include "convert.h"

#include <cstring>

namespace qpa {

unsigned reasons_from_status(const uint8_t* r, int count) {
  if (count < 3) return kReasonOffline;
  unsigned reasons = 0;
  const bool offline = r[0] & 0x08;
  if (r[1] & 0x04) reasons |= kReasonCoverOpen;
  if ((r[1] & 0x20) || (r[2] & 0x60) == 0x60) reasons |= kReasonMediaEmpty;
  if (r[1] & 0x40) reasons |= kReasonOther;
  // Paper out wins over paper low: a third reply of 0x6C has both pairs of bits set and gives
  // media-empty alone.
  if ((r[2] & 0x0C) == 0x0C && !(reasons & kReasonMediaEmpty)) reasons |= kReasonMediaLow;
  if (offline && !(reasons & (kReasonCoverOpen | kReasonMediaEmpty | kReasonOther))) {
    reasons |= kReasonOffline;
  }
  return reasons;
}

std::string reasons_text(unsigned reasons) {
  static const struct {
    unsigned bit;
    const char* name;
  } kNames[] = {{kReasonMediaEmpty, "media-empty"},
                {kReasonMediaLow, "media-low"},
                {kReasonCoverOpen, "cover-open"},
                {kReasonOffline, "offline"},
                {kReasonOther, "other"}};
  std::string s;
  for (const auto& n : kNames) {
    if (!(reasons & n.bit)) continue;
    if (!s.empty()) s += ", ";
    s += n.name;
  }
  return s.empty() ? "none" : s;
}

// An unknown or empty word leaves *out as it was, so settings_of keeps its preset default.
bool parse_cut_mode(std::string_view w, CutMode* out) {
  if (w == "after-job")
    *out = CutMode::AfterJob;
  else if (w == "after-copy")
    *out = CutMode::AfterCopy;
  else if (w == "never")
    *out = CutMode::Never;
  else
    return false;
  return true;
}

const char* cut_mode_name(CutMode m) {
  switch (m) {
    case CutMode::AfterJob: return "after-job";
    case CutMode::AfterCopy: return "after-copy";
    case CutMode::Never: return "never";
  }
  return "after-job";
}

PageRaster::PageRaster(int width, int bits, bool zero_is_black)
    : width_(width), bits_(bits), zero_is_black_(zero_is_black) {
  if (!valid()) width_ = 0;
}

void PageRaster::add_line(const uint8_t* line) {
  if (!valid()) return;
  const size_t w = static_cast<size_t>(width_);
  const size_t at = gray_.size();
  gray_.resize(at + w);
  uint8_t* row = gray_.data() + at;
  bool inked = false;
  for (size_t x = 0; x < w; ++x) {
    uint8_t v;
    if (bits_ == 1) {
      const bool bit = line[x / 8] & (0x80 >> (x % 8));
      // In black_1 a set bit is ink: the byte 0x80 gives 0 for its first pixel and 255 for the
      // other seven.
      v = (bit != zero_is_black_) ? 0 : 255;
    } else {
      v = zero_is_black_ ? line[x] : static_cast<uint8_t>(255 - line[x]);
    }
    row[x] = v;
    inked |= v < 128;
  }
  // rows_ is still this row's index here, so this must come before the increment.
  if (inked) last_inked_ = rows_;
  ++rows_;
  // Only rows up to the last inked one are kept, with the white ones since.
  // A long white stretch is kept until the page shows whether it ends there.
}

std::string printer_text(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 1);
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\r') {
      out += '\n';
      // CR LF is one line end; without this skip it would print an extra blank line. A, CR, LF, B,
      // FF becomes A, LF, B, LF.
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '\f') {
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else if (c == '\n' || c == '\t' || c >= 0x20) {
      if (c != 0x7F) out += static_cast<char>(c);
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace qpa
