// The printer object's text calls: text in UTF-8, encoded by the code
// tables of the printer's profile, and the styles (ESC !, ESC E, ESC -, GS !,
// ESC a, ESC {, GS B, ESC 3) set only where they change.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/escpos.h"
#include "core/models.h"
#include "printer/call_bytes.h"
#include "printer/options.h"
#include "printer/printer.h"

using namespace quillmar;

extern "C" {

QM_API int qm_text(qm_printer* p, const char* utf8) {
  return call(p, "qm_text", [&]() -> int {
    if (utf8 == nullptr) return fail(p, QM_EINVAL, "NULL text refused");
    if (utf8[0] == '\0') return QM_OK;  // nothing to print, nothing sent
    const size_t n = std::strlen(utf8);
    if (n > QM_JOB_MAX) {
      return fail(p, QM_ETOOBIG,
                  "text of " + std::to_string(n) + " bytes refused: a job holds at most " +
                      std::to_string(QM_JOB_MAX));
    }
    TextState state = p->text;
    if (sent_as_is(state, std::string_view(utf8, n))) {
      // Printable ASCII, LF, CR and HT go out as they are: no encoding, no
      // copy.
      const int r = emit(p, reinterpret_cast<const uint8_t*>(utf8), n);
      if (r == QM_OK) {
        as_is_sent(state);
        p->text = state;
      }
      return r;
    }
    std::vector<uint8_t> out;
    std::string note;
    encode_text(*p->profile, state, std::string_view(utf8, n), out, &note);
    const int r = emit(p, out);
    if (r == QM_OK) {
      p->text = state;
      p->error = note;
    }
    return r;
  });
}

QM_API int qm_style(qm_printer* p, const char* options) {
  return call(p, "qm_style", [&]() -> int {
    std::vector<Option>& list = option_list();
    if (parse_or_fail(p, options, &list) != QM_OK) return QM_EINVAL;
    // Checked whole before anything is sent: nothing half done.
    qm_printer::Modes want = p->modes;
    bool reset = false;
    int width = 0, height = 0;  // 0: not given
    bool size_given = false;
    std::string reason;
    for (const Option& o : list) {
      bool flag = false;
      int v = 0;
      bool ok = true;
      if (o.key == "reset") {
        reset = true;
      } else if (o.key == "bold") {
        ok = option_flag(o, &flag, &reason);
        want.bold = flag;
      } else if (o.key == "underline") {
        ok = option_int(o, 0, 2, &want.underline, &reason);
      } else if (o.key == "font") {
        ok = option_word(o, {"a", "b"}, &want.font, &reason);
      } else if (o.key == "align") {
        want.align = align_index(o.value);
        ok = want.align >= 0;
        if (!ok) reason = "option align=" + o.value + ": give left, center or right";
      } else if (o.key == "width") {
        ok = option_int(o, 1, 8, &width, &reason);
        size_given = true;
      } else if (o.key == "height") {
        ok = option_int(o, 1, 8, &height, &reason);
        size_given = true;
      } else if (o.key == "reverse") {
        ok = option_flag(o, &flag, &reason);
        want.reverse = flag;
      } else if (o.key == "upside_down") {
        ok = option_flag(o, &flag, &reason);
        want.upside_down = flag;
      } else if (o.key == "spacing") {
        if (o.value == "default") {
          want.spacing = -2;
        } else {
          ok = option_int(o, 0, 255, &v, &reason);
          want.spacing = v;
        }
      } else {
        return fail(p, QM_EINVAL,
                    unknown_option(o,
                                   "reset, bold, underline, font, align, width, height, "
                                   "reverse, upside_down, spacing"));
      }
      if (!ok) return fail(p, QM_EINVAL, reason);
    }
    // A size not given keeps the printer's, or the power-on 1 after a reset.
    if (width == 0) width = reset || p->modes.width < 0 ? 1 : p->modes.width;
    if (height == 0) height = reset || p->modes.height < 0 ? 1 : p->modes.height;
    const qm_printer::Modes before = p->modes;
    const TextState text_before = p->text;
    Bytes out;
    if (reset) {
      put(out, escpos::kInitialize);
      forget_modes(p);
    }
    for (const Option& o : list) {
      if (o.key == "bold") set_mode(out, p->modes.bold, want.bold, command::emphasis);
      if (o.key == "underline")
        set_mode(out, p->modes.underline, want.underline, command::underline);
      if (o.key == "font") {
        set_mode(out, p->modes.font, want.font, command::font);
        p->text.font_b = want.font == 1;
      }
      if (o.key == "align") set_mode(out, p->modes.align, want.align, command::justify);
      if (o.key == "reverse") set_mode(out, p->modes.reverse, want.reverse, command::reverse);
      if (o.key == "upside_down") {
        set_mode(out, p->modes.upside_down, want.upside_down, command::upside_down);
      }
      if (o.key == "spacing" && want.spacing != p->modes.spacing) {
        if (want.spacing == -2) {
          put(out, command::default_line_spacing());
        } else {
          put(out, command::line_spacing(static_cast<uint8_t>(want.spacing)));
        }
        p->modes.spacing = want.spacing;
      }
    }
    if (size_given) character_size(out, p, width, height);
    const int r = emit(p, out);
    if (r != QM_OK) {  // the printer did not get them: it keeps what it had
      p->modes = before;
      p->text = text_before;
    }
    return r;
  });
}

}  // extern "C"
