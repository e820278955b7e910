// Who the virtual printer says it is: a model of the printer database
// (--model NAME), or the virtual printer itself. It answers GS I as that
// model (maker, model, firmware, fonts, the ID bytes), decodes ESC t by the
// model's own numbers, and lacks what the model lacks (a cutter, QR).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qvp {

struct Identity {
  std::string maker = "Quillmar";
  std::string model = "Virtual Printer";
  std::string firmware = "1.0";
  std::string fonts = "ANK";  // GS I 69: the fonts it has
  uint8_t model_id = 0x20;    // GS I 1
  uint8_t type_id = 0x02;     // GS I 2: bit 1, an autocutter
  bool from_database = false;
  int paper_dots = 0;  // 0: --paper's
  bool cutter = true;
  bool qr = true;
  // The model's ESC t numbers and the common numbers of their tables (the
  // virtual printer's own); empty: the common numbering.
  std::map<int, int> code_tables;
};

// The database model of that name (any case): false with the names known.
bool identity_for(const std::string& name, Identity* out, std::string* error);

// The reply to GS I n: one byte for n = 1, 2, 3 (and 49, 50, 51); for 65
// (firmware), 66 (maker), 67 (model) and 69 (fonts) "_", the text and NUL.
// Nothing for another n.
void printer_id_reply(const Identity& id, uint8_t n, std::vector<uint8_t>& reply);

}  // namespace qvp
