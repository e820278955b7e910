// Printers driven from threads of their own, at once: two TCP fake printers,
// a pseudo-terminal and the virtual printer's FUSE device node (--device).
// Every printer's stream must be whole and in order: the fake printers'
// byte for byte what a memory: printer collects for the same calls, the
// device's as the virtual printer's transcripts. And a printer that stops
// reading holds up only its own thread: the others finish their jobs while
// it waits out its deadline.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "printer_fixture.h"
#include "virtual_printer.h"
#include "watchdog.h"

namespace qmtest {
namespace {

using std::chrono::steady_clock;

constexpr int kJobs = 30;
constexpr int kLines = 6;

std::string Line(int who, int job, int line) {
  return "printer " + std::to_string(who) + " job " + std::to_string(job) + " line " +
         std::to_string(line);
}

// The calls one thread makes: kJobs jobs of kLines lines and a cut, every
// fifth confirmed. 0, or the first failure's code with its reason in *why.
int Print(qm_printer* p, int who, std::string* why) {
  for (int job = 0; job < kJobs; ++job) {
    int r = qm_begin(p);
    if (r == QM_OK && job == 0) r = qm_style(p, "bold=1,align=center");
    for (int line = 0; line < kLines && r == QM_OK; ++line) {
      r = qm_text(p, (Line(who, job, line) + "\n").c_str());
    }
    if (r == QM_OK) r = qm_cut(p, 1);
    if (r == QM_OK) {
      r = qm_end(p, job % 5 == 0);
    } else {
      qm_abort(p);
    }
    if (r != QM_OK) {
      *why = "job " + std::to_string(job) + ": " + qm_error(p);
      return r;
    }
  }
  return QM_OK;
}

// What a memory: printer collects for the same calls.
Bytes Expected(int who) {
  qm_printer* p = nullptr;
  if (qm_open(&p, "memory:", nullptr) != QM_OK) return {};
  std::string why;
  EXPECT_EQ(QM_OK, Print(p, who, &why)) << why;
  size_t n = 0;
  const unsigned char* bytes = qm_memory(p, &n);
  Bytes out(bytes, bytes + n);
  qm_close(p);
  return out;
}

bool Mounted(const std::string& path) {
  std::ifstream f("/proc/self/mountinfo");
  for (std::string l; std::getline(f, l);) {
    if (l.find(" " + path + " ") != std::string::npos) return true;
  }
  return false;
}

// The virtual printer behind a device node of its own.
class DeviceNode {
 public:
  DeviceNode() : path_(qtest::temp_dir() + "/lp0") {
    vp_ = std::make_unique<qtest::VirtualPrinter>(std::vector<std::string>{"--device", path_});
  }
  ~DeviceNode() {
    vp_->stop();
    if (Mounted(path_)) (void)std::system(("fusermount3 -u -z " + path_).c_str());
  }
  bool ready() const { return vp_->ready(); }
  std::string target() const { return "file:" + path_; }
  // The text lines of the next `jobs` jobs, in order; each job must have
  // been ended by its cut.
  std::vector<std::string> Lines(int jobs) {
    std::vector<std::string> lines;
    for (int j = 0; j < jobs; ++j) {
      qtest::JobFiles job;
      if (!vp_->next_job(&job, milliseconds(10000))) {
        ADD_FAILURE() << "the device printed " << j << " jobs of " << jobs;
        break;
      }
      EXPECT_NE(std::string::npos, job.line.find("cut")) << job.line;
      for (const std::string& l : qtest::read_lines(job.txt)) {
        if (l.rfind("TEXT \"", 0) == 0) lines.push_back(l.substr(6, l.size() - 7));
      }
    }
    return lines;
  }

