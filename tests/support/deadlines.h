// The library's deadlines, which the tests hold it to and which the virtual
// printer's test clients keep as the library does: a TCP connect gives up
// after kConnectMs, a status reply after kReplyMs, a write of n bytes after
// write_ms(n). kSlackMs is how far past its deadline a call may run before a
// test calls it hung: scheduling on a loaded two-core machine, sanitizers.
#pragma once

#include <cstddef>

namespace qtest {

inline constexpr int kConnectMs = 3000;
inline constexpr int kReplyMs = 2000;
inline constexpr int write_ms(size_t n) { return 1000 + static_cast<int>(n); }
inline constexpr int kSlackMs = 1500;

}  // namespace qtest
