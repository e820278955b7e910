/*
 * Turns the options text for opening a printer into a filled Settings, or into a refusal with its
 * reason. The option table checks the text first; the code then settles what needs more than one
 * row or a lookup, such as which model list holds a name and which options exclude each other.
 * Those last checks rely on the flags set on the way. A refusal can leave *s partly filled, so its
 * values count only after true.
 */
#include "printer/settings.h"

#include <vector>

#include "printer/option_tables.h"

namespace quillmar {

bool parse_settings(const char* text, bool serial, bool network, Settings* s, std::string* reason) {
  std::vector<Option> options;
  OptionValues v;
  if (!read_options(kOpenOptions, text, 0, &options, &v, reason)) return false;
  if (v.has(kOpenModel) && v.text(kOpenModel) == "auto") {
    s->auto_model = true;
    s->model_given = true;
    s->model = "auto";
  } else if (v.has(kOpenModel)) {
    const std::string& name = v.text(kOpenModel);
    // The seed's models by their exact name first (as they always were
    // matched), then either list without regard to case.
    const PrinterModel* m = find_model(name.c_str());
    // A match without regard to case counts only when the database does not find the name, and the
    // first such match stays, since m is then no longer null.
    for (const PrinterModel& k : kPrinterModels) {
      if (m == nullptr && find_database_model(name) == nullptr && same_model_name(name, k.name)) {
        m = &k;
      }
    }
    s->database_model = m == nullptr ? find_database_model(name) : nullptr;
    if (m == nullptr && s->database_model == nullptr) {
      *reason = "option model=" + name + ": no such model (known: " + known_model_names() +
                "; `quillmar models` lists them)";
      return false;
    }
    if (m != nullptr) s->profile = network ? m->tcp : m->serial;
    s->model_given = true;
    s->model = name;
  }
  if (v.has(kOpenProfile)) {
    s->profile = v.get(kOpenProfile);
    s->profile_given = true;
  }
  s->paper = v.get(kOpenPaper) == 0 ? 80 : 58;
  s->paper_given = v.has(kOpenPaper);
  s->baud = v.get(kOpenBaud);
  s->flow = static_cast<platform::Flow>(v.get(kOpenFlow));
  s->timeout_ms = v.get(kOpenTimeout);
  s->drawing = static_cast<TextDrawing>(v.get(kOpenText));
  if (v.has(kOpenReply) && v.text(kOpenReply) == "none") {
    s->replies.answers = false;
  } else if (v.has(kOpenReply)) {
    const std::string& hex = v.text(kOpenReply);
    std::vector<unsigned char> bytes;
    if (!parse_hex(hex, &bytes) || bytes.empty() || bytes.size() > 3) {
      *reason = "option reply=" + hex +
                ": give one to three bytes in hexadecimal (DLE EOT 1, 2, 4), or none";
      return false;
    }
    // The slots are numbered by request, so the third byte goes to 4. Bytes 16 12 72 give a
    // paper_sensor of 0x0C (0x72 & 0x60 is not zero) and a drawer of 0x01 (0x16 has bit 0x04).
    // Bytes left out keep their defaults.
    s->replies.eot[1] = bytes[0];
    if (bytes.size() > 1) s->replies.eot[2] = bytes[1];
    if (bytes.size() > 2) s->replies.eot[4] = bytes[2];
    // ESC v and GS r read the paper and the drawer from the same reply.
    s->replies.paper_sensor = (s->replies.eot[4] & 0x60) != 0 ? 0x0C : 0x00;
    s->replies.drawer = (bytes[0] & 0x04) != 0 ? 0x01 : 0x00;
  }
  if (v.has(kOpenDoubleByte)) {
    // The table has checked the word; this gives its encoding.
    if (!double_byte_mode(v.text(kOpenDoubleByte), &s->double_byte, &s->kanji_code)) {
      *reason = "option double-byte=" + v.text(kOpenDoubleByte) + ": no such mode";
      return false;
    }
    s->double_byte_given = true;
  }
  // model=auto sets model_given too, so it is refused beside profile= as well.
  if (s->model_given && s->profile_given) {
    *reason = "give model= or profile=, not both";
    return false;
  }
  if ((s->baud != 0 || s->flow != platform::Flow::kNone) && !serial) {
    *reason = "options baud and flow are for serial: targets";
    return false;
  }
  return true;
}

}  // namespace quillmar