 private:
  std::string path_;
  std::unique_ptr<qtest::VirtualPrinter> vp_;
};

std::vector<std::string> ExpectedLines(int who) {
  std::vector<std::string> lines;
  for (int job = 0; job < kJobs; ++job) {
    for (int line = 0; line < kLines; ++line) lines.push_back(Line(who, job, line));
  }
  return lines;
}

// One printer of the test and the thread that drives it.
struct Printer {
  Printer(std::string n, std::string t, qtest::FakePrinter* f = nullptr)
      : name(std::move(n)), target(std::move(t)), fake(f) {}
  std::string name;
  std::string target;
  qtest::FakePrinter* fake = nullptr;  // null for the device node
  int result = -100;
  std::string why;
  int64_t done_ms = -1;  // since the start, when its last job ended
};

TEST(Threads, FourPrintersFromFourThreadsEachStreamWholeAndInOrder) {
  qtest::Watchdog dog(120000, "four printers from four threads");
  qtest::TcpPrinter tcp1, tcp2;
  qtest::PtyPrinter pty;
  std::vector<Printer> printers = {{"tcp 1", "tcp:" + tcp1.address(), &tcp1},
                                   {"tcp 2", "tcp:" + tcp2.address(), &tcp2},
                                   {"pty", "serial:" + pty.path(), &pty}};
  std::string no_fuse;
  std::unique_ptr<DeviceNode> device;
  if (qtest::fuse_available(&no_fuse)) {
    device = std::make_unique<DeviceNode>();
    ASSERT_TRUE(device->ready()) << "the virtual printer did not start";
    printers.push_back({"device", device->target()});
  } else {
    RecordProperty("device", "left out: " + no_fuse);
    std::printf("device node left out: %s\n", no_fuse.c_str());
  }
  for (Printer& pr : printers) {
    if (pr.fake != nullptr) pr.fake->answer(hex("10 04 01"), hex("16"));
  }

  std::atomic<int> at_gate{0};
  const int count = static_cast<int>(printers.size());
  const auto t0 = steady_clock::now();
  std::vector<std::thread> threads;
  for (int who = 0; who < count; ++who) {
    threads.emplace_back([&, who] {
      Printer& pr = printers[static_cast<size_t>(who)];
      qm_printer* p = nullptr;
      if (qm_open(&p, pr.target.c_str(), nullptr) != QM_OK) {
        pr.why = std::string("open: ") + qm_error(nullptr);
        at_gate.fetch_add(1);
        return;
      }
      at_gate.fetch_add(1);
      while (at_gate.load() < count) std::this_thread::yield();
      pr.result = Print(p, who, &pr.why);
      pr.done_ms = qtest::ms_since(t0);
      qm_close(p);
    });
  }
  for (std::thread& t : threads) t.join();

  for (int who = 0; who < count; ++who) {
    Printer& pr = printers[static_cast<size_t>(who)];
    SCOPED_TRACE(pr.name);
    EXPECT_EQ(QM_OK, pr.result) << pr.why;
    if (pr.fake != nullptr) {
      const Bytes want = Expected(who);
      EXPECT_EQ(to_hex(want), to_hex(pr.fake->take(want.size(), milliseconds(10000))));
    } else {
      EXPECT_EQ(ExpectedLines(who), device->Lines(kJobs));
    }
  }
}

// Calls on one printer from several threads are serialised: each call's
// bytes stay whole, each thread's in its order, the code table chosen once.
TEST(Threads, OnePrinterFromFourThreadsKeepsEachCallWhole) {
  constexpr int kThreads = 4, kCalls = 300;
  qtest::TcpPrinter tcp;
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + tcp.address()).c_str(), nullptr)) << qm_error(nullptr);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  size_t total = 0;  // ASCII lines: no code table selected
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) total += Line(t, 0, i).size() + 1;
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        if (qm_text(p, (Line(t, 0, i) + "\n").c_str()) != QM_OK) ++failed;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, failed.load());
  const Bytes got = tcp.take(total, milliseconds(10000));
  ASSERT_EQ(total, got.size());
  std::vector<int> next(kThreads, 0);
  const std::string stream(got.begin(), got.end());
  size_t at = 0;
  while (at < stream.size()) {
    const size_t lf = stream.find('\n', at);
    ASSERT_NE(std::string::npos, lf);
    int who = -1, job = -1, line = -1;
    ASSERT_EQ(3, std::sscanf(stream.c_str() + at, "printer %d job %d line %d", &who, &job, &line))
        << stream.substr(at, lf - at);
    ASSERT_TRUE(who >= 0 && who < kThreads);
    EXPECT_EQ(Line(who, 0, next[static_cast<size_t>(who)]), stream.substr(at, lf - at))
        << "a call cut or out of order";
    ++next[static_cast<size_t>(who)];
    at = lf + 1;
  }
  qm_close(p);
}

