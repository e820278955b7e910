// What the replies to the status requests say: DLE EOT 1, 2 and 4 (each one
// byte, bits 1 and 4 set and bits 0 and 7 clear) or ESC v 1 (one byte, the
// paper sensor), read into qm_state's flags. The printer object's status and
// job confirmation, and qm_state_from_replies for programs that ask a
// printer themselves, read them here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/profiles.h"
#include "quillmar_printer.h"

namespace quillmar {

// A DLE EOT reply has bits 1 and 4 set, bits 0 and 7 clear.
constexpr bool is_status_byte(uint8_t b) { return (b & 0x93) == 0x12; }

// The most replies one kind of request has: DLE EOT 1, 2 and 4; ESC v 1.
constexpr size_t status_reply_count(StatusRequest kind) {
  return kind == StatusRequest::kRealTime ? 3 : kind == StatusRequest::kPaperSensor ? 1 : 0;
}

// Fills *out from the first n replies (at most status_reply_count(kind)) to
// the requests of `kind`, in the order asked: the reply bytes into raw[],
// every flag a reply tells 0 or 1, the rest -1. A DLE EOT 2 or 4 reply that
// is no status byte tells nothing. False when the DLE EOT 1 reply is no
// status byte (every flag then stays -1), or there is no reply.
//   DLE EOT 1: bit 3 offline, bit 2 low the drawer open.
//   DLE EOT 2: bit 2 cover open, bit 5 paper out, bit 6 an error.
//   DLE EOT 4: bits 2 and 3 paper near its end, bits 5 and 6 paper out.
//   ESC v 1: bits 0 or 1 paper near its end, bits 2 or 3 paper out.
bool decode_status(StatusRequest kind, const uint8_t* replies, size_t n, qm_state* out);

}  // namespace quillmar
