// Status queries: a 3-byte request, one reply byte, a status code.
#include <cstring>

#include "core/commands.h"
#include "core/profiles.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar {
namespace {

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

// Sends the 3-byte request and takes the first byte of the reply. Input that came
// before the request is discarded, so a late answer to an earlier query is
// never taken for this one; input that keeps coming past the discard bound,
// before the request or after the reply, could not be told from a reply.
// False when there is no reply.
bool query(const command::Command<3>& request, Route route, uint8_t* reply) {
  const Sent via = transport(route);
  if (via != kNotSent && !connection(via).discard_input()) {
    trace::reason("stale input", platform::failure_text());
    return false;
  }
  uint8_t frame[3];
  std::memcpy(frame, request.bytes, sizeof frame);
  if (send_frame(frame, sizeof frame, route) == kNotSent) return false;
  Transport& t = connection(via);
  uint8_t* message = session.message;
  std::memset(message, 0, sizeof session.message);
  size_t got = 0;
  // A TCP reply is read into the receive buffer whole; a serial one byte.
  const platform::ReadResult r =
      t.read(message, t.reply_chunk(sizeof session.message), &got, kStatusReplyTimeoutMs);
  if (r == platform::ReadResult::kError && via == kSentTcp)
    platform::write_error("recv() failed\n");
  if (r != platform::ReadResult::kData) {
    trace::reason("no reply", platform::failure_text());
    return false;
  }
  trace::reply(message, got);
  // A reply followed by input that does not stop is a flood the request
  // fell into: its first byte may be any of the flood's.
  if (!t.discard_input()) {
    trace::reason("input kept coming after the reply", platform::failure_text());
    return false;
  }
  *reply = message[0];
  return true;
}

int real_time_status(int32_t profile) {
  uint8_t reply = 0;
  if constexpr (build::kEarlierStatusRoutes) {
    if (static_cast<uint32_t>(profile) > build::kEarlierLastProfile) {
      trace::reason(nullptr, "profile outside 0 to 9");
      return kStatusNoReply;
    }
    // Only profiles 3 and 5 ask over TCP; the others always use the serial port.
    const Route route = build::tcp_status_profile(profile) ? Route::kInForce : Route::kSerialOnly;
    if (!query(command::realtime_status(1), route, &reply)) return kStatusNoReply;
    return classify(kRealTimeStatusCodes, reply, profile == 0 ? 24 : kStatusNoReply);
  }
  const Profile& p = quillmar::profile(profile);
  switch (p.status) {
    case StatusRequest::kRealTime:
      if (!query(command::realtime_status(1), Route::kInForce, &reply)) return kStatusNoReply;
      // Profile 0 printers answer with bytes outside the table while online.
      return classify(kRealTimeStatusCodes, reply, p.odd_reply_online ? 24 : kStatusNoReply);
    case StatusRequest::kPaperSensor:
      if (!query(command::paper_sensor_status(), Route::kInForce, &reply)) return kStatusNoReply;
      return classify(kPaperSensorCodes, reply, kStatusNoReply);
    case StatusRequest::kNone: break;
  }
  trace::reason(nullptr, "no status request for this profile");
  return kStatusNoReply;
}

int drawer_status() {
  uint8_t reply = 0;
  Route route = Route::kInForce;
  if constexpr (build::kEarlierStatusRoutes) {
    if (static_cast<uint32_t>(session.model_profile) > build::kEarlierLastProfile) {
      trace::reason(nullptr, "profile outside 0 to 9");
      return kDrawerNoReply;
    }
    route = Route::kSerialOnly;
  }
  if (!query(command::drawer_status(), route, &reply)) return kDrawerNoReply;
  // Signal low (00) is an open drawer.
  return reply == 0x00 ? 1 : 2;
}

}  // namespace
}  // namespace quillmar

using namespace quillmar;

extern "C" {

int Le_Status(void) {
  return exported("Le_Status", [] { return real_time_status(session.model_profile); });
}

int Le_Status_Gaveta(void) {
  return exported("Le_Status_Gaveta", [] { return drawer_status(); });
}

}  // extern "C"
