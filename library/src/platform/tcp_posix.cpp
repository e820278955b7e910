#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "deadline.h"
#include "platform.h"
#include "posix_shared.h"

namespace quillmar::platform {

bool parse_ipv4(const char* text, uint8_t out[4]) {
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

ConnectResult tcp_connect(const uint8_t addr[4], uint16_t port, int timeout_ms) {
  ConnectResult result;
  int fd = above_standard_descriptors(
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
  if (fd < 0) {
    failed(errno);
    result.socket_failed = true;
    return result;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  std::memcpy(&sa.sin_addr.s_addr, addr, 4);

  Deadline deadline(timeout_ms);
  int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  int err = r == 0 ? 0 : errno;
  if (r != 0 && (errno == EINPROGRESS || errno == EINTR)) {
    // The handshake goes on; its outcome is in SO_ERROR once writable.
    err = ETIMEDOUT;
    if (deadline.wait(fd, POLLOUT)) {
      socklen_t len = sizeof err;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    }
    r = err == 0 ? 0 : -1;
  }
  if (r != 0) {
    ::close(fd);
    if (err == ETIMEDOUT) {
      timed_out(timeout_ms);
    } else {
      failed(err);
    }
    return result;
  }
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  result.handle = fd;
  return result;
}

bool tcp_send_all(Handle h, const uint8_t* data, size_t n, int timeout_ms) {
  // As on the serial line, the clock is read only once a send would block.
  std::optional<Deadline> deadline;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::send(h, data + done, n - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(errno);
    if (!deadline) deadline.emplace(timeout_ms);
    if (deadline->remaining_ms() == 0 || !deadline->wait(h, POLLOUT)) return timed_out(timeout_ms);
  }
  return true;
}

ReadResult tcp_receive(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  Deadline deadline(timeout_ms);
  *got = 0;
  for (;;) {
    ssize_t r = ::recv(h, buf, cap, 0);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return ReadResult::kData;
    }
    if (r == 0) {
      refused("the printer closed the connection");
      return ReadResult::kClosed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      failed(errno);
      return ReadResult::kError;
    }
    if (deadline.remaining_ms() == 0 || !deadline.wait(h, POLLIN)) {
      timed_out(timeout_ms);
      return ReadResult::kTimeout;
    }
  }
}

bool tcp_discard_input(Handle h) {
  // Bounded, so that a peer that never falls silent cannot hold the caller.
  return discard_until_quiet(
      h, [](int fd, uint8_t* buf, size_t cap) { return ::recv(fd, buf, cap, MSG_DONTWAIT); });
}

void tcp_shutdown(Handle h) { (void)::shutdown(h, SHUT_RDWR); }

void tcp_close(Handle h) { (void)::close(h); }

}  // namespace quillmar::platform
