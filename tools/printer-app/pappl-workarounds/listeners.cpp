// PAPPL 1.3.1's papplSystemAddListeners, for a name ("localhost", the
// default, or "*" as NULL) and a port given, listens on the name's IPv4
// address and tries IPv6 only when that fails: the server listened on
// 127.0.0.1 alone, and, with 127.0.0.1's port taken by another program, on
// ::1 alone, with no more than a line in the log. CUPS's clients of
// ipp://localhost:PORT try ::1 first, so they reached whatever held the
// port there, and a port taken was never said.
//
// The server here listens on each address of the name (as CUPS's resolver
// gives them, which for "localhost" are ::1 and 127.0.0.1) through
// papplSystemAddListeners with that numeric address, once each of them is
// known to be free; one taken stops the server before it starts, the
// address, the port and the reason on its standard error. An address this
// machine does not have (no ::1) is left out: no program can hold it.
//
// Shown by tests/printer-app/test_lifecycle.py
// (test_the_server_listens_on_both_loopback_addresses_of_localhost,
// test_a_port_another_program_holds_on_one_loopback_address_is_refused).
#include "listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qpa {

namespace {

struct Address {
  sockaddr_storage sa{};
  socklen_t len = 0;
  std::string shown;  // "127.0.0.1", "[::1]": as papplSystemAddListeners takes it
};

bool resolve(const char* where, std::vector<Address>* out, std::string* error) {
  const char* name = where && *where && std::strcmp(where, "*") != 0 ? where : nullptr;
  http_addrlist_t* list = httpAddrGetList(name, AF_UNSPEC, "0");
  if (!list) {
    *error = std::string("cannot look up ") + (name ? name : "*") + ": " + cupsLastErrorString();
    return false;
  }
  for (http_addrlist_t* a = list; a; a = a->next) {
    Address one;
    char text[INET6_ADDRSTRLEN] = "";
    const int family = a->addr.addr.sa_family;
    if (family == AF_INET) {
      one.len = sizeof(sockaddr_in);
      ::inet_ntop(AF_INET, &a->addr.ipv4.sin_addr, text, sizeof text);
      one.shown = text;
    } else if (family == AF_INET6) {
      one.len = sizeof(sockaddr_in6);
      ::inet_ntop(AF_INET6, &a->addr.ipv6.sin6_addr, text, sizeof text);
      one.shown = std::string("[") + text + "]";
    } else {
      continue;
    }
    std::memcpy(&one.sa, &a->addr, one.len);
    bool seen = false;
    for (const Address& o : *out) seen = seen || o.shown == one.shown;
    if (!seen) out->push_back(one);
  }
  httpAddrFreeList(list);
  if (out->empty()) {
    *error = std::string("cannot look up ") + (name ? name : "*") + ": no IPv4 or IPv6 address";
    return false;
  }
  return true;
}

// 0 when a socket can be bound to `a` at `port` as PAPPL binds its
// listeners (SO_REUSEADDR, IPv6 only on an IPv6 address); else the error.
int try_bind(const Address& a, int port) {
  const int fd = ::socket(a.sa.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_storage sa = a.sa;
  if (sa.ss_family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    reinterpret_cast<sockaddr_in6*>(&sa)->sin6_port = htons(static_cast<uint16_t>(port));
  } else {
    reinterpret_cast<sockaddr_in*>(&sa)->sin_port = htons(static_cast<uint16_t>(port));
  }
  const int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), a.len) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// This machine has no such address (no ::1, IPv6 off): nothing can hold it.
bool absent(int e) { return e == EADDRNOTAVAIL || e == EAFNOSUPPORT; }

}  // namespace

bool choose_listeners(const char* where, int* port, std::vector<std::string>* addresses,
                      std::string* error) {
  if (where && where[0] == '/') {
    // A Unix socket of its own: PAPPL's, as it is.
    addresses->assign(1, where);
    return true;
  }
  std::vector<Address> all;
  if (!resolve(where, &all, error)) return false;
  const std::string name = where && *where ? where : "*";
  std::vector<Address> present;
  for (const Address& a : all) {
    if (!absent(try_bind(a, 0))) present.push_back(a);
  }
  if (present.empty()) {
    *error = "no address of " + name + " is on this machine";
    return false;
  }
  // With no port given, PAPPL's own range.
  const int first = *port ? *port : 8000 + static_cast<int>(::getuid() % 1000);
  const int last = *port ? *port : 9999;
  for (int p = first; p <= last; ++p) {
    bool free = true;
    for (const Address& a : present) {
      const int e = try_bind(a, p);
      if (e == 0) continue;
      free = false;
      if (*port) {
        *error = "cannot listen on " + a.shown + ":" + std::to_string(p) + " (an address of " +
                 name + "): " + std::strerror(e) +
                 (e == EADDRINUSE ? ": another program holds the port there" : "");
        return false;
      }
      break;
    }
    if (!free) continue;
    *port = p;
    addresses->clear();
    for (const Address& a : present) addresses->push_back(a.shown);
    return true;
  }
  *error = "no port from " + std::to_string(first) + " to " + std::to_string(last) +
           " is free on every address of " + name;
  return false;
}

bool add_listeners(pappl_system_t* system, const std::vector<std::string>& addresses, int port,
                   std::string* error) {
  for (const std::string& a : addresses) {
    if (!papplSystemAddListeners(system, a.c_str())) {
      *error = "cannot listen on " + a + ":" + std::to_string(port) + " (the log says why)";
      return false;
    }
  }
  return true;
}

}  // namespace qpa
