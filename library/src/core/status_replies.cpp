/*
 * Resets the whole result, then lets each reply in turn set the flags it covers.
 */
#include "core/status_replies.h"

#include <algorithm>
#include <cstring>

namespace quillmar {

bool decode_status(StatusRequest kind, const uint8_t* replies, size_t n, qm_state* out) {
  *out = qm_state{-1, -1, -1, -1, -1, -1, {0, 0, 0, 0}, 0};
  // Also bounds the copy into raw: no kind has more than three replies.
  n = std::min(n, status_reply_count(kind));
  if (n == 0) return false;
  std::memcpy(out->raw, replies, n);
  out->raw_count = static_cast<int>(n);
  if (kind == StatusRequest::kPaperSensor) {
    out->paper_near_end = (replies[0] & 0x03) != 0;
    out->paper_out = (replies[0] & 0x0C) != 0;
    return true;
  }
  // Later replies then go unread, though raw and raw_count are already filled.
  if (!is_status_byte(replies[0])) return false;
  out->online = (replies[0] & 0x08) == 0;
  out->drawer_open = (replies[0] & 0x04) == 0;
  if (n > 1 && is_status_byte(replies[1])) {
    out->cover_open = (replies[1] & 0x04) != 0;
    out->paper_out = (replies[1] & 0x20) != 0;
    out->error = (replies[1] & 0x40) != 0;
  }
  if (n > 2 && is_status_byte(replies[2])) {
    out->paper_near_end = (replies[2] & 0x0C) == 0x0C;
    // Compared with 1 because paper_out may still be -1; 0x72 here gives paper out, 0x12 does not.
    out->paper_out = out->paper_out == 1 || (replies[2] & 0x60) == 0x60;
  }
  return true;
}

}  // namespace quillmar
