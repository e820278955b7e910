// The printer object's paper and device calls: the cut, feeding lines, the
// drawer pulse, the self-test and the stored logos.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/escpos.h"
#include "core/models.h"
#include "printer/call_bytes.h"
#include "printer/option_tables.h"
#include "printer/printer.h"

using namespace quillmar;

extern "C" {

QM_API int qm_cut(qm_printer* p, int partial) {
  return call(p, "qm_cut", [&]() -> int {
    // GS V 65/66 0: feed to the cutter, then cut (66 partial). A model
    // without a cutter is sent nothing; one with a single kind of cut makes
    // that cut whichever is asked.
    const Profile& pr = *p->profile;
    if (!has_feature(pr, model_database::kFullCut | model_database::kPartialCut)) {
      return fail(p, QM_ENOSUPPORT, p->target + ": " + profile_label(pr) + " has no cutter");
    }
    if (partial && !has_feature(pr, model_database::kPartialCut)) partial = 0;
    if (!partial && !has_feature(pr, model_database::kFullCut)) partial = 1;
    Bytes out;
    put(out, command::feed_and_cut(partial != 0));
    return emit(p, out);
  });
}

QM_API int qm_feed(qm_printer* p, int lines) {
  return call(p, "qm_feed", [&]() -> int {
    if (lines < 0 || lines > 255) {
      return fail(p, QM_EINVAL, "feed of " + std::to_string(lines) + " lines refused: 0 to 255");
    }
    Bytes out;
    put(out, command::print_and_feed(static_cast<uint8_t>(lines)));
    return emit(p, out);
  });
}

QM_API int qm_drawer(qm_printer* p, int pin) {
  return call(p, "qm_drawer", [&]() -> int {
    if (lacks(p, model_database::kPulse, "a drawer pulse")) return QM_ENOSUPPORT;
    if (pin != 0 && pin != 1)
      return fail(p, QM_EINVAL,
                  "drawer pin " + std::to_string(pin) + " refused: 0 (pin 2) or 1 (pin 5)");
    Bytes out;
    put(out, command::drawer_pulse(static_cast<uint8_t>(pin)));
    return emit(p, out);
  });
}

QM_API int qm_self_test(qm_printer* p) {
  return call(p, "qm_self_test", [&]() -> int {
    Bytes out;
    put(out, escpos::kSelfTest);
    return emit(p, out);
  });
}

QM_API int qm_logo(qm_printer* p, int number, const char* options) {
  return call(p, "qm_logo", [&]() -> int {
    if (number < 1 || number > 255) {
      return fail(p, QM_EINVAL, "stored image " + std::to_string(number) + " refused: 1 to 255");
    }
    OptionValues v;
    if (read_or_fail(p, kLogoOptions, options, &v) != QM_OK) return QM_EINVAL;
    const int mode = v.get(kLogoMode), align = v.get(kLogoAlign);
    Bytes body, out;
    put(body,
        command::print_stored_image(static_cast<uint8_t>(number), static_cast<uint8_t>(mode)));
    aligned(out, p, align, body);
    return emit(p, out);
  });
}

}  // extern "C"
