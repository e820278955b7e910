// The virtual printer's fault table: clients that misbehave toward the real
// program, one row each. A row names the fault, how it is provoked, the
// exchange, the longest the row may take (its deadline; the watchdog adds
// kSlackMs) and the expected result, and prints the figures it measured.
//
// After every row the program must still be whole: its peak resident memory
// (VmHWM) under kPeakKib, its descriptors back to their count before the row,
// a status query answered and a short job written to --out, and a clean exit
// on SIGTERM.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "fault_row.h"
#include "virtual_printer.h"
#include "watchdog.h"

namespace {

using qtest::Bytes;
using qtest::Client;
using qtest::Figures;
using qtest::kConnectMs;
using qtest::kReplyMs;
using qtest::kSlackMs;
using qtest::kStartMs;
using qtest::ms_since;
using qtest::text_bytes;
using qtest::Watchdog;
using qtest::operator+;
using std::chrono::steady_clock;
using Program = qtest::VirtualPrinter;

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

// SIGTERM ends the program within this, whatever it is doing.
constexpr int kStopMs = 1000;

const Bytes kStatusQuery = {0x10, 0x04, 0x01};
constexpr uint8_t kOnlineClosed = 0x16;  // online, drawer closed
const Bytes kCut = {0x1D, 0x56, 0x00};

// How a row starts the program, besides its own loopback address and --out.
struct Start {
  std::function<void(std::vector<std::string>& args)> args;  // more arguments
  qtest::Launch launch;
  bool row_stops = false;  // the row ends the program itself
};

// The pseudo-terminal of a row started with_pty.
std::string g_pty;
void with_pty(std::vector<std::string>& args) {
  g_pty = qtest::temp_dir() + "/pty";
  args.insert(args.end(), {"--pty", g_pty});
}

struct Row {
  const char* id;
  const char* fault;
  const char* provoked;
  const char* exchange;
  int deadline_ms;
  const char* expected;
  std::function<void(Program&, Figures&)> run;
  Start start = {};
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.id; }

// --- Rows ----------------------------------------------------------------------

std::string dropped_note(size_t bytes) {
  return "a command cut short by the end of the input: " + std::to_string(bytes) + " bytes dropped";
}

// Text, then a command cut short by the client's orderly close: the text is
// printed and the command is dropped, all `cut` bytes of it accounted for.
void cut_short(Program& vp, Figures& fig, const Bytes& cut) {
  {
    Client c(vp.ip(), kConnectMs);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(text_bytes("before\n") + cut));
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
  ASSERT_TRUE(c.send(text_bytes("before\n") + cut));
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
        if (i % 3 == 1)
          c.close();
        else
          c.reset();
        return;
      }
      if (!c.send(kStatusQuery)) return;
      o.reply = c.recv_byte(static_cast<int>(std::max<int64_t>(0, kServedMs - ms_since(t0))));
      o.served_ms = ms_since(t0);
      if (o.reply < 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
      c.send(text_bytes("client " + std::to_string(i) + "\n") + kCut);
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
    EXPECT_EQ(-1, first.recv_byte(1000))
        << "a waiting client was served while another held the printer";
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

constexpr int kSilenceMs = 2000;                           // the program's end of a job by silence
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
  while (!dropped && ms_since(t0) < 3 * kReplyMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dropped = !c.send(kStatusQuery, 100);
  }
  EXPECT_TRUE(dropped) << "the client was not dropped";
  fig.note("dropped after ms", ms_since(t0));
}

// The same through the pseudo-terminal, then the line closed: the replies
// nobody read are not kept for the next opener.
void pty_replies_nobody_reads(Program&, Figures& fig) {
  const Bytes flood = repeated(kStatusQuery, 25000);  // 75 KB
  {
    Line line(g_pty);
    ASSERT_TRUE(line.ok());
    const size_t taken = line.write(flood);
    EXPECT_EQ(flood.size(), taken) << "the printer stopped reading the line";
    fig.note("query bytes taken", static_cast<int64_t>(taken));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kSilenceMs + 300));
  Line next(g_pty);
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
    Line line(g_pty);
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
    ASSERT_TRUE(c.send(text_bytes("job " + std::to_string(i) + "\n") + kCut + kStatusQuery));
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
  ASSERT_TRUE(c.send(text_bytes("after the symbols\n") + kCut));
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
  Bytes page = text_bytes("top\n");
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
  Line line(g_pty);
  ASSERT_TRUE(line.ok());
  const Bytes first = text_bytes("PTY line 1\n");
  ASSERT_EQ(first.size(), line.write(first));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    Client c(vp.ip(), kConnectMs);
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(text_bytes("TCP line\n") + kCut));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const Bytes second = text_bytes("PTY line 2\n") + kCut;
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
    ASSERT_TRUE(c.send(Bytes{0x1C, 'p', 1, 0} + text_bytes("\n") + kCut));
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
    ASSERT_TRUE(c.send(text_bytes("next\n") + kCut));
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
    while (dirent* e = ::readdir(d))
      left += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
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
         slow_sender(vp, fig, text_bytes("ab"), text_bytes("\n") + kCut, "TEXT \"ab\"");
       }},
      {"SlowSenderCommand", "slow sender", "ESC a 1 one byte a second while two clients wait",
       "the slow bytes, then text and a cut", 3000 + 2 * kReplyMs,
       "the command parsed whole across the pauses; waiters served in turn",
       [](Program& vp, Figures& fig) {
         slow_sender(vp, fig, {0x1B, 'a', 1}, text_bytes("centred\n") + kCut,
                     "ESC a 1\nTEXT \"centred\"");
       }},
  };
  // A raster image sent whole: scaled, it is clipped to the page first.
  r.push_back({"ScaledRasterImagePastThePage", "huge picture",
               "GS v 0 mode 3 (double both ways), 72 x 16384 bytes: 1152 x 32768 dots scaled",
               "the image and a cut", 4 * kReplyMs,
               "one job of the clipped picture, 576 x 16384 dots", [](Program& vp, Figures& fig) {
                 Client c(vp.ip(), kConnectMs);
                 ASSERT_TRUE(c.connected());
                 Bytes image = {0x1D, 'v', '0', 3, 72, 0, 0x00, 0x40};
                 image.resize(image.size() + 72 * 16384, 0x81);
                 ASSERT_TRUE(c.send(image + kCut));
                 const std::string job = vp.next_job(4 * kReplyMs);
                 EXPECT_NE(std::string::npos, job.find("576 x 16384 dots")) << job;
                 fig.note("image bytes", 72 * 16384);
               }});
  // Every character in large sizes and modes: each a cell of its own.
  r.push_back({"EveryCharacterLargeInEveryMode", "huge picture",
               "224 characters in 16 modes (GS ! 7 or 8 times both ways, GS B, ESC E), a cut "
               "every 48",
               "text and cuts", 8 * kReplyMs,
               "a job for each cut; the cells kept are bounded in bytes",
               [](Program& vp, Figures& fig) {
                 Client c(vp.ip(), kConnectMs);
                 ASSERT_TRUE(c.connected());
                 Bytes all;
                 int modes = 0, jobs_sent = 0;
                 for (int size : {0x66, 0x67, 0x76, 0x77}) {
                   for (int flags = 0; flags < 4; ++flags, ++modes) {
                     all = all + Bytes{0x1D, '!', static_cast<uint8_t>(size),
                                       0x1D, 'B', static_cast<uint8_t>(flags & 1),
                                       0x1B, 'E', static_cast<uint8_t>(flags >> 1)};
                     // A cut every 48 characters: short pages, so that only the cells add up.
                     for (int ch = 0x20; ch < 0x100; ++ch) {
                       all.push_back(static_cast<uint8_t>(ch));
                       if (ch % 48 == 47 || ch == 0xFF) all = all + kCut, ++jobs_sent;
                     }
                   }
                 }
                 ASSERT_TRUE(c.send(all));
                 int jobs = 0;
                 while (jobs < jobs_sent && !vp.next_job(2 * kReplyMs).empty()) ++jobs;
                 EXPECT_EQ(jobs_sent, jobs);
                 fig.note("modes", modes);
                 fig.note("jobs", jobs);
               }});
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
      {"HugeLengthTwoDimensionalSymbol", "huge length field",
       "ESC Z with nL nH = 65535, 16 of data", header_then({0x1B, 'Z', 0, 'L', 6, 0xFF, 0xFF}, 16)},
      {"HugeLengthBarcodeLongForm", "huge length field", "GS k 73 n = 255, 16 bytes of data",
       header_then({0x1D, 'k', 73, 255, '{', 'B'}, 14)},
      {"DisconnectAfterEscape", "disconnect mid-command", "a lone ESC, then close", {0x1B}},
      {"DisconnectInHeader",
       "disconnect mid-command",
       "GS ( k pL, no pH, then close",
       {0x1D, '(', 'k', 10}},
      {"DisconnectInStatusQuery",
       "disconnect mid-command",
       "DLE EOT without n, then close",
       {0x10, 0x04}},
      {"DisconnectInPayload",
       "disconnect mid-command",
       "GS ( k of 10 bytes, 5 sent, then close",
       {0x1D, '(', 'k', 10, 0, 49, 80, 48, 'a', 'b'}},
      {"DisconnectBeforeNul",
       "disconnect mid-command",
       "GS k 4 (NUL-terminated) without its NUL, then close",
       {0x1D, 'k', 4, '1', '2', '3'}},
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
  Start pty;
  pty.args = with_pty;
  Start idle;
  idle.args = [](std::vector<std::string>& a) { a.insert(a.end(), {"--idle-timeout", "1"}); };
  Start stops = pty;
  stops.row_stops = true;
  Start small_stdout;
  small_stdout.launch.stdout_pipe = 4096;
  Start fifo;
  fifo.args = [](std::vector<std::string>& a) {
    const std::string dir = qtest::temp_dir();
    ::mkfifo((dir + "/1.png").c_str(), 0600);
    a.insert(a.end(), {"--logos", dir});
  };
  Start numbered;
  numbered.launch.prepare = [](const std::string& dir) { std::ofstream(dir + "/10000.png") << ""; };
  Start small_files;
  small_files.launch.file_size_limit = 64 * 1024;
  const std::vector<Row> serving = {
      {"ClientNeverReadsReplies", "replies nobody reads",
       "a client with a 4 KiB window sends 1.2 MB of DLE EOT 1 and reads nothing",
       "queries, no reads", 3 * kReplyMs + 500,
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
       "text, feeds, cut, 9 times", 8000, "no page kept after its job without --show", full_pages},
      {"PtyAndTcpJobsOverlap", "two inputs", "a pty line, a TCP job in the middle, a pty line",
       "pty text, TCP text and cut, pty text and cut", 2 * kReplyMs,
       "two jobs: the pty's two lines, the TCP line alone", pty_and_tcp_overlap, pty},
      {"SilentClientIdleLimit", "silent client",
       "a client connects and sends nothing; another asks for the status (--idle-timeout 1)",
       "connect; connect, DLE EOT 1", 1500 + 500,
       "the silent client closed after 1 s, the other answered", silent_client, idle},
      {"FifoAsLogo", "files", "--logos DIR with DIR/1.png a FIFO; FS p 1 0", "FS p 1 0, LF, cut",
       kReplyMs, "the job printed with the frame; no wait at open", fifo_logo, fifo},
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
  std::string ip;
  std::vector<std::string> args;
  if (row.start.args) row.start.args(args);
  const auto started = qtest::start_tcp(args, &ip, row.start.launch);
  ASSERT_TRUE(started) << "the program did not start";
  Program& vp = *started;
  const int fds_before = vp.fds();
  Figures fig;
  const auto t0 = steady_clock::now();
  row.run(vp, fig);
  const int64_t row_ms = ms_since(t0);
  EXPECT_LE(row_ms, row.deadline_ms + kSlackMs);
  const std::string deadline = std::to_string(row.deadline_ms) + " ms";
  if (row.start.row_stops) {
    qtest::report_row({row.fault, row.provoked, row.exchange, deadline, row.expected},
                      fig.text("row " + std::to_string(row_ms) + " ms"));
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
    ASSERT_TRUE(probe.send(text_bytes("after the fault\n") + kCut));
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

  const std::string figures = fig.text(
      "row " + std::to_string(row_ms) + " ms; peak " + std::to_string(peak) + " KiB (bound " +
      std::to_string(kPeakKib) + "); RSS " + std::to_string(rss) + " KiB; virtual peak " +
      std::to_string(virtual_peak) + " KiB; fds " + std::to_string(fds_before) + " -> " +
      std::to_string(fds_after) + "; answered in " + std::to_string(answer_ms) + " ms; ended " +
      std::to_string(stop_ms) + " ms after SIGTERM");
  qtest::report_row({row.fault, row.provoked, row.exchange, deadline, row.expected}, figures);
}

INSTANTIATE_TEST_SUITE_P(Rows, VpFaultTable, ::testing::ValuesIn(rows()), qtest::CaseName);

// A path that exists at --pty or --device (perhaps another printer's link) is
// refused: neither replaced nor removed.
TEST(VpStart, RefusesAPathThatExists) {
  for (const char* option : {"--pty", "--device"}) {
    SCOPED_TRACE(option);
    Watchdog dog(kStartMs + kSlackMs, option);
    const std::string node = qtest::temp_dir() + "/node";
    ASSERT_EQ(0, ::symlink("/dev/null", node.c_str()));
    Program vp({option, node});
    EXPECT_FALSE(vp.ready());
    const int status = vp.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "exit status " << status;
    char target[64] = {};
    EXPECT_GT(::readlink(node.c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ("/dev/null", target);
  }
}

}  // namespace
