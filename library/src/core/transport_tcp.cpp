// A TCP connection to the printer's port.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/transport.h"

namespace quillmar {

namespace {

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool TcpLink::connect(const uint8_t ip[4], uint16_t port, int timeout_ms, bool* socket_failed) {
  std::snprintf(name_, sizeof name_, "%u.%u.%u.%u:%u", ip[0], ip[1], ip[2], ip[3], port);
  const platform::ConnectResult c = platform::tcp_connect(ip, port, timeout_ms);
  *socket_failed = c.socket_failed;
  if (c.handle == platform::kNoHandle) return false;
  handle_ = c.handle;
  released_ = false;
  last_io_ms_ = now_ms() - kIdleCheckMs;  // the first write looks: a printer may close at once
  return true;
}

bool TcpLink::connect_host(const char* host, uint16_t port, int timeout_ms, bool* socket_failed) {
  const bool v6 = std::strchr(host, ':') != nullptr;
  std::snprintf(name_, sizeof name_, v6 ? "[%s]:%u" : "%s:%u", host, port);
  const platform::ConnectResult c = platform::tcp_connect_host(host, port, timeout_ms);
  *socket_failed = c.socket_failed;
  if (c.handle == platform::kNoHandle) return false;
  handle_ = c.handle;
  released_ = false;
  last_io_ms_ = now_ms() - kIdleCheckMs;
  return true;
}

const char* TcpLink::broken_reason() const {
  return handle_ == platform::kNoHandle ? "not connected" : "the connection failed earlier";
}

bool TcpLink::check_peer_before_write() {
  const int64_t now = now_ms();
  const bool idle = now - last_io_ms_ >= kIdleCheckMs;
  last_io_ms_ = now;
  return !idle || !platform::tcp_peer_closed(handle_);
}

bool TcpLink::write_all(const uint8_t* data, size_t n, int timeout_ms, size_t* written) {
  *written = 0;
  // A frame written after the printer closed its side would be taken by the
  // system and lost: a connection that has been idle is looked at first.
  if (check_peer_before_write() && platform::tcp_send_all(handle_, data, n, timeout_ms)) {
    *written = n;
    return true;
  }
  // Shut down, not closed: the descriptor stays held until close().
  platform::tcp_shutdown(handle_);
  released_ = true;
  return false;
}

void TcpLink::failure_words(char* buf, size_t cap, size_t, size_t) const {
  std::snprintf(buf, cap, "%s", platform::failure_text());
}

platform::ReadResult TcpLink::read(uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  *got = 0;
  const platform::ReadResult r = platform::tcp_receive(handle_, buf, cap, got, timeout_ms);
  last_io_ms_ = now_ms();
  return r;
}

bool TcpLink::close() {
  if (handle_ == platform::kNoHandle) return false;
  platform::tcp_close(handle_);
  handle_ = platform::kNoHandle;
  released_ = false;
  return true;
}

}  // namespace quillmar
