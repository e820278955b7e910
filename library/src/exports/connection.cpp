// Connection state, the send rule and the four connection exports.
#include <cstdio>
#include <cstring>

#include "core/profiles.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar {

Session session;

void SessionLock::wait_and_take() {
  // Whoever takes the lock from here leaves it marked, so that giving it back
  // wakes the next sleeper. The mark is set under sleepers_lock_, so a holder
  // that sees it cannot wake before the marking thread sleeps: no wake is
  // lost.
  std::unique_lock<std::mutex> hold(sleepers_lock_);
  while (state_.exchange(kWaitedOn, std::memory_order_acquire) != kFree) sleepers_.wait(hold);
}

void SessionLock::wake_one() {
  { const std::lock_guard<std::mutex> hold(sleepers_lock_); }
  sleepers_.notify_one();
}

namespace {

// Why no transport can carry a frame on `route`, for the trace.
void explain_no_transport(Route route) {
  if (!trace::on()) return;
  if (session.tcp_in_force && route == Route::kInForce) {
    trace::reason(session.remote_name,
                  "the connection failed earlier; FechaSocket, then AbreSocket");
  } else if (!session.serial.is_open()) {
    trace::reason(nullptr, "nothing open");
  } else {
    trace::reason(session.serial.name(), "an earlier frame was cut short; open the port again");
  }
}

}  // namespace

Sent transport(Route route) {
  if (session.tcp_in_force && route == Route::kInForce) {
    return session.tcp.usable() ? kSentTcp : kNotSent;
  }
  return session.serial.usable() ? kSentSerial : kNotSent;
}

namespace {

// A frame that did not leave: refused by its builder, no transport to take
// it, or a failed write. Out of line, off the path of a frame that leaves.
[[gnu::noinline]] Sent not_sent(uint8_t* frame, size_t n, Route route, Sent via, size_t written) {
  if (n == 0) {  // a refused frame
    trace::refused();
    return kNotSent;
  }
  if (via == kNotSent) {
    explain_no_transport(route);
    return kNotSent;
  }
  if (trace::on()) {
    static char words[160];
    const Transport& t = connection(via);
    t.failure_words(words, sizeof words, written, n);
    trace::reason(via == kSentTcp ? session.remote_name : t.name(), words);
  }
  // A failed TCP send also clears the frame's buffer.
  if (via == kSentTcp) std::memset(frame, 0, n);
  return kNotSent;
}

}  // namespace

Sent send_frame(uint8_t* frame, size_t n, Route route) {
  const Sent via = n == 0 ? kNotSent : transport(route);
  size_t written = 0;
  if (via == kNotSent) return not_sent(frame, n, route, via, written);
  // Both kinds are final: a direct call to the one in force.
  const bool whole = via == kSentSerial
                         ? session.serial.write_all(frame, n, write_timeout_ms(n), &written)
                         : session.tcp.write_all(frame, n, write_timeout_ms(n), &written);
  if (!whole) return not_sent(frame, n, route, via, written);
  if (trace::on()) trace::sent(frame, n);
  return via;
}

namespace {

unsigned serial_speed(int32_t profile) {
  if constexpr (!build::kSpeedFromProfile) return 115200;
  return quillmar::profile(profile).serial_baud;
}

int open_serial(const char* port, int32_t model_profile) {
  session.model_profile = model_profile;
  // A port still held is released first, so reopening leaks nothing.
  session.serial.close();
  if (port == nullptr) {
    trace::reason(nullptr, "null port name");
    return 0;
  }
  LineSettings line;
  line.baud = serial_speed(model_profile);
  switch (session.serial.open(port, line)) {
    case SerialLine::Opened::kOpen: return 1;
    case SerialLine::Opened::kFailed:
      trace::reason(session.serial.name(), platform::failure_text());
      session.serial.close();
      return 0;
    case SerialLine::Opened::kUnset:
      // The port stays held until FechaPortaSerial.
      if (trace::on()) {
        static char words[128];
        std::snprintf(words, sizeof words,
                      "line settings refused (%s); held until FechaPortaSerial",
                      platform::failure_text());
        trace::reason(session.serial.name(), words);
      }
      return 0;
  }
  return 0;
}

int close_serial() {
  if (!session.serial.is_open()) {
    trace::reason(nullptr, "no port open");
    return 0;
  }
  return session.serial.close() ? 1 : 0;
}

int open_socket(const char* address, int32_t model_profile) {
  session.model_profile = model_profile;
  if (session.tcp_in_force) {
    trace::reason(session.remote_name, "a connection is open already");
    return build::kSocketAlreadyOpen;
  }
  uint8_t ip[4];
  if (address == nullptr || !platform::parse_ipv4(address, ip)) {
    trace::reason(nullptr, "no dotted IPv4 address");
    return 0;
  }
  platform::ipv4_text(ip, session.remote_name);
  bool socket_failed = false;
  if (!session.tcp.connect(ip, kPrinterPort, kConnectTimeoutMs, &socket_failed)) {
    if (socket_failed) {
      trace::reason("socket", platform::failure_text());
      platform::write_error("socket() failed\n");
      return 0;
    }
    if (trace::on()) {
      static char subject[32];
      std::snprintf(subject, sizeof subject, "connect %s", session.remote_name);
      trace::reason(subject, platform::failure_text());
    }
    return 0;
  }
  session.tcp_in_force = true;
  return build::kSocketOpened;
}

int close_socket() {
  if (!session.tcp_in_force) {
    trace::reason(nullptr, "no connection open");
    return build::kSocketNotOpen;
  }
  session.tcp_in_force = false;
  session.tcp.close();
  return build::kSocketClosed;
}

}  // namespace

}  // namespace quillmar

using namespace quillmar;

extern "C" {

int AbrePortaSerial(const char* porta, int modelo) {
  return exported_open(
      "AbrePortaSerial", [&] { return open_serial(porta, modelo); }, porta, modelo);
}

int FechaPortaSerial(void) {
  return exported("FechaPortaSerial", [] { return close_serial(); });
}

int AbreSocket(const char* endereco, int modelo) {
  return exported_open(
      "AbreSocket", [&] { return open_socket(endereco, modelo); }, endereco, modelo);
}

int FechaSocket(void) {
  return exported("FechaSocket", [] { return close_socket(); });
}

}  // extern "C"
