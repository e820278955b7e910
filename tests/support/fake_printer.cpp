#include "fake_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qtest {

namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void write_fully(int fd, const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
    } else {
      return;  // the peer went away; a reply to nobody is dropped
    }
  }
}

// Once nothing new arrived for this long, the stream counts as settled: a
// pseudo-terminal hands bytes to its far side asynchronously.
constexpr milliseconds kSettle(15);

}  // namespace

// ---------------------------------------------------------------------------

FakePrinter::FakePrinter() {
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::runtime_error("eventfd");
}

FakePrinter::~FakePrinter() {
  if (thread_.joinable()) stop();
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

void FakePrinter::start() {
  thread_ = std::thread([this] { loop(); });
}

void FakePrinter::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  wake();
  thread_.join();
}

void FakePrinter::wake() {
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

Bytes FakePrinter::take() { return take(0); }

void FakePrinter::sync() {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t target = passes_ + 1;
  lock.unlock();
  wake();
  lock.lock();
  cv_.wait_for(lock, milliseconds(2000), [&] { return passes_ >= target || stopping_; });
}

Bytes FakePrinter::take(size_t n, milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  std::unique_lock<std::mutex> lock(mu_);
  size_t seen = received_.size();
  auto quiet_since = std::chrono::steady_clock::now();
  for (;;) {
    const uint64_t target = passes_ + 1;
    lock.unlock();
    wake();
    lock.lock();
    cv_.wait_until(lock, give_up, [&] { return passes_ >= target || stopping_; });
    const auto now = std::chrono::steady_clock::now();
    if (received_.size() != seen) {
      seen = received_.size();
      quiet_since = now;
    }
    const bool enough = received_.size() >= n;
    if ((enough && now - quiet_since >= kSettle) || now >= give_up || stopping_) break;
    lock.unlock();
    std::this_thread::sleep_for(milliseconds(2));
    lock.lock();
  }
  Bytes out;
  out.swap(received_);
  return out;
}

void FakePrinter::answer(const Bytes& request, const Bytes& reply, milliseconds delay) {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.push_back({request, reply, delay});
}

void FakePrinter::clear_answers() {
  std::lock_guard<std::mutex> lock(mu_);
  rules_.clear();
}

void FakePrinter::send(const Bytes& bytes) {
  std::unique_lock<std::mutex> lock(mu_);
  for (int fd : read_fds())
    pending_.push_back({std::chrono::steady_clock::now(), reply_fd(fd), bytes});
  // The next pass to complete sends it; wait for that, so that the caller's
  // next step sees the bytes on the line.
  const uint64_t target = passes_ + 1;
  lock.unlock();
  wake();
  lock.lock();
  cv_.wait_for(lock, milliseconds(2000), [&] { return passes_ >= target || stopping_; });
  lock.unlock();
  settle_sent();
}

void FakePrinter::set_reading(bool reading) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    reading_ = reading;
  }
  wake();  // the loop may be waiting without the descriptors it now reads
}

void FakePrinter::read_from(int fd) {
  uint8_t buf[4096];
  for (;;) {
    size_t budget = std::min(sizeof buf, read_budget(fd));
    if (budget == 0) return;
    ssize_t r = ::read(fd, buf, budget);
    if (r > 0) {
      received_.insert(received_.end(), buf, buf + r);
      scan_.insert(scan_.end(), buf, buf + r);
      for (const Rule& rule : rules_) {
        for (;;) {
          auto it =
              std::search(scan_.begin(), scan_.end(), rule.request.begin(), rule.request.end());
          if (it == scan_.end() || rule.request.empty()) break;
          pending_.push_back(
              {std::chrono::steady_clock::now() + rule.delay, reply_fd(fd), rule.reply});
          scan_.erase(scan_.begin(), it + static_cast<std::ptrdiff_t>(rule.request.size()));
        }
      }
      if (scan_.size() > 64) scan_.erase(scan_.begin(), scan_.end() - 64);
      if (!after_read(fd, static_cast<size_t>(r))) return;
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) return;
    on_closed(fd);  // end of stream or an error: that peer is gone
    return;
  }
}

void FakePrinter::read_pass() {
  if (accept_fd() >= 0) on_acceptable();
  if (!reading_) return;
  for (int fd : read_fds()) read_from(fd);
}

void FakePrinter::send_due() {
  const auto now = std::chrono::steady_clock::now();
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].when <= now) {
      write_fully(pending_[i].fd, pending_[i].bytes);
      pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

void FakePrinter::loop() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    read_pass();
    send_due();
    ++passes_;
    cv_.notify_all();

    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
    if (accept_fd() >= 0) fds.push_back({accept_fd(), POLLIN, 0});
    if (reading_) {
      for (int fd : read_fds()) fds.push_back({fd, POLLIN, 0});
    }
    int timeout = -1;
    if (!pending_.empty()) {
      auto next =
          std::min_element(pending_.begin(), pending_.end(),
                           [](const Pending& a, const Pending& b) { return a.when < b.when; })
              ->when;
      auto ms =
          std::chrono::duration_cast<milliseconds>(next - std::chrono::steady_clock::now()).count();
      timeout = static_cast<int>(std::max<long long>(0, ms + 1));
    }
    lock.unlock();
    ::poll(fds.data(), fds.size(), timeout);
    uint64_t v;
    (void)!::read(wake_fd_, &v, sizeof v);
    lock.lock();
  }
  cv_.notify_all();
}