// qm_error while another thread's calls fail on the same printer: the
// reason read is always one of the whole reasons the calls gave, never text
// being rewritten (ThreadSanitizer sees any unserialised read).
TEST(Threads, ReasonsReadWhileAnotherThreadFails) {
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, "memory:", nullptr)) << qm_error(nullptr);
  ASSERT_EQ(QM_EINVAL, qm_style(p, "bold=7"));
  const std::string bold = qm_error(p);
  ASSERT_EQ(QM_EINVAL, qm_style(p, "width=9,underline=5"));
  const std::string width = qm_error(p);
  std::atomic<bool> done{false};
  std::thread failing([&] {
    for (int i = 0; i < 20000; ++i) {
      qm_style(p, i % 2 == 0 ? "bold=7" : "width=9,underline=5");
      if (i % 7 == 0) qm_feed(p, 0);  // a success: ""
    }
    done = true;
  });
  int wrong = 0;
  std::string last;
  while (!done) {
    const std::string seen = qm_error(p);
    if (seen != bold && seen != width && !seen.empty()) {
      ++wrong;
      last = seen;
    }
  }
  failing.join();
  EXPECT_EQ(0, wrong) << "a torn reason: " << last;
  qm_close(p);
}

// --- One printer that does not read --------------------------------------------

struct BlockedCase {
  const char* name;
  bool tcp;  // the printer that stops reading: a TCP one, or the pty
};
void PrintTo(const BlockedCase& c, std::ostream* os) { *os << c.name; }

class Blocked : public ::testing::TestWithParam<BlockedCase> {};

// The blocked printer's write deadline: timeout= plus twice what its bytes
// take at the connection's slowest; long enough that the others' jobs end
// well within it on a loaded machine.
constexpr int kBlockedTimeoutMs = 5000;
constexpr size_t kChunk = 8000;

