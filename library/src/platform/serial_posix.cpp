#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "deadline.h"
#include "platform.h"
#include "posix_shared.h"

namespace quillmar::platform {

namespace {

// Takes the exclusive lock of an open descriptor, which refuses a second
// holder even when it runs as root; closes it and says why when another
// process holds it.
bool lock_or_close(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) return refused("held by another process", Cause::kBusy);
  return failed(err);
}

}  // namespace

Handle serial_open(const char* path) {
  // Non-blocking so that neither the open nor a write can wait on modem lines
  // or a full output queue beyond the caller's deadline.
  int fd = above_standard_descriptors(::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (fd < 0) {
    failed(errno);
    return kNoHandle;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode)) {
    ::close(fd);
    refused("a FIFO, refused (it hands every request back)");
    return kNoHandle;
  }
  // TIOCEXCL refuses later opens of the line by other processes; the lock
  // refuses a second holder even when it runs as root.
  (void)::ioctl(fd, TIOCEXCL);
  if (!lock_or_close(fd)) return kNoHandle;
  if (S_ISREG(st.st_mode)) {
    // A capture file grows: every session adds to its end and none writes
    // over what an earlier one left. Reads start at the end, so a status
    // query finds no reply at once instead of the file's own bytes.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_APPEND);
    (void)::lseek(fd, 0, SEEK_END);
  }
  return fd;
}

std::string serial_device_path(const std::string& name) { return name; }

bool serial_is_line(Handle h) { return ::isatty(h) == 1; }

namespace {

// The termios constant of a speed, or 0 when the system has none for it.
speed_t speed_constant(unsigned baud) {
  struct Speed {
    unsigned baud;
    speed_t constant;
  };
  static constexpr Speed kSpeeds[] = {
      {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
      {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
      {230400, B230400}, {460800, B460800}, {921600, B921600},
  };
  for (const Speed& s : kSpeeds) {
    if (s.baud == baud) return s.constant;
  }
  return 0;
}

}  // namespace

bool serial_configure_line(Handle h, unsigned baud, Flow flow) {
  const speed_t speed = speed_constant(baud);
  if (speed == 0) return refused("no such serial speed (1200 to 921600 bit/s)");
  termios t{};
  if (::tcgetattr(h, &t) != 0) return failed(errno);
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (flow == Flow::kRtsCts) t.c_cflag |= CRTSCTS;
  if (flow == Flow::kXonXoff) t.c_iflag |= IXON | IXOFF;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return failed(errno);
  return ::tcsetattr(h, TCSANOW, &t) == 0 || failed(errno);
}

// The exports' line: 8N1 raw, no flow control, at 9600 bit/s or else 115200.
bool serial_configure(Handle h, unsigned baud) {
  return serial_configure_line(h, baud == 9600 ? 9600 : 115200, Flow::kNone);
}

Handle file_open(const char* path) {
  // A capture file is created when missing, but nothing is created under
  // /dev: a printer's node that is not there yet (unplugged) must not become
  // a regular file where the system would make the node.
  const bool under_dev = std::strncmp(path, "/dev/", 5) == 0;
  const int create = under_dev ? 0 : O_CREAT;
  int fd = above_standard_descriptors(
      ::open(path, O_RDWR | create | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666));
  if (fd < 0 && errno == ENOENT && under_dev) {
    refused("no such device (nothing is created under /dev)", Cause::kMissing);
    return kNoHandle;
  }
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // A node that may be written but not read (a printer nobody may ask).
    const int first = errno;
    fd = above_standard_descriptors(
        ::open(path, O_WRONLY | create | O_APPEND | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, 0666));
    if (fd < 0) errno = first;
  }
  if (fd < 0) {
    failed(errno);
    return kNoHandle;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISDIR(st.st_mode)) {
    ::close(fd);
    refused("a FIFO or a directory, refused");
    return kNoHandle;
  }
  if (!lock_or_close(fd)) return kNoHandle;
  if (S_ISREG(st.st_mode)) (void)::lseek(fd, 0, SEEK_END);
  return fd;
}

void serial_drop_dtr_rts(Handle h) {
  int dtr = TIOCM_DTR;
  int rts = TIOCM_RTS;
  (void)::ioctl(h, TIOCMBIC, &dtr);
  (void)::ioctl(h, TIOCMBIC, &rts);
}

bool serial_close(Handle h) {
  // The exclusive mode belongs to the line, not to this descriptor: it would
  // outlive the close while any other descriptor holds the line open, and
  // keep every unprivileged process out of a port nobody uses.
  (void)::ioctl(h, TIOCNXCL);
  return ::close(h) == 0;
}

namespace {

// The rest of a write that the first write() did not finish: `w` and `err`
// are its result and errno. The clock is read only once a write would block,
// and the deadline runs from that moment, a few microseconds after the call
// began.
[[gnu::noinline]] bool write_rest(Handle h, const uint8_t* data, size_t n, int timeout_ms,
                                  size_t* written, ssize_t w, int err) {
  std::optional<Deadline> deadline;
  size_t& done = *written;
  done = 0;
  for (;;) {
    if (w > 0) {
      done += static_cast<size_t>(w);
      if (done >= n) return true;
    } else if (w < 0 && err == EINTR) {
      // interrupted before it wrote anything: again
    } else {
      if (w < 0 && err != EAGAIN) return failed(err);
      if (!deadline) deadline.emplace(timeout_ms);
      if (deadline->remaining_ms() == 0 || !deadline->wait(h, POLLOUT)) {
        return timed_out(timeout_ms);
      }
    }
    w = ::write(h, data + done, n - done);
    err = errno;
  }
}

}  // namespace

bool serial_write_all(Handle h, const uint8_t* data, size_t n, int timeout_ms, size_t* written) {
  // A frame that the kernel takes at once (nearly all of them) costs one
  // system call and nothing else; the rest, out of line, waits for room.
  if (n == 0) {
    *written = 0;
    return true;
  }
  const ssize_t w = ::write(h, data, n);
  if (w >= 0 && static_cast<size_t>(w) == n) {
    *written = n;
    return true;
  }
  return write_rest(h, data, n, timeout_ms, written, w, errno);
}

ReadResult serial_read(Handle h, uint8_t* buf, size_t cap, size_t* got, int timeout_ms) {
  Deadline deadline(timeout_ms);
  *got = 0;
  bool ready = false;  // the descriptor said it was readable
  for (;;) {
    ssize_t r = ::read(h, buf, cap);
    if (r > 0) {
      *got = static_cast<size_t>(r);
      return ReadResult::kData;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) {
      failed(errno);
      return ReadResult::kError;
    }
    // A raw line with VMIN 0 reads 0 when nothing is there; once the
    // descriptor has said it is readable, 0 is the end of file.
    if (r == 0 && ready) {
      refused("end of file", Cause::kClosed);
      return ReadResult::kClosed;
    }
    if (deadline.remaining_ms() == 0 || !deadline.wait(h, POLLIN)) {
      timed_out(timeout_ms);
      return ReadResult::kTimeout;
    }
    ready = true;
  }
}

}  // namespace quillmar::platform
