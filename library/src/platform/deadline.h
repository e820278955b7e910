// Monotonic deadlines for the bounded waits of the platform layer.
#pragma once

#if defined(_WIN32)
// clang-format off
#include <winsock2.h>  // before windows.h, which would bring the older winsock.h
#include <windows.h>
// clang-format on
#else
#include <poll.h>
#include <time.h>
#endif

#include <cerrno>
#include <cstdint>

namespace quillmar::platform {

class Deadline {
 public:
  explicit Deadline(int timeout_ms) : end_ms_(now_ms() + timeout_ms) {}

  // Milliseconds left, never negative.
  int remaining_ms() const {
    int64_t left = end_ms_ - now_ms();
    return left > 0 ? static_cast<int>(left) : 0;
  }

#if !defined(_WIN32)
  // Waits for `events` on fd until the deadline; signals do not shorten or
  // lengthen the wait. True when the descriptor is ready (or in error, which
  // the next read or write reports).
  bool wait(int fd, short events) const {
    for (;;) {
      pollfd p{fd, events, 0};
      int r = ::poll(&p, 1, remaining_ms());
      if (r > 0) return true;
      if (r == 0) return false;
      if (errno != EINTR) return true;
    }
  }
#endif

 private:
  static int64_t now_ms() {
#if defined(_WIN32)
    return static_cast<int64_t>(::GetTickCount64());  // monotonic, like CLOCK_MONOTONIC
#else
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
  }
  int64_t end_ms_;
};

}  // namespace quillmar::platform
