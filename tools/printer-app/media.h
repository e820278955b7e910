// The paper rolls as IPP media: a 58, 80 or 112 mm roll with its real side
// margins (48, 72 or 104 mm printable), a page of any length on it (a custom
// size from 10 mm to 3 m), a default page CUPS can name, and the sheets
// programs print on (A4, Letter), which print scaled to the roll.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace qpa {

struct Roll {
  const char* driver;    // the driver that prints on it: "escpos-80mm"
  int mm;                // the roll's width as it is sold: 80
  int paper_width;       // hundredths of mm
  int printable_width;   // hundredths of mm
  int side_margin;       // hundredths of mm
  int dots;              // printable dots at 203 dpi
  const char* media[5];  // default page, A4, Letter, custom maximum and minimum
};

// The rolls, narrowest first; one driver each.
extern const Roll kRolls[];
extern const int kRollCount;
// The roll of a driver ("escpos-58mm"); NULL for another name.
const Roll* roll_of_driver(const char* driver);
const Roll& roll_of(bool narrow);

// Fills the driver's media for `roll`: sizes, ranges, source, type, default
// and ready media, with `side_margin` (hundredths of mm) on either side.
void set_roll_media(pappl_pr_driver_data_t* d, const Roll& roll, int side_margin);

// A line of a saved state naming the media of earlier versions (a page as
// wide as the printable line, 72.1 or 48.1 mm, no margins: CUPS could name
// no default page of it) as a printer's default or ready media: made the
// roll of today. True when it changed `line`.
bool migrate_media_line(std::string* line);

}  // namespace qpa
