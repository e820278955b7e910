/*
 * Looks up printer models in the library's database, prints them, and asks a connected printer
 * which one it is. The lookup and the listing walk the database by index from 0 until the library
 * returns something other than QM_OK, so neither needs a count or a printer. Identifying opens the
 * printer first and turns the library's result into the exit status.
 */
#include "models.h"

#include <strings.h>

#include <cstdio>

#include "commands.h"
#include "printer.h"

namespace qcli {

namespace {

// The width comes in tenths of a millimetre: 725 prints as "72.5 mm" and 800 as "80 mm", as %g
// drops the trailing zero. A width or dot count of 0 or less prints as "?".
std::string paper(const qm_model_facts& f) {
  std::string s;
  if (f.paper_mm10 > 0) {
    char mm[32];
    std::snprintf(mm, sizeof mm, "%g mm", f.paper_mm10 / 10.0);
    s = mm;
  } else {
    s = "? mm";
  }
  s += f.paper_dots > 0 ? ", " + std::to_string(f.paper_dots) + " dots" : ", ? dots";
  return s;
}

}  // namespace

bool database_model(const std::string& name, qm_model_facts* out) {
  qm_model_facts f{};
  // `out` is written only on a match, so a caller's facts survive a failed lookup.
  for (int i = 0; qm_model_facts_at(i, &f) == QM_OK; ++i) {
    if (::strcasecmp(name.c_str(), f.name) == 0) {
      *out = f;
      return true;
    }
  }
  return false;
}

int identify(const Parsed&, Printer* pr) {
  if (const int s = pr->open()) return s;
  qm_identity id{};
  const int r = qm_identify(pr->get(), &id);
  if (r == QM_OK) {
    std::printf("maker: %s\nmodel: %s\nfirmware: %s\n", id.maker, id.model, id.firmware);
    std::printf("database: %s\n", id.match[0] != '\0' ? id.match : "(no such model)");
  } else if (r != QM_ENOREPLY) {
    // A missing reply is not handled here: the lines below are still printed for it, and kNoReply
    // is returned after them.
    return pr->check(r, "cannot ask who the printer is");
  }
  std::printf("found: %s\n", id.reason);
  std::printf("printing with: %s (%s)\n", id.chosen, id.why);
  if (r == QM_ENOREPLY) {
    std::fflush(stdout);
    return kNoReply;
  }
  return 0;
}

int list_models(const Parsed& options, Printer*) {
  const bool tables = options.has("--tables");
  std::printf("Models of the printer database (escpos-printer-db, CC BY 4.0), for --model:\n");
  qm_model_facts f{};
  for (int i = 0; qm_model_facts_at(i, &f) == QM_OK; ++i) {
    std::string columns = std::to_string(f.columns_a);
    if (f.columns_b > 0) {
      columns += '/';
      columns += std::to_string(f.columns_b);
    }
    std::printf("  %-17s %-15.15s %-20s %5s cols  %s\n", f.name, f.vendor, paper(f).c_str(),
                columns.c_str(), f.features[0] != '\0' ? f.features : "(no print features)");
    if (tables)
      std::printf("  %-17s code tables: %s\n", "", f.code_tables[0] ? f.code_tables : "none");
  }
  std::printf("The seed's models (profiles 0 to 3): %s\n", model_names().c_str());
  return 0;
}

}  // namespace qcli
