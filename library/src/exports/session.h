// The session of the 28 exports: the one default printer of the process, its
// state and its lock, and the send rule through which every export, the
// status queries included, reaches the printer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "core/trace.h"
#include "core/transport.h"
#include "exports/build_rules.h"
#include "platform/platform.h"

namespace quillmar {

// The session's lock. Taking it free is one compare-and-swap and giving it
// back one exchange, which is all an uncontended export pays; a thread that
// finds it taken marks it "waited on" and sleeps on a condition variable
// until the holder, seeing the mark as it gives the lock back, wakes one.
// Not recursive: no export calls another under it.
class SessionLock {
 public:
  void lock() {
    uint32_t free = kFree;
    if (!state_.compare_exchange_strong(free, kTaken, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
      wait_and_take();
    }
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedOn) wake_one();
  }

 private:
  static constexpr uint32_t kFree = 0, kTaken = 1, kWaitedOn = 2;
  // Out of line, off the uncontended path.
  void wait_and_take();
  void wake_one();
  std::atomic<uint32_t> state_{kFree};
  std::mutex sleepers_lock_;
  std::condition_variable sleepers_;
};

// Holds the session lock for a scope.
class SessionHold {
 public:
  explicit SessionHold(SessionLock& l) : lock_(l) { lock_.lock(); }
  ~SessionHold() { lock_.unlock(); }
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;

 private:
  SessionLock& lock_;
};

// Everything the exports' connection owns, zero (or "no port") at load,
// touched only under `lock`. A serial port and a TCP connection may both be
// open: frames go over TCP while tcp_in_force is set, else to the serial
// port.
struct Session {
  // Held by every export for its whole call, so that frames never interleave
  // and each status reply answers its own query.
  SessionLock lock;
  bool tcp_in_force = false;   // set while a TCP connection is marked open
  char remote_name[16] = {};   // the dotted IPv4 address AbreSocket was given, for the trace
  uint8_t message[8192] = {};  // receive buffer of the status queries
  int32_t model_profile = 0;   // profile given to the last open call
  char version_text[8] = {};   // what Le_VersaoDLL returns
  SerialLine serial;
  TcpLink tcp;
};

// The default session. Static storage: opening allocates nothing.
extern Session session;

inline constexpr uint16_t kPrinterPort = 9100;
inline constexpr int kConnectTimeoutMs = 3000;
inline constexpr int kStatusReplyTimeoutMs = 2000;
// A write of n bytes gives up after 1000 + n ms.
inline constexpr int write_timeout_ms(size_t n) { return 1000 + static_cast<int>(n); }

// Where a frame went.
enum Sent : int { kNotSent = 0, kSentSerial = 1, kSentTcp = 2 };

// Which transports a frame may take: the one in force (TCP while
// tcp_in_force is set, else the serial port), or the serial port whatever is in force (the
// earlier build's status queries).
enum class Route { kInForce, kSerialOnly };

// The transport a frame on `route` would take now, or kNotSent when none can
// carry it (nothing open, a connection already shut down).
Sent transport(Route route = Route::kInForce);

// The connection behind a Sent other than kNotSent.
inline Transport& connection(Sent via) {
  return via == kSentTcp ? static_cast<Transport&>(session.tcp) : session.serial;
}

// The send rule: the whole frame with one write to the transport of `route`.
// A failed TCP send shuts the connection down and clears the frame buffer.
Sent send_frame(uint8_t* frame, size_t n, Route route = Route::kInForce);

// Result of a transmitting export: 1 when the whole frame left, else 0.
inline int sent_result(Sent s) { return s == kNotSent ? 0 : 1; }

// Result of the exports that report the transport in the earlier build:
// 1 serial, 2 TCP, 0 when the frame did not leave. The later build reports
// 1 for either transport.
inline int transport_result(Sent s) {
  if constexpr (build::kResultNamesTransport) return static_cast<int>(s);
  return sent_result(s);
}

// The traced run of an export's body, out of line and by value, so that the
// untraced path keeps the arguments in registers and builds no trace
// arguments at all.
template <typename Body, typename... Args>
[[gnu::noinline, gnu::cold]] auto traced_call(const char* name, Body body, Args... args) {
  return trace::traced(name, body, args...);
}

// Every export's body runs through here: under the session lock, traced when
// QUILLMAR_TRACE asks for it. `args` are what the trace line shows. Untraced,
// an export pays for the lock and one relaxed load of the trace mode.
template <typename Body, typename... Args>
[[gnu::always_inline]] inline auto exported(const char* name, Body&& body, const Args&... args) {
  const SessionHold hold(session.lock);
  if (trace::maybe_on()) [[unlikely]]
    return traced_call(name, body, args...);
  return body();
}

// The shape of every printing export: its frame built in a buffer of type
// Buffer on the caller's stack, sent by the send rule, the result reported.
// `build` captures the export's arguments by value, so that the untraced
// path keeps them in registers. Always inlined into the export, for the
// same reason.
template <typename Buffer, typename Build, typename... Args>
[[gnu::always_inline]] inline int print_frame(const char* name, const Build& build,
                                              const Args&... args) {
  const SessionHold hold(session.lock);
  if (trace::maybe_on()) [[unlikely]] {
    return traced_call(
        name,
        [build] {
          Buffer buf;
          return transport_result(send_frame(buf, build(buf)));
        },
        args...);
  }
  Buffer buf;
  return transport_result(send_frame(buf, build(buf)));
}

// The open calls read QUILLMAR_TRACE afresh before they run.
template <typename Body, typename... Args>
auto exported_open(const char* name, Body&& body, const Args&... args) {
  const SessionHold hold(session.lock);
  trace::reread();
  return trace::traced(name, body, args...);
}

}  // namespace quillmar
