// The printer's model: who the printer says it is (asked through the
// printer object when the printer is added), kept as its make and model
// (and so in the IEEE 1284 device ID PAPPL makes of it and saves), and what
// it makes of the driver: the dots printed across, the side margins, the
// printer object's options (the model's code tables and columns).
#pragma once

#include <pappl/pappl.h>

#include <string>

#include "media.h"
#include "quillmar_printer.h"

namespace qpa {

// A model of the printer database by its name (any case); NULL for none.
const qm_model_facts* database_model(const std::string& name);

// The model an IEEE 1284 device ID names: its MDL (or MODEL) a database
// model's name, or its MFG and MDL together the maker and name as this
// application's make and model says them ("MFG:Star;MDL:Micronics TSP600;",
// made by PAPPL of "Star Micronics TSP600"). NULL for none.
const qm_model_facts* model_of_device_id(const char* device_id);
// The model a make and model ("Epson TM-T88V") names; NULL for none.
const qm_model_facts* model_of_make_and_model(const char* make_and_model);

// The roll a model prints on, from its paper width (else its dots); NULL
// for a customer display or a model of no known width.
const Roll* roll_of_model(const qm_model_facts& m);

// Whether a model has a paper cutter (a full or a partial cut); a printer
// of no known model is taken to have one.
bool has_cutter(const qm_model_facts* m);

// What a printer without a cutter gets where another is cut: ESC J 120,
// the paper fed 120 dots (15 mm at 203 dpi, about four lines of text), so
// that the last line printed is above the tear bar. The printer database
// gives no model's distance from print head to tear bar; 15 mm is more
// than the 58 and 80 mm receipt printers' usual 10 to 13 mm.
constexpr unsigned char kTearOffFeed[] = {0x1B, 0x4A, 120};

// What a driver's roll becomes for a model (NULL: none known).
struct Setup {
  const Roll* roll = nullptr;
  const qm_model_facts* model = nullptr;
  int dots = 576;       // dots printed across, at 203 dpi
  int side_margin = 0;  // hundredths of mm, either side
  std::string options;  // the printer object's qm_open options for the jobs
  std::string make_and_model;
};
// The model's own width where it is no wider than the roll's printed line,
// else the roll's (the library's 58 or 80 mm; without a model a 112 mm
// roll prints the library's 80 mm line, 576 dots, in its middle).
Setup setup_for(const Roll& roll, const qm_model_facts* m);

// The model of a device URI's option model=NAME ("socket://h?model=TM-T88V");
// NULL when it has none or names no database model.
const qm_model_facts* model_of_uri(const char* device_uri);

// Who the printer at a device URI of this application's schemes is: asked
// with GS I through the printer object (a model= in the URI is taken as
// given). `model` NULL when it cannot be known, `reason` saying why.
struct Identification {
  const qm_model_facts* model = nullptr;
  std::string reason;
};
Identification identify_printer(const char* device_uri);

// The same, for a printer being added: asked once for the auto-add callback
// and the driver callback of the same add (kept a minute, taken once).
Identification identification_for_add(const char* device_uri, bool take);

// Printers are being loaded from the saved state (not added): their model
// is read from what was saved, never asked of the printer.
void set_loading_state(bool loading);
bool loading_state();

// The setup of a printer made (its driver and its make and model), for its
// jobs.
Setup printer_setup(pappl_printer_t* printer);

}  // namespace qpa
