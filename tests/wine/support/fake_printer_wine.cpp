// The Windows side of the fake printers: each one a control connection to
// quillmar-wine-peers, which holds the real peer on the Linux side.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "fake_printer.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace qtest {

namespace {

// Bytes on the control line: contiguous hex digits, "-" for none.
std::string encode(const Bytes& bytes) {
  // An empty field would vanish between the spaces that separate the words of a command, so "-"
  // holds its place.
  if (bytes.empty()) return "-";
  std::string s = to_hex(bytes);
  std::string out;
  // A space inside the field would split it into several words, so "10 20" is sent as "1020".
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

Bytes decode(const std::string& text) { return text == "-" ? Bytes{} : hex(text); }

// The lambda runs on the first call and its result is kept; if it throws, the next call tries
// again. It also starts Winsock, which is why the PeerLink constructor calls this before it
// creates a socket.
sockaddr_in server_address() {
  static const sockaddr_in address = [] {
    const char* env = std::getenv("QUILLMAR_WINE_PEERS");
    if (env == nullptr) throw std::runtime_error("QUILLMAR_WINE_PEERS is not set");
    std::istringstream in(env);
    std::string ip;
    unsigned port = 0;
    in >> ip >> port;
    WSADATA wsa;
    if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) throw std::runtime_error("WSAStartup");
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(port));
    // inet_pton takes only a numeric IPv4 address, so a host name or an empty value ends in the
    // exception.
    if (::inet_pton(AF_INET, ip.c_str(), &sa.sin_addr) != 1) {
      throw std::runtime_error("QUILLMAR_WINE_PEERS: " + std::string(env));
    }
    return sa;
  }();
  return address;
}

}  // namespace

PeerLink::PeerLink() {
  const sockaddr_in sa = server_address();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    throw std::runtime_error("cannot reach quillmar-wine-peers");
  }
  // Commands are small and each waits for its reply, so Nagle's algorithm must not hold one back.
  BOOL one = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  socket_ = s;
}

PeerLink::~PeerLink() { ::closesocket(static_cast<SOCKET>(socket_)); }

std::string PeerLink::call(const std::string& command) {
  const SOCKET s = static_cast<SOCKET>(socket_);
  const std::string out = command + "\n";
  // send may accept only part of the buffer, so the loop goes on from the first byte not yet
  // taken.
  for (size_t done = 0; done < out.size();) {
    const int w = ::send(s, out.data() + done, static_cast<int>(out.size() - done), 0);
    if (w <= 0) throw std::runtime_error("peer server gone");
    done += static_cast<size_t>(w);
  }
  std::string reply;
  char c;
  for (;;) {
    // Reading one byte at a time never takes anything past the newline. Both a closed connection
    // (0) and a socket error (negative) throw.
    if (::recv(s, &c, 1, 0) != 1) throw std::runtime_error("peer server gone");
    if (c == '\n') break;
    reply += c;
  }
  if (reply.rfind("ok", 0) != 0) throw std::runtime_error(command + ": " + reply);
  // "ok 9100" gives "9100"; a bare "ok" has nothing after it and gives an empty string.
  return reply.size() > 3 ? reply.substr(3) : std::string();
}

Bytes FakePrinter::take() { return take(0, milliseconds(3000)); }

Bytes FakePrinter::take(size_t n, milliseconds timeout) {
  // The timeout travels with the command; recv on this side sets no limit, so the call blocks
  // until the server replies.
  return decode(link_.call("take " + std::to_string(n) + " " + std::to_string(timeout.count())));
}

void FakePrinter::sync() { link_.call("sync"); }

void FakePrinter::answer(const Bytes& request, const Bytes& reply, milliseconds delay) {
  link_.call("answer " + encode(request) + " " + encode(reply) + " " +
             std::to_string(delay.count()));
}

void FakePrinter::clear_answers() { link_.call("clear"); }

void FakePrinter::send(const Bytes& bytes) { link_.call("send " + encode(bytes)); }

void FakePrinter::set_reading(bool reading) { link_.call(reading ? "reading 1" : "reading 0"); }

PtyPrinter::PtyPrinter() { path_ = link_.call("pty"); }

// The reply must hold six numbers in the order read below. A missing or malformed one makes the
// result false, and the fields after it stay zero.
bool PtyPrinter::line_settings(termios* out) const {
  std::istringstream in(link_.call("line"));
  *out = termios{};
  in >> out->c_ispeed >> out->c_ospeed >> out->c_iflag >> out->c_oflag >> out->c_cflag >>
      out->c_lflag;
  return !in.fail();
}

void PtyPrinter::close_far_side() { link_.call("close"); }

TcpPrinter::TcpPrinter() : TcpPrinter(Options{}) {}

TcpPrinter::TcpPrinter(const Options& options) {
  // The flags go as 1 or 0, so default options send "tcp 1 0 0 0".
  address_ = link_.call("tcp " + std::to_string(options.listen ? 1 : 0) + " " +
                        std::to_string(options.receive_buffer) + " " +
                        std::to_string(options.close_on_accept ? 1 : 0) + " " +
                        std::to_string(options.reset_after));
}

size_t TcpPrinter::connections() { return std::stoul(link_.call("connections")); }

void TcpPrinter::reset_connections() { link_.call("reset"); }

// The temporary link closes as soon as the reply has been copied out.
std::string unused_loopback_address() { return PeerLink().call("unused"); }

}  // namespace qtest
