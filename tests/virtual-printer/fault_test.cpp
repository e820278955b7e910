// The fault modes and the connection rules, met with plain sockets (the
// library ends the process on a failed status read, so it is not the client
// here): one client at a time, state kept across connections, a command cut
// short by a disconnect dropped, and memory bounded under random bytes.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "watchdog.h"

namespace {

using qtest::Bytes;
using qtest::Client;
using qtest::text_bytes;
using qtest::operator+;

const Bytes kDleEot1 = {0x10, 0x04, 0x01};

// --show where no window can be shown: the advice and exit code 2 before
// anything is opened, never an abort after "ready".
TEST(Start, ShowWithoutADisplayEndsWithTheAdvice) {
  qtest::Watchdog dog(10000, "--show without a display");
  const std::string dir = vptest::temp_dir();
  int out[2];
  ASSERT_EQ(0, ::pipe(out));
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    const std::string pty = dir + "/pty";
    ::execl(VP_PROGRAM, VP_PROGRAM, "--show", "--pty", pty.c_str(), "--out", (dir + "/out").c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string said;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    said.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  if (said.find("built without Qt") != std::string::npos) GTEST_SKIP() << said;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status << ": " << said;
  EXPECT_NE(std::string::npos, said.find("--show: no window can be shown here")) << said;
  EXPECT_NE(std::string::npos, said.find("set DISPLAY")) << said;
  EXPECT_EQ(std::string::npos, said.find("ready")) << said;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir + "/pty")))
      << "the pseudo-terminal's link was left";
  std::filesystem::remove_all(dir);
}

TEST(Fault, RefuseClosesEveryConnectionAtOnce) {
  std::string ip;
  auto printer = vptest::start_tcp({"--fault", "refuse"}, &ip);
  ASSERT_TRUE(printer);
  for (int i = 0; i < 2; ++i) {
    Client c(ip);
    ASSERT_TRUE(c.connected());
    Bytes r;
    EXPECT_EQ(-1, c.recv_bytes(&r, 1, 3000));
  }
}

TEST(Fault, NoReadAcceptsAndNeverReads) {
  std::string ip;
  auto printer = vptest::start_tcp({"--fault", "no-read"}, &ip);
  ASSERT_TRUE(printer);
  Client c(ip);
  ASSERT_TRUE(c.connected());
  // Nothing is read: a few megabytes pile up until the send stalls.
  EXPECT_FALSE(c.send(Bytes(16 << 20, 'x')));
  c.send(kDleEot1);
  Bytes r;
  EXPECT_EQ(0, c.recv_bytes(&r, 1, 300));
}

TEST(Fault, NoAnswerIgnoresStatusQueriesButPrints) {
  std::string ip;
  auto printer = vptest::start_tcp({"--fault", "no-answer"}, &ip);
  ASSERT_TRUE(printer);
  Client c(ip);
  ASSERT_TRUE(c.send(kDleEot1 + Bytes{0x1D, 0x72, 0x02, 0x1B, 0x76, 0x01}));
  Bytes r;
  EXPECT_EQ(0, c.recv_bytes(&r, 8, 500));
  ASSERT_TRUE(c.send(text_bytes("printed\n") + Bytes{0x1D, 0x56, 0x00}));
  vptest::JobFiles job;
  EXPECT_TRUE(printer->next_job(&job));
}

TEST(Fault, ResetAfterCutsEachConnectionAtItsByteCount) {
  std::string ip;
  auto printer = vptest::start_tcp({"--fault", "reset-after", "10"}, &ip);
  ASSERT_TRUE(printer);
  for (int i = 0; i < 2; ++i) {
    Client c(ip);
    ASSERT_TRUE(c.connected());
    // "ABCDEFGHIJ" are the 10 bytes printed; the rest is lost with the reset.
    c.send(text_bytes("ABCDEFGHIJKLMNOP\n"));
    Bytes r;
    EXPECT_EQ(-1, c.recv_bytes(&r, 1, 3000));
    vptest::JobFiles job;
    ASSERT_TRUE(printer->next_job(&job));
    const auto lines = vptest::read_lines(job.txt);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "TEXT \"ABCDEFGHIJ\"")) << i;
    EXPECT_NE(std::string::npos, job.line.find("reset")) << job.line;
  }
}

