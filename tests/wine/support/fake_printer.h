// The fake printers of the library suite, for the test programs that run
// under Wine: the same interface as the Linux suite's, and the same peers.
// Each printer is served on the Linux side by quillmar-wine-peers (a real
// pseudo-terminal mapped to a COM port of the Wine prefix, or a real TCP
// listener on its own loopback address) and driven from here over a control
// connection of its own. QUILLMAR_WINE_PEERS names the server ("address port").
#pragma once

#include <termios.h>  // the Linux line settings the peer reports (compat/termios.h)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes.h"

namespace qtest {

using std::chrono::milliseconds;

inline constexpr int kPrinterPort = 9100;

// One control connection to the peer server.
class PeerLink {
 public:
  PeerLink();
  ~PeerLink();
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;
  // Sends one command; the reply after "ok " (throws on an error reply).
  std::string call(const std::string& command);

 private:
  uintptr_t socket_;
};

class FakePrinter {
 public:
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;
  virtual ~FakePrinter() = default;

  Bytes take();
  Bytes take(size_t n, milliseconds timeout = milliseconds(3000));
  void sync();
  void answer(const Bytes& request, const Bytes& reply, milliseconds delay = milliseconds(0));
  void clear_answers();
  void send(const Bytes& bytes);
  void set_reading(bool reading);

 protected:
  FakePrinter() = default;
  mutable PeerLink link_;
};

class PtyPrinter : public FakePrinter {
 public:
  PtyPrinter();
  // The port name to hand to AbrePortaSerial ("\\.\COMn").
  const std::string& path() const { return path_; }
  bool line_settings(termios* out) const;
  void close_far_side();

 private:
  std::string path_;
};

class TcpPrinter : public FakePrinter {
 public:
  struct Options {
    bool listen = true;
    int receive_buffer = 0;
    bool close_on_accept = false;
    size_t reset_after = 0;
  };
  TcpPrinter();
  explicit TcpPrinter(const Options& options);
  const std::string& address() const { return address_; }
  size_t connections();
  void reset_connections();

 private:
  std::string address_;
};

// A printer on 127.0.0.1 (version 4) or ::1 (version 6), on a port of its
// own: the one a name such as localhost, or an IPv6 address, reaches.
class HostPrinter : public FakePrinter {
 public:
  explicit HostPrinter(int version)
      : port_(std::stoi(link_.call("tcp-host " + std::to_string(version)))) {}
  int port() const { return port_; }

 private:
  int port_;
};

// A random loopback address 127.x.y.z where nothing listens at port 9100.
std::string unused_loopback_address();

// A loopback address where the handshake of a connection to port 9100 never
// completes (a listener with a full accept queue), for as long as it lives.
class StalledAddress {
 public:
  StalledAddress() : address_(link_.call("stalled")) {}
  const std::string& address() const { return address_; }

 private:
  PeerLink link_;
  std::string address_;
};

}  // namespace qtest
