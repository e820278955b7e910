/*
 * Opens TCP connections over non-blocking sockets, then sends, receives and checks for a hang-up
 * on them. Each connect function returns a descriptor as the handle, which the other calls take
 * until tcp_close releases it. Calls that would block wait in poll-style steps under a Deadline,
 * so one time-out covers a whole operation instead of each system call. Failures are recorded
 * through failed(), timed_out() or refused() before the function returns.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "deadline.h"
#include "name_lookup.h"
#include "platform.h"
#include "posix_shared.h"

namespace quillmar::platform {

bool parse_ipv4(const char* text, uint8_t out[4]) {
  in_addr a{};
  if (::inet_pton(AF_INET, text, &a) != 1) return false;
  std::memcpy(out, &a.s_addr, 4);
  return true;
}

void ipv4_text(const uint8_t addr[4], char (&out)[16]) {
  in_addr a{};
  std::memcpy(&a.s_addr, addr, 4);
  if (::inet_ntop(AF_INET, &a, out, sizeof out) == nullptr) out[0] = '\0';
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
  // errno is saved at once, because the later close() may change it.
  int err = r == 0 ? 0 : errno;
  // An interrupted connect is not restarted: the handshake continues in the background, so EINTR
  // is handled like EINPROGRESS.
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
  // Without TCP_NODELAY a small request could be held back until earlier data is acknowledged.
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  result.handle = fd;
  return result;
}

namespace {

// Connects fd to `sa` before the deadline; 0 or the error.
int connect_before(int fd, const sockaddr* sa, socklen_t len, const Deadline& deadline) {
  int r = ::connect(fd, sa, len);
  if (r == 0) return 0;
  if (errno != EINPROGRESS && errno != EINTR) return errno;
  // Stands as the result unless the socket becomes writable in time; SO_ERROR then overwrites it,
  // with 0 for success.
  int err = ETIMEDOUT;
  if (deadline.remaining_ms() > 0 && deadline.wait(fd, POLLOUT)) {
    socklen_t n = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) != 0) err = errno;
  }
  return err;
}

}  // namespace

ConnectResult tcp_connect_host(const char* host, uint16_t port, int timeout_ms) {
  ConnectResult result;
  // Room for the longest port, "65535", and its NUL.
  char service[8];
  std::snprintf(service, sizeof service, "%u", port);
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are wanted; AI_ADDRCONFIG limits them to families this host has
  // configured.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  // One deadline for the lookup and the connection together.
  const Deadline deadline(timeout_ms);
  int lookup_error = 0;
  bool lookup_timed_out = false;
  const int g =
      lookup_before(host, service, hints, true, deadline, &list, &lookup_error, &lookup_timed_out);
  if (g != 0) {
    // Outlives this call, one buffer per thread; the next failed lookup on the same thread
    // overwrites it.
    thread_local char words[200];
    if (lookup_timed_out) {
      std::snprintf(words, sizeof words, "the name lookup did not finish within the %d ms time-out",
                    timeout_ms);
      refused(words, Cause::kTimeout);
    } else {
      // For these two codes the cause is in lookup_error, an errno value; the others have their
      // own gai_strerror text.
      std::snprintf(words, sizeof words, "cannot resolve the name (%s)",
                    g == EAI_SYSTEM || g == -1 ? std::strerror(lookup_error) : ::gai_strerror(g));
      refused(words, Cause::kMissing);
    }
    return result;
  }
  // Reported as it is if the deadline has passed before the first address is tried.
  int err = ETIMEDOUT;
  bool made_socket = false;
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    // err keeps the last address's failure: if the first was refused and time then ran out, the
    // refusal is reported, not a time-out.
    if (deadline.remaining_ms() == 0) break;
    int fd = above_standard_descriptors(
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    if (fd < 0) {
      err = errno;
      // A family this system cannot open must not stop the remaining addresses from being tried.
      continue;
    }
    made_socket = true;
    err = connect_before(fd, a->ai_addr, a->ai_addrlen, deadline);
    if (err == 0) {
      int one = 1;
      (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      result.handle = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(list);
  // True only if no address got as far as a socket; one socket whose connect failed makes it
  // false.
  result.socket_failed = !made_socket && err != ETIMEDOUT;
  if (result.handle == kNoHandle) {
    if (err == ETIMEDOUT) {
      timed_out(timeout_ms);
    } else {
      failed(err);
    }
  }
  return result;
}

bool tcp_peer_closed(Handle h) {
  // POLLRDHUP sees the peer's FIN even behind input not read yet; a reset
  // shows as POLLERR or POLLHUP.
  pollfd p{h, static_cast<short>(POLLIN | POLLRDHUP), 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  // Waiting input alone (POLLIN) means the connection is still open.
  if ((p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) return false;
  int err = 0;
  socklen_t len = sizeof err;
  // Reading SO_ERROR also clears it, so a reset is reported here with its own error and a plain
  // FIN as a closed connection.
  if (::getsockopt(h, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) {
    failed(err);
  } else {
    refused("the printer closed the connection", Cause::kClosed);
  }
  return true;
}

bool tcp_send_all(Handle h, const uint8_t* data, size_t n, int timeout_ms) {
  // As on the serial line, the clock is read only once a send would block.
  std::optional<Deadline> deadline;
  size_t done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    ssize_t w = ::send(h, data + done, n - done, MSG_NOSIGNAL);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(errno);
    // Set once, at the first blocked send, and not renewed by progress: all later waits share the
    // same time-out.
    if (!deadline) deadline.emplace(timeout_ms);
    if (deadline->remaining_ms() == 0 || !deadline->wait(h, POLLOUT)) return timed_out(timeout_ms);
  }
  return true;
}

ReadResult tcp_receive(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  Deadline deadline(timeout_ms);
  *got = 0;
  // A read with a time to wait follows a request whose reply is seldom there
  // yet: waiting first costs one poll and one recv, where a recv first would
  // add one that finds nothing. A read without a wait looks once.
  if (timeout_ms > 0 && !deadline.wait(h, POLLIN)) {
    timed_out(timeout_ms);
    return ReadResult::kTimeout;
  }
  for (;;) {
    // cap must be at least 1, since a zero-length recv also returns 0, which is taken below as the
    // end of the stream.
    ssize_t r = ::recv(h, buf, cap, 0);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return ReadResult::kData;
    }
    if (r == 0) {
      refused("the printer closed the connection", Cause::kClosed);
      return ReadResult::kClosed;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      failed(errno);
      return ReadResult::kError;
    }
    // Readiness can prove false, so the loop waits again, but only for what is left of the first
    // deadline.
    if (deadline.remaining_ms() == 0 || !deadline.wait(h, POLLIN)) {
      timed_out(timeout_ms);
      return ReadResult::kTimeout;
    }
  }
}

// Ends both directions but keeps the descriptor allocated; tcp_close is still needed to release
// it.
void tcp_shutdown(Handle h) { (void)::shutdown(h, SHUT_RDWR); }

void tcp_close(Handle h) { (void)::close(h); }

}  // namespace quillmar::platform
