// The one place the command reaches into the library's internals: its state,
// its send rule and its deadlines.
#include "link.h"

#include <cstring>

#include "library.h"

namespace qcli {

bool send_frame(std::vector<uint8_t> frame) {
  if (frame.empty()) return false;
  return quillmar::send_frame(frame.data(), frame.size()) != quillmar::kNotSent;
}

bool ask(const uint8_t (&request)[3], uint8_t* reply) {
  namespace st = quillmar::state;
  namespace pf = quillmar::platform;
  uint8_t frame[3];
  std::memcpy(frame, request, sizeof frame);
  size_t got = 0;
  if (st::Statesocket == 1) {
    if (st::tcp_released) return false;
    pf::tcp_discard_input(st::remote_socket);
    if (quillmar::send_frame(frame, sizeof frame) != quillmar::kSentTcp) return false;
    uint8_t buf[64];
    if (pf::tcp_receive(st::remote_socket, buf, sizeof buf, &got,
                        quillmar::kStatusReplyTimeoutMs) != pf::ReadResult::kData ||
        got == 0) {
      return false;
    }
    *reply = buf[0];
    return true;
  }
  if (st::serial_handle == pf::kNoHandle) return false;
  pf::serial_discard_input(st::serial_handle);
  if (quillmar::send_frame(frame, sizeof frame) != quillmar::kSentSerial) return false;
  return pf::serial_read(st::serial_handle, reply, 1, &got, quillmar::kStatusReplyTimeoutMs) ==
             pf::ReadResult::kData &&
         got == 1;
}

}  // namespace qcli
