// Connection state, the send rule and the four connection exports.
#include <cstring>

#include "session.h"
#include "quillmar.h"

namespace quillmar {

namespace state {
uint8_t Statesocket = 0;
int32_t remote_socket = 0;
uint8_t remote_address[16] = {};
uint8_t message[8192] = {};
platform::Handle serial_handle = platform::kNoHandle;
int32_t model_profile = 0;
char Versao[8] = {};
bool tcp_released = false;
}  // namespace state

using namespace state;

Sent transport(Route route) {
  if (Statesocket == 1 && route == Route::kInForce) return tcp_released ? kNotSent : kSentTcp;
  return serial_handle == platform::kNoHandle ? kNotSent : kSentSerial;
}

Sent send_frame(uint8_t* frame, size_t n, Route route) {
  if (n == 0) return kNotSent;  // a refused frame
  const Sent via = transport(route);
  if (via == kSentTcp) {
    if (platform::tcp_send_all(remote_socket, frame, n, write_timeout_ms(n))) return kSentTcp;
    // Shut down, not closed: the descriptor stays ours until FechaSocket.
    platform::tcp_shutdown(remote_socket);
    tcp_released = true;
    std::memset(frame, 0, n);
    return kNotSent;
  }
  if (via == kNotSent) return kNotSent;
  return platform::serial_write_all(serial_handle, frame, n, write_timeout_ms(n)) ? kSentSerial
                                                                                 : kNotSent;
}

void discard_input(Sent via) {
  if (via == kSentTcp) platform::tcp_discard_input(remote_socket);
  if (via == kSentSerial) platform::serial_discard_input(serial_handle);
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

}  // namespace

}  // namespace quillmar

using namespace quillmar;
using namespace quillmar::state;

extern "C" {

int AbrePortaSerial(const char* porta, int modelo) {
  model_profile = modelo;
  // A port still held is released first, so reopening leaks nothing.
  if (serial_handle != platform::kNoHandle) {
    platform::serial_close(serial_handle);
    serial_handle = platform::kNoHandle;
  }
  if (porta == nullptr) return 0;
  serial_handle = platform::serial_open(porta);
  if (serial_handle == platform::kNoHandle) return 0;
  // A failure from here on keeps the port held until FechaPortaSerial.
  if (!platform::serial_configure(serial_handle, serial_speed(modelo))) return 0;
  platform::serial_drop_dtr_rts(serial_handle);
  return 1;
}

int FechaPortaSerial(void) {
  if (serial_handle == platform::kNoHandle) return 0;
  const bool closed = platform::serial_close(serial_handle);
  serial_handle = platform::kNoHandle;
  return closed ? 1 : 0;
}

int AbreSocket(const char* endereco, int modelo) {
  model_profile = modelo;
  if (Statesocket == 1) return kSocketAlreadyOpen;
  uint8_t ip[4];
  if (endereco == nullptr || !platform::parse_ipv4(endereco, ip)) return 0;

  std::memset(remote_address, 0, sizeof remote_address);
  remote_address[0] = 2;  // AF_INET, as the platform lays out sockaddr_in
  remote_address[2] = static_cast<uint8_t>(kPrinterPort >> 8);
  remote_address[3] = static_cast<uint8_t>(kPrinterPort & 0xFF);
  std::memcpy(remote_address + 4, ip, 4);

  const platform::ConnectResult c = platform::tcp_connect(ip, kPrinterPort, kConnectTimeoutMs);
  if (c.socket_failed) {
    platform::write_error("socket() failed\n");
    return 0;
  }
  if (c.handle == platform::kNoHandle) return 0;
  remote_socket = c.handle;
  tcp_released = false;
  Statesocket = 1;
  return kSocketOpened;
}

int FechaSocket(void) {
  if (Statesocket == 0) return kSocketNotOpen;
  Statesocket = 0;
  tcp_released = false;
  platform::tcp_close(remote_socket);
  return kSocketClosed;
}

}  // extern "C"
