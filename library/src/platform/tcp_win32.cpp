// TCP on Windows Sockets 2: WSAStartup, socket, connect, send, recv,
// shutdown, closesocket, WSACleanup. The socket is non-blocking and every
// wait goes through select() under a deadline.
#include "shared_win32.h"

#include <ws2tcpip.h>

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

ConnectResult tcp_connect(const uint8_t addr[4], uint16_t port, int timeout_ms) {
  ConnectResult result;
  WSADATA wsa_data;
  if (const int err = ::WSAStartup(MAKEWORD(2, 0), &wsa_data); err != 0) {
    failed(static_cast<DWORD>(err));
    write_error("WSAStartup() failed\n");
    return result;
  }
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    failed(static_cast<DWORD>(::WSAGetLastError()));
    ::WSACleanup();
    result.socket_failed = true;
    return result;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = ::htons(port);
  std::memcpy(&sa.sin_addr.s_addr, addr, 4);

  Deadline deadline(timeout_ms);
  u_long non_blocking = 1;
  bool connected = ::ioctlsocket(s, FIONBIO, &non_blocking) == 0 ||
                   failed(static_cast<DWORD>(::WSAGetLastError()));
  if (connected) {
    int err = ::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0
                  ? 0
                  : ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK || err == WSAEINPROGRESS || err == WSAEINTR) {
      // The handshake goes on; its outcome is in SO_ERROR once it is over.
      if (!wait(s, Wait::kWrite, deadline)) {
        err = WSAETIMEDOUT;
      } else {
        int len = sizeof err;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) {
          err = ::WSAGetLastError();
        }
      }
    }
    connected =
        err == 0 || (err == WSAETIMEDOUT ? timed_out(timeout_ms) : failed(static_cast<DWORD>(err)));
  }
  if (!connected) {
    ::closesocket(s);
    ::WSACleanup();
    return result;
  }
  BOOL one = TRUE;
  (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  result.handle = static_cast<Handle>(s);
  return result;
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
