/*
 * Carries bytes between a TCP client, a pseudo-terminal, a device node and one printer, in a
 * single poll loop. What arrives goes through take(), which hands it to the printer at once or
 * queues its commands, depending on owner_, the input that holds the printer. Replies to the first
 * two inputs pass through deliver() into a ReplyQueue and leave as the line takes them; the device
 * node is given its own directly. After polling, tick() ends silent or overlong jobs and
 * hand_over() works off the queues. open() comes before run(), which finishes with drain(); the
 * destructor closes whatever open() got hold of, even after a failure.
 */
#include "server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "device.h"
#include "lines.h"

namespace qvp {

namespace {
// The kernel's share of a client's unread replies: a small send buffer keeps
// the bound on them ours.
constexpr int kSocketSendBuffer = 64 * 1024;

}  // namespace

// The memory a queued command takes, its own record included: a queue of
// one-byte commands is bounded as surely as one of pictures.
size_t Server::queued_cost(const Queued& q) {
  // enqueue adds this sum and hand_over subtracts it for the same entry, so the entry's buffers
  // must not change before the subtraction, or queued_bytes drifts.
  return sizeof(Queued) + q.command.head.capacity() + q.command.data.capacity() + q.end.capacity();
}

namespace {
// The cap of 1e6 s keeps the product at 1e9 ms, which fits even a 32-bit long. Fractions survive
// to the millisecond: 2.5 becomes 2500 ms.
std::chrono::milliseconds seconds(double s) {
  return std::chrono::milliseconds(static_cast<long>(std::min(s, 1e6) * 1000));
}
}  // namespace

bool ReplyQueue::push(const std::vector<uint8_t>& bytes) {
  // All or nothing, so a reply is never cut in half. Only unread bytes count: with 65,000 waiting,
  // 600 more would make 65,600, over 65,536, and are refused.
  if (size() + bytes.size() > kMaxBytes) return false;
  if (off_ == bytes_.size()) clear();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

void ReplyQueue::pop(size_t n) {
  // Sent bytes are skipped by moving the offset, not erased, so a partial write costs no copying.
  // After 40 of 100 bytes, off_ is 40 and size() is 60; the storage goes once the other 60 are
  // out.
  off_ += std::min(n, size());
  if (off_ == bytes_.size()) clear();
}

void ReplyQueue::clear() {
  bytes_.clear();
  // clear() alone keeps the capacity; this asks for the memory back as well.
  bytes_.shrink_to_fit();
  off_ = 0;
}

// The device node's view of the server.
class DeviceLink : public DeviceNode::Events {
 public:
  explicit DeviceLink(Server& s) : s_(s) {}
  bool may_write() override {
    return s_.options_.fault != Fault::NoRead && s_.may_read(Server::kDevice);
  }
  // Replies to commands performed now go back through `reply`; those to commands that had to wait
  // come later, by deliver() and DeviceNode::reply.
  void written(const uint8_t* bytes, size_t n, std::vector<uint8_t>& reply) override {
    s_.take(Server::kDevice, bytes, n, reply);
  }
  void closed(const char* reason) override { s_.ended(Server::kDevice, reason); }

 private:
  Server& s_;
};

Server::Server(const ServerOptions& options, VirtualPrinter& printer)
    : options_(options), printer_(printer) {}

Server::~Server() {
  // The node goes first, while the link it was built with and the server's channels still exist.
  device_.reset();
  if (client_ >= 0) ::close(client_);
  if (listener_ >= 0) ::close(listener_);
  if (linked_) {
    // Only our own link: never one another printer has put there since.
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. If the
    // link is gone, n is -1 and nothing is unlinked.
    const ssize_t n = ::readlink(options_.pty_path.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == pty_device_) {
      ::unlink(options_.pty_path.c_str());
    }
  }
  if (pty_master_ >= 0) ::close(pty_master_);
  if (pty_slave_ >= 0) ::close(pty_slave_);
}

// Each interface is opened only if its address or path is set. A failure returns at once and
// leaves what is already open to the destructor.
bool Server::open(std::string* error) {
  if (!options_.tcp_address.empty()) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(options_.tcp_port));
    if (::inet_pton(AF_INET, options_.tcp_address.c_str(), &a.sin_addr) != 1) {
      *error = "not an IPv4 address: " + options_.tcp_address;
      return false;
    }
    // Non-blocking, because a client can vanish between poll and accept, and accept would then
    // stall every input.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    // SO_REUSEADDR lets a restarted printer bind its port while connections of the previous run
    // linger in TIME_WAIT.
    if (listener_ < 0 || ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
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
    struct stat st {};
    // lstat, not stat: a dangling link must count as existing too.
    if (::lstat(options_.pty_path.c_str(), &st) == 0) {
      // Perhaps another printer's link: never replaced, never removed.
      *error = options_.pty_path + " exists; not replacing it";
      return false;
    }
    if (::openpty(&pty_master_, &pty_slave_, nullptr, nullptr, nullptr) != 0) {
      *error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
      return false;
    }
    ::fcntl(pty_master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty_slave_, F_SETFD, FD_CLOEXEC);
    ::fcntl(pty_master_, F_SETFL, ::fcntl(pty_master_, F_GETFL) | O_NONBLOCK);
    // Raw mode, or the terminal layer would echo replies back as input, translate line ends and
    // act on control bytes inside binary print data.
    termios t{};
    if (::tcgetattr(pty_slave_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(pty_slave_, TCSANOW, &t);
    }
    pty_device_ = ::ptsname(pty_master_) ? ::ptsname(pty_master_) : "";
    // symlink fails if something has appeared at the path since the lstat, so even then nothing is
    // replaced.
    if (::symlink(pty_device_.c_str(), options_.pty_path.c_str()) != 0) {
      *error = "cannot link " + options_.pty_path + ": " + std::strerror(errno);
      return false;
    }
    // Set only once the link is made: the destructor looks at the path on the strength of this
    // flag.
    linked_ = true;
  }
  if (!options_.device_path.empty()) {
    // The link must exist first, since the node is given a reference to it.
    link_ = std::make_unique<DeviceLink>(*this);
    device_ = std::make_unique<DeviceNode>(options_.device_path, options_.fault,
                                           options_.reset_after, *link_);
    if (!device_->open(error)) {
      // Elsewhere a non-null device_ means an open one: run() polls its descriptor.
      device_.reset();
      return false;
    }
  }
  return true;
}

void Server::take(Source s, const uint8_t* bytes, size_t n, std::vector<uint8_t>& reply) {
  Channel& ch = ch_[s];
  ch.active = true;
  ch.last = Clock::now();
  // An input with a queue must wait even when nobody holds the printer, or its new bytes would
  // overtake its own older commands.
  if (!waiting(s)) {
    printer_.receive(ch.in, bytes, n, reply);
    // A half-received command holds the printer just as an open job does; otherwise another
    // input's commands could land in the middle of it. If the bytes ended the job, the printer is
    // free again.
    owner_ = printer_.job_open() || !ch.in.parser.idle() ? s : kNobody;
    return;
  }
  printer_.receive_waiting(ch.in, bytes, n, ch.queue.empty(), reply, [&](Command& c) {
    enqueue(s, {std::move(c), {}, 0, 0, {}});
  });
}

void Server::enqueue(Source s, Queued q) {
  Channel& ch = ch_[s];
  q.connection = ch.connection;
  q.at = Clock::now();
  // Counted before the move, which empties q. The bound is not checked here but by may_read,
  // before an input is read.
  ch.queued_bytes += queued_cost(q);
  ch.queue.push_back(std::move(q));
}

void Server::deliver(Source s, unsigned connection, const std::vector<uint8_t>& reply) {
  // A command queued on connection 3 may be performed after that client left and the counter went
  // to 4; its reply must not reach the next client.
  if (reply.empty() || connection != ch_[s].connection) return;
  if (s == kDevice) {
    if (device_) device_->reply(reply);
    return;
  }
  if (s == kTcp && client_ < 0) return;
  if (ch_[s].replies.push(reply)) return;
  if (s == kTcp) {
    LineOut::err().line("quillmar-virtual-printer: tcp client dropped: more than " +
                        std::to_string(ReplyQueue::kMaxBytes) + " bytes of replies not read");
    // This ends the input and sets client_ to -1, so whoever calls deliver() or feed() must look
    // at client_ again before using it.
    close_client("client dropped: replies not read", true);
  } else {
    discard_pty_replies("not read");
  }
}

void Server::hand_over() {
  while (owner_ == kNobody) {
    int next = kNobody;
    for (int i = 0; i < kSources; ++i) {
      if (ch_[i].queue.empty()) continue;
      // Ages of the oldest entries decide, and a tie goes to the lower index. If TCP has waited
      // since 1.0 s and the pseudo-terminal since 1.4 s, TCP goes first; should its next job date
      // from 1.6 s, the pseudo-terminal comes in between.
      if (next == kNobody || ch_[i].queue.front().at < ch_[next].queue.front().at) next = i;
    }
    if (next == kNobody) return;
    const Source s = static_cast<Source>(next);
    Channel& ch = ch_[s];
    bool ended_job = false;
    // Only an entry with `end` stops this loop; a cut among the commands does not.
    while (!ch.queue.empty() && !ended_job) {
      // Taken off the queue before it is performed: deliver() may close the TCP client, and
      // ended() then appends to this same queue.
      Queued q = std::move(ch.queue.front());
      ch.queue.pop_front();
      ch.queued_bytes -= queued_cost(q);
      if (!q.end.empty()) {
        printer_.end_queued(q.end.c_str(), q.dropped);
        ended_job = true;
        continue;
      }
      std::vector<uint8_t> reply;
      printer_.perform(q.command, reply);
      deliver(s, q.connection, reply);
    }
    if (ended_job) continue;  // the longest waiting goes next, perhaps this input again
    owner_ = printer_.job_open() || !ch.in.parser.idle() ? s : kNobody;
    // No later silence would end this job, as tick() skips inactive channels, and the printer
    // would stay held.
    if (owner_ == s && !ch.active) {
      // Its silence came while it waited, with nothing queued after it.
      printer_.silence(ch.in);
      owner_ = kNobody;
    }
  }
}

void Server::feed(Source s, const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> reply;
  take(s, bytes, n, reply);
  deliver(s, ch_[s].connection, reply);
}

void Server::ended(Source s, const char* reason) {
  Channel& ch = ch_[s];
  // Being queued behind another input, the job cannot end now: an end entry marks the place. With
  // nothing queued and nothing cut short there is no job to mark.
  if (waiting(s)) {
    // Its job waits in the queue: it ends there, on its turn.
    const size_t dropped = printer_.finish_waiting(ch.in, [&](Command& c) {
      enqueue(s, {std::move(c), {}, 0, 0, {}});
    });
    if (!ch.queue.empty() || dropped) enqueue(s, {{}, reason, dropped, 0, {}});
  } else {
    printer_.end_of_input(ch.in, reason);
    if (owner_ == s) owner_ = kNobody;
  }
  ch.active = false;
  ch.replies.clear();
  // Last, so that commands queued just above still carry the number of the connection they came
  // by, and their replies are dropped.
  ++ch.connection;
}

void Server::accept_client() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // The handshake has already succeeded by now, so the client sees a connection that closes at
  // once.
  if (options_.fault == Fault::Refuse) {
    ::close(fd);
    return;
  }
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketSendBuffer, sizeof kSocketSendBuffer);
  client_ = fd;
  client_bytes_ = 0;
  client_heard_ = Clock::now();
  // A fresh parser, so that a command the previous client left half sent does not swallow this
  // one's first bytes.
  ch_[kTcp].in.parser = Parser{};
  ch_[kTcp].replies.clear();
}

