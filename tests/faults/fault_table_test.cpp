// The fault table: printers and systems that misbehave, one row each, every
// call under a watchdog so that a regression fails instead of hanging. A row
// names the fault, how it is provoked, the call, the longest the call may
// block (its deadline; the watchdog adds kSlackMs) and the expected result,
// and prints the figures it measured.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "fake_printer.h"
#include "fault_row.h"
#include "flood_peer.h"
#include "quillmar.h"
#include "watchdog.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

// Puts the printer library in front of fake printers and starved system resources, and checks both
// what its calls return and how long they take. rows() builds the table once, googletest makes one
// test of each row, and the test closes any open connection, runs the row's function with fresh
// Figures and prints the row with what was measured. Calls that may block can go through timed,
// which guards against a hang and checks the upper bound. The library's calls take no handle, so
// the open connection is process-wide state and a row must open before it sends.
const std::string kLongText(8000, 'W');

struct Timed {
  int result;
  int64_t ms;
};

// Runs one call under a watchdog at deadline + slack, and records its block.
Timed timed(Figures& fig, int deadline_ms, const char* what, const std::function<int()>& call) {
  // Armed before the clock starts, so that a call that never returns is caught too; the check
  // after the call can judge only calls that come back.
  Watchdog dog(deadline_ms + kSlackMs, what);
  const auto t0 = steady_clock::now();
  const int r = call();
  const int64_t ms = ms_since(t0);
  fig.longest_ms = std::max(fig.longest_ms, ms);
  EXPECT_LE(ms, deadline_ms + kSlackMs) << what;
  return {r, ms};
}

// Counts the entries in /proc/self/fd, one for each open descriptor of this process. With 0, 1 and
// 2 open, readdir returns six entries and the result is 3.
size_t open_fds() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own descriptor
}

