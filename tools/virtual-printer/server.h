// The printer's interfaces: a TCP listener (port 9100), a pseudo-terminal
// linked at a chosen path and a device node (a FUSE file), served by one
// thread that never blocks, with the fault modes that clients are tested
// against.
//
// One input is served at a time: the input whose job is open holds the
// printer until that job ends (a cut, the end of its connection, silence),
// and the others are not read meanwhile. One print engine, one page and one
// set of modes, as on a printer with two interfaces; the memory bound stays
// that of one page. TCP clients are served one at a time; the others wait in
// the listener's accept queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "printer.h"

namespace qvp {

enum class Fault { None, Refuse, NoRead, NoAnswer, ResetAfter };

struct ServerOptions {
  std::string tcp_address;  // empty: no TCP
  int tcp_port = 9100;
  std::string pty_path;     // empty: no pseudo-terminal
  std::string device_path;  // empty: no device node
  Fault fault = Fault::None;
  size_t reset_after = 0;  // bytes per connection, with Fault::ResetAfter
  double silence_seconds = 2.0;
  double idle_seconds = 30.0;  // a TCP client that sent nothing this long is closed
};

// Replies waiting to go out to one input, at most kMaxBytes.
class ReplyQueue {
 public:
  static constexpr size_t kMaxBytes = 64 * 1024;
  // False (and nothing queued) when the bytes would pass the bound.
  bool push(const std::vector<uint8_t>& bytes);
  bool empty() const { return off_ == bytes_.size(); }
  size_t size() const { return bytes_.size() - off_; }
  const uint8_t* data() const { return bytes_.data() + off_; }
  void pop(size_t n);
  void clear();

 private:
  std::vector<uint8_t> bytes_;
  size_t off_ = 0;
};

class DeviceNode;
class DeviceLink;

class Server {
 public:
  Server(const ServerOptions& options, VirtualPrinter& printer);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener, the pseudo-terminal and the device node. False with a reason.
  bool open(std::string* error);
  // Serves until `stop` becomes true; then ends the current jobs.
  void run(const std::atomic<bool>& stop);
  // The pseudo-terminal's device (/dev/pts/N), once open.
  const std::string& pty_device() const { return pty_device_; }

 private:
  using Clock = VirtualPrinter::Clock;
  enum Source { kTcp, kPty, kDevice, kSources, kNobody = kSources };
  struct Channel {
    explicit Channel(const char* name) : in{name, {}} {}
    Input in;
    bool active = false;  // bytes since the last job end
    Clock::time_point last{};
    ReplyQueue replies;
  };
  friend class DeviceLink;

  bool may_serve(Source s) const { return owner_ == kNobody || owner_ == s; }
  // Bytes from an input: parsed, replies queued; the input holds the printer
  // while its job is open.
  void feed(Source s, const uint8_t* bytes, size_t n);
  void take(Source s, const uint8_t* bytes, size_t n, std::vector<uint8_t>& reply);
  void ended(Source s, const char* reason);
  void accept_client();
  void close_client(const char* reason, bool reset);
  void read_client();
  void write_client();
  void read_pty();
  void write_pty();
  void discard_pty_replies(const char* why);
  void tick(Clock::time_point now);

  ServerOptions options_;
  VirtualPrinter& printer_;
  int listener_ = -1;
  int client_ = -1;
  size_t client_bytes_ = 0;
  Clock::time_point client_heard_{};  // the client's last bytes, for the idle limit
  int pty_master_ = -1;
  int pty_slave_ = -1;  // kept open: a client's close is no hang-up
  std::string pty_device_;
  bool linked_ = false;
  Channel ch_[kSources] = {Channel("tcp"), Channel("pty"), Channel("device")};
  Source owner_ = kNobody;
  std::unique_ptr<DeviceLink> link_;
  std::unique_ptr<DeviceNode> device_;
};

}  // namespace qvp
