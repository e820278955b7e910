// What the POSIX sources share beyond the contract: keeping descriptors off
// 0, 1 and 2, and the discard of stale input.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "deadline.h"
#include "failure.h"  // failed(), timed_out(), refused()
#include "platform.h"

namespace quillmar::platform {

// The descriptor moved to 3 or above (the original closed); -1 stays -1.
int above_standard_descriptors(int fd);

// Reads and drops what is waiting on fd through `read_now` (a read that never
// blocks) until the line is quiet: at once when nothing was waiting, else once
// nothing more has come for kQuietMs. False when input kept coming past
// kDiscardLimit bytes or kDiscardTimeoutMs.
template <typename ReadNow>
bool discard_until_quiet(int fd, ReadNow read_now) {
  uint8_t sink[4096];
  const Deadline deadline(kDiscardTimeoutMs);
  size_t taken = 0;
  bool ready = false;  // the descriptor said it was readable
  for (;;) {
    const ssize_t r = read_now(fd, sink, sizeof sink);
    if (r > 0) {
      taken += static_cast<size_t>(r);
      if (taken > kDiscardLimit) return refused("input kept coming past the discard limit");
      ready = false;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // Nothing was waiting, or the end of file after the descriptor said it
    // was readable, or an error the request or the reply will report.
    if (taken == 0 || (r == 0 && ready) || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return true;
    }
    const int left = deadline.remaining_ms();
    if (left == 0) return refused("input kept coming past the discard limit");
    if (!Deadline(std::min(kQuietMs, left)).wait(fd, POLLIN)) return true;
    ready = true;
  }
}

}  // namespace quillmar::platform
