// A printer that sends without being asked: on the far side of a
// pseudo-terminal or over TCP on its own loopback address. It answers the
// real-time status request (10 04 01) with a chosen byte, and on demand sends
// a burst before a query or floods without pause, the answers inside the
// flood where a reader cannot tell them from it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_printer.h"

namespace qtest {

class FloodPeer {
 public:
  enum class Over { kPty, kTcp };

  FloodPeer(Over over, uint8_t answer) : answer_(answer) {
    if (over == Over::kPty) {
      char name[128] = {};
      if (::openpty(&fd_, &slave_, name, nullptr, nullptr) == 0) where_ = name;
      set_nonblocking(fd_);
      thread_ = std::thread([this] { run(); });
    } else {
      listener_ = listen_on_loopback(&where_, 4);
      thread_ = std::thread([this] {
        pollfd p{listener_, POLLIN, 0};
        while (!stopping_ && fd_ < 0) {
          if (::poll(&p, 1, 50) == 1) {
            const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            std::lock_guard<std::mutex> hold(mu_);
            fd_ = c;
          }
        }
        run();
      });
    }
  }
  ~FloodPeer() {
    stopping_ = true;
    thread_.join();
    for (int fd : {fd_, slave_, listener_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  FloodPeer(const FloodPeer&) = delete;
  FloodPeer& operator=(const FloodPeer&) = delete;

  // The device path or the loopback address to open.
  const std::string& where() const { return where_; }

  // Sends n copies of `byte` now, unasked; returns once all are written
  // (a burst larger than what the line holds waits for the reader).
  void burst(size_t n, uint8_t byte) {
    wait_connected();
    std::lock_guard<std::mutex> hold(mu_);
    const std::vector<uint8_t> bytes(n, byte);
    write_all(bytes.data(), bytes.size());
  }
  // Floods `byte` without pause until stop_flood().
  // Returns once the first chunk is out.
  void flood(uint8_t byte) {
    flood_byte_ = byte;
    wait_connected();
    const size_t before = chunks_;
    {
      std::lock_guard<std::mutex> hold(mu_);
      last_chunk_ = std::chrono::steady_clock::now();
      longest_pause_ = std::chrono::steady_clock::duration::zero();
    }
    flooding_ = true;
    while (chunks_ == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop_flood() {
    flooding_ = false;
    std::lock_guard<std::mutex> hold(mu_);  // the chunk under way is out
  }
  size_t requests() const { return requests_; }
  // The longest time the flood went without a chunk out, since flood(): on a
  // loaded machine the peer's thread can be kept off the processor long
  // enough for the line to fall quiet.
  std::chrono::milliseconds longest_pause() {
    std::lock_guard<std::mutex> hold(mu_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest_pause_);
  }

 private:
  // Over TCP the library's connection is accepted by the peer's thread.
  void wait_connected() {
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard<std::mutex> hold(mu_);
        if (fd_ >= 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

  void write_all(const uint8_t* p, size_t n) {
    while (n > 0 && !stopping_) {
      const ssize_t w = ::write(fd_, p, n);
      if (w > 0) {
        p += w;
        n -= static_cast<size_t>(w);
        continue;
      }
      if (w < 0 && errno != EAGAIN && errno != EINTR) return;
      pollfd q{fd_, POLLOUT, 0};
      ::poll(&q, 1, 10);
    }
  }

  void run() {
    uint8_t chunk[16384];
    std::vector<uint8_t> seen;
    while (!stopping_) {
      {
        std::lock_guard<std::mutex> hold(mu_);
        if (fd_ < 0) return;
        uint8_t buf[4096];
        ssize_t r;
        while ((r = ::read(fd_, buf, sizeof buf)) > 0) {
          seen.insert(seen.end(), buf, buf + r);
          for (size_t i = 0; i + 3 <= seen.size(); ++i) {
            if (seen[i] == 0x10 && seen[i + 1] == 0x04 && seen[i + 2] == 0x01) {
              ++requests_;
              write_all(&answer_, 1);
              seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(i + 3));
              i = static_cast<size_t>(-1);
            }
          }
          if (seen.size() > 2) seen.erase(seen.begin(), seen.end() - 2);
        }
        // As much of a chunk as the line takes now.
        if (flooding_) {
          std::memset(chunk, flood_byte_, sizeof chunk);
          if (::write(fd_, chunk, sizeof chunk) > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last_chunk_ > longest_pause_) longest_pause_ = now - last_chunk_;
            last_chunk_ = now;
            ++chunks_;
          }
        }
      }
      pollfd q{fd_, static_cast<short>(flooding_ ? POLLIN | POLLOUT : POLLIN), 0};
      ::poll(&q, 1, 5);
    }
  }

  const uint8_t answer_;
  int fd_ = -1;
  int slave_ = -1;  // kept open so that the library's close is no hang-up
  int listener_ = -1;
  std::string where_;
  std::mutex mu_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> flooding_{false};
  std::atomic<uint8_t> flood_byte_{0};
  std::atomic<size_t> requests_{0};
  std::atomic<size_t> chunks_{0};
  std::chrono::steady_clock::time_point last_chunk_{};   // under mu_
  std::chrono::steady_clock::duration longest_pause_{};  // under mu_
};

}  // namespace qtest