void Server::close_client(const char* reason, bool reset) {
  if (client_ < 0) return;
  if (reset) {
    // Lingering for zero seconds makes close() send a reset and discard unsent data, where a plain
    // close ends the stream in order.
    linger l{1, 0};
    ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  ::close(client_);
  // Cleared before ended() runs, so the closed descriptor is not used again and a second call does
  // nothing.
  client_ = -1;
  ended(kTcp, reason);
}

void Server::read_client() {
  uint8_t buf[65536];
  size_t want = sizeof buf;
  if (options_.fault == Fault::ResetAfter) {
    // Reads stop exactly at the limit: with reset_after 100 and 90 bytes taken, want is 10. The
    // inner min keeps the unsigned subtraction from wrapping.
    want = std::min(want, options_.reset_after - std::min(options_.reset_after, client_bytes_));
  }
  ssize_t n = want ? ::recv(client_, buf, want, 0) : 0;
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // A zero from recv is the peer's end of stream; a zero because want was 0 is not, and goes on to
  // the reset below.
  if (n <= 0 && want) {
    close_client("end of connection", false);
    return;
  }
  if (n > 0) {
    client_bytes_ += static_cast<size_t>(n);
    client_heard_ = Clock::now();
    feed(kTcp, buf, static_cast<size_t>(n));
    // feed() may have dropped the client over unread replies.
    if (client_ < 0) return;
  }
  if (options_.fault == Fault::ResetAfter && client_bytes_ >= options_.reset_after) {
    close_client("connection reset (fault mode)", true);
  }
}

void Server::write_client() {
  ReplyQueue& q = ch_[kTcp].replies;
  while (!q.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // kill the process.
    const ssize_t n = ::send(client_, q.data(), q.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      close_client("end of connection", false);
      return;
    }
    q.pop(static_cast<size_t>(n));
  }
}

void Server::read_pty() {
  uint8_t buf[65536];
  const ssize_t n = ::read(pty_master_, buf, sizeof buf);
  // A failed or empty read does not end this input: its jobs end by what it sends, by silence, by
  // the hold limit or at shutdown.
  if (n <= 0) return;
  feed(kPty, buf, static_cast<size_t>(n));
}

void Server::write_pty() {
  ReplyQueue& q = ch_[kPty].replies;
  while (!q.empty()) {
    const ssize_t n = ::write(pty_master_, q.data(), q.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the line is full: the rest waits, within its bound
    q.pop(static_cast<size_t>(n));
  }
}

// Replies nobody has read are stale: they are not kept for the next opener.
void Server::discard_pty_replies(const char* why) {
  int unread = 0;
  ::ioctl(pty_slave_, FIONREAD, &unread);
  // Unread replies can sit in two places, the terminal's own input queue and ours; both are
  // counted and both are emptied.
  const size_t queued = ch_[kPty].replies.size();
  if (unread <= 0 && queued == 0) return;
  ::tcflush(pty_slave_, TCIFLUSH);
  ch_[kPty].replies.clear();
  LineOut::err().line("quillmar-virtual-printer: pty: " +
                      std::to_string(static_cast<size_t>(std::max(unread, 0)) + queued) +
                      " bytes of replies " + why + ", discarded");
}

// The order matters: silence and the hold limit free the printer first, so that hand_over() can
// pass it on in the same tick.
void Server::tick(Clock::time_point now) {
  printer_.tick(now);
  const auto silence = seconds(options_.silence_seconds);
  for (int i = 0; i < kSources; ++i) {
    Channel& ch = ch_[i];
    const Source s = static_cast<Source>(i);
    // With a limit of 2 s and the last byte at 10.0 s, the job ends at 12.0 s. Clearing `active`
    // makes this happen once per pause, until new bytes arrive.
    if (!ch.active || now < ch.last + silence) continue;
    ch.active = false;
    if (waiting(s)) {
      // Its job ends where its silence began, on its turn.
      printer_.flush_waiting(ch.in, [&](Command& c) { enqueue(s, {std::move(c), {}, 0, 0, {}}); });
      // A queue that already finishes with an end entry has no open job left to close.
      if (!ch.queue.empty() && ch.queue.back().end.empty()) {
        enqueue(s, {{}, "2 s of silence", 0, 0, {}});
      }
    } else {
      printer_.silence(ch.in);
      if (owner_ == i) owner_ = kNobody;
    }
    if (i == kPty) discard_pty_replies("nobody read");
  }
  Clock::time_point since;
  // With a hold of 10 s and another input's oldest command queued at 100 s, the holder loses the
  // printer at 110 s, even if it is still sending.
  if (owner_ != kNobody && others_waiting(&since) &&
      now >= since + seconds(options_.hold_seconds)) {
    // Another input has waited long enough: the holder's job ends here; what
    // it sends from now on waits its turn.
    Channel& holder = ch_[owner_];
    LineOut::err().line("quillmar-virtual-printer: " + holder.in.name + ": job ended after " +
                        std::to_string(static_cast<long>(options_.hold_seconds)) +
                        " s while another input waited");
    printer_.yield(holder.in, "another input waiting");
    owner_ = kNobody;
  }
  hand_over();
  // With NoRead no byte is ever taken from the client, so its silence says nothing.
  if (client_ >= 0 && options_.fault != Fault::NoRead) {
    // Time spent waiting for another input is not the client's idleness.
    if (!may_serve(kTcp) && !ch_[kTcp].queue.empty()) client_heard_ = now;
    if (now >= client_heard_ + seconds(options_.idle_seconds)) {
      LineOut::err().line("quillmar-virtual-printer: tcp client closed: nothing sent for " +
                          std::to_string(static_cast<long>(options_.idle_seconds)) + " s");
      close_client("idle limit", false);
    }
  }
  if (device_) device_->service();
}

bool Server::others_waiting(Clock::time_point* since) const {
  bool any = false;
  for (int i = 0; i < kSources; ++i) {
    if (i == owner_ || ch_[i].queue.empty()) continue;
    // *since is read only after this call has set it, and is left untouched when the result is
    // false.
    if (!any || ch_[i].queue.front().at < *since) *since = ch_[i].queue.front().at;
    any = true;
  }
  return any;
}

void Server::drain() {
  // All inputs end first, which releases the printer and puts end entries behind waiting jobs;
  // only then can hand_over() carry the queues out.
  close_client("end of connection", false);
  if (pty_master_ >= 0) ended(kPty, "shutdown");
  if (device_) ended(kDevice, "shutdown");
  hand_over();
  // Whatever is left (replies to nobody) is carried out all the same.
  for (Channel& ch : ch_) {
    while (!ch.queue.empty()) {
      Queued q = std::move(ch.queue.front());
      ch.queue.pop_front();
      std::vector<uint8_t> lost;
      if (q.end.empty())
        printer_.perform(q.command, lost);
      else
        printer_.end_queued(q.end.c_str(), q.dropped);
    }
    ch.queued_bytes = 0;
  }
}

void Server::run(const std::atomic<bool>& stop) {
  const bool reading = options_.fault != Fault::NoRead;
  while (!stop.load()) {
    std::vector<pollfd> fds;
    // Positions in fds, which is rebuilt on each pass as interests change; -1 means not polled
    // this time.
    int listen_i = -1, client_i = -1, pty_i = -1, device_i = -1;
    // The listener is left out while a client is served, which is what keeps others in the accept
    // queue.
    if (listener_ >= 0 && client_ < 0) {
      listen_i = static_cast<int>(fds.size());
      fds.push_back({listener_, POLLIN, 0});
    }
    if (client_ >= 0) {
      client_i = static_cast<int>(fds.size());
      // Without reading, only the peer's close is watched; while another
      // input holds the printer, its bytes and its close wait in the kernel.
      short events = !reading ? POLLRDHUP : may_read(kTcp) ? POLLIN : 0;
      if (!ch_[kTcp].replies.empty()) events |= POLLOUT;
      fds.push_back({client_, events, 0});
    }
    if (pty_master_ >= 0) {
      short events = reading && may_read(kPty) ? POLLIN : 0;
      if (!ch_[kPty].replies.empty()) events |= POLLOUT;
      // Only readiness to read or write is acted on below, so without either wish the entry would
      // be useless.
      if (events) {
        pty_i = static_cast<int>(fds.size());
        fds.push_back({pty_master_, events, 0});
      }
    }
    if (device_) {
      device_i = static_cast<int>(fds.size());
      fds.push_back({device_->fd(), POLLIN, 0});
    }
    // Wake for the silence deadlines and the drawer, at least every 100 ms.
    auto now = Clock::now();
    auto next = now + std::chrono::milliseconds(100);
    for (const Channel& ch : ch_) {
      if (ch.active) next = std::min(next, ch.last + seconds(options_.silence_seconds));
    }
    Clock::time_point since;
    if (owner_ != kNobody && others_waiting(&since)) {
      next = std::min(next, since + seconds(options_.hold_seconds));
    }
    Clock::time_point drawer;
    if (printer_.drawer_deadline(&drawer)) next = std::min(next, drawer);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
    // A deadline already past gives a negative wait, which poll would take as waiting forever; it
    // becomes 0.
    const int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, wait)));
    // A signal falls through to tick() and the test of `stop`; other errors leave the loop, and
    // the queues are still drained.
    if (rc < 0 && errno != EINTR) break;
    if (rc > 0) {
      if (client_i >= 0) {
        const short re = fds[static_cast<size_t>(client_i)].revents;
        if (re & POLLOUT) write_client();
        // write_client() may just have closed the connection.
        if (client_ >= 0 && (re & ~POLLOUT)) {
          if (reading && may_read(kTcp)) {
            read_client();
          } else if (!reading || (re & (POLLERR | POLLHUP))) {
            close_client("end of connection", false);
          }
        }
      }
      if (pty_i >= 0) {
        const short re = fds[static_cast<size_t>(pty_i)].revents;
        if (re & POLLOUT) write_pty();
        // Asked again, since the TCP client served just above may have taken the printer in this
        // pass.
        if ((re & POLLIN) && reading && may_read(kPty)) read_pty();
      }
      if (device_i >= 0 && fds[static_cast<size_t>(device_i)].revents) device_->process();
      if (listen_i >= 0 && (fds[static_cast<size_t>(listen_i)].revents & POLLIN)) accept_client();
    }
    // Replies go out at once where the line takes them.
    if (client_ >= 0 && !ch_[kTcp].replies.empty()) write_client();
    if (pty_master_ >= 0 && !ch_[kPty].replies.empty()) write_pty();
    tick(Clock::now());
  }
  drain();
}

}  // namespace qvp
