// The virtual printer's fault table: clients that misbehave toward the real
// program, one row each. A row names the fault, how it is provoked, the
// exchange, the longest the row may take (its deadline; the watchdog adds
// kSlackMs) and the expected result, and prints the figures it measured.
//
// After every row the program must still be whole: its peak resident memory
// (VmHWM) under kPeakKib, its descriptors back to their count before the row,
// a status query answered and a short job written to --out, and a clean exit
// on SIGTERM.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "watchdog.h"

namespace {

using qtest::ms_since;
using qtest::Watchdog;
using std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

constexpr int kSlackMs = 1500;
// The library's connect deadline: a client kept waiting longer for its
// handshake would have given up.
constexpr int kConnectMs = 3000;
constexpr int kReplyMs = 2000;
constexpr int kStartMs = 5000;
// SIGTERM ends the program within this, whatever it is doing.
constexpr int kStopMs = 1000;

// The bounds every row holds the program to. A page is at most 576 x 16384
// dots and a cut-short payload keeps at most 1 MiB; idle, the program holds
// about 16 MiB. Instrumented, shadow memory and the allocator's quarantine
// add their own share. The virtual peak is only bounded without sanitizers
// (their shadow reserves terabytes): it catches an allocation sized by a
// length field that is never touched, which resident memory cannot see.
#if QUILLMAR_SANITIZED
constexpr long kPeakKib = 256 * 1024;
#else
constexpr long kPeakKib = 48 * 1024;
constexpr long kVirtualPeakKib = 256 * 1024;
#endif

const Bytes kStatusQuery = {0x10, 0x04, 0x01};
constexpr uint8_t kOnlineClosed = 0x16;  // online, drawer closed
const Bytes kCut = {0x1D, 0x56, 0x00};

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// How a row starts the program, besides its own loopback address and --out.
struct Launch {
  std::vector<std::string> args;
  bool pty = false;  // --pty DIR/pty
  // Runs before the start with the output directory; may add arguments.
  std::function<void(const std::string& dir, std::vector<std::string>& args)> prepare;
  long file_size_limit = 0;  // RLIMIT_FSIZE of the program, in bytes (0: none)
  int stdout_pipe = 0;       // the size of its standard output's pipe (0: the default)
  bool row_stops = false;    // the row ends the program itself
};

// The program on a loopback address of its own, its job lines read from its
// standard output.
class Program {
 public:
  explicit Program(const Launch& launch = {}) : launch_(launch) {
    char tmpl[] = "/tmp/qvp-faults-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    out_dir_ = tmpl;
    if (launch_.pty) launch_.args.insert(launch_.args.end(), {"--pty", pty_path()});
    if (launch_.prepare) launch_.prepare(out_dir_, launch_.args);
    std::random_device rd;
    for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
      stop();
      ip_ = "127." + std::to_string(1 + rd() % 250) + "." + std::to_string(rd() % 256) + "." +
            std::to_string(1 + rd() % 250);
      start();
    }
  }
  ~Program() {
    stop();
    if (out_fd_ >= 0) ::close(out_fd_);
    if (DIR* d = ::opendir(out_dir_.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') ::unlink((out_dir_ + "/" + e->d_name).c_str());
      }
      ::closedir(d);
      ::rmdir(out_dir_.c_str());
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool ready() const { return ready_; }
  const std::string& ip() const { return ip_; }
  const std::string& out_dir() const { return out_dir_; }
  std::string pty_path() const { return out_dir_ + "/pty"; }
  int pid() const { return pid_; }

  // The next job line within `ms`, or empty; `txt` receives its transcript.
  std::string next_job(int ms, std::string* txt = nullptr) {
    const auto t0 = steady_clock::now();
    std::string line;
    while (read_line(&line, static_cast<int>(ms - ms_since(t0)))) {
      int n = 0;
      if (std::sscanf(line.c_str(), "job %d:", &n) != 1) continue;
      char name[32];
      std::snprintf(name, sizeof name, "/%04d", n);
      if (txt) *txt = read_file(out_dir_ + name + ".txt");
      png_bytes_ = read_file(out_dir_ + name + ".png").size();
      return line;
    }
    return {};
  }
  size_t last_png_bytes() const { return png_bytes_; }

  // A field of /proc/PID/status, in kB (-1 if unknown).
  long status_kib(const char* field) const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    const std::string key = std::string(field) + ":";
    for (std::string l; std::getline(f, l);) {
      if (l.rfind(key, 0) == 0) return std::atol(l.c_str() + key.size());
    }
    return -1;
  }
  int fds() const {
    int n = 0;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid_) + "/fd").c_str())) {
      while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
      ::closedir(d);
    }
    return n;
  }
  // Waits up to `ms` for the descriptor count to come back to `base`.
  int fds_settled(int base, int ms) const {
    const auto t0 = steady_clock::now();
    int n = fds();
    while (n != base && ms_since(t0) < ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      n = fds();
    }
    return n;
  }
  bool alive() {
    if (pid_ <= 0) return false;
    int st = 0;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      status_ = st;
      pid_ = -1;
    }
    return pid_ > 0;
  }
  // SIGTERM, then SIGKILL after two seconds; the wait status.
  int stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    const auto t0 = steady_clock::now();
    int st = 0;
    while (::waitpid(pid_, &st, WNOHANG) != pid_) {
      if (ms_since(t0) > 2000) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    status_ = st;
    return st;
  }

 private:
  void start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(fds[1], 1);
      if (launch_.file_size_limit > 0) {
        const rlimit limit{static_cast<rlim_t>(launch_.file_size_limit),
                           static_cast<rlim_t>(launch_.file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
#if QUILLMAR_SANITIZED
      // A small quarantine, so that freed memory does not stay resident and
      // the peak still says what the program holds.
      const char* asan = std::getenv("ASAN_OPTIONS");
      ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=16").c_str(), 1);
#endif
      std::vector<std::string> args = {VP_PROGRAM, "--tcp", ip_, "--out", out_dir_};
      args.insert(args.end(), launch_.args.begin(), launch_.args.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = fds[0];
    if (launch_.stdout_pipe > 0) ::fcntl(out_fd_, F_SETPIPE_SZ, launch_.stdout_pipe);
    buffer_.clear();
    std::string line;
    if (read_line(&line, kStartMs) && line.find("ready;") != std::string::npos) ready_ = true;
  }
  bool read_line(std::string* line, int ms) {
    const auto t0 = steady_clock::now();
    for (;;) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        *line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      const int64_t left = ms - ms_since(t0);
      if (left <= 0 || out_fd_ < 0) return false;
      pollfd p{out_fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(out_fd_, buf, sizeof buf);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

  Launch launch_;
  std::string ip_, out_dir_, buffer_;
  int pid_ = -1, out_fd_ = -1, status_ = -1;
  bool ready_ = false;
  size_t png_bytes_ = 0;
};

// A client on plain sockets; no call blocks past the time it is given.
class Client {
 public:
  // `receive_buffer`: a small window, for a client that reads nothing.
  Client(const std::string& ip, int connect_ms, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(9100);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    const auto t0 = steady_clock::now();
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd p{fd_, POLLOUT, 0};
      int err = -1;
      socklen_t len = sizeof err;
      if (::poll(&p, 1, connect_ms) == 1 &&
          ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
        rc = 0;
      }
    }
    connect_ms_ = ms_since(t0);
    connected_ = rc == 0;
  }
  ~Client() { close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int64_t connect_ms() const { return connect_ms_; }
  // False when the peer has gone or nothing moves for `ms`.
  bool send(const Bytes& b, int ms = kReplyMs) {
    size_t off = 0;
    while (off < b.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, ms) <= 0) return false;
      const ssize_t n = ::send(fd_, b.data() + off, b.size() - off, MSG_NOSIGNAL);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // One byte within `ms`: the byte, -1 for nothing in time, -2 for the peer's close.
  int recv_byte(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return -1;
    uint8_t b = 0;
    const ssize_t n = ::recv(fd_, &b, 1, 0);
    if (n == 1) return b;
    return n < 0 && errno == EAGAIN ? -1 : -2;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes with a reset (RST) instead of an orderly end (FIN).
  void reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  int64_t connect_ms_ = 0;
};

// What a row measured, printed with the row.
struct Figures {
  std::vector<std::string> notes;
  void note(const std::string& name, int64_t value) {
    notes.push_back(name + " " + std::to_string(value));
  }
};

struct Row {
  const char* id;
  const char* fault;
  const char* provoked;
  const char* exchange;
  int deadline_ms;
  const char* expected;
  std::function<void(Program&, Figures&)> run;
  Launch launch = {};
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.id; }

// --- Rows ----------------------------------------------------------------------

std::string dropped_note(size_t bytes) {
  return "a command cut short by the end of the input: " + std::to_string(bytes) +
         " bytes dropped";
}

// Text, then a command cut short by the client's orderly close: the text is
// printed and the command is dropped, all `cut` bytes of it accounted for.
void cut_short(Program& vp, Figures& fig, const Bytes& cut) {
  {
    Client c(vp.ip(), kConnectMs);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(text("before\n") + cut));
  }
  std::string txt;
  const std::string job = vp.next_job(kReplyMs, &txt);
  ASSERT_NE("", job) << "no job for the text before the cut";
  EXPECT_NE(std::string::npos, job.find("ended by end of connection")) << job;
  EXPECT_NE(std::string::npos, txt.find("TEXT \"before\"")) << txt;
  EXPECT_NE(std::string::npos, txt.find(dropped_note(cut.size()))) << txt;
  fig.note("bytes cut short", static_cast<int64_t>(cut.size()));
}

// The same command, cut short by a reset: how much of it the program read
// before the reset depends on timing, so only its recovery is checked.
void reset_mid_command(Program& vp, Figures& fig, const Bytes& cut) {
  Client c(vp.ip(), kConnectMs);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.send(text("before\n") + cut));
  c.reset();
  fig.note("bytes sent before the reset", static_cast<int64_t>(cut.size()) + 7);
}

Bytes header_then(Bytes head, size_t data) {
  head.insert(head.end(), data, '7');
  return head;
}

// A hundred clients connect at once. Stayers ask for the status, hold the
// printer for kHoldMs as a client sending a receipt does, send a job and
// leave; when `leavers`, two clients in three leave while still queued
// instead (one with a close, one with a reset). Every handshake must complete
// within the connect deadline and every stayer be served in turn: a client
// whose handshake the kernel dropped for a full accept queue retries only
// after one, three, seven seconds.
void hundred_clients(Program& vp, Figures& fig, bool leavers) {
  constexpr int kClients = 100;
  constexpr int kHoldMs = 10;
  constexpr int kServedMs = 6000;
  struct Outcome {
    bool connected = false;
    bool stayer = false;
    int reply = -1;
    int64_t connect_ms = 0, served_ms = 0;
  };
  std::vector<Outcome> out(kClients);
  std::atomic<int> at_gate{0};
  const auto t0 = steady_clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      Outcome& o = out[static_cast<size_t>(i)];
      o.stayer = !leavers || i % 3 == 0;
      at_gate.fetch_add(1);
      while (at_gate.load() < kClients) std::this_thread::yield();
      Client c(vp.ip(), kConnectMs);
      o.connected = c.connected();
      o.connect_ms = c.connect_ms();
      if (!o.connected) return;
      if (!o.stayer) {
        if (i % 3 == 1) c.close();
        else c.reset();
        return;
      }
      if (!c.send(kStatusQuery)) return;
      o.reply = c.recv_byte(static_cast<int>(std::max<int64_t>(0, kServedMs - ms_since(t0))));
      o.served_ms = ms_since(t0);
      if (o.reply < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
      c.send(text("client " + std::to_string(i) + "\n") + kCut);
    });
  }
  for (auto& t : threads) t.join();
  int stayers = 0, connected = 0, answered = 0;
  int64_t longest_connect = 0, longest_served = 0;
  for (const Outcome& o : out) {
    stayers += o.stayer;
    connected += o.connected;
    if (o.stayer && o.reply == kOnlineClosed) ++answered;
    longest_connect = std::max(longest_connect, o.connect_ms);
    longest_served = std::max(longest_served, o.served_ms);
  }
  int jobs = 0;
  while (jobs < stayers && !vp.next_job(kReplyMs).empty()) ++jobs;
  EXPECT_EQ(kClients, connected) << "handshakes not completed within " << kConnectMs << " ms";
  EXPECT_EQ(stayers, answered) << "clients not served within " << kServedMs << " ms";
  EXPECT_EQ(stayers, jobs);
  EXPECT_EQ("", vp.next_job(300)) << "a client that left while queued made a job";
  fig.note("clients", kClients);
  fig.note("stayers", stayers);
  fig.note("answered", answered);
  fig.note("jobs", jobs);
  fig.note("longest connect ms", longest_connect);
  fig.note("last served at ms", longest_served);
}

// One client sends `slow` one byte a second while two others wait with a
// status query queued: they are not answered while it holds the printer,
// and are served in turn once it leaves.
void slow_sender(Program& vp, Figures& fig, const Bytes& slow, const Bytes& then,
                 const char* expect_in_job) {
  Client sender(vp.ip(), kConnectMs);
  ASSERT_TRUE(sender.connected());
  ASSERT_TRUE(sender.send({slow[0]}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the sender holds the printer
  Client first(vp.ip(), kConnectMs), second(vp.ip(), kConnectMs);
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(first.send(kStatusQuery));
  ASSERT_TRUE(second.send(kStatusQuery));
  for (size_t i = 1; i < slow.size(); ++i) {
    EXPECT_EQ(-1, first.recv_byte(1000)) << "a waiting client was served while another held the printer";
    ASSERT_TRUE(sender.send({slow[i]}));
  }
  EXPECT_EQ(-1, first.recv_byte(1000));
  ASSERT_TRUE(sender.send(then));
  sender.close();
  const auto t0 = steady_clock::now();
  EXPECT_EQ(kOnlineClosed, first.recv_byte(kReplyMs));
  const int64_t first_ms = ms_since(t0);
  EXPECT_EQ(-1, second.recv_byte(200)) << "two clients served at once";
  first.close();
  EXPECT_EQ(kOnlineClosed, second.recv_byte(kReplyMs));
  second.close();
  std::string txt;
  const std::string job = vp.next_job(kReplyMs, &txt);
  ASSERT_NE("", job) << "the slow sender's job was not written";
  EXPECT_NE(std::string::npos, job.find("ended by cut")) << "the pauses split the job: " << job;
  EXPECT_NE(std::string::npos, txt.find(expect_in_job)) << txt;
  fig.note("bytes sent slowly", static_cast<int64_t>(slow.size()));
  fig.note("first waiter served ms after the close", first_ms);
}


// --- Replies nobody reads, streams nobody reads, memory, inputs, limits, files --

Bytes repeated(const Bytes& b, size_t times) {
  Bytes out;
  out.reserve(b.size() * times);
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The pseudo-terminal as a client opens it; no call blocks past its time.
class Line {
 public:
  explicit Line(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~Line() {
    if (fd_ >= 0) ::close(fd_);
  }
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  bool ok() const { return fd_ >= 0; }
  // The bytes written before the line stopped taking them for `ms`.
  size_t write(const Bytes& b, int ms = kReplyMs) {
    size_t off = 0;
    while (off < b.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, ms) <= 0) break;
      const ssize_t n = ::write(fd_, b.data() + off, b.size() - off);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    return off;
  }
  // Every byte that arrives until the line has been quiet for `ms`.
  size_t drain(int ms) {
    size_t got = 0;
    uint8_t buf[4096];
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
};

constexpr int kSilenceMs = 2000;  // the program's end of a job by silence
const Bytes kQueryFlood = repeated(kStatusQuery, 400000);  // 1.2 MB

// A client sends status queries and never reads a reply (its window kept
// small): past the bound on its replies it is dropped, and nobody waits on it.
void never_reads_replies(Program& vp, Figures& fig) {
  Client c(vp.ip(), kConnectMs, 4096);
  ASSERT_TRUE(c.connected());
  const auto t0 = steady_clock::now();
  // The kernel's buffers may take the whole flood; the drop shows as a
  // connection that takes no more.
  bool dropped = !c.send(kQueryFlood);
  while (!dropped && ms_since(t0) < kReplyMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dropped = !c.send(kStatusQuery, 100);
  }
  EXPECT_TRUE(dropped) << "the client was not dropped";
  fig.note("dropped after ms", ms_since(t0));
}

// The same through the pseudo-terminal, then the line closed: the replies
// nobody read are not kept for the next opener.
void pty_replies_nobody_reads(Program& vp, Figures& fig) {
  const Bytes flood = repeated(kStatusQuery, 25000);  // 75 KB
  {
    Line line(vp.pty_path());
    ASSERT_TRUE(line.ok());
    const size_t taken = line.write(flood);
    EXPECT_EQ(flood.size(), taken) << "the printer stopped reading the line";
    fig.note("query bytes taken", static_cast<int64_t>(taken));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceMs + 300));
  Line next(vp.pty_path());
  ASSERT_TRUE(next.ok());
  const size_t stale = next.drain(300);
  EXPECT_EQ(0u, stale) << "stale replies waited for the next opener";
  fig.note("stale bytes at the next open", static_cast<int64_t>(stale));
}

// SIGTERM while a TCP client and a pty client flood it with queries and
// read nothing, the TCP client staying connected.
void sigterm_under_flood(Program& vp, Figures& fig) {
  std::atomic<bool> done{false};
  std::thread tcp([&] {
    Client c(vp.ip(), kConnectMs, 4096);
    if (c.connected()) c.send(kQueryFlood, 3000);
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  std::thread pty([&] {
    Line line(vp.pty_path());
    while (!done.load() && line.write(kQueryFlood, 100) > 0) {
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto t0 = steady_clock::now();
  const int status = vp.stop();
  const int64_t ms = ms_since(t0);
  done.store(true);
  tcp.join();
  pty.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  EXPECT_LE(ms, kStopMs);
  fig.note("ended ms after SIGTERM", ms);
}

// Jobs while nobody reads the program's standard output (a 4 KiB pipe):
// every status query is still answered at once.
void stdout_not_read(Program& vp, Figures& fig) {
  constexpr int kJobs = 300;
  Client c(vp.ip(), kConnectMs);
  ASSERT_TRUE(c.connected());
  int64_t longest = 0;
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(c.send(text("job " + std::to_string(i) + "\n") + kCut + kStatusQuery));
    const auto t0 = steady_clock::now();
    ASSERT_EQ(kOnlineClosed, c.recv_byte(kReplyMs)) << "not answered after " << i << " jobs";
    longest = std::max(longest, ms_since(t0));
  }
  c.close();
  int lines = 0;
  while (!vp.next_job(300).empty()) ++lines;  // the backlog, read at last
  fig.note("jobs", kJobs);
  fig.note("job lines read afterwards", lines);
  fig.note("longest answer ms", longest);
}

// 200 symbols of 65,535 bytes, each a transcript line of 262 KB quoted
// (52 MB of lines, were they kept whole).
void long_transcript_lines(Program& vp, Figures& fig) {
  constexpr int kSymbols = 200;
  Bytes store = {0x1D, '(', 'k', 0xFF, 0xFF, 49, 80, 48};
  store.insert(store.end(), 65532, 0xFF);
  Client c(vp.ip(), kConnectMs);
  ASSERT_TRUE(c.connected());
  for (int i = 0; i < kSymbols; ++i) ASSERT_TRUE(c.send(store));
  ASSERT_TRUE(c.send(text("after the symbols\n") + kCut));
  std::string txt;
  ASSERT_NE("", vp.next_job(4 * kReplyMs, &txt));
  size_t longest = 0;
  std::istringstream lines(txt);
  for (std::string l; std::getline(lines, l);) longest = std::max(longest, l.size());
  EXPECT_LE(longest, 17u * 1024) << "a transcript line past its bound";
  EXPECT_NE(std::string::npos, txt.find("more bytes not kept")) << "a long line was not cut";
  fig.note("symbols", kSymbols);
  fig.note("longest transcript line", static_cast<int64_t>(longest));
  fig.note("transcript bytes", static_cast<int64_t>(txt.size()));
}

// Nine jobs of a full page (16,384 dots of paper) each.
void full_pages(Program& vp, Figures& fig) {
  constexpr int kPages = 9;
  Bytes page = text("top\n");
  for (int i = 0; i < 65; ++i) page = page + Bytes{0x1B, 'J', 255};
  page = page + kCut;
  Client c(vp.ip(), kConnectMs);
  ASSERT_TRUE(c.connected());
  for (int i = 0; i < kPages; ++i) ASSERT_TRUE(c.send(page));
  int jobs = 0;
  while (jobs < kPages && !vp.next_job(2 * kReplyMs).empty()) ++jobs;
  EXPECT_EQ(kPages, jobs);
  fig.note("full pages", jobs);
}

// A pty job and a TCP job that overlap: each is a job of its own.
void pty_and_tcp_overlap(Program& vp, Figures& fig) {
  Line line(vp.pty_path());
  ASSERT_TRUE(line.ok());
  const Bytes first = text("PTY line 1\n");
  ASSERT_EQ(first.size(), line.write(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    Client c(vp.ip(), kConnectMs);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(text("TCP line\n") + kCut));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const Bytes second = text("PTY line 2\n") + kCut;
  ASSERT_EQ(second.size(), line.write(second));
  std::string a, b;
  ASSERT_NE("", vp.next_job(kReplyMs, &a));
  ASSERT_NE("", vp.next_job(kReplyMs, &b));
  const bool pty_first = a.find("PTY") != std::string::npos;
  const std::string& pty = pty_first ? a : b;
  const std::string& tcp = pty_first ? b : a;
  EXPECT_NE(std::string::npos, pty.find("PTY line 1")) << pty;
  EXPECT_NE(std::string::npos, pty.find("PTY line 2")) << pty;
  EXPECT_EQ(std::string::npos, pty.find("TCP line")) << "the inputs shared a job: " << pty;
  EXPECT_NE(std::string::npos, tcp.find("TCP line")) << tcp;
  EXPECT_EQ(std::string::npos, tcp.find("PTY")) << "the inputs shared a job: " << tcp;
  fig.note("pty job first", pty_first);
}

// A client that connects and sends nothing, with --idle-timeout 1.
void silent_client(Program& vp, Figures& fig) {
  Client silent(vp.ip(), kConnectMs);
  ASSERT_TRUE(silent.connected());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Client waiter(vp.ip(), kConnectMs);
  ASSERT_TRUE(waiter.connected());
  const auto t0 = steady_clock::now();
  ASSERT_TRUE(waiter.send(kStatusQuery));
  EXPECT_EQ(kOnlineClosed, waiter.recv_byte(3 * kReplyMs));
  const int64_t waited = ms_since(t0);
  EXPECT_LE(waited, 1000 + 500) << "the idle limit did not end the silent client";
  EXPECT_EQ(-2, silent.recv_byte(500)) << "the silent client was not closed";
  fig.note("waiter answered after ms", waited);
}

// FS p 1 with DIR/1.png a FIFO: not opened for reading, the frame printed.
void fifo_logo(Program& vp, Figures& fig) {
  {
    Client c(vp.ip(), kConnectMs);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(Bytes{0x1C, 'p', 1, 0} + text("\n") + kCut));
  }
  std::string txt;
  ASSERT_NE("", vp.next_job(kReplyMs, &txt)) << "the logo's FIFO held the program";
  EXPECT_NE(std::string::npos, txt.find("no readable PNG")) << txt;
  fig.note("logo is a FIFO", 1);
}

// --out holds 10000.png: the next job is 10001, nothing overwritten.
void job_past_9999(Program& vp, Figures& fig) {
  {
    Client c(vp.ip(), kConnectMs);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(text("next\n") + kCut));
  }
  const std::string job = vp.next_job(kReplyMs);
  int n = 0;
  ASSERT_EQ(1, std::sscanf(job.c_str(), "job %d:", &n)) << job;
  EXPECT_EQ(10001, n);
  fig.note("job number", n);
}

// Files of at most 64 KiB (RLIMIT_FSIZE, as a full disk): a job whose
// picture does not fit leaves no file behind, whole or cut.
void full_disk(Program& vp, Figures& fig) {
  constexpr int kRows = 2000;
  Bytes raster = {0x1D, 'v', '0', 0, 72, 0, kRows & 0xFF, kRows >> 8};
  std::mt19937 random(14);
  for (int i = 0; i < 72 * kRows; ++i) raster.push_back(static_cast<uint8_t>(random()));
  {
    Client c(vp.ip(), kConnectMs);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(raster + kCut));
  }
  const std::string job = vp.next_job(kReplyMs);
  EXPECT_NE(std::string::npos, job.find("not written")) << job;
  int left = 0;
  if (DIR* d = ::opendir(vp.out_dir().c_str())) {
    while (dirent* e = ::readdir(d)) left += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
    ::closedir(d);
  }
  EXPECT_EQ(0, left) << "a job that could not be written left files";
  fig.note("files left", left);
}

std::vector<Row> rows() {
  std::vector<Row> r = {
      {"HundredClientsAtOnce", "a hundred clients at once",
       "100 threads connect together; each queries the status, holds 10 ms, prints a line",
       "connect, DLE EOT 1, job", 6000,
       "every handshake within 3000 ms, every client answered 16 in turn, 100 jobs",
       [](Program& vp, Figures& fig) { hundred_clients(vp, fig, false); }},
      {"HundredClientsMostLeaveWhileQueued", "a hundred clients at once, most leave",
       "100 connect together; two in three close or reset while still queued",
       "connect, then close/RST or DLE EOT 1 and a job", 6000,
       "the 34 that stay answered in turn, 34 jobs, none for the leavers",
       [](Program& vp, Figures& fig) { hundred_clients(vp, fig, true); }},
      {"SlowSenderText", "slow sender", "\"ab\" one byte a second while two clients wait",
       "the slow bytes, then a cut and close", 3000 + 2 * kReplyMs,
       "waiters unanswered until it leaves, then served one at a time; its text printed",
       [](Program& vp, Figures& fig) {
         slow_sender(vp, fig, text("ab"), text("\n") + kCut, "TEXT \"ab\"");
       }},
      {"SlowSenderCommand", "slow sender",
       "ESC a 1 one byte a second while two clients wait", "the slow bytes, then text and a cut",
       3000 + 2 * kReplyMs, "the command parsed whole across the pauses; waiters served in turn",
       [](Program& vp, Figures& fig) {
         slow_sender(vp, fig, {0x1B, 'a', 1}, text("centred\n") + kCut, "ESC a 1\nTEXT \"centred\"");
       }},
  };
  struct Cut {
    const char* id;
    const char* fault;
    const char* provoked;
    Bytes bytes;
  };
  const std::vector<Cut> huge = {
      {"HugeLengthSymbolFunction", "huge length field", "GS ( k pL pH = 65535, 19 bytes of data",
       header_then({0x1D, '(', 'k', 0xFF, 0xFF, 49, 80, 48}, 16)},
      {"HugeLengthRasterImage", "huge length field", "GS v 0 65535 x 65535 bytes, 16 of data",
       header_then({0x1D, 'v', '0', 0, 0xFF, 0xFF, 0xFF, 0xFF}, 16)},
      {"HugeLengthRasterImageMegabytes", "huge length field",
       "GS v 0 65535 x 65535 bytes, 80 MiB of data (past the 1 MiB kept)",
       header_then({0x1D, 'v', '0', 0, 0xFF, 0xFF, 0xFF, 0xFF}, size_t{80} << 20)},
      {"HugeLengthTwoDimensionalSymbol", "huge length field", "ESC Z with nL nH = 65535, 16 of data",
       header_then({0x1B, 'Z', 0, 'L', 6, 0xFF, 0xFF}, 16)},
      {"HugeLengthBarcodeLongForm", "huge length field", "GS k 73 n = 255, 16 bytes of data",
       header_then({0x1D, 'k', 73, 255, '{', 'B'}, 14)},
      {"DisconnectAfterEscape", "disconnect mid-command", "a lone ESC, then close", {0x1B}},
      {"DisconnectInHeader", "disconnect mid-command", "GS ( k pL, no pH, then close",
       {0x1D, '(', 'k', 10}},
      {"DisconnectInStatusQuery", "disconnect mid-command", "DLE EOT without n, then close",
       {0x10, 0x04}},
      {"DisconnectInPayload", "disconnect mid-command", "GS ( k of 10 bytes, 5 sent, then close",
       {0x1D, '(', 'k', 10, 0, 49, 80, 48, 'a', 'b'}},
      {"DisconnectBeforeNul", "disconnect mid-command",
       "GS k 4 (NUL-terminated) without its NUL, then close", {0x1D, 'k', 4, '1', '2', '3'}},
  };
  for (const Cut& c : huge) {
    const Bytes bytes = c.bytes;
    r.push_back({c.id, c.fault, c.provoked, "text, the command, close", kReplyMs + 1000,
                 "the text printed, the command dropped with every byte counted",
                 [bytes](Program& vp, Figures& fig) { cut_short(vp, fig, bytes); }});
  }
  const std::vector<Cut> resets = {
      {"ResetInRasterPayload", "reset mid-command", "GS v 0 of 65535 x 65535, 4096 sent, then RST",
       header_then({0x1D, 'v', '0', 0, 0xFF, 0xFF, 0xFF, 0xFF}, 4096)},
      {"ResetInHeader", "reset mid-command", "GS ( k pL, then RST", {0x1D, '(', 'k', 10}},
  };
  for (const Cut& c : resets) {
    const Bytes bytes = c.bytes;
    r.push_back({c.id, c.fault, c.provoked, "text, the command, RST", kReplyMs,
                 "no crash; the next connection starts clean",
                 [bytes](Program& vp, Figures& fig) { reset_mid_command(vp, fig, bytes); }});
  }

  Launch pty;
  pty.pty = true;
  Launch idle;
  idle.args = {"--idle-timeout", "1"};
  Launch stops;
  stops.pty = true;
  stops.row_stops = true;
  Launch small_stdout;
  small_stdout.stdout_pipe = 4096;
  Launch fifo;
  fifo.prepare = [](const std::string& dir, std::vector<std::string>& args) {
    ::mkfifo((dir + "/1.png").c_str(), 0600);
    args.insert(args.end(), {"--logos", dir});
  };
  Launch numbered;
  numbered.prepare = [](const std::string& dir, std::vector<std::string>&) {
    std::ofstream(dir + "/10000.png") << "";
  };
  Launch small_files;
  small_files.file_size_limit = 64 * 1024;
  const std::vector<Row> serving = {
      {"ClientNeverReadsReplies", "replies nobody reads",
       "a client with a 4 KiB window sends 1.2 MB of DLE EOT 1 and reads nothing",
       "queries, no reads", kReplyMs + 500,
       "the client dropped past 64 KiB of replies; others served", never_reads_replies},
      {"PtyRepliesNobodyReads", "replies nobody reads",
       "75 KB of DLE EOT 1 through the pty, nothing read, the line closed; opened again",
       "queries, close, 2 s, open", kReplyMs + kSilenceMs + 800,
       "every query taken; the next opener finds no stale reply", pty_replies_nobody_reads, pty},
      {"SigtermUnderFlood", "SIGTERM while busy",
       "a TCP and a pty client flood queries and read nothing; SIGTERM after 300 ms",
       "queries, SIGTERM", 300 + kStopMs, "a clean exit within 1000 ms", sigterm_under_flood,
       stops},
      {"StandardOutputNotRead", "standard output nobody reads",
       "300 jobs with a 4 KiB stdout pipe that is not read, a status query after each",
       "text, cut, DLE EOT 1, 300 times", 4000,
       "every query answered; job lines wait or are counted, never block", stdout_not_read,
       small_stdout},
      {"LongTranscriptLines", "memory", "200 GS ( k stores of 65,535 bytes (0xFF, quoted \\xFF)",
       "13 MB of symbol data, text, cut", 15000,
       "transcript lines cut at 16 KiB, VmHWM within the bound", long_transcript_lines},
      {"NineFullPages", "memory", "nine jobs of 16,384 dots of paper each (ESC J 255 x 65)",
       "text, feeds, cut, 9 times", 8000, "no page kept after its job without --show",
       full_pages},
      {"PtyAndTcpJobsOverlap", "two inputs", "a pty line, a TCP job in the middle, a pty line",
       "pty text, TCP text and cut, pty text and cut", 2 * kReplyMs,
       "two jobs: the pty's two lines, the TCP line alone", pty_and_tcp_overlap, pty},
      {"SilentClientIdleLimit", "silent client",
       "a client connects and sends nothing; another asks for the status (--idle-timeout 1)",
       "connect; connect, DLE EOT 1", 1500 + 500,
       "the silent client closed after 1 s, the other answered", silent_client, idle},
      {"FifoAsLogo", "files", "--logos DIR with DIR/1.png a FIFO; FS p 1 0",
       "FS p 1 0, LF, cut", kReplyMs, "the job printed with the frame; no wait at open",
       fifo_logo, fifo},
      {"JobNumbersPast9999", "files", "--out holds 10000.png", "text, cut", kReplyMs,
       "the job is 10001", job_past_9999, numbered},
      {"DiskFull", "files", "files limited to 64 KiB (RLIMIT_FSIZE); a 2000-row random raster",
       "GS v 0, cut", kReplyMs, "the job reported not written, no file left", full_disk,
       small_files},
  };
  r.insert(r.end(), serving.begin(), serving.end());
  return r;
}

class VpFaultTable : public ::testing::TestWithParam<Row> {};

TEST_P(VpFaultTable, BoundedAndStillServing) {
  const Row& row = GetParam();
  Watchdog dog(kStartMs + row.deadline_ms + 3 * kReplyMs + kSlackMs, row.id);
  Program vp(row.launch);
  ASSERT_TRUE(vp.ready()) << "the program did not start";
  const int fds_before = vp.fds();
  Figures fig;
  const auto t0 = steady_clock::now();
  row.run(vp, fig);
  const int64_t row_ms = ms_since(t0);
  EXPECT_LE(row_ms, row.deadline_ms + kSlackMs);
  if (row.launch.row_stops) {
    std::ostringstream figures;
    figures << "row " << row_ms << " ms";
    for (const std::string& n : fig.notes) figures << "; " << n;
    std::printf("| %s | %s | %s | %d ms | %s | %s |\n", row.fault, row.provoked, row.exchange,
                row.deadline_ms, row.expected, figures.str().c_str());
    RecordProperty("figures", figures.str());
    return;
  }
  ASSERT_TRUE(vp.alive()) << "the program ended";

  // Still serving: a status query answered, a short job written.
  int64_t answer_ms = -1;
  {
    Client probe(vp.ip(), kConnectMs);
    ASSERT_TRUE(probe.connected());
    const auto asked = steady_clock::now();
    ASSERT_TRUE(probe.send(kStatusQuery));
    EXPECT_EQ(kOnlineClosed, probe.recv_byte(kReplyMs)) << "status query not answered";
    answer_ms = ms_since(asked);
    ASSERT_TRUE(probe.send(text("after the fault\n") + kCut));
  }
  std::string txt;
  bool written = false;
  for (std::string job; !written && !(job = vp.next_job(kReplyMs, &txt)).empty();) {
    written = txt.find("TEXT \"after the fault\"") != std::string::npos;
  }
  EXPECT_TRUE(written) << "the job after the fault was not written";
  EXPECT_GT(vp.last_png_bytes(), 0u);

  const int fds_after = vp.fds_settled(fds_before, 2000);
  EXPECT_EQ(fds_before, fds_after) << "descriptors did not return to their count";
  const long peak = vp.status_kib("VmHWM"), rss = vp.status_kib("VmRSS");
  const long virtual_peak = vp.status_kib("VmPeak");
  EXPECT_GT(peak, 0);
  EXPECT_LE(peak, kPeakKib) << "peak resident memory over the bound";
#if !QUILLMAR_SANITIZED
  EXPECT_LE(virtual_peak, kVirtualPeakKib) << "peak virtual memory over the bound";
#endif
  const auto stopping = steady_clock::now();
  const int status = vp.stop();
  const int64_t stop_ms = ms_since(stopping);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit status " << status;
  EXPECT_LE(stop_ms, kStopMs) << "SIGTERM did not end the program in time";

  std::ostringstream figures;
  figures << "row " << row_ms << " ms; peak " << peak << " KiB (bound " << kPeakKib
          << "); RSS " << rss << " KiB; virtual peak " << virtual_peak << " KiB; fds "
          << fds_before << " -> " << fds_after << "; answered in " << answer_ms
          << " ms; ended " << stop_ms << " ms after SIGTERM";
  for (const std::string& n : fig.notes) figures << "; " << n;
  std::printf("| %s | %s | %s | %d ms | %s | %s |\n", row.fault, row.provoked, row.exchange,
              row.deadline_ms, row.expected, figures.str().c_str());
  RecordProperty("figures", figures.str());
}

INSTANTIATE_TEST_SUITE_P(Rows, VpFaultTable, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) { return row.param.id; });

// A path that exists at --pty or --device (perhaps another printer's link) is
// refused: neither replaced nor removed.
TEST(VpStart, RefusesAPathThatExists) {
  for (const char* option : {"--pty", "--device"}) {
    SCOPED_TRACE(option);
    Watchdog dog(5 * kStartMs, option);
    Launch launch;
    launch.prepare = [option](const std::string& dir, std::vector<std::string>& args) {
      ASSERT_EQ(0, ::symlink("/dev/null", (dir + "/node").c_str()));
      args.insert(args.end(), {option, dir + "/node"});
    };
    Program vp(launch);
    EXPECT_FALSE(vp.ready());
    const int status = vp.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "exit status " << status;
    char target[64] = {};
    EXPECT_GT(::readlink((vp.out_dir() + "/node").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ("/dev/null", target);
  }
}

}  // namespace
