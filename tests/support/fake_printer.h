// Fake printers for the tests: real peers, not mocks. A PtyPrinter sits on the
// far side of a pseudo-terminal whose device path the library opens as its
// serial port; a TcpPrinter listens on its own loopback address 127.x.y.z,
// port 9100, so tests can run in parallel. Both record every byte they
// receive and can answer requests with chosen bytes, late, or never.
#pragma once

#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bytes.h"
#include "loopback.h"

namespace qtest {

using std::chrono::milliseconds;

class FakePrinter {
 public:
  FakePrinter(const FakePrinter&) = delete;
  FakePrinter& operator=(const FakePrinter&) = delete;
  virtual ~FakePrinter();

  // Every byte received and not yet taken, read up to this moment: the peer
  // first drains what is waiting on its descriptors, so bytes that a call
  // wrote before it returned are always included.
  Bytes take();
  // As take(), but waits up to `timeout` until at least n bytes are there.
  Bytes take(size_t n, milliseconds timeout = milliseconds(3000));

  // Waits for one full pass of the peer over its descriptors: connections
  // made and closed before now have been accepted and closed on its side.
  void sync();

  // Whenever the byte sequence `request` arrives, send `reply` after `delay`.
  // Requests without a rule are never answered.
  void answer(const Bytes& request, const Bytes& reply, milliseconds delay = milliseconds(0));
  void clear_answers();
  // Sends bytes now, unasked (a stale byte waiting before a query).
  void send(const Bytes& bytes);
  // Stops (or resumes) reading: what the library writes then piles up.
  void set_reading(bool reading);

 protected:
  FakePrinter();
  void start();  // called by the subclass constructor once its descriptors exist
  void stop();   // called by the subclass destructor

  // Descriptors to read from; one pass of the loop.
  virtual std::vector<int> read_fds() = 0;
  // Extra descriptor to watch for readability (a listener), or -1.
  virtual int accept_fd() { return -1; }
  // After send(): waits until the bytes can be read on the library's side.
  virtual void settle_sent() {}
  virtual void on_acceptable() {}
  // Bytes read from fd (n > 0), or the end of that peer (n == 0).
  virtual void on_closed(int fd) { (void)fd; }
  // Where a reply to bytes read from `fd` goes.
  virtual int reply_fd(int fd) { return fd; }
  // Upper bound of bytes to read from fd now (a reset-after fault), 0 = none.
  virtual size_t read_budget(int fd) {
    (void)fd;
    return SIZE_MAX;
  }
  // False when the fd was closed by it.
  virtual bool after_read(int fd, size_t n) {
    (void)fd;
    (void)n;
    return true;
  }

  std::mutex mu_;

 private:
  struct Rule {
    Bytes request;
    Bytes reply;
    milliseconds delay;
  };
  struct Pending {
    std::chrono::steady_clock::time_point when;
    int fd;
    Bytes bytes;
  };
  void loop();
  void read_pass();  // with mu_ held
  void read_from(int fd);
  void send_due();  // with mu_ held
  void wake();

  std::condition_variable cv_;
  Bytes received_;
  Bytes scan_;  // tail of the stream kept for matching requests
  std::vector<Rule> rules_;
  std::vector<Pending> pending_;
  bool reading_ = true;
  bool stopping_ = false;
  uint64_t passes_ = 0;  // read passes completed
  int wake_fd_ = -1;
  std::thread thread_;
};

class PtyPrinter : public FakePrinter {
 public:
  PtyPrinter();
  ~PtyPrinter() override;
  // The device path to hand to AbrePortaSerial (/dev/pts/N).
  const std::string& path() const { return path_; }
  // The device side's current line settings, as the library left them.
  bool line_settings(termios* out) const;
  // Closes the far side: the library's writes then fail.
  void close_far_side();
  // While the peer is not reading: fills what room the line has left with
  // `byte` from the device side, as if the library had written it. Returns
  // how many bytes that took.
  size_t fill_line(uint8_t byte);

 protected:
  std::vector<int> read_fds() override;
  void settle_sent() override;

 private:
  int master_ = -1;
  int slave_ = -1;  // kept open so that the library's close is no hang-up
  std::string path_;
};

class TcpPrinter : public FakePrinter {
 public:
  struct Options {
    bool listen = true;            // false: nothing listens (connection refused)
    int receive_buffer = 0;        // SO_RCVBUF of accepted connections, 0 = default
    bool close_on_accept = false;  // accepts and closes at once
    size_t reset_after = 0;        // resets each connection after this many bytes, 0 = never
    std::string ip = {};           // the address to listen on; "": a fresh 127.x.y.z
    int port = kPrinterPort;       // 0: a free port the system picks
  };
  TcpPrinter();
  explicit TcpPrinter(const Options& options);
  ~TcpPrinter() override;
  // "127.x.y.z", unique to this printer unless Options::ip named one.
  const std::string& address() const { return address_; }
  // The port it listens on: 9100 unless Options::port said otherwise.
  int port() const { return port_; }
  // Connections accepted so far.
  size_t connections();
  // Resets (RST) every open connection now.
  void reset_connections();

 protected:
  std::vector<int> read_fds() override;
  int accept_fd() override { return listener_; }
  void on_acceptable() override;
  void on_closed(int fd) override;
  size_t read_budget(int fd) override;
  bool after_read(int fd, size_t n) override;

 private:
  struct Client {
    int fd;
    size_t bytes;
  };
  Options options_;
  int listener_ = -1;
  std::string address_;
  int port_ = kPrinterPort;
  std::vector<Client> clients_;
  size_t accepted_ = 0;
};

}  // namespace qtest
