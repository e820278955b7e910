// Connection state, the send rule and the four connection exports.
#include <cstdio>
#include <cstring>

#include "quillmar.h"
#include "session.h"

namespace quillmar {

namespace state {
std::mutex lock;
uint8_t Statesocket = 0;
int32_t remote_socket = 0;
uint8_t remote_address[16] = {};
uint8_t message[8192] = {};
platform::Handle serial_handle = platform::kNoHandle;
int32_t model_profile = 0;
char Versao[8] = {};
bool tcp_released = false;
bool serial_cut_short = false;
char serial_name[64] = {};
}  // namespace state

using namespace state;

namespace {

// "192.0.2.10", from the address the connection was made to, for the trace.
const char* remote_name() {
  static char name[16];
  std::snprintf(name, sizeof name, "%u.%u.%u.%u", remote_address[4], remote_address[5],
                remote_address[6], remote_address[7]);
  return name;
}

// Why no transport can carry a frame on `route`, for the trace.
void explain_no_transport(Route route) {
  if (!trace::on()) return;
  if (Statesocket == 1 && route == Route::kInForce) {
    trace::reason(remote_name(), "the connection failed earlier; FechaSocket, then AbreSocket");
  } else if (serial_handle == platform::kNoHandle) {
    trace::reason(nullptr, "nothing open");
  } else {
    trace::reason(serial_name, "an earlier frame was cut short; open the port again");
  }
}

}  // namespace

Sent transport(Route route) {
  if (Statesocket == 1 && route == Route::kInForce) return tcp_released ? kNotSent : kSentTcp;
  return serial_handle == platform::kNoHandle || serial_cut_short ? kNotSent : kSentSerial;
}

Sent send_frame(uint8_t* frame, size_t n, Route route) {
  if (n == 0) {  // a refused frame
    trace::refused();
    return kNotSent;
  }
  const Sent via = transport(route);
  if (via == kSentTcp) {
    if (platform::tcp_send_all(remote_socket, frame, n, write_timeout_ms(n))) {
      if (trace::on()) trace::sent(frame, n);
      return kSentTcp;
    }
    if (trace::on()) trace::reason(remote_name(), platform::failure_text());
    // Shut down, not closed: the descriptor stays ours until FechaSocket.
    platform::tcp_shutdown(remote_socket);
    tcp_released = true;
    std::memset(frame, 0, n);
    return kNotSent;
  }
  if (via == kNotSent) {
    explain_no_transport(route);
    return kNotSent;
  }
  size_t written = 0;
  if (platform::serial_write_all(serial_handle, frame, n, write_timeout_ms(n), &written)) {
    if (trace::on()) trace::sent(frame, n);
    return kSentSerial;
  }
  // A frame of which nothing went out fails alone; one cut short leaves the
  // printer inside a command.
  if (written > 0) serial_cut_short = true;
  if (trace::on()) {
    static char words[128];
    std::snprintf(words, sizeof words, "%s with %zu of %zu bytes out%s", platform::failure_text(),
                  written, n,
                  written > 0 ? "; no frame goes out until the port is opened again" : "");
    trace::reason(serial_name, words);
  }
  return kNotSent;
}

bool discard_input(Sent via) {
  if (via == kSentTcp) return platform::tcp_discard_input(remote_socket);
  if (via == kSentSerial) return platform::serial_discard_input(serial_handle);
  return false;
}

platform::ReadResult receive(Sent via, uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  *got = 0;
  if (via == kSentTcp) return platform::tcp_receive(remote_socket, buf, cap, got, timeout_ms);
  if (via == kSentSerial) return platform::serial_read(serial_handle, buf, cap, got, timeout_ms);
  return platform::ReadResult::kClosed;
}

namespace {

unsigned serial_speed(int32_t profile) {
#if QUILLMAR_EARLIER_BUILD
  (void)profile;
  return 115200;
#else
  return profile == 3 ? 9600 : 115200;
#endif
}

#if QUILLMAR_EARLIER_BUILD
constexpr int kSocketOpened = 7, kSocketAlreadyOpen = 9;
constexpr int kSocketClosed = 3, kSocketNotOpen = 6;
#else
constexpr int kSocketOpened = 1, kSocketAlreadyOpen = 0;
constexpr int kSocketClosed = 1, kSocketNotOpen = 0;
#endif

int open_serial(const char* porta, int32_t modelo) {
  model_profile = modelo;
  // A port still held is released first, so reopening leaks nothing.
  if (serial_handle != platform::kNoHandle) {
    platform::serial_close(serial_handle);
    serial_handle = platform::kNoHandle;
  }
  serial_cut_short = false;
  if (porta == nullptr) {
    trace::reason(nullptr, "null port name");
    return 0;
  }
  std::snprintf(serial_name, sizeof serial_name, "%s", porta);
  serial_handle = platform::serial_open(porta);
  if (serial_handle == platform::kNoHandle) {
    trace::reason(serial_name, platform::failure_text());
    return 0;
  }
  // A node that is no terminal (a USB or parallel printer, /dev/null, a
  // capture file) is used as it is: it has no line to set.
  if (!platform::serial_is_line(serial_handle)) return 1;
  // A failure from here on keeps the port held until FechaPortaSerial.
  if (!platform::serial_configure(serial_handle, serial_speed(modelo))) {
    if (trace::on()) {
      static char words[128];
      std::snprintf(words, sizeof words, "line settings refused (%s); held until FechaPortaSerial",
                    platform::failure_text());
      trace::reason(serial_name, words);
    }
    return 0;
  }
  platform::serial_drop_dtr_rts(serial_handle);
  return 1;
}

int close_serial() {
  if (serial_handle == platform::kNoHandle) {
    trace::reason(nullptr, "no port open");
    return 0;
  }
  const bool closed = platform::serial_close(serial_handle);
  serial_handle = platform::kNoHandle;
  serial_cut_short = false;
  return closed ? 1 : 0;
}

int open_socket(const char* endereco, int32_t modelo) {
  model_profile = modelo;
  if (Statesocket == 1) {
    trace::reason(remote_name(), "a connection is open already");
    return kSocketAlreadyOpen;
  }
  uint8_t ip[4];
  if (endereco == nullptr || !platform::parse_ipv4(endereco, ip)) {
    trace::reason(nullptr, "no dotted IPv4 address");
    return 0;
  }

  std::memset(remote_address, 0, sizeof remote_address);
  remote_address[0] = 2;  // AF_INET, as the platform lays out sockaddr_in
  remote_address[2] = static_cast<uint8_t>(kPrinterPort >> 8);
  remote_address[3] = static_cast<uint8_t>(kPrinterPort & 0xFF);
  std::memcpy(remote_address + 4, ip, 4);

  const platform::ConnectResult c = platform::tcp_connect(ip, kPrinterPort, kConnectTimeoutMs);
  if (c.socket_failed) {
    trace::reason("socket", platform::failure_text());
    platform::write_error("socket() failed\n");
    return 0;
  }
  if (c.handle == platform::kNoHandle) {
    if (trace::on()) {
      static char subject[32];
      std::snprintf(subject, sizeof subject, "connect %s", remote_name());
      trace::reason(subject, platform::failure_text());
    }
    return 0;
  }
  remote_socket = static_cast<int32_t>(c.handle);  // a socket handle fits in 32 bits
  tcp_released = false;
  Statesocket = 1;
  return kSocketOpened;
}

int close_socket() {
  if (Statesocket == 0) {
    trace::reason(nullptr, "no connection open");
    return kSocketNotOpen;
  }
  Statesocket = 0;
  tcp_released = false;
  platform::tcp_close(remote_socket);
  return kSocketClosed;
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
