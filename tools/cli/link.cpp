// The one place the command reaches into the library's internals: its
// session (state, lock, trace), its send rule and its deadlines.
#include "link.h"

#include <cstring>

#include "session.h"

namespace qcli {

using namespace quillmar;

bool send_frame(const char* name, std::vector<uint8_t> frame) {
  if (frame.empty()) return false;
  auto body = [&] { return quillmar::send_frame(frame.data(), frame.size()) != kNotSent ? 1 : 0; };
  return exported(name, body, trace::Bytes{frame.data(), frame.size()}) == 1;
}

bool ask(const char* name, const uint8_t (&request)[3], uint8_t* reply) {
  // As the status exports ask: stale input discarded first, then a TCP reply
  // read whole and a serial one a byte; -1 for no reply.
  auto body = [&]() -> int {
    const Sent via = transport();
    if (via == kNotSent || !connection(via).discard_input()) return -1;
    uint8_t frame[3];
    std::memcpy(frame, request, sizeof frame);
    if (quillmar::send_frame(frame, sizeof frame) != via) return -1;
    uint8_t buf[64];
    size_t got = 0;
    Transport& t = connection(via);
    if (t.read(buf, t.reply_chunk(sizeof buf), &got, kStatusReplyTimeoutMs) !=
            platform::ReadResult::kData ||
        got == 0) {
      return -1;
    }
    if (trace::on()) trace::reply(buf, got);
    return buf[0];
  };
  const int r = exported(name, body);
  if (r < 0) return false;
  *reply = static_cast<uint8_t>(r);
  return true;
}

}  // namespace qcli
