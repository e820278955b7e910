// The virtual printer as the tests meet it: the real program in a process of
// its own (on a loopback address of its own, or a pseudo-terminal path), its
// job lines read from its standard output, and a plain-socket client that
// never blocks past the time it is given. Used by tests/virtual-printer and
// the virtual printer's fault table; the program's path is built in.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytes.h"
#include "deadlines.h"

namespace qtest {

using std::chrono::milliseconds;

// Clients work to the library's kConnectMs and kReplyMs (deadlines.h). The
// longest the program may take to say it is ready:
inline constexpr int kStartMs = 5000;

// A fresh temporary directory, removed with all it holds when the test process
// ends (a pty link in it goes, not the device it names).
std::string temp_dir();
// Whether the program's device node can be served here (/dev/fuse opens);
// when not, why, for the test's skip.
bool fuse_available(std::string* why);
std::string read_file(const std::string& path);
std::vector<std::string> read_lines(const std::string& path);

struct JobFiles {
  int number = 0;
  std::string png;
  std::string txt;
  std::string line;  // the program's line for the job
};

// How a test starts the program, besides its arguments.
struct Launch {
  // Runs with the output directory before the start, to put files there.
  std::function<void(const std::string& out_dir)> prepare;
  long file_size_limit = 0;  // the program's RLIMIT_FSIZE in bytes, as a full disk (0: none)
  int stdout_pipe = 0;       // the size of its standard output's pipe (0: the default)
};

class VirtualPrinter {
 public:
  // Starts the program with `args` plus --out (a fresh temporary directory,
  // removed with this object); waits until it says it is ready. The TCP
  // address and pty path, if wanted, are in `args`.
  explicit VirtualPrinter(std::vector<std::string> args, const Launch& launch = {});
  ~VirtualPrinter();
  VirtualPrinter(const VirtualPrinter&) = delete;
  VirtualPrinter& operator=(const VirtualPrinter&) = delete;

  bool ready() const { return ready_; }
  const std::string& out_dir() const { return out_dir_; }
  // The address given with --tcp, or "".
  const std::string& ip() const { return ip_; }

  // Waits for the next job line; false after `timeout`.
  bool next_job(JobFiles* job, milliseconds timeout = milliseconds(8000));
  // The next job's line within `ms`, or ""; `txt` receives its transcript,
  // and last_png_bytes() the size of its picture.
  std::string next_job(int ms, std::string* txt = nullptr);
  size_t last_png_bytes() const { return png_bytes_; }

  // A field of /proc/PID/status ("VmRSS", "VmHWM", ...), in kB (-1 if unknown).
  long status_kib(const char* field) const;
  // Resident memory, in kB (0 if unknown).
  long rss_kb() const;
  // Open descriptors of the process.
  int fds() const;
  // Waits up to `ms` for the descriptor count to come back to `base`.
  int fds_settled(int base, int ms) const;
  bool alive();
  // SIGTERM, then SIGKILL after two seconds; the wait status.
  int stop();

 private:
  bool read_line(std::string* line, int64_t ms);
  int pid_ = -1;
  int out_fd_ = -1;
  int status_ = -1;
  bool ready_ = false;
  size_t png_bytes_ = 0;
  std::string buffer_, out_dir_, ip_;
};

// The program listening on a fresh loopback address (127.x.y.z:9100), with
// `args` besides; retries on an address already in use. `address` receives
// it (also in ip()). Null when it would not start.
std::unique_ptr<VirtualPrinter> start_tcp(std::vector<std::string> args, std::string* address,
                                          const Launch& launch = {});

// A TCP client on plain sockets; no call blocks past the time it is given.
class Client {
 public:
  // `receive_buffer`: a small window (SO_RCVBUF), for a client that reads nothing.
  explicit Client(const std::string& ip, int connect_ms = kConnectMs, int receive_buffer = 0);
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int64_t connect_ms() const { return connect_ms_; }
  // False when the peer has gone or nothing moves for `ms`.
  bool send(const Bytes& b, int ms = kReplyMs);
  // One byte within `ms`: the byte, -1 for nothing in time, -2 for the peer's close.
  int recv_byte(int ms);
  // Up to n bytes within `ms` into `out`: their count, 0 for nothing in time,
  // -1 for the peer's close or reset.
  int recv_bytes(Bytes* out, size_t n, int ms);
  void close();
  // Closes with a reset (RST) instead of an orderly end (FIN).
  void reset();

 private:
  int fd_ = -1;
  bool connected_ = false;
  int64_t connect_ms_ = 0;
};

}  // namespace qtest
