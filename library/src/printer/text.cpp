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
#include "printer/option_tables.h"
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
    // Checked whole before anything is sent: nothing half done.
    OptionValues v;
    if (read_or_fail(p, kStyleOptions, options, &v) != QM_OK) return QM_EINVAL;
    const std::vector<Option>& list = *v.list;
    qm_printer::Modes want = p->modes;
    // Each mode given, by its row; those not given stay.
    int* mode_of[kStyleRows] = {};
    mode_of[kStyleBold] = &want.bold;
    mode_of[kStyleUnderline] = &want.underline;
    mode_of[kStyleFont] = &want.font;
    mode_of[kStyleAlign] = &want.align;
    mode_of[kStyleReverse] = &want.reverse;
    mode_of[kStyleUpsideDown] = &want.upside_down;
    mode_of[kStyleSpacing] = &want.spacing;
    for (const Option& o : list) {
      if (mode_of[o.entry] != nullptr) *mode_of[o.entry] = static_cast<int>(o.number);
    }
    const bool reset = v.has(kStyleReset) && v.get(kStyleReset) != 0;
    int width = v.has(kStyleWidth) ? v.get(kStyleWidth) : 0;  // 0: not given
    int height = v.has(kStyleHeight) ? v.get(kStyleHeight) : 0;
    const bool size_given = width != 0 || height != 0;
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
      if (o.entry == kStyleBold) set_mode(out, p->modes.bold, want.bold, command::emphasis);
      if (o.entry == kStyleUnderline)
        set_mode(out, p->modes.underline, want.underline, command::underline);
      if (o.entry == kStyleFont) {
        set_mode(out, p->modes.font, want.font, command::font);
        p->text.font_b = want.font == 1;
      }
      if (o.entry == kStyleAlign) set_mode(out, p->modes.align, want.align, command::justify);
      if (o.entry == kStyleReverse) set_mode(out, p->modes.reverse, want.reverse, command::reverse);
      if (o.entry == kStyleUpsideDown) {
        set_mode(out, p->modes.upside_down, want.upside_down, command::upside_down);
      }
      if (o.entry == kStyleSpacing && want.spacing != p->modes.spacing) {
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
