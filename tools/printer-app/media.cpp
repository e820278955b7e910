#include "media.h"

#include <cstdio>
#include <cstring>

namespace qpa {

// The default page is the roll's width and 297 mm long: CUPS lays text out
// on it and places a smaller page on it; the white below and above the ink
// is not printed. The custom range runs from the printable width (a page
// no wider than what the printer prints) to the paper's width, 10 mm to
// 3 m long, with 1 mm to spare at either end: CUPS sends a custom size in
// whole points (Custom.72.1x150mm arrives 71.97 mm wide, 80 mm as 79.72 or
// 80.08). A4 and Letter are the sheets programs print on.
const Roll kRolls[] = {
    {"escpos-58mm",
     58,
     5800,
     4800,
     500,
     384,
     {"om_roll-58_58x297mm", "iso_a4_210x297mm", "na_letter_8.5x11in", "roll_max_59x3000mm",
      "roll_min_47x10mm"}},
    {"escpos-80mm",
     80,
     8000,
     7200,
     400,
     576,
     {"om_roll-80_80x297mm", "iso_a4_210x297mm", "na_letter_8.5x11in", "roll_max_81x3000mm",
      "roll_min_71x10mm"}},
    // 112 mm paper, 104 mm printed (833 dots), as the widest models of the
    // printer database print.
    {"escpos-112mm",
     112,
     11200,
     10400,
     400,
     833,
     {"om_roll-112_112x297mm", "iso_a4_210x297mm", "na_letter_8.5x11in", "roll_max_113x3000mm",
      "roll_min_103x10mm"}},
};
const int kRollCount = 3;

namespace {

constexpr int kMediaCount = 5;

}  // namespace

const Roll* roll_of_driver(const char* driver) {
  if (!driver) return nullptr;
  for (int i = 0; i < kRollCount; ++i) {
    if (std::strcmp(driver, kRolls[i].driver) == 0) return &kRolls[i];
  }
  return nullptr;
}

const Roll& roll_of(bool narrow) { return narrow ? kRolls[0] : kRolls[1]; }

void set_roll_media(pappl_pr_driver_data_t* d, const Roll& roll, int side_margin) {
  d->num_media = kMediaCount;
  for (int i = 0; i < kMediaCount; ++i) d->media[i] = roll.media[i];
  // Side margins only: with all four margins 0 CUPS names the size
  // "....Borderless" and no longer finds its default page among them.
  d->borderless = false;
  d->left_right = side_margin;
  d->bottom_top = 0;
  d->num_source = 1;
  d->source[0] = "main-roll";
  d->num_type = 1;
  d->type[0] = "continuous";
  pappl_media_col_t m{};
  m.size_width = roll.paper_width;
  m.size_length = 29700;
  m.left_margin = m.right_margin = side_margin;
  m.top_margin = m.bottom_margin = 0;
  std::snprintf(m.size_name, sizeof m.size_name, "%s", roll.media[0]);
  std::snprintf(m.source, sizeof m.source, "main-roll");
  std::snprintf(m.type, sizeof m.type, "continuous");
  m.tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS;
  d->media_default = m;
  d->media_ready[0] = m;
  d->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
}

bool migrate_media_line(std::string* line) {
  if (line->rfind("media-col-default ", 0) != 0 && line->rfind("media-col-ready", 0) != 0) {
    return false;
  }
  const bool narrow = line->find("name=\"om_receipt-58_48.1x297mm\"") != std::string::npos;
  if (!narrow && line->find("name=\"om_receipt-80_72.1x297mm\"") == std::string::npos) return false;
  const Roll& roll = roll_of(narrow);
  const size_t key_end = line->find(' ');
  char values[256];
  std::snprintf(values, sizeof values,
                " left=\"%d\" length=\"29700\" name=\"%s\" right=\"%d\" source=\"main-roll\" "
                "tracking=\"continuous\" type=\"continuous\" width=\"%d\"",
                roll.side_margin, roll.media[0], roll.side_margin, roll.paper_width);
  const bool newline = !line->empty() && line->back() == '\n';
  *line = line->substr(0, key_end) + values + (newline ? "\n" : "");
  return true;
}

}  // namespace qpa
