/*
 * Lets clients of a Unix stream socket query and change the printer by lines of text. open() binds
 * the path, listens and starts a thread; there serve() polls the listener and its clients, cuts
 * their input into lines, passes these to control_request() and queues the answers. The client
 * list lives on that thread alone. The destructor raises the stop flag and joins the thread before
 * it closes the listener the thread polls.
 */
#include "control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

namespace qvp {

namespace {
constexpr size_t kMaxLine = 256;

std::string describe_state(const VirtualPrinter& p) {
  const PrinterState s = p.state();
  // Being out of paper is a printer state, near-end a separate flag; the state wins when both
  // hold.
  const char* paper = s == PrinterState::PaperOut ? "out" : p.paper_near_end() ? "near-end" : "ok";
  return std::string("ok state=") + state_name(s) + " paper=" + paper +
         " drawer=" + (p.drawer_open() ? "open" : "closed") +
         " held=" + std::to_string(p.held_commands()) + " jobs=" + std::to_string(p.jobs_written());
}
}  // namespace

std::string control_request(VirtualPrinter& printer, const std::string& line) {
  std::istringstream in(line);
  std::string verb, value, extra;
  in >> verb >> value;
  if (verb == "status" && value.empty()) return describe_state(printer);
  if (verb == "state") {
    PrinterState s;
    if (!parse_state(value, &s))
      return "error: state takes online, offline, cover-open or paper-out";
    printer.set_state(s);
  } else if (verb == "paper") {
    if (value == "ok") {
      printer.set_paper_near_end(false);
      // Only the paper-out state is lifted: an offline printer or an open cover stays so.
      if (printer.state() == PrinterState::PaperOut) printer.set_state(PrinterState::Online);
    } else if (value == "near-end") {
      printer.set_paper_near_end(true);
    } else if (value == "out") {
      printer.set_state(PrinterState::PaperOut);
    } else {
      return "error: paper takes ok, near-end or out";
    }
  } else if (verb == "drawer") {
    if (value != "open" && value != "closed") return "error: drawer takes open or closed";
    printer.set_drawer(value == "open");
  } else if (verb == "fault") {
    if (value == "none") {
      printer.set_paper_out_after(0);
    } else if (value == "paper-out-after") {
      std::string mm;
      in >> mm;
      char* end = nullptr;
      const double v = std::strtod(mm.c_str(), &end);
      // Text after the number, as in "10mm", leaves *end non-zero. The negated comparison also
      // refuses NaN, and the upper limit refuses infinity.
      if (mm.empty() || *end != 0 || !(v > 0) || v > 1e6) {
        return "error: fault paper-out-after takes a length in mm above 0";
      }
      printer.set_paper_out_after(v);
    } else {
      return "error: fault takes paper-out-after MM or none";
    }
  } else {
    return "error: unknown request \"" + line.substr(0, 64) +
           "\" (state, paper, drawer, fault, status)";
  }
  if (in >> extra) return "error: too many words in \"" + line.substr(0, 64) + "\"";
  return describe_state(printer);
}

Control::~Control() {
  // The thread notices the flag within about 100 ms when idle. The name is removed only if bind()
  // made it, so a file that open() refused to replace survives.
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  if (bound_) ::unlink(path_.c_str());
}

bool Control::open(std::string* error) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (path_.empty() || path_.size() >= sizeof a.sun_path) {
    *error =
        "--control: the path must be 1 to " + std::to_string(sizeof a.sun_path - 1) + " bytes long";
    return false;
  }
  struct stat st {};
  // lstat() does not follow links, so a dangling symbolic link also counts as existing.
  if (::lstat(path_.c_str(), &st) == 0) {
    *error = path_ + " exists; not replacing it";
    return false;
  }
  std::memcpy(a.sun_path, path_.c_str(), path_.size());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    *error = "cannot listen on " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // From here the name is on disk and the destructor must remove it, even if listen() fails.
  bound_ = true;
  if (::listen(listener_, 16) != 0) {
    *error = "cannot listen on " + path_ + ": " + std::strerror(errno);
    return false;
  }
  thread_ = std::thread([this] { serve(); });
  return true;
}

void Control::serve() {
  struct Client {
    int fd;
    std::string in, out;
  };
  std::vector<Client> clients;
  while (!stop_.load()) {
    // Entry 0 is the listener and entry i + 1 belongs to clients[i]; the pairing must hold for the
    // whole round.
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    for (const Client& c : clients) {
      // POLLOUT is asked for only while output waits: an idle socket is nearly always writable and
      // would keep poll() from sleeping.
      fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
    }
    // Wakes every 100 ms to see whether the printer is stopping.
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) clients.push_back({fd, {}, {}});
    }
    // A client accepted just now has no poll entry yet; the second bound leaves it for the next
    // round.
    for (size_t i = 0; i < clients.size() && i + 1 < fds.size(); ++i) {
      Client& c = clients[i];
      const short re = fds[i + 1].revents;
      bool close_it = false;
      if (re & POLLOUT) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) c.out.erase(0, static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) close_it = true;
      }
      // A hang-up is read too, so requests sent before it are still carried out; recv() returning
      // 0 then closes the client.
      if (re & (POLLIN | POLLHUP | POLLERR)) {
        char buf[512];
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) close_it = true;
        if (n > 0) c.in.append(buf, static_cast<size_t>(n));
        size_t eol;
        // One read may hold several lines or part of one: "status\nsta" answers the first and
        // keeps "sta".
        while ((eol = c.in.find('\n')) != std::string::npos) {
          std::string line = c.in.substr(0, eol);
          c.in.erase(0, eol + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (line.empty()) continue;
          c.out += control_request(printer_, line) + "\n";
        }
        // Bounds the memory one client can hold, by an unfinished line or by answers it does not
        // read.
        if (c.in.size() > kMaxLine || c.out.size() > 64 * 1024) close_it = true;
        if (!c.out.empty()) {
          const ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          if (w > 0) c.out.erase(0, static_cast<size_t>(w));
        }
      }
      if (close_it) {
        ::close(c.fd);
        // Only marked here: erasing now would shift later clients away from their poll entries.
        c.fd = -1;
      }
    }
    std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
  }
  for (const Client& c : clients) ::close(c.fd);
}

}  // namespace qvp
