// Loopback addresses for the network printer's port 9100. Every test, fuzz
// and bench peer takes a random address 127.x.y.z of its own, never
// 127.0.0.1 (a developer's own virtual printer may listen there), so that
// runs on one machine never meet. Plain POSIX: no test framework needed.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <string>

namespace qtest {

inline constexpr int kPrinterPort = 9100;

// A random address in 127.1.0.0 - 127.254.255.254. Nothing listens there at
// port 9100 unless someone binds it.
std::string unused_loopback_address();

// The socket address of port 9100 at `ip` ("127.x.y.z").
sockaddr_in printer_address(const std::string& ip);

// A TCP listener on port 9100 of a fresh random loopback address, with
// `backlog`; socket `flags` such as SOCK_CLOEXEC | SOCK_NONBLOCK, and
// SO_RCVBUF `receive_buffer` when > 0 (set before listen, so that accepted
// connections inherit it). Retries on addresses in use; the descriptor, or -1
// (errno set) when none could be bound. `ip` receives the address.
int listen_on_loopback(std::string* ip, int backlog, int flags = SOCK_CLOEXEC,
                       int receive_buffer = 0);

// A TCP listener on `ip` ("127.x.y.z", or an IPv6 address such as "::1") at `port`, or at a free
// port the system picks when `port` is 0; as listen_on_loopback otherwise, without retries. The
// descriptor, or -1 (errno set); *bound receives the port.
int listen_on(const std::string& ip, int port, int backlog, int flags, int receive_buffer,
              int* bound);

// A peer for a client in this process: listens on a fresh address, lets
// `dial` connect to it (true when it did) and accepts that one connection.
// Retries up to `attempts` times; the accepted descriptor, or -1.
int accept_one_on_loopback(const std::function<bool(const std::string& ip)>& dial,
                           int attempts = 100);

// A listener whose accept queue is full (backlog 0, two clients queued), so
// that the SYN of a new connection is dropped and its handshake never
// completes, for as long as it lives.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  bool ok() const { return listener_ >= 0; }
  const std::string& address() const { return address_; }

 private:
  int listener_ = -1;
  std::string address_;
  int fillers_[2] = {-1, -1};
};

}  // namespace qtest