// Reads the second number of statm, the resident pages, and turns it into KiB: 600 pages of 4096
// bytes are 600 * 4 = 2400.
int64_t resident_kib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Interrupts the calling thread with SIGUSR1 every millisecond (no
// SA_RESTART, so every blocking system call sees EINTR).
std::atomic<int> g_signals{0};
// Works for the length of a scope: the constructor installs the handler and starts the sender, the
// destructor undoes both. It must be built on the thread that is to be interrupted, and that
// thread must outlive it.
class SignalStorm {
 public:
  SignalStorm() : target_(::pthread_self()) {
    struct sigaction sa {};
    // An atomic add on a lock-free int is allowed inside a signal handler; a lambda without
    // captures converts to the function pointer that sa_handler needs.
    sa.sa_handler = [](int) { g_signals.fetch_add(1, std::memory_order_relaxed); };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    ::sigaction(SIGUSR1, &sa, &old_);
    // Comes after sigaction, because SIGUSR1 without a handler ends the process.
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        ::pthread_kill(target_, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~SignalStorm() {
    // Stop, join, restore, in this order: with the old action back while the sender still ran, the
    // next signal could kill the test.
    stop_ = true;
    thread_.join();
    ::sigaction(SIGUSR1, &old_, nullptr);
  }

 private:
  pthread_t target_;
  struct sigaction old_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Fills a printer that stopped reading: long frames until one is refused.
// Returns the number of frames accepted before that.
int fill_until_refused(Figures& fig, int limit) {
  for (int i = 0; i < limit; ++i) {
    // 8000 bytes of text and 18 around it make a frame of 8018, and the deadline is worked out
    // from that whole size.
    const Timed t = timed(fig, write_ms(kLongText.size() + 18), "ImprimeTexto into a full peer",
                          [] { return ImprimeTexto(kLongText.c_str(), 0, 0, 0, 0); });
    // The index of the refused frame equals the number accepted before it: a refusal at i = 3
    // means frames 0, 1 and 2 went through.
    if (t.result == 0) return i;
  }
  return -1;
}

// One line of the table. Rows are filled by position, and the neighbouring text fields share a
// type, so the compiler does not notice two of them swapped.
struct FaultRow {
  std::string id;
  const char* fault;
  const char* provoked;
  const char* call;
  // Goes into the report and is not enforced from here; the limits that count are those passed to
  // timed or to a Watchdog inside run.
  int deadline_ms;
  const char* expected;
  // A std::function rather than a function pointer, so that a row can capture a value, as the
  // reset rows do with k.
  std::function<void(Figures&)> run;
};
// googletest finds this overload through the argument's namespace and prints the id instead of the
// bytes of the struct.
void PrintTo(const FaultRow& r, std::ostream* os) { *os << r.id; }

// --- Rows ----------------------------------------------------------------------

void unanswered_status(FakePrinter& printer, Figures& fig) {
  (void)printer;
  // The callers set no answer rule, so the query has to wait out its deadline and report 1;
  // Le_Status_Gaveta reports the same silence as 0.
  const Timed s = timed(fig, kReplyMs, "Le_Status", [] { return Le_Status(); });
  EXPECT_EQ(1, s.result);
  EXPECT_GE(s.ms, kReplyMs - 50) << "the wait ended before its deadline";
  const Timed d = timed(fig, kReplyMs, "Le_Status_Gaveta", [] { return Le_Status_Gaveta(); });
  EXPECT_EQ(0, d.result);
}

// The reply to the first query comes after its deadline; the second query
// must read its own reply, not the late one.
void late_answer(FakePrinter& printer, Figures& fig) {
  // The 12 leaves 500 ms after the first query has given up. The sleep of 900 ms then ends about
  // 400 ms after the byte was sent, so it lies in the input before the second query starts.
  printer.answer(hex("10 04 01"), hex("12"), std::chrono::milliseconds(kReplyMs + 500));
  const Timed first = timed(fig, kReplyMs, "Le_Status (late reply)", [] { return Le_Status(); });
  EXPECT_EQ(1, first.result);
  std::this_thread::sleep_for(std::chrono::milliseconds(900));  // the late 12 is now queued
  printer.clear_answers();
  printer.answer(hex("10 04 01"), hex("1E"));
  const Timed second = timed(fig, kReplyMs, "Le_Status (next query)", [] { return Le_Status(); });
  EXPECT_EQ(9, second.result) << "the late byte answered the next query";
  fig.note("second query result", second.result);
}

// The peer resets after k bytes while frames of 37 keep coming. With k = 100, two frames (74
// bytes) fit whole and the reset falls in the third; with k = 10 it falls in the first.
void reset_after(size_t k, Figures& fig) {
  TcpPrinter::Options o;
  o.reset_after = k;
  TcpPrinter printer(o);
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  const std::string line = "reset test line....";  // 19 bytes + 18 of frame
  // Counts what the library claims, in whole frames; received counts what the peer got. The gap
  // between them is reported, not checked, because a send can succeed into the kernel's buffer
  // before the reset is known.
  size_t reported = 0;
  int first_failure = -1;
  for (int i = 0; i < 40; ++i) {
    const Timed t = timed(fig, write_ms(line.size() + 18), "ImprimeTexto to a resetting peer",
                          [&] { return ImprimeTexto(line.c_str(), 0, 0, 0, 0); });
    if (t.result == 1) {
      reported += line.size() + 18;
      EXPECT_EQ(-1, first_failure) << "a frame was reported sent after one failed";
    } else if (first_failure < 0) {
      first_failure = i;
    }
    // Waits for the printer between frames, so that the reset can show up within the 40 calls.
    printer.sync();
  }
  const size_t received = printer.take().size();
  EXPECT_NE(-1, first_failure) << "no failure reported after the reset";
  // The peer takes at most k bytes on a connection, so a larger count would point to a second
  // connection opened without being asked for.
  EXPECT_LE(received, k);
  EXPECT_EQ(1, timed(fig, kReplyMs, "Le_Status after reset", [] { return Le_Status(); }).result);
  EXPECT_EQ(1, FechaSocket());
  fig.note("first failed call", first_failure);
  fig.note("bytes reported sent", static_cast<int64_t>(reported));
  fig.note("bytes received", static_cast<int64_t>(received));
  // min guards the unsigned subtraction: 74 reported and 100 received, part of a refused frame
  // included, give 0 and not a huge number.
  fig.note("bytes lost", static_cast<int64_t>(reported - std::min(reported, received)));
}

// The same frame sequence over a working and a refused connection, `cycles`
// times; descriptors and resident memory must come back to where they were.
void open_close_cycles(Figures& fig, bool serial) {
  constexpr int kCycles = 10000;
  PtyPrinter pty;
  TcpPrinter tcp;
  const std::string refused = unused_loopback_address();
  int failures = 0;
  auto cycle = [&](int i) {
    // Rounds 2, 5, 8 up to 9998 fail, 3333 of the 10000 measured ones. A failing round follows two
    // good ones, so leftovers of a working connection would show.
    const bool fail = i % 3 == 2;
    if (serial) {
      const char* path = fail ? "/dev/quillmar-missing" : pty.path().c_str();
      const int opened = AbrePortaSerial(path, 0);
      EXPECT_EQ(fail ? 0 : 1, opened);
      // A frame sent after a failed open must be refused; 1 here would mean the connection of the
      // round before was still in use.
      EXPECT_EQ(fail ? 0 : 1, ImprimeAutoTeste());
      FechaPortaSerial();
    } else {
      const int opened = AbreSocket(fail ? refused.c_str() : tcp.address().c_str(), 0);
      EXPECT_EQ(fail ? 0 : 1, opened);
      EXPECT_EQ(fail ? 0 : 1, AcionaGuilhotina());
      EXPECT_EQ(fail ? 0 : 1, FechaSocket());
      // Let the printer accept: its queue holds 16 connections, and a full
      // queue drops the next handshake (the first row of the table).
      if (i % 8 == 7) tcp.sync();
    }
    failures += fail ? 1 : 0;
  };
  // Drains what the fakes recorded, so that their growing buffers are not taken for a leak in the
  // library; needed before both measurements and now and then within the loop.
  auto settle = [&] {
    tcp.sync();
    (void)pty.take();
    (void)tcp.take();
  };
  for (int i = 0; i < 300; ++i) cycle(i);  // warm up: buffers, the printer's tables
  settle();
  const size_t fds_before = open_fds();
  const int64_t rss_before = resident_kib();
  {
    Watchdog dog(120000, "open/send/close cycles");
    const auto t0 = steady_clock::now();
    for (int i = 0; i < kCycles; ++i) {
      cycle(i);
      if (i % 1000 == 999) settle();
      // EXPECT lets the loop go on, so this ends it at the first bad round and spares thousands of
      // repeats.
      if (::testing::Test::HasFailure()) break;
    }
    fig.longest_ms = ms_since(t0);
  }
  settle();
  const size_t fds_after = open_fds();
  const int64_t rss_after = resident_kib();
  EXPECT_EQ(fds_before, fds_after);
#if !QUILLMAR_SANITIZED
  // A sanitizer's quarantine keeps freed memory resident on purpose.
  EXPECT_LE(rss_after - rss_before, 1024) << "resident memory grew by more than 1 MiB";
#endif
  fig.notes.push_back("(longest = the whole loop)");
  fig.note("cycles", kCycles);
  fig.note("failing", failures);
  fig.note("fds before", static_cast<int64_t>(fds_before));
  fig.note("fds after", static_cast<int64_t>(fds_after));
  fig.note("RSS KiB before", rss_before);
  fig.note("RSS KiB after", rss_after);
}

// Checks that the library refuses calls while the process has no descriptor left and works again
// afterwards. Results are stored during the shortage and judged once it is over.
void descriptors_exhausted(Figures& fig) {
  PtyPrinter pty;
  TcpPrinter tcp;
  rlimit old{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &old));
  const size_t fds_before = open_fds();
  std::vector<int> hogs;
  int socket_result = -1, serial_result = -1, frame_result = -1;
  int64_t socket_ms = 0;
  {
    // One watchdog for the whole phase, started while descriptors are free:
    // nothing that may need one (a thread, a sanitizer's report) runs inside.
    Watchdog dog(kConnectMs + 1000 + kSlackMs, "calls without descriptors");
    rlimit low = old;
    // The soft limit caps descriptor numbers: with 12 open, numbered 0 to 11, it becomes 28 and
    // leaves 16 for dup to use up.
    low.rlim_cur = fds_before + 16;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &low));
    for (int fd; (fd = ::dup(0)) >= 0;) hogs.push_back(fd);
    const int dup_errno = errno;
    const auto t0 = steady_clock::now();
    socket_result = AbreSocket(tcp.address().c_str(), 0);
    socket_ms = ms_since(t0);
    serial_result = AbrePortaSerial(pty.path().c_str(), 0);
    frame_result = ImprimeAutoTeste();
    for (int fd : hogs) ::close(fd);
    ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &old));
    // Placed after the restore because a failing ASSERT leaves the function. EMFILE means the
    // limit stopped dup; a closed descriptor 0 would give EBADF.
    ASSERT_EQ(EMFILE, dup_errno);
  }
  fig.longest_ms = socket_ms;
  fig.note("descriptors held to exhaust", static_cast<int64_t>(hogs.size()));
  EXPECT_EQ(0, socket_result);
  EXPECT_EQ(0, serial_result);
  EXPECT_EQ(0, frame_result);
  // The library recovers once descriptors are free again.
  EXPECT_EQ(1, AbreSocket(tcp.address().c_str(), 0));
  EXPECT_EQ(1, ImprimeAutoTeste());
  EXPECT_EQ(hex("1B 40 12 54"), tcp.take(4));
  EXPECT_EQ(1, FechaSocket());
  tcp.sync();
  fig.note("fds before", static_cast<int64_t>(fds_before));
  fig.note("fds after", static_cast<int64_t>(open_fds()));
  EXPECT_EQ(fds_before, open_fds());
}

