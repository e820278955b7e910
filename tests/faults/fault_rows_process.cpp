// Fault rows: the process and what it holds. Signals every millisecond
// through the blocking calls, thousands of open/send/close cycles, descriptors
// exhausted, a serial line another process holds, and standard error and
// output broken or closed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_printer.h"
#include "fault_table.h"
#include "quillmar.h"
#include "watchdog.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

// Disturbs the test process itself, with signals, spent descriptors, a second opener and broken
// output, and checks that the library's calls keep their results and deadlines. A row function
// opens a fake printer, provokes its fault, makes the calls and leaves its measurements in the
// Figures it was given. The library's calls carry no handle, so the open connection is state
// shared by the whole process, and a row has to open before it sends. Cases that need another
// process run in a forked child, which answers through its exit status. add_process_rows hands the
// functions to the table.
void signals_during_connect(Figures& fig) {
  StalledListener listener;
  ASSERT_TRUE(listener.ok());
  g_signals = 0;
  SignalStorm storm;
  const Timed t = timed(fig, kConnectMs, "AbreSocket under signals",
                        [&] { return AbreSocket(listener.address().c_str(), 0); });
  EXPECT_EQ(0, t.result);
  // timed checks the upper bound; this lower one, with 50 ms of tolerance, catches a connect that
  // takes EINTR for a timeout.
  EXPECT_GE(t.ms, kConnectMs - 50) << "a signal cut the deadline short";
  fig.note("signals", g_signals.load());
}

void signals_during_status_wait_tcp(Figures& fig) {
  TcpPrinter printer;
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  g_signals = 0;
  SignalStorm storm;
  const Timed t = timed(fig, kReplyMs, "Le_Status under signals", [] { return Le_Status(); });
  EXPECT_EQ(1, t.result);
  EXPECT_GE(t.ms, kReplyMs - 50) << "a signal cut the deadline short";
  // The answer rule is added after the unanswered query, so the same connection first has to sit
  // out a full wait and then decode 1A as 5.
  printer.answer(hex("10 04 01"), hex("1A"));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(5, timed(fig, kReplyMs, "answered Le_Status", [] { return Le_Status(); }).result);
    EXPECT_EQ(1, timed(fig, write_ms(8018), "ImprimeTexto under signals", [] {
                   return ImprimeTexto(kLongText.c_str(), 0, 0, 0, 0);
                 }).result);
  }
  fig.note("signals", g_signals.load());
}

void signals_during_serial_waits(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  g_signals = 0;
  SignalStorm storm;
  const Timed s = timed(fig, kReplyMs, "Le_Status under signals", [] { return Le_Status(); });
  EXPECT_EQ(1, s.result);
  EXPECT_GE(s.ms, kReplyMs - 50) << "a signal cut the deadline short";
  printer.set_reading(false);
  // The printer no longer reads, so frames pile up in the line until a write runs out of time; -1
  // would mean that 2000 frames went through.
  const int accepted = fill_until_refused(fig, 2000);
  EXPECT_GE(accepted, 0);
  // longest_ms is the slowest call of the row so far, so it must have reached the write deadline
  // less 50 ms.
  EXPECT_GE(fig.longest_ms, write_ms(8018) - 50) << "a signal cut the write short";
  fig.note("signals", g_signals.load());
}

// Counts the entries of /proc/self/fd, which lists this process's open descriptors; with 0, 1 and
// 2 open, readdir yields six entries and the result is 3.
size_t open_fds() {
  size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n - 3;  // ".", ".." and the directory's own descriptor
}

