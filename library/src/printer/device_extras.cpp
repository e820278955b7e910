// The printer object's calls for what only some printers have: the print
// density (darkness) and the buzzer. The printer database has no entry for
// either, so which printers take them is read from what it does say: the
// maker, and whether the model prints pictures (a thermal printer; Epson's
// impact printers have no density). A profile without a database model, or
// one of the database's generic ESC/POS entries, takes both.
#include <string>

#include "core/escpos.h"
#include "core/models.h"
#include "printer/call_bytes.h"
#include "printer/printer.h"

using namespace quillmar;

namespace {

bool generic(const Profile& p) {
  return p.model == nullptr || std::string(p.model->vendor) == "Generic";
}

// Epson's thermal printers select their density with GS ( K function 49.
bool has_density(const Profile& p) {
  if (generic(p)) return p.model == nullptr || has_feature(p, model_database::kRaster);
  return std::string(p.model->vendor) == "Epson" && has_feature(p, model_database::kRaster);
}

// ESC B n t is no command of the makers' references the database's models
// follow (Epson, Star, Citizen, Bixolon, Seiko, ...); ESC/POS printers
// without a database model and the generic entries take it.
bool has_buzzer(const Profile& p) { return generic(p); }

int no_such(qm_printer* p, const char* what) {
  const model_database::Model& m = *p->profile->model;
  return fail(p, QM_ENOSUPPORT,
              p->target + ": " + profile_label(*p->profile) + " (" + m.vendor + ") has no " + what +
                  " the library knows");
}

}  // namespace

extern "C" {

QM_API int qm_density(qm_printer* p, int level) {
  return call(p, "qm_density", [&]() -> int {
    if (level < -5 || level > 5) {
      return fail(p, QM_EINVAL,
                  "print density " + std::to_string(level) +
                      " refused: -5 (lightest) to 5 (darkest), 0 the standard");
    }
    if (!has_density(*p->profile)) return no_such(p, "print density command (GS ( K)");
    Bytes out;
    put(out, escpos::kSelectPrintDensity);
    out.push_back(static_cast<uint8_t>(level < 0 ? 256 + level : level));
    return emit(p, out);
  });
}

QM_API int qm_buzzer(qm_printer* p, int times, int duration) {
  return call(p, "qm_buzzer", [&]() -> int {
    if (times < 1 || times > 9 || duration < 1 || duration > 9) {
      return fail(p, QM_EINVAL,
                  "buzzer " + std::to_string(times) + " times of " + std::to_string(duration) +
                      " refused: each 1 to 9");
    }
    if (!has_buzzer(*p->profile)) return no_such(p, "buzzer command (ESC B)");
    Bytes out;
    put(out, escpos::kBuzzer);
    out.push_back(static_cast<uint8_t>(times));
    out.push_back(static_cast<uint8_t>(duration));
    return emit(p, out);
  });
}

}  // extern "C"
