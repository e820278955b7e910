#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qvp {

namespace {
using Clock = VirtualPrinter::Clock;

void send_all(int fd, const std::vector<uint8_t>& bytes, bool socket) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t n = socket ? ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL)
                             : ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}
}  // namespace

Server::Server(const ServerOptions& options, VirtualPrinter& printer)
    : options_(options), printer_(printer) {}

Server::~Server() {
  if (client_ >= 0) ::close(client_);
  if (listener_ >= 0) ::close(listener_);
  if (linked_) ::unlink(options_.pty_path.c_str());
  if (pty_master_ >= 0) ::close(pty_master_);
  if (pty_slave_ >= 0) ::close(pty_slave_);
}

bool Server::open(std::string* error) {
  if (!options_.tcp_address.empty()) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(options_.tcp_port));
    if (::inet_pton(AF_INET, options_.tcp_address.c_str(), &a.sin_addr) != 1) {
      *error = "not an IPv4 address: " + options_.tcp_address;
      return false;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (listener_ < 0 ||
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        // Clients wait in the accept queue while one is served; a short queue
        // would drop their handshakes and leave them retrying for seconds.
        ::listen(listener_, SOMAXCONN) != 0) {
      *error = "cannot listen on " + options_.tcp_address + ":" +
               std::to_string(options_.tcp_port) + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!options_.pty_path.empty()) {
    if (::openpty(&pty_master_, &pty_slave_, nullptr, nullptr, nullptr) != 0) {
      *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    ::fcntl(pty_master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty_slave_, F_SETFD, FD_CLOEXEC);
    termios t{};
    if (::tcgetattr(pty_slave_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(pty_slave_, TCSANOW, &t);
    }
    pty_device_ = ::ptsname(pty_master_) ? ::ptsname(pty_master_) : "";
    struct stat st {};
    if (::lstat(options_.pty_path.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) {
        *error = options_.pty_path + " exists and is not a symbolic link; not replacing it";
        return false;
      }
      ::unlink(options_.pty_path.c_str());
    }
    if (::symlink(pty_device_.c_str(), options_.pty_path.c_str()) != 0) {
      *error = "cannot link " + options_.pty_path + ": " + std::strerror(errno);
      return false;
    }
    linked_ = true;
  }
  return true;
}

void Server::accept_client() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (options_.fault == Fault::Refuse) {
    ::close(fd);
    return;
  }
  client_ = fd;
  client_bytes_ = 0;
  tcp_in_.parser = Parser{};
}

void Server::close_client(const char* reason, bool reset) {
  if (client_ < 0) return;
  if (reset) {
    linger l{1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(client_);
  client_ = -1;
  printer_.end_of_input(tcp_in_, reason);
  tcp_active_ = false;
}

void Server::read_client() {
  uint8_t buf[65536];
  size_t want = sizeof buf;
  if (options_.fault == Fault::ResetAfter) {
    want = std::min(want, options_.reset_after - std::min(options_.reset_after, client_bytes_));
  }
  ssize_t n = want ? ::recv(client_, buf, want, 0) : 0;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0 && want) {
    close_client("end of connection", false);
    return;
  }
  if (n > 0) {
    client_bytes_ += static_cast<size_t>(n);
    std::vector<uint8_t> reply;
    printer_.receive(tcp_in_, buf, static_cast<size_t>(n), reply);
    if (!reply.empty()) send_all(client_, reply, true);
    tcp_active_ = true;
    tcp_last_ = Clock::now();
  }
  if (options_.fault == Fault::ResetAfter && client_bytes_ >= options_.reset_after) {
    close_client("connection reset (fault mode)", true);
  }
}

void Server::read_pty() {
  uint8_t buf[65536];
  const ssize_t n = ::read(pty_master_, buf, sizeof buf);
  if (n <= 0) return;
  std::vector<uint8_t> reply;
  printer_.receive(pty_in_, buf, static_cast<size_t>(n), reply);
  if (!reply.empty()) send_all(pty_master_, reply, false);
  pty_active_ = true;
  pty_last_ = Clock::now();
}

void Server::run(const std::atomic<bool>& stop) {
  const auto silence = std::chrono::milliseconds(static_cast<long>(options_.silence_seconds * 1000));
  const bool reading = options_.fault != Fault::NoRead;
  while (!stop.load()) {
    std::vector<pollfd> fds;
    int listen_i = -1, client_i = -1, pty_i = -1;
    if (listener_ >= 0 && client_ < 0) {
      listen_i = static_cast<int>(fds.size());
      fds.push_back({listener_, POLLIN, 0});
    }
    if (client_ >= 0) {
      client_i = static_cast<int>(fds.size());
      // Without reading, only the peer's close is watched.
      fds.push_back({client_, static_cast<short>(reading ? POLLIN : POLLRDHUP), 0});
    }
    if (pty_master_ >= 0 && reading) {
      pty_i = static_cast<int>(fds.size());
      fds.push_back({pty_master_, POLLIN, 0});
    }
    // Wake for the silence deadlines and the drawer, at least every 100 ms.
    auto now = Clock::now();
    auto next = now + std::chrono::milliseconds(100);
    if (tcp_active_) next = std::min(next, tcp_last_ + silence);
    if (pty_active_) next = std::min(next, pty_last_ + silence);
    Clock::time_point drawer;
    if (printer_.drawer_deadline(&drawer)) next = std::min(next, drawer);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, wait)));
    if (rc < 0 && errno != EINTR) break;
    if (rc > 0) {
      if (client_i >= 0 && fds[static_cast<size_t>(client_i)].revents) {
        if (reading) {
          read_client();
        } else {
          close_client("end of connection", false);
        }
      }
      if (pty_i >= 0 && (fds[static_cast<size_t>(pty_i)].revents & POLLIN)) read_pty();
      if (listen_i >= 0 && (fds[static_cast<size_t>(listen_i)].revents & POLLIN)) accept_client();
    }
    now = Clock::now();
    printer_.tick(now);
    if (tcp_active_ && now >= tcp_last_ + silence) {
      printer_.silence(tcp_in_);
      tcp_active_ = false;
    }
    if (pty_active_ && now >= pty_last_ + silence) {
      printer_.silence(pty_in_);
      pty_active_ = false;
    }
  }
  close_client("end of connection", false);
  if (pty_master_ >= 0) printer_.end_of_input(pty_in_, "shutdown");
}

}  // namespace qvp
