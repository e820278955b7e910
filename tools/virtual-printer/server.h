// The printer's interfaces: a TCP listener (port 9100) and a pseudo-terminal
// linked at a chosen path, served one client at a time by one thread, with
// the fault modes that clients are tested against.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "printer.h"

namespace qvp {

enum class Fault { None, Refuse, NoRead, NoAnswer, ResetAfter };

struct ServerOptions {
  std::string tcp_address;  // empty: no TCP
  int tcp_port = 9100;
  std::string pty_path;     // empty: no pseudo-terminal
  Fault fault = Fault::None;
  size_t reset_after = 0;   // bytes per connection, with Fault::ResetAfter
  double silence_seconds = 2.0;
};

class Server {
 public:
  Server(const ServerOptions& options, VirtualPrinter& printer);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener and the pseudo-terminal. False with a reason.
  bool open(std::string* error);
  // Serves until `stop` becomes true; then ends the current jobs.
  void run(const std::atomic<bool>& stop);
  // The pseudo-terminal's device (/dev/pts/N), once open.
  const std::string& pty_device() const { return pty_device_; }

 private:
  void accept_client();
  void close_client(const char* reason, bool reset);
  void read_client();
  void read_pty();

  ServerOptions options_;
  VirtualPrinter& printer_;
  int listener_ = -1;
  int client_ = -1;
  size_t client_bytes_ = 0;
  int pty_master_ = -1;
  int pty_slave_ = -1;  // kept open: a client's close is no hang-up
  std::string pty_device_;
  bool linked_ = false;
  Input tcp_in_{"tcp", {}};
  Input pty_in_{"pty", {}};
  bool tcp_active_ = false, pty_active_ = false;  // bytes since the last job end
  VirtualPrinter::Clock::time_point tcp_last_{}, pty_last_{};
};

}  // namespace qvp
