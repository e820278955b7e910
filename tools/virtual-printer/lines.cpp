/*
 * Prints lines to stdout and stderr without making callers wait for a slow reader. Callers queue
 * text under a mutex, and one detached thread per stream writes it in order with the mutex
 * released. Lines beyond the backlog limit are counted, not kept.
 */
#include "lines.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qvp {

LineOut& LineOut::out() {
  // Never deleted: the detached thread uses it until the process ends.
  static LineOut* const o = new LineOut(STDOUT_FILENO);
  return *o;
}

LineOut& LineOut::err() {
  static LineOut* const e = new LineOut(STDERR_FILENO);
  return *e;
}

LineOut::LineOut(int fd) : fd_(fd) {
  std::thread([this] { write_loop(); }).detach();
}

void LineOut::line(std::string text) {
  text += '\n';
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (backlog_.size() >= kMaxBacklog) {
      ++dropped_;
      return;
    }
    // The note goes in where the gap was; with the new line it can take the backlog to kMaxBacklog
    // + 1.
    if (dropped_) {
      std::string note = std::to_string(dropped_);
      note.insert(0, 1, '(');
      note += " lines not printed: the stream was not read)\n";
      backlog_.push_back(std::move(note));
      dropped_ = 0;
    }
    backlog_.push_back(std::move(text));
  }
  cv_.notify_all();
}

void LineOut::drain(int ms) {
  std::unique_lock<std::mutex> lock(mu_);
  // A line being written has already left the backlog, hence writing_.
  cv_.wait_for(lock, std::chrono::milliseconds(ms),
               [this] { return backlog_.empty() && !writing_; });
}

void LineOut::write_loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return !backlog_.empty(); });
    // Nothing is allocated here: a thread that allocates gets an arena of its
    // own, and the program's address space would grow by it.
    std::string text = std::move(backlog_.front());
    backlog_.pop_front();
    writing_ = true;
    lock.unlock();
    for (size_t off = 0; off < text.size();) {
      const ssize_t n = ::write(fd_, text.data() + off, text.size() - off);
      if (n < 0 && errno == EINTR) continue;
      // A failure abandons the rest of this line only.
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    lock.lock();
    writing_ = false;
    cv_.notify_all();
  }
}

}  // namespace qvp