// ---------------------------------------------------------------------------

PtyPrinter::PtyPrinter() {
  char name[128];
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty");
  path_ = name;
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Raw from the start, so that nothing is echoed or translated before the
  // library sets the line up.
  termios t{};
  ::tcgetattr(slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave_, TCSANOW, &t);
  set_nonblocking(master_);
  start();
}

PtyPrinter::~PtyPrinter() {
  stop();
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
}

// A pseudo-terminal hands what the far side wrote to the device side a
// little later (the kernel's flush to the line discipline, slow on a loaded
// machine): bytes sent unasked are "waiting before a query" only once the
// device side can read them. Polling the device side reads nothing.
void PtyPrinter::settle_sent() {
  pollfd p{slave_, POLLIN, 0};
  (void)::poll(&p, 1, 500);
}

bool PtyPrinter::line_settings(termios* out) const { return ::tcgetattr(slave_, out) == 0; }

void PtyPrinter::close_far_side() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  // The loop's poll holds the descriptor it waits on: the line hangs up only
  // once that poll has returned.
  sync();
}

// One byte at a time from the device's own side, so that even the buffers a
// pseudo-terminal keeps free for small writes are used up; a pause and a
// retry let a late flush of the kernel open what room it will.
size_t PtyPrinter::fill_line(uint8_t byte) {
  const int flags = ::fcntl(slave_, F_GETFL);
  ::fcntl(slave_, F_SETFL, flags | O_NONBLOCK);
  size_t written = 0;
  for (int quiet_tries = 0; quiet_tries < 3;) {
    if (::write(slave_, &byte, 1) == 1) {
      ++written;
      quiet_tries = 0;
    } else {
      ++quiet_tries;
      std::this_thread::sleep_for(milliseconds(20));
    }
  }
  ::fcntl(slave_, F_SETFL, flags);
  return written;
}

std::vector<int> PtyPrinter::read_fds() {
  if (master_ < 0) return {};
  return {master_};
}

// ---------------------------------------------------------------------------

TcpPrinter::TcpPrinter() : TcpPrinter(Options{}) {}

TcpPrinter::TcpPrinter(const Options& options) : options_(options) {
  if (!options_.listen) {
    address_ = unused_loopback_address();
    start();
    return;
  }
  if (options_.ip.empty() && options_.port == kPrinterPort) {
    listener_ =
        listen_on_loopback(&address_, 16, SOCK_CLOEXEC | SOCK_NONBLOCK, options_.receive_buffer);
    if (listener_ < 0) throw std::runtime_error("no free loopback address for port 9100");
  } else {
    address_ = options_.ip.empty() ? unused_loopback_address() : options_.ip;
    listener_ = listen_on(address_, options_.port, 16, SOCK_CLOEXEC | SOCK_NONBLOCK,
                          options_.receive_buffer, &port_);
    if (listener_ < 0) {
      throw std::runtime_error("cannot listen on " + address_ + ":" +
                               std::to_string(options_.port) + ": " + std::strerror(errno));
    }
  }
  start();
}

TcpPrinter::~TcpPrinter() {
  stop();
  for (const Client& c : clients_) ::close(c.fd);
  if (listener_ >= 0) ::close(listener_);
}

size_t TcpPrinter::connections() {
  sync();
  std::lock_guard<std::mutex> lock(mu_);
  return accepted_;
}

void TcpPrinter::reset_connections() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    on_acceptable();  // a connection the loop has not seen yet is reset too
    for (const Client& c : clients_) {
      linger l{1, 0};
      ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(c.fd);
    }
    clients_.clear();
  }
  // The loop's poll holds the sockets it waits on: the reset goes out only
  // once that poll has returned.
  sync();
}

std::vector<int> TcpPrinter::read_fds() {
  std::vector<int> fds;
  for (const Client& c : clients_) fds.push_back(c.fd);
  return fds;
}

void TcpPrinter::on_acceptable() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ++accepted_;
    if (options_.close_on_accept) {
      ::close(fd);
      continue;
    }
    clients_.push_back({fd, 0});
  }
}

void TcpPrinter::on_closed(int fd) {
  ::close(fd);
  clients_.erase(
      std::remove_if(clients_.begin(), clients_.end(), [&](const Client& c) { return c.fd == fd; }),
      clients_.end());
}

size_t TcpPrinter::read_budget(int fd) {
  if (options_.reset_after == 0) return SIZE_MAX;
  for (const Client& c : clients_) {
    if (c.fd == fd) return options_.reset_after - c.bytes;
  }
  return 0;
}

bool TcpPrinter::after_read(int fd, size_t n) {
  if (options_.reset_after == 0) return true;
  for (Client& c : clients_) {
    if (c.fd == fd) {
      c.bytes += n;
      if (c.bytes >= options_.reset_after) {
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        on_closed(fd);
        return false;
      }
      return true;
    }
  }
  return true;
}

}  // namespace qtest
