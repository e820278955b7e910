// The paper roll as IPP media: an 80 mm or 58 mm roll with its real side
// margins (72 or 48 mm printable), a page of any length on it (a custom
// size from 10 mm to 3 m), a default page CUPS can name, and the sheets
// programs print on (A4, Letter), which print scaled to the roll.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace qpa {

struct Roll {
  int paper_width;      // hundredths of mm
  int printable_width;  // hundredths of mm
  int side_margin;      // hundredths of mm
  int dots;             // printable dots at 203 dpi
};
const Roll& roll_of(bool narrow);

// Fills the driver's media: sizes, ranges, margins, source, type, default
// and ready media.
void set_roll_media(pappl_pr_driver_data_t* d, bool narrow);

// A line of a saved state naming the media of earlier versions (a page as
// wide as the printable line, 72.1 or 48.1 mm, no margins: CUPS could name
// no default page of it) as a printer's default or ready media: made the
// roll of today. True when it changed `line`.
bool migrate_media_line(std::string* line);

}  // namespace qpa
