// TCP on Windows Sockets 2: WSAStartup, getaddrinfo, socket, connect, send,
// recv, shutdown, closesocket, WSACleanup. The socket is non-blocking and
// every wait goes through select() under a deadline.
#include "shared_win32.h"

#include <ws2tcpip.h>

#include "name_lookup.h"

#include <cstdio>
#include <cstring>

namespace quillmar::platform {

namespace {

SOCKET native(Handle h) { return static_cast<SOCKET>(h); }

enum class Wait { kRead, kWrite };

// Waits until the socket is readable or writable, or the deadline passes.
// A connect in progress that fails shows in the exception set. True when the
// socket is ready (or in error, which the next call reports).
bool wait(SOCKET s, Wait what, const Deadline& deadline) {
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  const int ms = deadline.remaining_ms();
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int r = ::select(0, what == Wait::kRead ? &ready : nullptr,
                         what == Wait::kWrite ? &ready : nullptr, &failed, &tv);
  return r != 0;
}

bool would_block() {
  const int e = ::WSAGetLastError();
  return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS || e == WSAEINTR;
}

// One decimal field of a dotted quad: 1 to 3 digits, at most 255, no leading
// zero (the forms inet_pton accepts on Linux).
const char* parse_field(const char* p, uint8_t* out) {
  if (*p < '0' || *p > '9') return nullptr;
  unsigned value = 0;
  const char* start = p;
  while (*p >= '0' && *p <= '9') {
    if (p != start && value == 0) return nullptr;  // a leading zero
    value = value * 10 + static_cast<unsigned>(*p - '0');
    if (value > 255) return nullptr;
    ++p;
  }
  *out = static_cast<uint8_t>(value);
  return p;
}

}  // namespace

bool parse_ipv4(const char* text, uint8_t out[4]) {
  uint8_t parsed[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (*p != '.') return false;
      ++p;
    }
    p = parse_field(p, &parsed[i]);
    if (p == nullptr) return false;
  }
  if (*p != '\0') return false;
  std::memcpy(out, parsed, 4);
  return true;
}

// By hand, as parse_ipv4 reads it: InetNtop needs the socket layer started.
void ipv4_text(const uint8_t addr[4], char (&out)[16]) {
  std::snprintf(out, sizeof out, "%u.%u.%u.%u", addr[0], addr[1], addr[2], addr[3]);
}

namespace {

// Starts the socket layer for one connection. A start-up that fails is
// recorded and said on standard error.
bool start_sockets() {
  WSADATA wsa_data;
  if (const int err = ::WSAStartup(MAKEWORD(2, 0), &wsa_data); err != 0) {
    failed(static_cast<DWORD>(err));
    write_error("WSAStartup() failed\n");
    return false;
  }
  return true;
}

// Connects a new non-blocking socket to `sa` before the deadline, with
// TCP_NODELAY. The socket, or INVALID_SOCKET with *err set (the error of
// socket() when *no_socket, WSAETIMEDOUT when the deadline passed).
SOCKET connect_before(const sockaddr* sa, int len, const Deadline& deadline, int* err,
                      bool* no_socket) {
  *no_socket = false;
  const SOCKET s = ::socket(sa->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    *err = ::WSAGetLastError();
    *no_socket = true;
    return INVALID_SOCKET;
  }
  u_long non_blocking = 1;
  *err = ::ioctlsocket(s, FIONBIO, &non_blocking) == 0 ? 0 : ::WSAGetLastError();
  if (*err == 0) {
    *err = ::connect(s, sa, len) == 0 ? 0 : ::WSAGetLastError();
    if (*err == WSAEWOULDBLOCK || *err == WSAEINPROGRESS || *err == WSAEINTR) {
      // The handshake goes on; its outcome is in SO_ERROR once it is over.
      if (!wait(s, Wait::kWrite, deadline)) {
        *err = WSAETIMEDOUT;
      } else {
        int n = sizeof *err;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(err), &n) != 0) {
          *err = ::WSAGetLastError();
        }
      }
    }
  }
  if (*err != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  BOOL one = TRUE;
  (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return s;
}

// Records why a connection could not be made.
void record_connect_failure(int err, int timeout_ms) {
  if (err == WSAETIMEDOUT) {
    timed_out(timeout_ms);
  } else {
    failed(static_cast<DWORD>(err));
  }
}

}  // namespace

ConnectResult tcp_connect(const uint8_t addr[4], uint16_t port, int timeout_ms) {
  ConnectResult result;
  if (!start_sockets()) return result;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = ::htons(port);
  std::memcpy(&sa.sin_addr.s_addr, addr, 4);
  const Deadline deadline(timeout_ms);
  int err = 0;
  const SOCKET s = connect_before(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, deadline, &err,
                                  &result.socket_failed);
  if (s == INVALID_SOCKET) {
    record_connect_failure(err, timeout_ms);
    ::WSACleanup();
    return result;
  }
  result.handle = static_cast<Handle>(s);
  return result;
}

