// Several inputs at once: the pseudo-terminal and TCP (and the device node)
// share one printer. The input whose job is open holds it; the others are
// still read: their status queries are answered at once, and their jobs
// wait, at most the hold limit, for the holder's.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace {

using qtest::Bytes;
using qtest::Client;
using qtest::text_bytes;
using qtest::operator+;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

int64_t ms_since(steady_clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - t).count();
}

// A serial client that sends one byte every `period`, never pausing as long
// as the silence that ends a job, until stopped.
class Trickle {
 public:
  Trickle(const std::string& path, milliseconds period) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return;
    thread_ = std::thread([this, period] {
      while (!stop_.load()) {
        const char c = 't';
        if (::write(fd_, &c, 1) != 1) return;
        for (auto end = steady_clock::now() + period; !stop_.load() && steady_clock::now() < end;)
          std::this_thread::sleep_for(milliseconds(10));
      }
    });
  }
  ~Trickle() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Inputs, ATrickleOnTheSerialLineStarvesNoStatusQueryAndHoldsTheJobBoundedly) {
  const std::string dir = vptest::temp_dir();
  const std::string pty = dir + "/pty";
  std::string ip;
  auto printer = vptest::start_tcp({"--pty", pty, "--hold-limit", "1"}, &ip);
  ASSERT_TRUE(printer);
  {
    Trickle trickle(pty, milliseconds(1900));
    ASSERT_TRUE(trickle.open());
    std::this_thread::sleep_for(milliseconds(200));  // the serial line's job is open
    // Real-time and plain status queries, a connection each: answered at once.
    const std::vector<std::pair<Bytes, int>> queries = {{{0x10, 0x04, 0x01}, 0x16},
                                                        {{0x10, 0x04, 0x04}, 0x12},
                                                        {{0x1D, 0x72, 0x01}, 0x00},
                                                        {{0x1B, 0x76, 0x01}, 0x00}};
    int64_t slowest = 0;
    for (const auto& [query, expected] : queries) {
      Client c(ip);
      ASSERT_TRUE(c.connected());
      const auto t0 = steady_clock::now();
      ASSERT_TRUE(c.send(query));
      EXPECT_EQ(expected, c.recv_byte(1000)) << "a query while the serial line holds the printer";
      slowest = std::max(slowest, ms_since(t0));
    }
    std::printf("status replies while held: slowest %lld ms\n", static_cast<long long>(slowest));
    // A job over TCP: it waits at most the hold limit, then prints whole.
    const auto t0 = steady_clock::now();
    {
      Client c(ip);
      ASSERT_TRUE(c.send(text_bytes("over tcp\n") + Bytes{0x1D, 0x72, 0x01, 0x1D, 0x56, 0x00}));
      // GS r after text of its own waits its turn, then is answered.
      EXPECT_EQ(0x00, c.recv_byte(3000));
    }
    std::string txt;
    const std::string held = printer->next_job(3000, &txt);
    EXPECT_NE(std::string::npos, held.find("ended by another input waiting")) << held;
    EXPECT_NE(std::string::npos, txt.find("TEXT \"t")) << txt;
    const std::string tcp_job = printer->next_job(1000, &txt);
    const int64_t waited = ms_since(t0);
    EXPECT_NE(std::string::npos, tcp_job.find("ended by cut")) << tcp_job;
    EXPECT_NE(std::string::npos, txt.find("TEXT \"over tcp\"")) << txt;
    EXPECT_LT(waited, 2500) << "the TCP job waited past the hold limit";
    std::printf("tcp job printed after %lld ms (hold limit 1000 ms)\n",
                static_cast<long long>(waited));
    std::this_thread::sleep_for(milliseconds(2000));  // one more byte at least
  }
  // The serial line's bytes sent meanwhile make a job of their own at its silence.
  std::string txt;
  const std::string rest = printer->next_job(5000, &txt);
  EXPECT_NE(std::string::npos, rest.find("silence")) << rest;
  EXPECT_NE(std::string::npos, txt.find("TEXT \"t")) << txt;
  printer.reset();
  std::filesystem::remove_all(dir);
}

// The device node while a TCP client holds the printer: its status query is
// answered by read at once, its job waits and prints after the holder's.
TEST(Inputs, TheDeviceNodeIsAnsweredWhileTcpHoldsThePrinter) {
  std::string why;
  if (!vptest::fuse_available(&why)) GTEST_SKIP() << why;
  const std::string dir = vptest::temp_dir();
  const std::string node = dir + "/lp0";
  std::string ip;
  auto printer = vptest::start_tcp({"--device", node}, &ip);
  ASSERT_TRUE(printer);
  {
    Client holder(ip);
    ASSERT_TRUE(holder.send(text_bytes("tcp first\n")));
    std::this_thread::sleep_for(milliseconds(200));
    const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const uint8_t query[] = {0x10, 0x04, 0x01};
    const auto t0 = steady_clock::now();
    ASSERT_EQ(3, ::write(fd, query, 3));
    uint8_t b = 0;
    EXPECT_EQ(1, ::read(fd, &b, 1));
    EXPECT_EQ(0x16, b);
    EXPECT_LT(ms_since(t0), 500) << "the device's query waited for the holder";
    const Bytes job = text_bytes("device second\n") + Bytes{0x1D, 0x56, 0x00};
    ASSERT_EQ(static_cast<ssize_t>(job.size()), ::write(fd, job.data(), job.size()));
    ::close(fd);
    holder.send(Bytes{0x1D, 0x56, 0x00});
  }
  std::string txt;
  EXPECT_NE("", printer->next_job(3000, &txt));
  EXPECT_NE(std::string::npos, txt.find("TEXT \"tcp first\"")) << txt;
  const std::string second = printer->next_job(3000, &txt);
  EXPECT_NE(std::string::npos, second.find("ended by cut")) << second;
  EXPECT_NE(std::string::npos, txt.find("TEXT \"device second\"")) << txt;
  printer.reset();
  std::filesystem::remove_all(dir);
}

// A waiting input's queue is bounded in memory, whatever its commands: past
// the bound it is not read until its turn, and nothing of it is lost.
TEST(Inputs, AWaitingInputsQueueIsBounded) {
  const std::string dir = vptest::temp_dir();
  const std::string pty = dir + "/pty";
  std::string ip;
  auto printer = vptest::start_tcp({"--pty", pty, "--hold-limit", "30"}, &ip);
  ASSERT_TRUE(printer);
  const long before = printer->status_kib("VmRSS");
  {
    Trickle trickle(pty, milliseconds(500));
    ASSERT_TRUE(trickle.open());
    std::this_thread::sleep_for(milliseconds(200));
    Client c(ip);
    ASSERT_TRUE(c.connected());
    // One-byte commands, the costliest to queue: the send stalls.
    EXPECT_FALSE(c.send(Bytes(64 << 20, 0x0A), 1000)) << "64 MiB of line feeds all taken";
    const long peak = printer->status_kib("VmHWM");
    std::printf("resident before %ld KiB, peak while queued %ld KiB\n", before, peak);
    EXPECT_LT(peak - before, 32 * 1024);
  }
  printer.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
