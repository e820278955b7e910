// A watchdog for tests that drive calls which could block: a hang ends the
// process with a message instead of waiting for the test runner's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace qtest {

inline int64_t ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t)
      .count();
}

// Ends the process (status 2) when its scope outlives limit_ms.
class Watchdog {
 public:
  Watchdog(int limit_ms, std::string what) : what_(std::move(what)) {
    thread_ = std::thread([this, limit_ms] {
      std::unique_lock<std::mutex> lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(limit_ms), [this] { return done_; })) {
        std::fprintf(stderr, "HUNG: %s ran for more than %d ms\n", what_.c_str(), limit_ms);
        std::fflush(stderr);
        std::_Exit(2);
      }
    });
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace qtest