ConnectResult tcp_connect_host(const char* host, uint16_t port, int timeout_ms) {
  ConnectResult result;
  if (host == nullptr || *host == '\0') {
    refused("no host name");
    return result;
  }
  if (!start_sockets()) return result;
  // The lookup counts against the deadline too (name_lookup.h). A dotted or
  // an IPv6 address needs no resolver.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  char service[8];
  std::snprintf(service, sizeof service, "%u", unsigned{port});
  addrinfo* list = nullptr;
  const Deadline deadline(timeout_ms);
  int lookup_error = 0;
  bool lookup_timed_out = false;
  if (const int g = lookup_before(host, service, hints, false, deadline, &list, &lookup_error,
                                  &lookup_timed_out);
      g != 0) {
    thread_local char words[200];
    if (lookup_timed_out) {
      std::snprintf(words, sizeof words, "the name lookup did not finish within the %d ms time-out",
                    timeout_ms);
      refused(words, Cause::kTimeout);
    } else {
      // The resolver's words, as the system gives them for its error code.
      char system_words[160];
      std::snprintf(
          words, sizeof words, "cannot resolve the name (%s)",
          g == -1 ? "no thread for the lookup" : error_words(g, system_words, sizeof system_words));
      refused(words, Cause::kMissing);
    }
    ::WSACleanup();
    return result;
  }
  // Each address in turn (as the resolver orders them: ::1 before 127.0.0.1
  // for localhost, say), each with what is left of the deadline.
  int err = WSAETIMEDOUT;
  bool made_socket = false;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (deadline.remaining_ms() == 0) break;
    bool no_socket = false;
    const SOCKET s =
        connect_before(a->ai_addr, static_cast<int>(a->ai_addrlen), deadline, &err, &no_socket);
    made_socket = made_socket || !no_socket;
    if (s != INVALID_SOCKET) {
      result.handle = static_cast<Handle>(s);
      break;
    }
  }
  ::freeaddrinfo(list);
  if (result.handle == kNoHandle) {
    result.socket_failed = !made_socket && err != WSAETIMEDOUT;
    record_connect_failure(err, timeout_ms);
    ::WSACleanup();
  }
  return result;
}

bool tcp_peer_closed(Handle h) {
  // No wait: a poll with a zero time-out. The peer's FIN or reset shows as
  // POLLHUP or POLLERR even behind input not read yet; else a readable
  // socket is peeked at for one byte, which stays where it is: none means
  // the end of the stream, an error a reset, a byte input waiting.
  const SOCKET s = native(h);
  WSAPOLLFD p{};
  p.fd = s;
  p.events = POLLRDNORM;
  if (::WSAPoll(&p, 1, 0) <= 0 || p.revents == 0) return false;
  int err = 0;
  if ((p.revents & (POLLHUP | POLLERR)) == 0) {
    char byte;
    const int r = ::recv(s, &byte, 1, MSG_PEEK);
    if (r > 0) return false;
    if (r == SOCKET_ERROR) {
      if (would_block()) return false;
      err = ::WSAGetLastError();
    }
  }
  int len = sizeof err;
  if (err == 0) (void)::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
  if (err != 0) {
    failed(static_cast<DWORD>(err));
  } else {
    refused("the printer closed the connection", Cause::kClosed);
  }
  return true;
}

bool tcp_send_all(Handle h, const uint8_t* data, size_t n, int timeout_ms) {
  const SOCKET s = native(h);
  Deadline deadline(timeout_ms);
  size_t done = 0;
  while (done < n) {
    const size_t rest = n - done;
    const int want = rest > 0x40000000 ? 0x40000000 : static_cast<int>(rest);
    const int w = ::send(s, reinterpret_cast<const char*>(data + done), want, 0);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w == SOCKET_ERROR && !would_block()) return failed(static_cast<DWORD>(::WSAGetLastError()));
    if (deadline.remaining_ms() == 0 || !wait(s, Wait::kWrite, deadline))
      return timed_out(timeout_ms);
  }
  return true;
}

ReadResult tcp_receive(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  const SOCKET s = native(h);
  Deadline deadline(timeout_ms);
  *got = 0;
  const int want = cap > 0x40000000 ? 0x40000000 : static_cast<int>(cap);
  for (;;) {
    const int r = ::recv(s, reinterpret_cast<char*>(buf), want, 0);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return ReadResult::kData;
    }
    if (r == 0) {
      refused("the printer closed the connection", Cause::kClosed);
      return ReadResult::kClosed;
    }
    if (!would_block()) {
      failed(static_cast<DWORD>(::WSAGetLastError()));
      return ReadResult::kError;
    }
    if (deadline.remaining_ms() == 0 || !wait(s, Wait::kRead, deadline)) {
      timed_out(timeout_ms);
      return ReadResult::kTimeout;
    }
  }
}

void tcp_shutdown(Handle h) { (void)::shutdown(native(h), SD_BOTH); }

void tcp_close(Handle h) {
  (void)::closesocket(native(h));
  ::WSACleanup();  // balances the WSAStartup of the connect that made it
}

}  // namespace quillmar::platform