// The second number in statm is the resident size in pages, so 500 pages of 4096 bytes give 500 *
// 4 = 2000 KiB. An unreadable file gives 0.
int64_t resident_kib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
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
    // Rounds 2, 5, 8 and so on fail; in the measured loop the last failing one is 9998, which
    // makes 3333 of 10000.
    const bool fail = i % 3 == 2;
    if (serial) {
      const char* path = fail ? "/dev/quillmar-missing" : pty.path().c_str();
      const int opened = AbrePortaSerial(path, 0);
      EXPECT_EQ(fail ? 0 : 1, opened);
      // After a failed open nothing may be left from the round before, so the frame has to be
      // refused too.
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
  // Lets the printer catch up and throws away the bytes the fakes recorded, which would otherwise
  // count as growth in resident memory.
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
      // EXPECT does not stop the loop, so a first failure ends it here instead of repeating itself
      // thousands of times.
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

void descriptors_exhausted(Figures& fig) {
  PtyPrinter pty;
  TcpPrinter tcp;
  const size_t fds_before = open_fds();
  // The calls without descriptors run in a child process, where the calling
  // thread is the only one. In this process the fake printers' service
  // threads and the watchdog run beside it, and one of them may hold a
  // descriptor for a moment: the loop that takes every free descriptor then
  // passes over that one, it is free again a moment later, and AbreSocket
  // gets it and connects. fork copies only the calling thread, so in the
  // child nothing frees a descriptor between the exhaustion and the calls
  // (one another thread held is simply held in the child too). in_child ends
  // a child that blocks past the limit.
  int report_pipe[2];
  ASSERT_EQ(0, ::pipe2(report_pipe, O_CLOEXEC));
  // What the child measured: descriptors held, AbreSocket's ms, and the
  // results of AbreSocket, AbrePortaSerial and ImprimeAutoTeste.
  int64_t report[5] = {-1, -1, -1, -1, -1};
  const int code = in_child(kConnectMs + 1000 + kSlackMs, [&] {
    ::close(report_pipe[0]);
    rlimit low{};
    if (::getrlimit(RLIMIT_NOFILE, &low) != 0) return 10;
    low.rlim_cur = open_fds() + 16;
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return 10;
    int64_t hogs = 0;
    while (::dup(0) >= 0) ++hogs;
    if (errno != EMFILE) return 11;
    const auto t0 = steady_clock::now();
    const int64_t socket_result = AbreSocket(tcp.address().c_str(), 0);
    const int64_t socket_ms = ms_since(t0);
    const int64_t serial_result = AbrePortaSerial(pty.path().c_str(), 0);
    const int64_t frame_result = ImprimeAutoTeste();
    const int64_t measured[5] = {hogs, socket_ms, socket_result, serial_result, frame_result};
    return ::write(report_pipe[1], measured, sizeof measured) == sizeof measured ? 0 : 12;
  });
  ::close(report_pipe[1]);
  const bool reported = ::read(report_pipe[0], report, sizeof report) == sizeof report;
  ::close(report_pipe[0]);
  ASSERT_EQ(0, code) << "the child: 10 the limit not lowered, 11 dup failed otherwise than with "
                        "EMFILE, 12 no report";
  ASSERT_TRUE(reported);
  fig.longest_ms = report[1];
  fig.note("descriptors held to exhaust", report[0]);
  EXPECT_EQ(0, report[2]) << "AbreSocket without descriptors";
  EXPECT_EQ(0, report[3]) << "AbrePortaSerial without descriptors";
  EXPECT_EQ(0, report[4]) << "ImprimeAutoTeste without a connection";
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

void serial_opened_twice(Figures& fig) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  const std::string path = printer.path();
  auto open_elsewhere = [&](bool unprivileged) {
    return in_child(5000, [&] {
      // The group goes first, because a process that has given up root may no longer change it; 77
      // cannot be mistaken for the library's 0 or 1.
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
    const int after_close = open_elsewhere(true);
    fig.note("unprivileged open once released", after_close);
    EXPECT_EQ(1, after_close) << "the refusal was not the holder's doing";
  } else {
    fig.notes.push_back("(unprivileged case needs root to switch users)");
  }
}

// The library's messages with standard error and output a broken pipe, and
// with descriptors 1 and 2 closed at start.
void messages(Figures& fig, bool closed) {
  TcpPrinter::Options o;
  // The request is 10 04 01, three bytes, so the reset comes once the whole query has arrived.
  o.reset_after = 3;  // the status request; the receive then fails
  TcpPrinter printer(o);
  const std::string address = printer.address();
  const auto t0 = steady_clock::now();
  // Runs in a child because it changes signal handling, closes standard descriptors and lowers
  // limits for good. The codes 2 to 6 name the step that failed, and SIGPIPE is put back to its
  // default so that a stray write to a broken pipe kills the child.
  const int code = in_child(kReplyMs + kSlackMs, [&] {
    ::signal(SIGPIPE, SIG_DFL);
    int p[2];
    // Made before 1 and 2 are closed, so the pipe does not take their numbers; a descriptor opened
    // after that gets the lowest free one.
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
    // fcntl gives -1 for a descriptor that is not open, so both numbers must still be free after
    // the connect.
    if (closed &&
        (::fcntl(STDERR_FILENO, F_GETFD) != -1 || ::fcntl(STDOUT_FILENO, F_GETFD) != -1)) {
      return 4;  // the printer's socket took a standard descriptor
    }
    if (Le_Status() != 1) return 5;  // "recv() failed"
    FechaSocket();
    // The child alone gets this limit; the free numbers below 32 are then filled, so the next
    // socket cannot be created.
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
  // A message written to a descriptor that had become the printer's socket would show up here.
  EXPECT_EQ(std::string::npos, std::string(got.begin(), got.end()).find("failed"));
  fig.note("child exit", code);
  fig.note("bytes at the printer", static_cast<int64_t>(got.size()));
}

void cycles_tcp(Figures& fig) { open_close_cycles(fig, false); }
void cycles_serial(Figures& fig) { open_close_cycles(fig, true); }
void messages_broken_pipe(Figures& fig) { messages(fig, false); }
void messages_descriptors_closed(Figures& fig) { messages(fig, true); }

}  // namespace

// The strings only describe a row in the report; the checks are in the function at its end. The
// order of the fields is that of FaultRow.
void add_process_rows(std::vector<FaultRow>& rows) {
  rows.insert(
      rows.end(),
      {
          {"SignalsDuringConnect", "signals every millisecond",
           "SIGUSR1 without SA_RESTART during a handshake that never completes", "AbreSocket",
           kConnectMs, "0 after the full connect deadline", signals_during_connect},
          {"SignalsDuringStatusWaitTcp", "signals every millisecond",
           "SIGUSR1 during unanswered and answered TCP status queries", "Le_Status", kReplyMs,
           "1 after the full deadline; answered queries keep their code",
           signals_during_status_wait_tcp},
          {"SignalsDuringSerialWaits", "signals every millisecond",
           "SIGUSR1 during an unanswered query and a write to a full pseudo-terminal",
           "Le_Status, ImprimeTexto", write_ms(8018),
           "1 after the reply deadline; the blocked write 0 after its deadline",
           signals_during_serial_waits},
          {"OpenSendCloseCyclesTcp", "10000 open/send/close cycles, a third failing",
           "AbreSocket, AcionaGuilhotina, FechaSocket; every third to a refused address",
           "the connection exports", kConnectMs,
           "descriptors unchanged, resident memory within 1 MiB", cycles_tcp},
          {"OpenSendCloseCyclesSerial", "10000 open/send/close cycles, a third failing",
           "AbrePortaSerial, ImprimeAutoTeste, FechaPortaSerial; every third on a missing device",
           "the connection exports", 1000, "descriptors unchanged, resident memory within 1 MiB",
           cycles_serial},
          {"DescriptorsExhausted", "RLIMIT_NOFILE exhausted",
           "soft limit lowered and every free descriptor taken", "AbreSocket, AbrePortaSerial",
           kConnectMs, "0 (no exit), and a later AbreSocket connects", descriptors_exhausted},
          {"SerialOpenedTwice", "serial port opened twice",
           "a second process opens the held line, as root and as nobody", "AbrePortaSerial", 1000,
           "0 for the second opener; 1 once the holder closes", serial_opened_twice},
          {"MessagesBrokenPipe", "standard error and output a broken pipe",
           "child process, SIGPIPE default, both on a pipe without reader",
           "Le_Status (recv fails), AbreSocket (socket fails)", kReplyMs,
           "no SIGPIPE: the child exits 0", messages_broken_pipe},
          {"MessagesDescriptorsClosed", "descriptors 1 and 2 closed at start",
           "child process closes them before AbreSocket",
           "Le_Status (recv fails), AbreSocket (socket fails)", kReplyMs,
           "the socket is not 1 or 2; no message reaches the printer", messages_descriptors_closed},
      });
}

}  // namespace qtest
