#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "posix_shared.h"

namespace quillmar::platform {

namespace {

// SIGPIPE blocked in the calling thread for the life of the object; a
// SIGPIPE that a write raised meanwhile is taken back before the old mask
// returns, so a closed pipe on standard error or output loses the text and
// nothing else. The process's own handling of SIGPIPE is left alone.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    sigset_t pending;
    sigemptyset(&pending);
    already_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  }
  ~NoSigpipe() {
    sigset_t pending;
    sigemptyset(&pending);
    if (!already_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{};
      const int saved = errno;
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
      errno = saved;
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool already_pending_ = false;
};

void write_text(int fd, const char* text) {
  NoSigpipe guard;
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    text += w;
    n -= static_cast<size_t>(w);
  }
}

}  // namespace

const char* error_words(long error, char* buf, size_t size) {
  (void)buf;
  (void)size;
  const char* d = strerrordesc_np(static_cast<int>(error));
  return d != nullptr ? d : "unknown error";
}

Cause cause_of_error(long error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ECONNABORTED:
    case ENOTCONN:
    case ESHUTDOWN:
    case EIO:  // a pseudo-terminal or a USB printer gone
      return Cause::kClosed;
    case ETIMEDOUT: return Cause::kTimeout;
    case EBUSY:
    case EWOULDBLOCK: return Cause::kBusy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ECONNREFUSED: return Cause::kMissing;
    case EACCES:
    case EPERM:
    case EROFS: return Cause::kDenied;
    default: return Cause::kOther;
  }
}

int above_standard_descriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  const int err = errno;
  ::close(fd);
  errno = err;
  return moved;
}

void write_error(const char* text) { write_text(STDERR_FILENO, text); }

void write_output(const char* text) {
  NoSigpipe guard;
  std::fputs(text, stdout);
  (void)std::fflush(stdout);
}

Handle log_open(const char* path) {
  // Non-blocking, so that a FIFO with no reader can never hold a call. A
  // symbolic link is not followed: in a setuid or setgid program it would
  // let the caller append to any file the program may write.
  const int fd = above_standard_descriptors(::open(
      path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0644));
  if (fd < 0) {
    failed(errno);
    return kNoHandle;
  }
  return fd;
}

const char* trusted_environment(const char* name) {
  // NULL in a program running with privileges the caller does not have
  // (setuid, setgid, file capabilities): its environment is the caller's.
  return ::secure_getenv(name);
}

void log_write(Handle h, const char* text) { write_text(h, text); }

void log_close(Handle h) { (void)::close(h); }

}  // namespace quillmar::platform
