// The peers of the Windows test programs, served from the Linux side: the
// same pseudo-terminal and TCP printers as the Linux suite, each driven over
// a control connection of its own by a test program running under Wine.
//
// A pseudo-terminal printer is mapped to a COM port of the Wine prefix
// ($WINEPREFIX/dosdevices/comN -> /dev/pts/M) for as long as its control
// connection lasts; a TCP printer listens on its own loopback address.
//
//   quillmar-wine-peers ADDRESS_FILE
// listens on a random loopback address, writes "address port" to
// ADDRESS_FILE, and exits after two minutes without a control connection.
//
// Protocol: one command per line, one reply line ("ok ..." or "error ...").
// Bytes travel as contiguous hex digits, "-" for none.
//   pty                                  -> ok \\.\COMn
//   tcp LISTEN RCVBUF CLOSE_ON_ACCEPT RESET_AFTER -> ok 127.x.y.z
//   unused                               -> ok 127.x.y.z (nothing listens there)
//   stalled                              -> ok 127.x.y.z (a handshake there never completes)
//   tcp-host 4|6                         -> ok PORT (a printer on 127.0.0.1 or ::1, on a
//                                           port of its own, for names and IPv6 addresses)
//   take N TIMEOUT_MS | sync | answer REQ REPLY DELAY_MS | clear | send BYTES
//   reading 0|1 | connections | reset | close | line
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_printer.h"

namespace {

using namespace qtest;

std::string dosdevices() {
  const char* prefix = std::getenv("WINEPREFIX");
  return std::string(prefix ? prefix : "") + "/dosdevices/";
}

// COM10 and up: COM1 to COM9 may be the prefix's own mappings.
constexpr int kFirstPort = 10, kLastPort = 255;

// Maps the next free COM port to the device; the number, or 0.
int map_com_port(const std::string& device) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  for (int n = kFirstPort; n <= kLastPort; ++n) {
    const std::string link = dosdevices() + "com" + std::to_string(n);
    if (::symlink(device.c_str(), link.c_str()) == 0) return n;
  }
  return 0;
}

void unmap_com_port(int n) {
  if (n > 0) ::unlink((dosdevices() + "com" + std::to_string(n)).c_str());
}

