// The printer application's conversions that need neither PAPPL nor a
// printer: status replies to printer-state reasons, the printer settings'
// words, text as the printer takes it (raster pages: raster.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmar_printer.h"
#include "raster.h"

namespace qpa {

// IPP printer-state-reasons, the same bits as PAPPL's pappl_preason_t.
enum Reason : unsigned {
  kReasonOther = 0x0001,
  kReasonCoverOpen = 0x0002,
  kReasonMediaEmpty = 0x0080,
  kReasonMediaLow = 0x0200,
  kReasonOffline = 0x0800,
};
// The reasons this application sets and clears from the printer's status.
constexpr unsigned kStatusReasons =
    kReasonOther | kReasonCoverOpen | kReasonMediaEmpty | kReasonMediaLow | kReasonOffline;

// The reasons for the replies to DLE EOT 1, 2 and 4 (in that order; `count`
// of them answered), read by qm_state_from_replies as qm_status reads them.
// Fewer than three replies, or a DLE EOT 1 reply that is no status byte:
// offline (the printer did not answer). Paper out, a cover open or an error
// are named as such; offline is added only when the printer says it is
// offline for no cause it names.
unsigned reasons_from_status(const uint8_t* replies, int count);
// printer-state-reasons (kReason... bits) for a printer object's state: the
// one mapping from qm_state to printer-state-reasons.
unsigned qm_state_reasons(const qm_state& s);
// Whether a printer with these reasons can print now (paper near its end can).
inline bool can_print(unsigned reasons) { return (reasons & ~kReasonMediaLow) == 0; }
// "media-empty, offline", or "none".
std::string reasons_text(unsigned reasons);

// When the paper is cut (on a printer without a cutter: fed to the tear
// bar), from cut-after-default's keyword.
enum class CutMode { AfterJob, AfterCopy, Never };
bool parse_cut_mode(std::string_view word, CutMode* out);
const char* cut_mode_name(CutMode m);

// Text as the printer takes it: CR LF and lone CR as LF, a form feed as
// the end of a line, other control characters (but TAB) dropped so that no
// printer command can be smuggled in, and a final LF so that the last line
// prints. The input is UTF-8 and stays so.
std::string printer_text(std::string_view utf8);

}  // namespace qpa
