#include "identity.h"

#include <strings.h>

#include "quillmar_printer.h"

namespace qvp {

namespace {

// The common number of a table by the library's name of it ("PC850").
const std::map<std::string, int>& common_numbers() {
  // Built once, on the first call. Lookups compare exactly, so a key must be spelled as the
  // database spells the table.
  static const std::map<std::string, int> numbers = {
      {"PC437", 0},         {"Katakana", 1},      {"PC850", 2},         {"PC860", 3},
      {"PC863", 4},         {"PC865", 5},         {"PC857", 13},        {"ISO-8859-7", 15},
      {"Windows-1252", 16}, {"PC866", 17},        {"PC852", 18},        {"PC858", 19},
      {"ISO-8859-2", 39},   {"ISO-8859-15", 40},  {"Windows-1250", 45}, {"Windows-1251", 46},
      {"Windows-1253", 47}, {"Windows-1254", 48}, {"Windows-1255", 49}, {"Windows-1257", 51},
      {"Windows-1258", 52},
  };
  return numbers;
}

}  // namespace

bool identity_for(const std::string& name, Identity* out, std::string* error) {
  qm_model_facts f{};
  std::string names;
  // The names passed on the way are kept, so a search that runs off the end can list every known
  // model in its error.
  for (int i = 0; qm_model_facts_at(i, &f) == QM_OK; ++i) {
    names += (names.empty() ? "" : ", ") + std::string(f.name);
    if (::strcasecmp(name.c_str(), f.name) != 0) continue;
    Identity id;
    id.maker = f.vendor;
    id.model = f.name;
    id.firmware = "1.0";
    // The ID follows the model's place in the database: index 0 gives 0x20, index 5 gives 0x25.
    // Reordering the database changes the answers.
    id.model_id = static_cast<uint8_t>(0x20 + i);
    // The added spaces let the searches match whole words, also at either end: " cut " is not
    // found in " partial-cut ", where a hyphen precedes it.
    const std::string features = std::string(" ") + f.features + " ";
    id.cutter = features.find(" cut ") != std::string::npos ||
                features.find(" partial-cut ") != std::string::npos;
    id.qr = features.find(" qr ") != std::string::npos;
    id.type_id = id.cutter ? 0x02 : 0x00;
    id.paper_dots = f.paper_dots;
    id.from_database = true;
    // "0:PC437 16:Windows-1252 ...": the model's number, the table's name.
    const std::string tables = f.code_tables;
    for (size_t at = 0; at < tables.size();) {
      size_t end = tables.find(' ', at);
      if (end == std::string::npos) end = tables.size();
      const std::string pair = tables.substr(at, end - at);
      const size_t colon = pair.find(':');
      const auto common = common_numbers().find(pair.substr(colon + 1));
      // Without a colon, npos + 1 wraps to 0 and the whole pair is looked up, so the colon is
      // tested too. "5:PC852" stores 18 under 5; a table with no common number is left out.
      if (colon != std::string::npos && common != common_numbers().end()) {
        id.code_tables[std::stoi(pair.substr(0, colon))] = common->second;
      }
      at = end + 1;
    }
    *out = id;
    return true;
  }
  *error = "--model " + name + ": no such model (known: " + names + ")";
  return false;
}

void printer_id_reply(const Identity& id, uint8_t n, std::vector<uint8_t>& reply) {
  auto text = [&](const std::string& s) {
    reply.push_back('_');
    reply.insert(reply.end(), s.begin(), s.end());
    reply.push_back(0);
  };
  switch (n) {
    // n may come as the number 1 or as the ASCII digit '1', which is 49.
    case 1:
    case 49: reply.push_back(id.model_id); break;
    case 2:
    case 50: reply.push_back(id.type_id); break;
    case 3:
    case 51: reply.push_back(0x10); break;  // ROM version ID
    case 65: text(id.firmware); break;
    case 66: text(id.maker); break;
    case 67: text(id.model); break;
    case 69: text(id.fonts); break;
    default: break;
  }
}

}  // namespace qvp
