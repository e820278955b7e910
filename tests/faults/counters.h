// Counters of what the calling thread does while a CountScope is alive: heap
// allocations (malloc, calloc, realloc, the aligned forms and every operator
// new) and writes or sends to descriptors other than the standard streams.
// The executable that links counters.cpp interposes those functions for the
// whole process, the library's shared object included; other threads (the fake
// printers) are never counted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qfault {

struct Counts {
  uint64_t allocations = 0;
  uint64_t writes = 0;  // write, writev, send, sendto, sendmsg calls
  uint64_t bytes = 0;   // bytes those calls asked to write
};

class CountScope {
 public:
  CountScope();
  ~CountScope();
  CountScope(const CountScope&) = delete;
  CountScope& operator=(const CountScope&) = delete;
  const Counts& counts() const { return counts_; }

 private:
  Counts counts_;
  Counts* outer_;
};

}  // namespace qfault