TEST_P(Blocked, OthersFinishWhileOneWaitsItsDeadline) {
  qtest::Watchdog dog(120000, "a printer that does not read");
  const bool tcp_blocked = GetParam().tcp;
  qtest::TcpPrinter::Options small;
  small.receive_buffer = 4096;
  qtest::TcpPrinter tcp1, tcp2(small);
  qtest::PtyPrinter pty;
  qtest::FakePrinter* blocked = tcp_blocked ? static_cast<qtest::FakePrinter*>(&tcp2) : &pty;
  const std::string blocked_target = tcp_blocked ? "tcp:" + tcp2.address() : "serial:" + pty.path();
  std::vector<Printer> others = {{"tcp 1", "tcp:" + tcp1.address(), &tcp1}};
  if (tcp_blocked) {
    others.push_back({"pty", "serial:" + pty.path(), &pty});
  } else {
    others.push_back({"tcp 2", "tcp:" + tcp2.address(), &tcp2});
  }
  std::string no_fuse;
  std::unique_ptr<DeviceNode> device;
  if (qtest::fuse_available(&no_fuse)) {
    device = std::make_unique<DeviceNode>();
    ASSERT_TRUE(device->ready()) << "the virtual printer did not start";
    others.push_back({"device", device->target()});
  } else {
    std::printf("device node left out: %s\n", no_fuse.c_str());
  }
  for (Printer& pr : others) {
    if (pr.fake != nullptr) pr.fake->answer(hex("10 04 01"), hex("16"));
  }

  // The blocked printer: its line filled, then writes until one waits out
  // its deadline.
  blocked->set_reading(false);
  if (!tcp_blocked) pty.fill_line('F');
  qm_printer* bp = nullptr;
  const std::string options = "timeout=" + std::to_string(kBlockedTimeoutMs);
  ASSERT_EQ(QM_OK, qm_open(&bp, blocked_target.c_str(), options.c_str())) << qm_error(nullptr);
  const auto t0 = steady_clock::now();
  std::atomic<int64_t> call_started{-1};  // ms since t0 of the call under way; -1 none
  std::atomic<bool> blocked_done{false};
  int blocked_result = QM_OK;
  int64_t blocked_end_ms = -1;
  int accepted = 0;
  std::string blocked_why;
  std::thread blocker([&] {
    const std::string chunk(kChunk, 'B');
    for (int i = 0; i < 2000; ++i) {
      call_started = qtest::ms_since(t0);
      const int r = qm_raw(bp, chunk.data(), chunk.size());
      call_started = -1;
      if (r != QM_OK) {
        blocked_result = r;
        blocked_why = qm_error(bp);
        break;
      }
      ++accepted;
    }
    blocked_end_ms = qtest::ms_since(t0);
    blocked_done = true;
  });

  // Once the blocked printer's call has waited a while, the others start.
  for (;;) {
    const int64_t started = call_started.load();
    if (blocked_done.load()) break;
    if (started >= 0 && qtest::ms_since(t0) - started >= 300) break;
    std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_FALSE(blocked_done.load()) << "the blocked printer never blocked: " << blocked_why;
  const int64_t release_ms = qtest::ms_since(t0);

  std::vector<std::thread> threads;
  for (size_t k = 0; k < others.size(); ++k) {
    threads.emplace_back([&, k] {
      Printer& pr = others[k];
      qm_printer* p = nullptr;
      if (qm_open(&p, pr.target.c_str(), nullptr) != QM_OK) {
        pr.why = std::string("open: ") + qm_error(nullptr);
        return;
      }
      pr.result = Print(p, static_cast<int>(k), &pr.why);
      pr.done_ms = qtest::ms_since(t0);
      qm_close(p);
    });
  }
  for (std::thread& t : threads) t.join();
  blocker.join();

  EXPECT_EQ(QM_ETIMEDOUT, blocked_result) << blocked_why;
  EXPECT_TRUE(Says(blocked_why, "timed out")) << blocked_why;
  EXPECT_TRUE(Says(blocked_why, blocked_target)) << blocked_why;
  for (size_t k = 0; k < others.size(); ++k) {
    Printer& pr = others[k];
    SCOPED_TRACE(pr.name);
    EXPECT_EQ(QM_OK, pr.result) << pr.why;
    EXPECT_LT(pr.done_ms, blocked_end_ms)
        << "its jobs ended only after the blocked printer's call, released at " << release_ms
        << " ms";
    if (pr.fake != nullptr) {
      const Bytes want = Expected(static_cast<int>(k));
      EXPECT_EQ(to_hex(want), to_hex(pr.fake->take(want.size(), milliseconds(10000))));
    } else {
      EXPECT_EQ(ExpectedLines(static_cast<int>(k)), device->Lines(kJobs));
    }
  }
  RecordProperty("chunks accepted before the block", accepted);
  qm_close(bp);
}

INSTANTIATE_TEST_SUITE_P(All, Blocked,
                         ::testing::Values(BlockedCase{"pty", false}, BlockedCase{"tcp", true}),
                         qtest::CaseName);

}  // namespace
}  // namespace qmtest
