// The stale-input rule, the same for every kind of connection: before a
// status request goes out, input waiting on the connection is read and
// thrown away, so that a late answer to an earlier query is never taken for
// this one's.
#include <algorithm>
#include <chrono>

#include "core/transport.h"
#include "platform/failure.h"

namespace quillmar {

bool Transport::discard_input() {
  using clock = std::chrono::steady_clock;
  uint8_t sink[4096];
  size_t got = 0;
  // What is waiting now, without waiting: nothing (no wait at all), the end
  // of file or an error (which the request or the reply will report).
  if (read(sink, sizeof sink, &got, 0) != platform::ReadResult::kData) return true;
  size_t taken = got;
  const auto end = clock::now() + std::chrono::milliseconds(kDiscardTimeoutMs);
  for (;;) {
    if (taken > kDiscardLimit) {
      return platform::refused("input kept coming past the discard limit");
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    if (left <= 0) return platform::refused("input kept coming past the discard limit");
    // Quiet once nothing more has come for kQuietMs.
    const int wait = static_cast<int>(std::min<long long>(kQuietMs, left));
    if (read(sink, sizeof sink, &got, wait) != platform::ReadResult::kData) return true;
    taken += got;
  }
}

}  // namespace quillmar
