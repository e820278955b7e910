// The printer application's conversions that need neither PAPPL nor a
// printer: raster lines to grey pictures, status replies to printer-state
// reasons, the printer settings' words, text as the printer takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qpa {

// IPP printer-state-reasons, the same bits as PAPPL's pappl_preason_t.
enum Reason : unsigned {
  kReasonOther = 0x0001,
  kReasonCoverOpen = 0x0002,
  kReasonMediaEmpty = 0x0080,
  kReasonMediaLow = 0x0200,
  kReasonOffline = 0x0800,
};
// The reasons this application sets and clears from the printer's status.
constexpr unsigned kStatusReasons =
    kReasonOther | kReasonCoverOpen | kReasonMediaEmpty | kReasonMediaLow | kReasonOffline;

// The reasons for the replies to DLE EOT 1, 2 and 4 (in that order; `count`
// of them answered). Fewer than three replies: offline (the printer did not
// answer). Paper out, a cover open or an error are named as such; offline is
// added only when the printer says it is offline for no cause it names.
unsigned reasons_from_status(const uint8_t* replies, int count);
// Whether a printer with these reasons can print now (paper near its end can).
inline bool can_print(unsigned reasons) { return (reasons & ~kReasonMediaLow) == 0; }
// "media-empty, offline", or "none".
std::string reasons_text(unsigned reasons);

// When the paper is cut.
enum class CutMode { AfterJob, AfterCopy, Never };
bool parse_cut_mode(std::string_view word, CutMode* out);
const char* cut_mode_name(CutMode m);

// One page of raster as grey pixels (0 black, 255 white), from lines of
// black_1 (1 bit, 1 = black) or sgray_8 (0 = black). White rows at the end
// are not kept: on a roll the page is as long as what it shows.
class PageRaster {
 public:
  PageRaster(int width, int bits_per_pixel, bool zero_is_black);
  // False for a line format this class does not take (set at construction).
  bool valid() const { return width_ > 0 && (bits_ == 1 || bits_ == 8); }
  // `line` holds one row in the page's format (width * bits / 8 bytes, rounded up).
  void add_line(const uint8_t* line);
  int width() const { return width_; }
  // Rows up to the last one with a dot.
  int height() const { return last_inked_ + 1; }
  int rows_seen() const { return rows_; }
  const uint8_t* gray() const { return gray_.data(); }

 private:
  int width_, bits_;
  bool zero_is_black_;
  int rows_ = 0;
  int last_inked_ = -1;
  std::vector<uint8_t> gray_;
};

// Text as the printer takes it: CR LF and lone CR as LF, a form feed as
// the end of a line, other control characters (but TAB) dropped so that no
// printer command can be smuggled in, and a final LF so that the last line
// prints. The input is UTF-8 and stays so.
std::string printer_text(std::string_view utf8);

}  // namespace qpa
