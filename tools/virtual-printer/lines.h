// Lines for standard output and standard error that never hold up serving:
// a thread of its own writes them, and while nobody reads the stream, lines
// beyond a bounded backlog are counted instead of kept.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace qvp {

class LineOut {
 public:
  static constexpr size_t kMaxBacklog = 256;

  // The writers for standard output and standard error. They live until the
  // process ends: a writer blocked on a stream nobody reads must not hold up
  // the exit.
  static LineOut& out();
  static LineOut& err();

  // Queues one line (a newline is added); never blocks.
  void line(std::string text);
  // Waits up to `ms` for the backlog to be written.
  void drain(int ms);

 private:
  explicit LineOut(int fd);
  void write_loop();

  int fd_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> backlog_;
  size_t dropped_ = 0;
  bool writing_ = false;
};

}  // namespace qvp
