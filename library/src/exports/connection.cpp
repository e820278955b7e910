// Connection state, the send rule and the four connection exports.
#include <cstdio>
#include <cstring>

#include "core/profiles.h"
#include "quillmar.h"
#include "exports/session.h"

namespace quillmar {

Session session;

namespace {

// "192.0.2.10", from the address the connection was made to, for the trace.
const char* remote_name() {
  static char name[16];
  const uint8_t* a = session.remote_address;
  std::snprintf(name, sizeof name, "%u.%u.%u.%u", a[4], a[5], a[6], a[7]);
  return name;
}

// Why no transport can carry a frame on `route`, for the trace.
void explain_no_transport(Route route) {
  if (!trace::on()) return;
  if (session.Statesocket == 1 && route == Route::kInForce) {
    trace::reason(remote_name(), "the connection failed earlier; FechaSocket, then AbreSocket");
  } else if (!session.serial.is_open()) {
    trace::reason(nullptr, "nothing open");
  } else {
    trace::reason(session.serial.name(), "an earlier frame was cut short; open the port again");
  }
}

}  // namespace

Sent transport(Route route) {
  if (session.Statesocket == 1 && route == Route::kInForce) {
    return session.tcp.usable() ? kSentTcp : kNotSent;
  }
  return session.serial.usable() ? kSentSerial : kNotSent;
}

Sent send_frame(uint8_t* frame, size_t n, Route route) {
  if (n == 0) {  // a refused frame
    trace::refused();
    return kNotSent;
  }
  const Sent via = transport(route);
  if (via == kNotSent) {
    explain_no_transport(route);
    return kNotSent;
  }
  Transport& t = connection(via);
  size_t written = 0;
  if (t.write_all(frame, n, write_timeout_ms(n), &written)) {
    if (trace::on()) trace::sent(frame, n);
    return via;
  }
  if (trace::on()) {
    static char words[160];
    t.failure_words(words, sizeof words, written, n);
    trace::reason(via == kSentTcp ? remote_name() : t.name(), words);
  }
  // A failed TCP send also clears the frame's buffer.
  if (via == kSentTcp) std::memset(frame, 0, n);
  return kNotSent;
}

namespace {

unsigned serial_speed(int32_t profile) {
  if constexpr (!build::kSpeedFromProfile) return 115200;
  return quillmar::profile(profile).serial_baud;
}

int open_serial(const char* porta, int32_t modelo) {
  session.model_profile = modelo;
  // A port still held is released first, so reopening leaks nothing.
  session.serial.close();
  if (porta == nullptr) {
    trace::reason(nullptr, "null port name");
    return 0;
  }
  LineSettings line;
  line.baud = serial_speed(modelo);
  switch (session.serial.open(porta, line)) {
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

int open_socket(const char* endereco, int32_t modelo) {
  session.model_profile = modelo;
  if (session.Statesocket == 1) {
    trace::reason(remote_name(), "a connection is open already");
    return build::kSocketAlreadyOpen;
  }
  uint8_t ip[4];
  if (endereco == nullptr || !platform::parse_ipv4(endereco, ip)) {
    trace::reason(nullptr, "no dotted IPv4 address");
    return 0;
  }

  uint8_t* a = session.remote_address;
  std::memset(a, 0, sizeof session.remote_address);
  a[0] = 2;  // AF_INET, as the platform lays out sockaddr_in
  a[2] = static_cast<uint8_t>(kPrinterPort >> 8);
  a[3] = static_cast<uint8_t>(kPrinterPort & 0xFF);
  std::memcpy(a + 4, ip, 4);

  bool socket_failed = false;
  if (!session.tcp.connect(ip, kPrinterPort, kConnectTimeoutMs, &socket_failed)) {
    if (socket_failed) {
      trace::reason("socket", platform::failure_text());
      platform::write_error("socket() failed\n");
      return 0;
    }
    if (trace::on()) {
      static char subject[32];
      std::snprintf(subject, sizeof subject, "connect %s", remote_name());
      trace::reason(subject, platform::failure_text());
    }
    return 0;
  }
  session.Statesocket = 1;
  return build::kSocketOpened;
}

int close_socket() {
  if (session.Statesocket == 0) {
    trace::reason(nullptr, "no connection open");
    return build::kSocketNotOpen;
  }
  session.Statesocket = 0;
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
