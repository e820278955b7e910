// The printer's interfaces: a TCP listener (port 9100), a pseudo-terminal
// linked at a chosen path and a device node (a FUSE file), served by one
// thread that never blocks, with the fault modes that clients are tested
// against.
//
// One input is served at a time: the input whose job is open holds the
// printer until that job ends (a cut, the end of its connection, silence).
// The others are still read meanwhile: their real-time status queries (and
// GS r, ESC v with nothing of theirs before them) are answered at once, and
// their other commands wait in a queue of their own (at most kMaxQueuedBytes
// of memory each; past that the input is not read until its turn). While another input
// has commands waiting, the holder keeps the printer at most hold_seconds
// more: then its job ends there, and the input that has waited longest goes
// next. One print engine, one page and one set of modes, as on a printer
// with several interfaces. TCP clients are served one at a time; the others
// wait in the listener's accept queue.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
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
  double hold_seconds = 10.0;  // the most a job holds the printer while another input waits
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
  // A command of a waiting input, or (with `end`) the end of its job.
  struct Queued {
    Command command;
    std::string end;     // non-empty: the job ends here, for this reason
    size_t dropped = 0;  // with `end`: bytes of a command cut short by it
    unsigned connection = 0;
    Clock::time_point at{};  // when it was queued
  };
  struct Channel {
    explicit Channel(const char* name) : in{name, {}} {}
    Input in;
    bool active = false;  // bytes since the last job end
    Clock::time_point last{};
    ReplyQueue replies;
    std::deque<Queued> queue;  // waiting for the printer, in order
    size_t queued_bytes = 0;   // their memory (queued_cost)
    unsigned connection = 0;   // counts the input's ends: replies for an ended one are dropped
  };
  friend class DeviceLink;

 public:
  static constexpr size_t kMaxQueuedBytes = 4 << 20;  // per input

 private:
  bool may_serve(Source s) const { return owner_ == kNobody || owner_ == s; }
  // The input's bytes are taken now: it holds the printer, nobody does, or
  // its queue has room.
  bool may_read(Source s) const { return may_serve(s) || ch_[s].queued_bytes < kMaxQueuedBytes; }
  bool waiting(Source s) const { return !ch_[s].queue.empty() || !may_serve(s); }
  void enqueue(Source s, Queued q);
  static size_t queued_cost(const Queued& q);
  // Gives the printer, while nobody holds it, to the input that has waited
  // longest, carrying out its queue.
  void hand_over();
  // Another input than the holder has commands queued; since when.
  bool others_waiting(Clock::time_point* since) const;
  // Replies to commands carried out later go back to their input, unless
  // the connection they came by has ended.
  void deliver(Source s, unsigned connection, const std::vector<uint8_t>& reply);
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
  // The end of the run: every input's queue carried out, every job ended.
  void drain();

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