void pty_closed_mid_write(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  printer.set_reading(false);
  std::atomic<int64_t> closed_at{0};
  const auto t0 = steady_clock::now();
  // From here to the join nothing may return early: the thread uses locals by reference, and
  // destroying it unjoined would terminate the program.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    printer.close_far_side();
    closed_at = ms_since(t0);
  });
  const int accepted = fill_until_refused(fig, 2000);
  const int64_t refused_at = ms_since(t0);
  closer.join();
  EXPECT_GE(accepted, 0) << "every frame was reported written";
  EXPECT_EQ(0, timed(fig, 100, "ImprimeAutoTeste after the close", [] {
                 return ImprimeAutoTeste();
               }).result);
  EXPECT_EQ(1, FechaPortaSerial());
  fig.note("frames accepted", accepted);
  fig.note("ms from close to refusal", refused_at - closed_at.load());
}

// Runs `body` in a child process (a fresh library state and namespace) and
// returns its exit status; the parent kills it at the limit.
int in_child(int limit_ms, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _Exit runs no exit handlers and flushes no stdio, so the parent's buffered output and
  // googletest's cleanup are not repeated in the child.
  if (pid == 0) std::_Exit(body());
  const auto t0 = steady_clock::now();
  int status = 0;
  // Polls every 5 ms instead of blocking in waitpid, so that the limit can be enforced; the second
  // waitpid after the kill collects the child.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (ms_since(t0) > limit_ms) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "child blocked for more than " << limit_ms << " ms";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal gives -1. An exit status keeps the low 8 bits, so body has 0 to 255
  // to work with.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kSkip = 77;

// Builds a private network in a child, drops connection requests there and times AbreSocket
// against the silence. The parent's network is untouched, and the results come back through a
// pipe, since an exit status cannot hold a time in milliseconds.
void syn_dropped_in_namespace(Figures& fig) {
  // GTEST_SKIP returns from this function alone; the test body goes on and prints the row.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  int pipe_fds[2];
  ASSERT_EQ(0, ::pipe(pipe_fds));
  const int status = in_child(kConnectMs + kSlackMs + 5000, [&] {
    if (::unshare(CLONE_NEWNET) != 0) return kSkip;
    // A new network namespace starts with its loopback interface down.
    if (std::system("ip link set lo up 2>/dev/null") != 0) return kSkip;
    // Matches packets with SYN set and ACK clear, the first step of a handshake. A drop sends
    // nothing back, so the caller waits; a closed port would answer with a reset and fail at once.
    if (std::system("nft 'add table inet qfault; "
                    "add chain inet qfault in { type filter hook input priority 0 ; } ; "
                    "add rule inet qfault in tcp dport 9100 tcp flags & (syn | ack) == syn drop'"
                    " 2>/dev/null") != 0) {
      return kSkip;
    }
    // Something listens, so only the rule stands between the call and success.
    int l = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in sa = printer_address("127.0.0.1");  // the namespace's own loopback
    if (::bind(l, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || ::listen(l, 4) != 0) {
      return kSkip;
    }
    const auto t0 = steady_clock::now();
    // timed is not used here, because a failed EXPECT in the child would not reach the parent's
    // results; the parent checks both bounds instead.
    int64_t out[2] = {AbreSocket("127.0.0.1", 0), 0};
    out[1] = ms_since(t0);
    (void)!::write(pipe_fds[1], out, sizeof out);
    return 0;
  });
  ::close(pipe_fds[1]);
  int64_t out[2] = {-1, -1};
  // With the write end closed here and in the finished child, read returns 0 instead of blocking
  // when nothing was written. The 16 bytes fit in the pipe, so the child did not have to wait for
  // a reader.
  const bool got = ::read(pipe_fds[0], out, sizeof out) == static_cast<ssize_t>(sizeof out);
  ::close(pipe_fds[0]);
  if (status == kSkip) GTEST_SKIP() << "no network namespace or nftables here";
  ASSERT_EQ(0, status);
  ASSERT_TRUE(got);
  EXPECT_EQ(0, out[0]);
  EXPECT_GE(out[1], kConnectMs - 50);
  EXPECT_LE(out[1], kConnectMs + kSlackMs);
  fig.longest_ms = out[1];
}

void serial_opened_twice(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  const std::string path = printer.path();
  auto open_elsewhere = [&](bool unprivileged) {
    return in_child(5000, [&] {
      if (unprivileged && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return kSkip;
      return AbrePortaSerial(path.c_str(), 0);
    });
  };
  const int as_root = open_elsewhere(false);
  fig.note("second open, same user", as_root);
  EXPECT_EQ(0, as_root);
  if (::geteuid() == 0) {
    // Let anyone open the line, so that only its holder can stand in the way.
    ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
    const int as_nobody = open_elsewhere(true);
    fig.note("second open, unprivileged", as_nobody);
    EXPECT_EQ(0, as_nobody);
    EXPECT_EQ(1, FechaPortaSerial());
    // The third attempt shows that an unprivileged user can open the line when it is free, so the
    // refusal before it says something about the holder.
    const int after_close = open_elsewhere(true);
    fig.note("unprivileged open once released", after_close);
    EXPECT_EQ(1, after_close) << "the refusal was not the holder's doing";
  } else {
    fig.notes.push_back("(unprivileged case needs root to switch users)");
  }
}

// The printer stops reading in the middle of a frame; the frames after the
// one cut short fail at once until the port is opened again.
void frame_cut_short(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  printer.set_reading(false);
  const std::string text(1000, 'x');
  int accepted = 0;
  while (accepted < 200 && timed(fig, write_ms(1018), "ImprimeTexto into a full line", [&] {
                             return ImprimeTexto(text.c_str(), 0, 0, 0, 0);
                           }).result == 1) {
    ++accepted;
  }
  // Bytes sent now would land inside the unfinished frame, so the library must refuse at once
  // instead of waiting for another write deadline.
  const Timed next = timed(fig, 100, "the frame after", [] { return AcionaGuilhotina(); });
  EXPECT_EQ(0, next.result);
  EXPECT_LT(next.ms, 100);
  printer.set_reading(true);
  // Asks for one byte more than the accepted frames hold: after 3 of them, 3 * 1018 + 1 = 3055.
  // Getting past 3054 shows that part of the refused frame had gone out.
  const size_t out = printer.take(static_cast<size_t>(accepted) * 1018 + 1).size();
  EXPECT_GT(out, static_cast<size_t>(accepted) * 1018) << "no frame was cut short";
  // Opening again without a close in between is what clears the refusal.
  EXPECT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  EXPECT_EQ(1, AcionaGuilhotina());
  fig.note("frames accepted", accepted);
  fig.note("bytes of the cut frame out", static_cast<int64_t>(out) - accepted * 1018);
  fig.note("ms of the frame after", next.ms);
}

// A printer that sent 200 KiB before the query, or floods through it.
void stale_input(Figures& fig, FloodPeer::Over over, bool during) {
  FloodPeer peer(over, 0x1E);  // offline: 9
  if (over == FloodPeer::Over::kTcp) {
    ASSERT_EQ(1, AbreSocket(peer.where().c_str(), 0));
  } else {
    ASSERT_EQ(1, AbrePortaSerial(peer.where().c_str(), 0));
  }
  if (!during) {
    // 204800 bytes are sent before the first query, and the extra second in the deadline is for
    // reading past them.
    peer.burst(200 * 1024, 0x12);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(9, timed(fig, kReplyMs + 1000, "Le_Status", [] { return Le_Status(); }).result);
    }
    return;
  }
  peer.flood(0x12);
  for (int i = 0; i < 3; ++i) {
    // During the flood the reply cannot be singled out, so 1 is expected; the point is that the
    // call ends although input keeps coming.
    EXPECT_EQ(1, timed(fig, 1000, "Le_Status in a flood", [] { return Le_Status(); }).result);
  }
  peer.stop_flood();
  // Set to 1 to enter the loop. Flood bytes still in transit may spoil a few queries, so up to 10
  // are tried.
  int status = 1, queries = 0;
  while (status == 1 && queries < 10) {
    ++queries;
    status = timed(fig, kReplyMs + 1000, "Le_Status after", [] { return Le_Status(); }).result;
  }
  EXPECT_EQ(9, status);
  fig.note("queries after the flood until the reply", queries);
}

// The library's messages with standard error and output a broken pipe, and
// with descriptors 1 and 2 closed at start.
void messages(Figures& fig, bool closed) {
  TcpPrinter::Options o;
  o.reset_after = 3;  // the status request; the receive then fails
  TcpPrinter printer(o);
  const std::string address = printer.address();
  const auto t0 = steady_clock::now();
  // The child may change signals, descriptors and limits without harm to later rows. It returns 2
  // to 6 for the step that failed and 0 when it got through; a death by SIGPIPE comes back as -1.
  const int code = in_child(kReplyMs + kSlackMs, [&] {
    ::signal(SIGPIPE, SIG_DFL);
    int p[2];
    // The pipe is made while 1 and 2 are still taken, so its ends get other numbers; after the
    // closes a new descriptor would get the lowest free one.
    if (::pipe(p) != 0) return 2;
    if (closed) {
      ::close(STDOUT_FILENO);
      ::close(STDERR_FILENO);
    } else {
      ::close(p[0]);
      ::dup2(p[1], STDOUT_FILENO);
      ::dup2(p[1], STDERR_FILENO);
    }
    if (AbreSocket(address.c_str(), 0) != 1) return 3;
    if (closed &&
        (::fcntl(STDERR_FILENO, F_GETFD) != -1 || ::fcntl(STDOUT_FILENO, F_GETFD) != -1)) {
      return 4;  // the printer's socket took a standard descriptor
    }
    if (Le_Status() != 1) return 5;  // "recv() failed"
    FechaSocket();
    // Lowered for the child alone; the loop then takes the free numbers below 32 and AbreSocket
    // finds none.
    rlimit limit{32, 32};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    return AbreSocket(address.c_str(), 0) == 0 ? 0 : 6;  // "socket() failed"
  });
  fig.longest_ms = ms_since(t0);
  EXPECT_EQ(0, code) << "child exit (141 would be SIGPIPE; -1 a signal)";
  printer.sync();
  const Bytes got = printer.take();
  EXPECT_EQ(std::string::npos, std::string(got.begin(), got.end()).find("failed"));
  fig.note("child exit", code);
  fig.note("bytes at the printer", static_cast<int64_t>(got.size()));
}

const std::vector<FaultRow>& rows() {
  static const std::vector<FaultRow> table = [] {
    std::vector<FaultRow> table_rows = {
        {"HandshakeNeverCompletesFullBacklog", "handshake never completes",
         "listener with a full accept queue (backlog 0, two clients queued)", "AbreSocket",
         kConnectMs, "0 after the connect deadline, nothing open",
         [](Figures& fig) {
           StalledListener listener;
           ASSERT_TRUE(listener.ok());
           const Timed t = timed(fig, kConnectMs, "AbreSocket",
                                 [&] { return AbreSocket(listener.address().c_str(), 0); });
           EXPECT_EQ(0, t.result);
           EXPECT_GE(t.ms, kConnectMs - 50);
           EXPECT_EQ(0, ImprimeAutoTeste()) << "a frame was reported sent with nothing open";
         }},
        {"HandshakeNeverCompletesSynDropped", "handshake never completes",
         "network namespace whose nftables rule drops SYNs to port 9100", "AbreSocket", kConnectMs,
         "0 after the connect deadline (skips without namespaces or nft)",
         syn_dropped_in_namespace},
        {"ConnectionRefused", "connection refused", "nothing listens on the address",
         "AbreSocket, then ImprimeTexto", kConnectMs, "0, and the frame is reported unsent",
         [](Figures& fig) {
           TcpPrinter::Options o;
           // The fake has an address but nobody listening, so the connection can be refused at
           // once; no lower time bound is checked.
           o.listen = false;
           TcpPrinter printer(o);
           EXPECT_EQ(0, timed(fig, kConnectMs, "AbreSocket", [&] {
                          return AbreSocket(printer.address().c_str(), 0);
                        }).result);
           EXPECT_EQ(0, ImprimeTexto("x", 0, 0, 0, 0));
         }},
        {"PrinterNeverReadsTcp", "printer never reads", "TCP peer stops reading, SO_RCVBUF 4096",
         "ImprimeTexto (8000 bytes) until refused", write_ms(8018),
         "0 once the send deadline passes; later frames 0 at once; FechaSocket 1",
         [](Figures& fig) {
           TcpPrinter::Options o;
           o.receive_buffer = 4096;
           TcpPrinter printer(o);
           ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
           printer.set_reading(false);
           const int accepted = fill_until_refused(fig, 5000);
           EXPECT_GE(accepted, 0) << "every frame was reported sent";
           // A frame cut short leaves the stream unusable, so the next one must fail within 100 ms
           // plus slack and not wait for a deadline of its own.
           const Timed next = timed(fig, 100, "the frame after", [] { return AcionaGuilhotina(); });
           EXPECT_EQ(0, next.result);
           EXPECT_EQ(1, FechaSocket());
           fig.note("frames accepted", accepted);
         }},
        {"PrinterNeverReadsSerial", "printer never reads",
         "pseudo-terminal whose far side stops reading", "ImprimeTexto (8000 bytes) until refused",
         write_ms(8018), "0 once the write deadline passes; the port still closes",
         [](Figures& fig) {
           PtyPrinter printer;
           ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
           printer.set_reading(false);
           const int accepted = fill_until_refused(fig, 2000);
           EXPECT_GE(accepted, 0) << "every frame was reported written";
           EXPECT_EQ(1, FechaPortaSerial());
           fig.note("frames accepted", accepted);
         }},
        {"StatusNeverAnsweredTcp", "status query never answered", "TCP peer with no answer rule",
         "Le_Status, Le_Status_Gaveta", kReplyMs, "1 and 0 after the reply deadline",
         [](Figures& fig) {
           TcpPrinter printer;
           ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
           unanswered_status(printer, fig);
         }},
        {"StatusNeverAnsweredSerial", "status query never answered",
         "pseudo-terminal with no answer rule", "Le_Status, Le_Status_Gaveta", kReplyMs,
         "1 and 0 after the reply deadline",
         [](Figures& fig) {
           PtyPrinter printer;
           ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
           unanswered_status(printer, fig);
         }},
        {"StatusAnsweredLateTcp", "status answered late", "TCP peer answers 12 after 2500 ms",
         "Le_Status twice", kReplyMs, "1, then the second query's own reply (1E: 9)",
         [](Figures& fig) {
           TcpPrinter printer;
           ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
           late_answer(printer, fig);
         }},
        {"StatusAnsweredLateSerial", "status answered late",
         "pseudo-terminal answers 12 after 2500 ms", "Le_Status twice", kReplyMs,
         "1, then the second query's own reply (1E: 9)",
         [](Figures& fig) {
           PtyPrinter printer;
           ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
           late_answer(printer, fig);
         }},
        {"SignalsDuringConnect", "signals every millisecond",
         "SIGUSR1 without SA_RESTART during a handshake that never completes", "AbreSocket",
         kConnectMs, "0 after the full connect deadline",
         [](Figures& fig) {
           StalledListener listener;
           ASSERT_TRUE(listener.ok());
           g_signals = 0;
           SignalStorm storm;
           const Timed t = timed(fig, kConnectMs, "AbreSocket under signals",
                                 [&] { return AbreSocket(listener.address().c_str(), 0); });
           EXPECT_EQ(0, t.result);
           // Guards the lower bound, which timed does not: a wait that took EINTR for a timeout
           // would end early.
           EXPECT_GE(t.ms, kConnectMs - 50) << "a signal cut the deadline short";
           fig.note("signals", g_signals.load());
         }},
        {"SignalsDuringStatusWaitTcp", "signals every millisecond",
         "SIGUSR1 during unanswered and answered TCP status queries", "Le_Status", kReplyMs,
         "1 after the full deadline; answered queries keep their code",
         [](Figures& fig) {
           TcpPrinter printer;
           ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
           g_signals = 0;
           SignalStorm storm;
           const Timed t =
               timed(fig, kReplyMs, "Le_Status under signals", [] { return Le_Status(); });
           EXPECT_EQ(1, t.result);
           EXPECT_GE(t.ms, kReplyMs - 50) << "a signal cut the deadline short";
           printer.answer(hex("10 04 01"), hex("1A"));
           for (int i = 0; i < 50; ++i) {
             EXPECT_EQ(
                 5, timed(fig, kReplyMs, "answered Le_Status", [] { return Le_Status(); }).result);
             EXPECT_EQ(1, timed(fig, write_ms(8018), "ImprimeTexto under signals", [] {
                            return ImprimeTexto(kLongText.c_str(), 0, 0, 0, 0);
                          }).result);
           }
           fig.note("signals", g_signals.load());
         }},
        {"SignalsDuringSerialWaits", "signals every millisecond",
         "SIGUSR1 during an unanswered query and a write to a full pseudo-terminal",
         "Le_Status, ImprimeTexto", write_ms(8018),
         "1 after the reply deadline; the blocked write 0 after its deadline",
         [](Figures& fig) {
           PtyPrinter printer;
           ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
           g_signals = 0;
           SignalStorm storm;
           const Timed s =
               timed(fig, kReplyMs, "Le_Status under signals", [] { return Le_Status(); });
           EXPECT_EQ(1, s.result);
           EXPECT_GE(s.ms, kReplyMs - 50) << "a signal cut the deadline short";
           printer.set_reading(false);
           const int accepted = fill_until_refused(fig, 2000);
           EXPECT_GE(accepted, 0);
           EXPECT_GE(fig.longest_ms, write_ms(8018) - 50) << "a signal cut the write short";
           fig.note("signals", g_signals.load());
         }},
        {"OpenSendCloseCyclesTcp", "10000 open/send/close cycles, a third failing",
         "AbreSocket, AcionaGuilhotina, FechaSocket; every third to a refused address",
         "the connection exports", kConnectMs,
         "descriptors unchanged, resident memory within 1 MiB",
         [](Figures& fig) { open_close_cycles(fig, false); }},
        {"OpenSendCloseCyclesSerial", "10000 open/send/close cycles, a third failing",
         "AbrePortaSerial, ImprimeAutoTeste, FechaPortaSerial; every third on a missing device",
         "the connection exports", 1000, "descriptors unchanged, resident memory within 1 MiB",
         [](Figures& fig) { open_close_cycles(fig, true); }},
        {"DescriptorsExhausted", "RLIMIT_NOFILE exhausted",
         "soft limit lowered and every free descriptor taken", "AbreSocket, AbrePortaSerial",
         kConnectMs, "0 (no exit), and a later AbreSocket connects", descriptors_exhausted},
        {"PtyClosedMidWrite", "far side of the pseudo-terminal closed mid-write",
         "the printer stops reading and closes its side 300 ms later",
         "ImprimeTexto (8000 bytes) until refused", write_ms(8018),
         "0 once the line is gone; FechaPortaSerial 1", pty_closed_mid_write},
        {"SerialOpenedTwice", "serial port opened twice",
         "a second process opens the held line, as root and as nobody", "AbrePortaSerial", 1000,
         "0 for the second opener; 1 once the holder closes", serial_opened_twice},
        {"FrameCutShortSerial", "frame cut short on the serial line",
         "pseudo-terminal whose far side stops reading mid-frame",
         "ImprimeTexto (1000 bytes) until refused, then AcionaGuilhotina", write_ms(1018),
         "0 after the write deadline; later frames 0 at once until AbrePortaSerial",
         frame_cut_short},
        {"StaleInputBeforeQueryTcp", "stale input beyond the old discard",
         "TCP peer sends 200 KiB before the query", "Le_Status x4", kReplyMs + 1000,
         "9 every time (the reply), never a stale byte's code",
         [](Figures& fig) { stale_input(fig, FloodPeer::Over::kTcp, false); }},
        {"StaleInputFloodTcp", "input that keeps coming", "TCP peer floods through the queries",
         "Le_Status x3, then after the flood", 1000,
         "1 (no reply) during the flood, 9 once it stops",
         [](Figures& fig) { stale_input(fig, FloodPeer::Over::kTcp, true); }},
        {"StaleInputFloodSerial", "input that keeps coming",
         "pseudo-terminal peer floods through the queries", "Le_Status x3, then after the flood",
         1000, "1 (no reply) during the flood, 9 once it stops",
         [](Figures& fig) { stale_input(fig, FloodPeer::Over::kPty, true); }},
        {"MessagesBrokenPipe", "standard error and output a broken pipe",
         "child process, SIGPIPE default, both on a pipe without reader",
         "Le_Status (recv fails), AbreSocket (socket fails)", kReplyMs,
         "no SIGPIPE: the child exits 0", [](Figures& fig) { messages(fig, false); }},
        {"MessagesDescriptorsClosed", "descriptors 1 and 2 closed at start",
         "child process closes them before AbreSocket",
         "Le_Status (recv fails), AbreSocket (socket fails)", kReplyMs,
         "the socket is not 1 or 2; no message reaches the printer",
         [](Figures& fig) { messages(fig, true); }},
    };
    // size_t{1} and so on give the list one type. k is captured by value, since the loop variable
    // is gone when the row runs. The values up to 10 fall in the first frame of 37 bytes, 100 in
    // the third.
    for (size_t k : {size_t{1}, size_t{2}, size_t{3}, size_t{10}, size_t{100}}) {
      table_rows.push_back(
          {"ResetAfter" + std::to_string(k) + "Bytes", "connection reset mid-stream",
           "TCP peer resets each connection after k bytes", "ImprimeTexto x40, Le_Status",
           write_ms(37), "0 from the first refused frame on, never success after it",
           [k](Figures& fig) { reset_after(k, fig); }});
    }
    return table_rows;
  }();
  return table;
}

class FaultTable : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultTable, BoundedAndReported) {
  const FaultRow& row = GetParam();
  // Each row starts from nothing open, also when rows share a process.
  FechaSocket();
  FechaPortaSerial();
  Figures fig;
  row.run(fig);
  // Printed even when the row failed, because a failed check in run ends at most that function.
  report_row(
      {row.fault, row.provoked, row.call, std::to_string(row.deadline_ms) + " ms", row.expected},
      fig.text("longest block " + std::to_string(fig.longest_ms) + " ms"));
}

// rows() supplies the parameters and CaseName the test names, which googletest requires to be
// unique.
INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(rows()), CaseName);

}  // namespace
}  // namespace qtest
