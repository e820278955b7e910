#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "deadline.h"
#include "platform.h"

namespace quillmar::platform {

Handle serial_open(const char* path) {
  // Non-blocking so that neither the open nor a write can wait on modem lines
  // or a full output queue beyond the caller's deadline.
  int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kNoHandle;
  // TIOCEXCL refuses later opens of the line by other processes; the lock
  // refuses a second holder even when it runs as root.
  (void)::ioctl(fd, TIOCEXCL);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return kNoHandle;
  }
  return fd;
}

bool serial_configure(Handle h, unsigned baud) {
  termios t{};
  if (::tcgetattr(h, &t) != 0) return false;
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const speed_t speed = baud == 9600 ? B9600 : B115200;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return false;
  return ::tcsetattr(h, TCSANOW, &t) == 0;
}

void serial_drop_dtr_rts(Handle h) {
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  (void)::ioctl(h, TIOCMBIC, &dtr);
  (void)::ioctl(h, TIOCMBIC, &rts);
}

void serial_discard_input(Handle h) {
  (void)::tcflush(h, TCIFLUSH);
  // tcflush does not reach bytes still in flight inside the driver; drain
  // whatever is readable at once as well.
  // Bounded, so that a line that never falls silent cannot hold the caller.
  uint8_t sink[256];
  for (size_t left = kDiscardLimit; left > 0 && ::read(h, sink, sizeof sink) > 0;) {
    left = left > sizeof sink ? left - sizeof sink : 0;
  }
}

bool serial_close(Handle h) {
  // The exclusive mode belongs to the line, not to this descriptor: it would
  // outlive the close while any other descriptor holds the line open, and
  // keep every unprivileged process out of a port nobody uses.
  (void)::ioctl(h, TIOCNXCL);
  return ::close(h) == 0;
}

bool serial_write_all(Handle h, const uint8_t* data, size_t n, int timeout_ms) {
  // The clock is read only once a write would block: a frame that the
  // kernel takes at once (nearly all of them) costs one system call. The
  // deadline then runs from that moment, a few microseconds after the call
  // began.
  std::optional<Deadline> deadline;
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(h, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return false;
    if (!deadline) deadline.emplace(timeout_ms);
    if (deadline->remaining_ms() == 0 || !deadline->wait(h, POLLOUT)) return false;
  }
  return true;
}

ReadResult serial_read(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  Deadline deadline(timeout_ms);
  *got = 0;
  for (;;) {
    ssize_t r = ::read(h, buf, cap);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return ReadResult::kData;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) return ReadResult::kError;
    // A raw line with VMIN 0 reads 0 when nothing is there; wait for input.
    if (deadline.remaining_ms() == 0 || !deadline.wait(h, POLLIN)) return ReadResult::kTimeout;
  }
}

}  // namespace quillmar::platform