std::string encode(const Bytes& bytes) {
  if (bytes.empty()) return "-";
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

Bytes decode(const std::string& text) { return text == "-" ? Bytes{} : hex(text); }

bool read_line(int fd, std::string* line) {
  line->clear();
  char c;
  for (;;) {
    const ssize_t r = ::read(fd, &c, 1);
    if (r <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

bool write_line(int fd, const std::string& line) {
  const std::string out = line + "\n";
  size_t done = 0;
  while (done < out.size()) {
    const ssize_t w = ::send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// A pseudo-terminal hands what its far side wrote to the device side a
// little later (the kernel's flush to the line discipline, slow on a loaded
// machine); bytes sent unasked are only "waiting before a query" once the
// device side can read them. Waits for that, up to a bound.
void wait_until_readable(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  (void)::poll(&p, 1, 500);
  ::close(fd);
}

// A printer on the fixed loopback address 127.0.0.1 or ::1, on a port the
// system picks (so that many can listen there at once): what a name such as
// localhost, or an IPv6 address, reaches.
class HostPrinter : public FakePrinter {
 public:
  explicit HostPrinter(int family) {
    listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_storage ss{};
    socklen_t len = 0;
    if (family == AF_INET6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&ss);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof *a;
    }
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      const std::string why = std::strerror(errno);
      if (listener_ >= 0) ::close(listener_);
      throw std::runtime_error("no listener on the loopback address: " + why);
    }
    port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    start();
  }
  ~HostPrinter() override {
    stop();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
  }
  int port() const { return port_; }

 protected:
  std::vector<int> read_fds() override { return clients_; }
  int accept_fd() override { return listener_; }
  void on_acceptable() override {
    for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
      clients_.push_back(fd);
  }
  void on_closed(int fd) override {
    ::close(fd);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

// One control connection: at most one printer, gone with the connection.
class Session {
 public:
  explicit Session(int fd) : fd_(fd) {}
  ~Session() {
    pty_.reset();  // the port is unmapped once nothing can reach it
    unmap_com_port(com_);
    ::close(fd_);
  }

  void run() {
    std::string line;
    while (read_line(fd_, &line)) {
      if (!write_line(fd_, handle(line))) return;
    }
  }

 private:
  FakePrinter* printer() {
    if (pty_) return pty_.get();
    if (host_) return host_.get();
    return tcp_.get();
  }

  std::string handle(const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    try {
      if (cmd == "pty") {
        pty_ = std::make_unique<PtyPrinter>();
        com_ = map_com_port(pty_->path());
        if (com_ == 0) return "error no free COM port";
        return "ok \\\\.\\COM" + std::to_string(com_);
      }
      if (cmd == "tcp") {
        TcpPrinter::Options o;
        int listen = 1, close_on_accept = 0;
        in >> listen >> o.receive_buffer >> close_on_accept >> o.reset_after;
        o.listen = listen != 0;
        o.close_on_accept = close_on_accept != 0;
        tcp_ = std::make_unique<TcpPrinter>(o);
        return "ok " + tcp_->address();
      }
      if (cmd == "tcp-host") {
        int version = 4;
        in >> version;
        host_ = std::make_unique<HostPrinter>(version == 6 ? AF_INET6 : AF_INET);
        return "ok " + std::to_string(host_->port());
      }
      if (cmd == "unused") return "ok " + unused_loopback_address();
      if (cmd == "stalled") {
        stalled_ = std::make_unique<StalledListener>();
        return "ok " + stalled_->address();
      }
      FakePrinter* p = printer();
      if (p == nullptr) return "error no printer";
      if (cmd == "take") {
        size_t n = 0;
        long timeout = 0;
        in >> n >> timeout;
        return "ok " + encode(p->take(n, milliseconds(timeout)));
      }
      if (cmd == "sync") {
        p->sync();
        return "ok";
      }
      if (cmd == "answer") {
        std::string request, reply;
        long delay = 0;
        in >> request >> reply >> delay;
        p->answer(decode(request), decode(reply), milliseconds(delay));
        return "ok";
      }
      if (cmd == "clear") {
        p->clear_answers();
        return "ok";
      }
      if (cmd == "send") {
        std::string bytes;
        in >> bytes;
        p->send(decode(bytes));
        if (pty_) wait_until_readable(pty_->path());
        return "ok";
      }
      if (cmd == "reading") {
        int on = 1;
        in >> on;
        p->set_reading(on != 0);
        return "ok";
      }
      if (cmd == "connections" && tcp_) return "ok " + std::to_string(tcp_->connections());
      if (cmd == "reset" && tcp_) {
        tcp_->reset_connections();
        return "ok";
      }
      if (cmd == "close" && pty_) {
        pty_->close_far_side();
        return "ok";
      }
      if (cmd == "line" && pty_) {
        termios t{};
        if (!pty_->line_settings(&t)) return "error tcgetattr";
        std::ostringstream out;
        out << "ok " << cfgetispeed(&t) << ' ' << cfgetospeed(&t) << ' ' << t.c_iflag << ' '
            << t.c_oflag << ' ' << t.c_cflag << ' ' << t.c_lflag;
        return out.str();
      }
    } catch (const std::exception& e) {
      return std::string("error ") + e.what();
    }
    return "error unknown command: " + line;
  }

  int fd_;
  int com_ = 0;
  std::unique_ptr<PtyPrinter> pty_;
  std::unique_ptr<TcpPrinter> tcp_;
  std::unique_ptr<HostPrinter> host_;
  std::unique_ptr<StalledListener> stalled_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::getenv("WINEPREFIX") == nullptr) {
    std::fprintf(stderr, "usage: WINEPREFIX=... %s ADDRESS_FILE\n", argv[0]);
    return 2;
  }
  for (int n = kFirstPort; n <= kLastPort; ++n) unmap_com_port(n);  // left by a killed run

  std::string address;
  const int listener = listen_on_loopback(&address, 64);
  if (listener < 0) {
    std::perror("no loopback address to listen on");
    return 1;
  }
  {
    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (f == nullptr) return 1;
    std::fprintf(f, "%s %d\n", address.c_str(), kPrinterPort);
    std::fclose(f);
    std::rename(tmp.c_str(), argv[1]);
  }

  std::atomic<int> sessions{0};
  for (;;) {
    pollfd p{listener, POLLIN, 0};
    const int r = ::poll(&p, 1, 120000);
    if (r == 0 && sessions.load() == 0) break;  // idle: the run is over
    if (r <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++sessions;
    std::thread([fd, &sessions] {
      {
        Session s(fd);
        s.run();
      }
      --sessions;
    }).detach();
  }
  ::unlink(argv[1]);
  return 0;
}
