// Status queries: a 3-byte request, one reply byte, a status code.
#include <cstring>

#include "escpos.h"
#include "library.h"
#include "quillmar.h"

namespace quillmar {
namespace {

using namespace state;

// Le_Status's code when no byte could be had (or was not understood), and
// Le_Status_Gaveta's.
constexpr int kStatusNoReply = 1;
constexpr int kDrawerNoReply = 0;

// DLE EOT 1 reply: bits 1 and 4 always set, bit 3 offline, bit 2 drawer
// signal high.
struct ReplyCode {
  uint8_t reply;
  int code;
};
constexpr ReplyCode kRealTimeStatusCodes[] = {{0x12, 32}, {0x16, 24}, {0x1A, 5}, {0x1E, 9}};
constexpr ReplyCode kPaperSensorCodes[] = {{0x00, 24}, {0x04, 9}};

template <size_t N>
int classify(const ReplyCode (&table)[N], uint8_t reply, int otherwise) {
  for (const ReplyCode& r : table) {
    if (r.reply == reply) return r.code;
  }
  return otherwise;
}

enum class Via { kSerial, kTcp };

// Sends the request and takes the first byte of the reply. Input that came
// before the request is discarded, so a late answer to an earlier query is
// never taken for this one. False when there is no reply.
bool query(const uint8_t (&request)[3], Via via, uint8_t* reply) {
  uint8_t frame[3];
  std::memcpy(frame, request, sizeof frame);
  if (via == Via::kTcp) {
    if (tcp_released) return false;
    platform::tcp_discard_input(remote_socket);
    if (send_frame(frame, sizeof frame) != kSentTcp) return false;
    std::memset(message, 0, sizeof message);
    size_t got = 0;
    const platform::ReadResult r = platform::tcp_receive(remote_socket, message, sizeof message,
                                                         &got, kStatusReplyTimeoutMs);
    if (r == platform::ReadResult::kError) platform::write_error("recv() failed\n");
    if (r != platform::ReadResult::kData) return false;
    *reply = message[0];
    return true;
  }
  if (serial_handle == platform::kNoHandle) return false;
  platform::serial_discard_input(serial_handle);
  if (!platform::serial_write_all(serial_handle, frame, sizeof frame,
                                  write_timeout_ms(sizeof frame))) {
    return false;
  }
  size_t got = 0;
  return platform::serial_read(serial_handle, reply, 1, &got, kStatusReplyTimeoutMs) ==
             platform::ReadResult::kData &&
         got == 1;
}

Via transport() { return Statesocket == 1 ? Via::kTcp : Via::kSerial; }

}  // namespace
}  // namespace quillmar

using namespace quillmar;
using namespace quillmar::state;

extern "C" {

int Le_Status(void) {
  const int32_t profile = model_profile;
  uint8_t reply = 0;
#if QUILLMAR_EARLIER_BUILD
  if (static_cast<uint32_t>(profile) > 9) return kStatusNoReply;
  // Only profiles 3 and 5 ask over TCP; the others always use the serial port.
  const Via via = (profile == 3 || profile == 5) ? transport() : Via::kSerial;
  if (!query(escpos::kRealTimeStatus, via, &reply)) return kStatusNoReply;
  return classify(kRealTimeStatusCodes, reply, profile == 0 ? 24 : kStatusNoReply);
#else
  switch (profile) {
    case 0:
    case 1:
    case 3:
      if (!query(escpos::kRealTimeStatus, transport(), &reply)) return kStatusNoReply;
      // Profile 0 printers answer with bytes outside the table while online.
      return classify(kRealTimeStatusCodes, reply, profile == 0 ? 24 : kStatusNoReply);
    case 2:
      if (!query(escpos::kPaperSensorStatus, transport(), &reply)) return kStatusNoReply;
      return classify(kPaperSensorCodes, reply, kStatusNoReply);
    default:
      return kStatusNoReply;
  }
#endif
}

int Le_Status_Gaveta(void) {
  uint8_t reply = 0;
#if QUILLMAR_EARLIER_BUILD
  if (static_cast<uint32_t>(model_profile) > 9) return kDrawerNoReply;
  const Via via = Via::kSerial;
#else
  const Via via = transport();
#endif
  if (!query(escpos::kDrawerStatus, via, &reply)) return kDrawerNoReply;
  // Signal low (00) is an open drawer.
  return reply == 0x00 ? 1 : 2;
}

}  // extern "C"
