// One connection to a printer, whatever carries it: a serial line (or a
// device node or capture file), a TCP connection, or memory. Each kind is one
// class in a file of its own (transport_*.cpp); open_transport makes one
// from a parsed target. What only one kind has (the bytes memory collected)
// is that class's own, reached by those that know they hold one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quillmar {

// The most stale input a status query throws away before it asks, how long
// the line must be quiet, and the bound in time.
inline constexpr size_t kDiscardLimit = 1 << 20;
inline constexpr int kQuietMs = 20;
inline constexpr int kDiscardTimeoutMs = 1000;

// Settings of a serial line.
struct LineSettings {
  unsigned baud = 115200;
  platform::Flow flow = platform::Flow::kNone;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // What the reasons name: the path, or HOST:PORT.
  virtual const char* name() const = 0;

  // False once the connection can carry no more frames (closed, shut down
  // after a failed send, a frame cut short); broken_reason() then says why.
  virtual bool usable() const = 0;
  virtual const char* broken_reason() const = 0;

  // Writes all n bytes within timeout_ms. On failure *written says how many
  // went out, the reason is in platform::failure_text(), and the connection
  // follows its kind's rule (a TCP connection is shut down; a serial line
  // with part of a frame out is cut short). A connection idle for a while
  // first checks that the printer has not closed its side.
  virtual bool write_all(const uint8_t* data, size_t n, int timeout_ms, size_t* written) = 0;

  // The reason of a failed write_all in words, for the trace and qm_error.
  virtual void failure_words(char* buf, size_t cap, size_t written, size_t n) const = 0;

  // Reads what arrives within timeout_ms, at most cap bytes; with 0, only
  // what is waiting already.
  virtual platform::ReadResult read(uint8_t* buf, size_t cap, size_t* got, int timeout_ms) = 0;

  // How many bytes a status reply is read with: a TCP reply whole, a line's
  // a byte at a time.
  virtual size_t reply_chunk(size_t cap) const = 0;

  // Throws away input waiting before a request goes out: at once when
  // nothing is waiting, else until nothing more has come for kQuietMs. False
  // when it kept coming past kDiscardLimit bytes or kDiscardTimeoutMs: a
  // reply could not be told from it. The same rule for every kind
  // (stale_input.cpp), over read().
  bool discard_input();

  // Closes the connection; false when the system reported a failure.
  virtual bool close() = 0;

  // How many bytes a second the connection carries at the least, for write
  // deadlines: a serial line's speed, or a printer's slowest print rate.
  virtual size_t min_bytes_per_second() const { return 8192; }
};

// Milliseconds a connection may stay idle before a write first checks that
// the printer has not closed its side (a printer's idle limit, a reset).
inline constexpr int kIdleCheckMs = 100;

// A serial line, or a node that is no terminal used as it is (USB and
// parallel printers, /dev/null, a regular file, appended to): the port of
// AbrePortaSerial and of serial: targets, and the node or capture file of
// file: targets. Static storage will do: opening allocates nothing.
class SerialLine final : public Transport {
 public:
  // Opens `path` for exclusive use; a terminal is then set raw 8N1 at the
  // settings, DTR and RTS dropped. kOpen, or what failed (reason in
  // platform::failure_text()). A line that refused its settings stays held
  // (kUnset) until close().
  enum class Opened { kOpen, kFailed, kUnset };
  Opened open(const char* path, const LineSettings& line);
  // Opens a printer-class node or a capture file (created when missing) as
  // it is: no line settings, and a write cut short is reported as a write,
  // not a frame. False when it cannot be opened (reason in
  // platform::failure_text()).
  bool open_node(const char* path);
  bool is_open() const { return handle_ != platform::kNoHandle; }
  bool cut_short() const { return cut_short_; }

  const char* name() const override { return name_; }
  bool usable() const override { return handle_ != platform::kNoHandle && !cut_short_; }
  const char* broken_reason() const override;
  // Inline: a frame the kernel takes whole costs the platform call alone.
  bool write_all(const uint8_t* data, size_t n, int timeout_ms, size_t* written) override {
    *written = 0;
    if (platform::serial_write_all(handle_, data, n, timeout_ms, written)) [[likely]]
      return true;
    return write_failed(*written);
  }
  void failure_words(char* buf, size_t cap, size_t written, size_t n) const override;
  platform::ReadResult read(uint8_t* buf, size_t cap, size_t* got, int timeout_ms) override;
  size_t reply_chunk(size_t) const override { return 1; }
  bool close() override;
  size_t min_bytes_per_second() const override;
  platform::Handle handle() const { return handle_; }

