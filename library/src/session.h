// The one printer session per process: its state, and the send rule through
// which every export, the status queries included, reaches the printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"
#include "trace.h"

namespace quillmar {

// Library state, zero (or "no port") at load, touched only under `lock`.
namespace state {
// Held by every export for its whole call, so that frames never interleave
// and each status reply answers its own query.
extern std::mutex lock;
extern uint8_t Statesocket;         // 1 while a TCP connection is marked open
extern int32_t remote_socket;       // its descriptor
extern uint8_t remote_address[16];  // AF_INET, port 9100, the IPv4 address, zeros
extern uint8_t message[8192];       // receive buffer of the status queries
extern platform::Handle serial_handle;
extern int32_t model_profile;  // profile given to the last open call
extern char Versao[8];
// Set when a send failed: the connection has been shut down and every frame
// fails at once until FechaSocket.
extern bool tcp_released;
// Set when a serial write timed out with part of its frame out: the printer
// is inside a command and would eat the next frames as its data, so every
// frame fails at once until the port is opened again.
extern bool serial_cut_short;
// The port's path as opened (cut to fit), for the trace.
extern char serial_name[64];
}  // namespace state

inline constexpr uint16_t kPrinterPort = 9100;
inline constexpr int kConnectTimeoutMs = 3000;
inline constexpr int kStatusReplyTimeoutMs = 2000;
// A write of n bytes gives up after 1000 + n ms.
inline constexpr int write_timeout_ms(size_t n) { return 1000 + static_cast<int>(n); }

// Where a frame went.
enum Sent : int { kNotSent = 0, kSentSerial = 1, kSentTcp = 2 };

// Which transports a frame may take: the one in force (TCP while Statesocket
// is 1, else the serial port), or the serial port whatever is in force (the
// earlier build's status queries).
enum class Route { kInForce, kSerialOnly };

// The transport a frame on `route` would take now, or kNotSent when none can
// carry it (nothing open, a connection already shut down).
Sent transport(Route route = Route::kInForce);

// The send rule: the whole frame with one write to the transport of `route`.
// A failed TCP send shuts the connection down and clears the frame buffer.
Sent send_frame(uint8_t* frame, size_t n, Route route = Route::kInForce);

// Throws away input waiting on `via` before a request goes out. False when
// input kept coming past the bound: a reply could not be told from it.
bool discard_input(Sent via);

// Reads what arrives on `via` within the timeout, at most cap bytes.
platform::ReadResult receive(Sent via, uint8_t* buf, size_t cap, size_t* got, int timeout_ms);

// Result of a transmitting export: 1 when the whole frame left, else 0.
inline int sent_result(Sent s) { return s == kNotSent ? 0 : 1; }

// Result of the exports that report the transport in the earlier build:
// 1 serial, 2 TCP, 0 when the frame did not leave. The later build reports
// 1 for either transport.
inline int transport_result(Sent s) {
#if QUILLMAR_EARLIER_BUILD
  return static_cast<int>(s);
#else
  return sent_result(s);
#endif
}

// Every export's body runs through here: under the session lock, traced when
// QUILLMAR_TRACE asks for it. `args` are what the trace line shows.
template <typename Body, typename... Args>
auto exported(const char* name, Body&& body, const Args&... args) {
  const std::lock_guard<std::mutex> hold(state::lock);
  if (trace::mode == trace::Mode::kOff) return body();
  return trace::traced(name, body, args...);
}

// The open calls read QUILLMAR_TRACE afresh before they run.
template <typename Body, typename... Args>
auto exported_open(const char* name, Body&& body, const Args&... args) {
  const std::lock_guard<std::mutex> hold(state::lock);
  trace::reread();
  return trace::traced(name, body, args...);
}

}  // namespace quillmar
