/*
 * Turns printer status into printer-state reasons and their text, cut keywords into modes and
 * back, and document text into what the printer takes. Raw replies are first read into a qm_state,
 * then go through the same mapping as a state from the printer object. The functions share no
 * mutable state and can be called in any order.
 */
#include "convert.h"

#include <cstring>

namespace qpa {

unsigned reasons_from_status(const uint8_t* r, int count) {
  if (count < 3) return kReasonOffline;
  qm_state s{};
  if (qm_state_from_replies(r, 3, "real-time", &s) != QM_OK) return kReasonOffline;
  return qm_state_reasons(s);
}

unsigned qm_state_reasons(const qm_state& s) {
  // Fields are compared with exactly 1 or 0, so any other value adds no reason. The order matters:
  // the low-paper and offline tests look at bits set before them.
  unsigned r = 0;
  if (s.cover_open == 1) r |= kReasonCoverOpen;
  if (s.paper_out == 1) r |= kReasonMediaEmpty;
  if (s.error == 1) r |= kReasonOther;
  if (s.paper_near_end == 1 && !(r & kReasonMediaEmpty)) r |= kReasonMediaLow;
  if (s.online == 0 && !(r & (kReasonCoverOpen | kReasonMediaEmpty | kReasonOther))) {
    r |= kReasonOffline;
  }
  return r;
}

std::string reasons_text(unsigned reasons) {
  static const struct {
    unsigned bit;
    const char* name;
  } kNames[] = {{kReasonMediaEmpty, "media-empty"},
                {kReasonMediaLow, "media-low"},
                {kReasonCoverOpen, "cover-open"},
                {kReasonOffline, "offline"},
                {kReasonOther, "other"}};
  std::string s;
  for (const auto& n : kNames) {
    if (!(reasons & n.bit)) continue;
    if (!s.empty()) s += ", ";
    s += n.name;
  }
  return s.empty() ? "none" : s;
}

// An unknown word leaves *out as it was.
bool parse_cut_mode(std::string_view w, CutMode* out) {
  // A printer without a cutter offers tear-off-after-job and
  // tear-off-after-copy: the same ends of the paper, fed to its tear bar.
  if (w == "after-job" || w == "tear-off-after-job")
    *out = CutMode::AfterJob;
  else if (w == "after-copy" || w == "tear-off-after-copy")
    *out = CutMode::AfterCopy;
  else if (w == "never")
    *out = CutMode::Never;
  else
    return false;
  return true;
}

const char* cut_mode_name(CutMode m) {
  switch (m) {
    case CutMode::AfterJob: return "after-job";
    case CutMode::AfterCopy: return "after-copy";
    case CutMode::Never: return "never";
  }
  return "after-job";
}

std::string printer_text(std::string_view in) {
  std::string out;
  // One more than the input is enough: no byte yields more than one, and only the final LF is
  // added.
  out.reserve(in.size() + 1);
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '\r') {
      out += '\n';
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (c == '\f') {
      // Ends a line only if one is open: "a\f\fb" gives "a\nb", with no blank line.
      if (!out.empty() && out.back() != '\n') out += '\n';
    } else if (c == '\n' || c == '\t' || c >= 0x20) {
      // Bytes from 0x80 up pass, which keeps UTF-8 sequences whole; ESC (0x1B) and DEL (0x7F) do
      // not.
      if (c != 0x7F) out += static_cast<char>(c);
    }
  }
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace qpa