 private:
  // After a failed write of which `written` bytes went out: false.
  bool write_failed(size_t written);
  platform::Handle handle_ = platform::kNoHandle;
  bool cut_short_ = false;
  bool line_ = false;
  bool node_ = false;  // opened by open_node
  unsigned baud_ = 115200;
  char name_[64] = {};
};

// A TCP connection: the one of AbreSocket (a dotted IPv4 address) or of
// tcp: targets (a name, IPv4 or IPv6). After a failed send it is shut down,
// not closed: its descriptor stays held until close().
class TcpLink final : public Transport {
 public:
  // socket_failed: no socket could be made (descriptor limit, ...).
  bool connect(const uint8_t ip[4], uint16_t port, int timeout_ms, bool* socket_failed);
  bool connect_host(const char* host, uint16_t port, int timeout_ms, bool* socket_failed);
  bool is_open() const { return handle_ != platform::kNoHandle; }
  bool released() const { return released_; }

  const char* name() const override { return name_; }
  bool usable() const override { return is_open() && !released_; }
  const char* broken_reason() const override;
  bool write_all(const uint8_t* data, size_t n, int timeout_ms, size_t* written) override;
  void failure_words(char* buf, size_t cap, size_t written, size_t n) const override;
  platform::ReadResult read(uint8_t* buf, size_t cap, size_t* got, int timeout_ms) override;
  size_t reply_chunk(size_t cap) const override { return cap; }
  bool close() override;
  platform::Handle handle() const { return handle_; }

 private:
  bool check_peer_before_write();
  platform::Handle handle_ = platform::kNoHandle;
  bool released_ = false;
  int64_t last_io_ms_ = 0;
  char name_[80] = {};
};

// Memory: collects every byte written; a status request is answered from
// the replies given, or not at all.
struct MemoryReplies {
  bool answers = true;
  uint8_t eot[5] = {0x16, 0x16, 0x12, 0x12, 0x12};  // DLE EOT n, n 1 to 4 (index 0 unused)
  uint8_t paper_sensor = 0x00;                      // ESC v 1
  uint8_t drawer = 0x01;                            // GS r 2
};

class Memory final : public Transport {
 public:
  explicit Memory(const MemoryReplies& replies) : replies_(replies) {}
  const char* name() const override { return "memory:"; }
  bool usable() const override { return open_; }
  const char* broken_reason() const override { return "closed"; }
  bool write_all(const uint8_t* data, size_t n, int timeout_ms, size_t* written) override;
  void failure_words(char* buf, size_t cap, size_t written, size_t n) const override;
  platform::ReadResult read(uint8_t* buf, size_t cap, size_t* got, int timeout_ms) override;
  size_t reply_chunk(size_t cap) const override { return cap; }
  bool close() override;
  size_t min_bytes_per_second() const override { return 1u << 30; }

  // The bytes collected so far, and forgetting them.
  const uint8_t* collected(size_t* n) const;
  void clear_collected();

 private:
  MemoryReplies replies_;
  bool open_ = true;
  std::string bytes_;    // what was written
  std::string pending_;  // replies not read yet
};

// A parsed target: what qm_open connects to.
struct Target {
  enum class Kind { kTcp, kSerial, kFile, kMemory } kind;
  std::string where;  // host, path
  uint16_t port = 9100;
};

// What open_transport needs besides the target, and what it says when the
// connection cannot be made.
struct TransportSettings {
  LineSettings line;      // serial: targets
  int connect_ms = 3000;  // tcp: targets
  MemoryReplies replies;  // memory:
};
struct TransportFailure {
  std::string reason;  // "HOST:PORT: cannot connect: ...", "PATH: cannot open: ..."
  platform::Cause cause = platform::Cause::kOther;
  bool settings_refused = false;  // a serial line that refused its settings
};

// "PATH: cannot open: WHY", with what to do where the system says more (the
// group that owns a device node, the udev rule).
std::string cannot_open(const std::string& path, const std::string& why);

// Connects to the target: a TCP connection, a serial line, a node or
// capture file, or memory. Null when it cannot, *why saying what failed.
std::unique_ptr<Transport> open_transport(const Target& t, const TransportSettings& s,
                                          TransportFailure* why);

}  // namespace quillmar