TEST(Connections, OneClientAtATimeAndTheStateIsKept) {
  std::string ip;
  auto printer = vptest::start_tcp({}, &ip);
  ASSERT_TRUE(printer);
  const std::string data = "kept across connections";
  {
    Client first(ip);
    // Store QR data and switch emphasis on; a second client waits meanwhile.
    ASSERT_TRUE(
        first.send(Bytes{0x1D, '(', 'k', static_cast<uint8_t>(data.size() + 3), 0, 49, 80, 48} +
                   text_bytes(data)));
    Client second(ip);
    ASSERT_TRUE(second.send(kDleEot1));
    Bytes r;
    EXPECT_EQ(0, second.recv_bytes(&r, 1, 300));  // not served yet
    first.close();
    EXPECT_EQ(1, second.recv_bytes(&r, 1, 3000));  // served once the first left
    EXPECT_EQ(Bytes{0x16}, r);
    // Print the stored symbol from the second connection.
    ASSERT_TRUE(
        second.send(Bytes{0x1B, 'a', 1, 0x1D, '(', 'k', 3, 0, 49, 81, 48, 0x0A, 0x1D, 0x56, 0x00}));
    vptest::JobFiles job;
    ASSERT_TRUE(printer->next_job(&job));
    EXPECT_EQ(std::vector<std::string>{data}, vptest::decode(job.png, "QRCode"));
  }
}

TEST(Connections, ACommandCutShortByADisconnectIsDropped) {
  std::string ip;
  auto printer = vptest::start_tcp({}, &ip);
  ASSERT_TRUE(printer);
  {
    Client c(ip);
    // A barcode announcing 50 bytes, only 3 of them sent.
    ASSERT_TRUE(c.send(text_bytes("before\n") + Bytes{0x1D, 'k', 73, 50, '{', 'B', 'x'}));
  }
  vptest::JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  EXPECT_NE(std::string::npos, job.line.find("end of connection"));
  const std::string transcript = vptest::read_file(job.txt);
  EXPECT_NE(std::string::npos, transcript.find("TEXT \"before\""));
  EXPECT_NE(std::string::npos, transcript.find("7 bytes dropped")) << transcript;
  // The next connection starts clean: its bytes are commands, not barcode data.
  Client next(ip);
  ASSERT_TRUE(next.send(kDleEot1));
  Bytes r;
  EXPECT_EQ(1, next.recv_bytes(&r, 1, 3000));
}

TEST(Connections, TwoSecondsOfSilenceEndAJob) {
  std::string ip;
  auto printer = vptest::start_tcp({}, &ip);
  ASSERT_TRUE(printer);
  Client c(ip);
  ASSERT_TRUE(c.send(text_bytes("no cut, no close")));
  vptest::JobFiles job;
  ASSERT_TRUE(printer->next_job(&job, std::chrono::milliseconds(6000)));
  EXPECT_NE(std::string::npos, job.line.find("silence"));
  EXPECT_NE(std::string::npos, vptest::read_file(job.txt).find("TEXT \"no cut, no close\""));
}

// A cut alone is a job: a test can see it in the transcript.
TEST(Connections, ACutAloneIsAJobOfOneWhiteRow) {
  std::string ip;
  auto printer = vptest::start_tcp({}, &ip);
  ASSERT_TRUE(printer);
  Client c(ip);
  ASSERT_TRUE(c.send(Bytes{0x1D, 0x56, 0x00}));
  vptest::JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  EXPECT_NE(std::string::npos, job.line.find("576 x 1 dots, 1 commands, ended by cut")) << job.line;
  EXPECT_EQ(std::vector<std::string>{"GS V 0"}, vptest::read_lines(job.txt));
  // Settings alone, ended by silence, are still no job.
  ASSERT_TRUE(c.send(Bytes{0x1B, 0x40, 0x1B, 0x61, 0x01}));
  EXPECT_FALSE(printer->next_job(&job, std::chrono::milliseconds(3000)));
}

TEST(Connections, RandomMegabytesNeitherCrashNorGrowMemory) {
  std::string ip;
  auto printer = vptest::start_tcp({}, &ip);
  ASSERT_TRUE(printer);
  std::mt19937 rng(4242);
  long first_rss = 0, max_rss = 0;
  for (int round = 0; round < 4; ++round) {
    Client c(ip);
    Bytes junk(1 << 20);
    for (auto& b : junk) b = static_cast<uint8_t>(rng());
    c.send(junk);
    c.close();
    // Still alive and answering.
    Client probe(ip);
    ASSERT_TRUE(probe.send(kDleEot1));
    Bytes r;
    int got = 0;
    for (int i = 0; i < 60 && got <= 0; ++i) got = probe.recv_bytes(&r, 1, 1000);
    ASSERT_TRUE(printer->alive());
    const long rss = printer->rss_kb();
    if (round == 0) first_rss = rss;
    max_rss = std::max(max_rss, rss);
  }
  // A page is at most 576 x 16384 dots; the parser keeps at most 1 MiB.
  EXPECT_LT(max_rss, 150 * 1024) << "first " << first_rss;
}

}  // namespace
