/*
 * Picks random loopback addresses and opens TCP listeners on them, so that peers on one machine
 * rarely collide on the fixed port. One process-wide generator feeds the address picker;
 * listen_on_loopback binds what it yields, and both the single-connection accept and the stalled
 * listener build on that. A returned descriptor belongs to the caller; on failure the two listen
 * functions close their own and leave the reason in errno.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <random>

namespace qtest {
namespace {

// Seeded once, on first use, from the process id and the clock, so that test processes started
// together are unlikely to draw the same addresses.
std::mt19937& rng() {
  static std::mt19937 r(
      static_cast<unsigned>(::getpid()) * 2654435761u ^
      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  return r;
}

}  // namespace

std::string unused_loopback_address() {
  std::uniform_int_distribution<int> a(1, 254), b(0, 255), c(1, 254);
  return "127." + std::to_string(a(rng())) + "." + std::to_string(b(rng())) + "." +
         std::to_string(c(rng()));
}

sockaddr_in printer_address(const std::string& ip) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(kPrinterPort);
  ::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
  return sa;
}

int listen_on_loopback(std::string* ip, int backlog, int flags, int receive_buffer) {
  int err = EADDRINUSE;
  // A failed bind or listen of whatever kind leads to another address; a failed socket() ends the
  // search at once, since a new address would not help.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = unused_loopback_address();
    const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    if (fd < 0) return -1;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receive_buffer > 0) {
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    const sockaddr_in sa = printer_address(candidate);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 &&
        ::listen(fd, backlog) == 0) {
      *ip = candidate;
      return fd;
    }
    // Saved before close(), which may overwrite errno; the last attempt's reason is the one
    // reported.
    err = errno;
    ::close(fd);
  }
  errno = err;
  return -1;
}

int listen_on(const std::string& ip, int port, int backlog, int flags, int receive_buffer,
              int* bound) {
  const bool v6 = ip.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | flags, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  // Holds either family. getsockname() later overwrites it with the bound address, which turns a
  // requested port 0 into the real one.
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (v6) {
    auto* sa = reinterpret_cast<sockaddr_in6*>(&ss);
    sa->sin6_family = AF_INET6;
    sa->sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, ip.c_str(), &sa->sin6_addr);
    len = sizeof *sa;
  } else {
    auto* sa = reinterpret_cast<sockaddr_in*>(&ss);
    *sa = printer_address(ip);
    sa->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *sa;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&ss), len) != 0 || ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  *bound = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

int accept_one_on_loopback(const std::function<bool(const std::string& ip)>& dial, int attempts) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    std::string ip;
    const int listener = listen_on_loopback(&ip, 1);
    if (listener < 0) continue;
    // The kernel finishes the handshake into the accept queue, so dial can complete on this thread
    // first. Without a connection accept() would block, hence the -1.
    const int fd = dial(ip) ? ::accept(listener, nullptr, nullptr) : -1;
    ::close(listener);
    if (fd >= 0) return fd;
  }
  return -1;
}

StalledListener::StalledListener() {
  listener_ = listen_on_loopback(&address_, 0);
  // One connection fills a queue of length 0; a second one waits for good.
  for (int& fd : fillers_) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_in sa = printer_address(address_);
    (void)::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
  }
  // Gives the first handshake up to a second to finish, so that its connection is queued before
  // the constructor returns.
  pollfd p{fillers_[0], POLLOUT, 0};
  (void)::poll(&p, 1, 1000);
}

StalledListener::~StalledListener() {
  for (int fd : fillers_) {
    if (fd >= 0) ::close(fd);
  }
  if (listener_ >= 0) ::close(listener_);
}

}  // namespace qtest
