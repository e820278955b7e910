// The device node (--device): a printer node that is no terminal, met first
// with plain system calls as a usblp node would be, then by the library.
// Skipped, with the reason, where /dev/fuse cannot be opened.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "quillmar.h"
#include "watchdog.h"

namespace {

using qtest::ms_since;
using std::chrono::steady_clock;

const uint8_t kDleEot1[] = {0x10, 0x04, 0x01};
constexpr uint8_t kOnlineClosed = 0x16;

bool mounted(const std::string& path) {
  std::ifstream f("/proc/self/mountinfo");
  for (std::string l; std::getline(f, l);) {
    if (l.find(" " + path + " ") != std::string::npos) return true;
  }
  return false;
}

// The program with --device DIR/lp0 and `args` besides.
class DeviceNode : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!vptest::fuse_available(&why)) GTEST_SKIP() << why;
  }
  // False when the program did not start.
  bool start(std::vector<std::string> args = {}, const std::string& path = {}) {
    path_ = path.empty() ? vptest::temp_dir() + "/lp0" : path;
    args.insert(args.begin(), {"--device", path_});
    printer_ = std::make_unique<vptest::PrinterProcess>(args);
    return printer_->ready();
  }
  void TearDown() override {
    if (!printer_) return;
    EXPECT_EQ(0, printer_->stop());
    // A mount left behind (its unmount helper gone as well) is removed here.
    if (mounted(path_)) (void)std::system(("fusermount3 -u -z " + path_).c_str());
    EXPECT_FALSE(mounted(path_));
  }
  int open_node(int flags) const { return ::open(path_.c_str(), O_RDWR | O_CLOEXEC | flags); }

  std::string path_;
  std::unique_ptr<vptest::PrinterProcess> printer_;
};

TEST_F(DeviceNode, IsNoTerminalAndHasOneOpener) {
  ASSERT_TRUE(start());
  const int fd = open_node(O_NONBLOCK);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  termios t{};
  EXPECT_EQ(-1, ::tcgetattr(fd, &t));
  EXPECT_EQ(ENOTTY, errno);
  EXPECT_EQ(0, ::isatty(fd));
  EXPECT_EQ(-1, open_node(0)) << "a second opener";
  EXPECT_EQ(EBUSY, errno);
  ::close(fd);
  const int again = open_node(0);
  EXPECT_GE(again, 0) << "the node stayed busy after its close";
  ::close(again);
}

TEST_F(DeviceNode, AnswersByReadAndPoll) {
  ASSERT_TRUE(start());
  const int fd = open_node(O_NONBLOCK);
  ASSERT_GE(fd, 0);
  uint8_t b = 0;
  EXPECT_EQ(-1, ::read(fd, &b, 1));
  EXPECT_EQ(EAGAIN, errno) << "a reply before any query";
  pollfd p{fd, POLLOUT, 0};
  EXPECT_EQ(1, ::poll(&p, 1, 1000));
  ASSERT_EQ(3, ::write(fd, kDleEot1, 3));
  p = {fd, POLLIN, 0};
  ASSERT_EQ(1, ::poll(&p, 1, 1000)) << "no POLLIN for the reply";
  ASSERT_EQ(1, ::read(fd, &b, 1));
  EXPECT_EQ(kOnlineClosed, b);
  EXPECT_EQ(-1, ::read(fd, &b, 1));
  ::close(fd);
}

// Blocking I/O: a read waiting in one thread holds up no write in another,
// and gets the reply to it.
TEST_F(DeviceNode, AWaitingReadHoldsUpNoWrite) {
  ASSERT_TRUE(start());
  const int fd = open_node(0);
  ASSERT_GE(fd, 0);
  qtest::Watchdog dog(5000, "a read waiting on the node");
  int got = -1;
  std::thread reader([&] {
    uint8_t b = 0;
    if (::read(fd, &b, 1) == 1) got = b;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = steady_clock::now();
  EXPECT_EQ(3, ::write(fd, kDleEot1, 3));
  EXPECT_LT(ms_since(t0), 500);
  reader.join();
  EXPECT_EQ(kOnlineClosed, got);
  ::close(fd);
}

// kill -9 leaves the node's file (its mount goes with the process): the
// next start takes it over. Anyone else's file at the path is still refused.
TEST_F(DeviceNode, TheNodeAKilledPrinterLeftIsTakenOver) {
  ASSERT_TRUE(start());
  const long pid = printer_->status_kib("Pid");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(0, ::kill(static_cast<pid_t>(pid), SIGKILL));
  const int status = printer_->stop();
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  printer_.reset();
  const auto t0 = steady_clock::now();
  while (mounted(path_) && ms_since(t0) < 3000)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(mounted(path_)) << "the killed printer's mount is still there";
  EXPECT_EQ(0, ::access(path_.c_str(), F_OK)) << "no leftover to take over";
  const std::string path = path_;
  ASSERT_TRUE(start({}, path)) << "the leftover node was refused";
  const int fd = open_node(0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(3, ::write(fd, kDleEot1, 3));
  uint8_t b = 0;
  EXPECT_EQ(1, ::read(fd, &b, 1));
  EXPECT_EQ(kOnlineClosed, b);
  ::close(fd);
  EXPECT_EQ(0, printer_->stop());
  EXPECT_NE(0, ::access(path.c_str(), F_OK)) << "the node's file outlived a clean stop";
  // A file of someone else's at the path: refused, and left as it was.
  { std::ofstream(path) << "someone's\n"; }
  printer_ = std::make_unique<vptest::PrinterProcess>(std::vector<std::string>{"--device", path});
  EXPECT_FALSE(printer_->ready());
  EXPECT_EQ("someone's\n", vptest::read_file(path));
  printer_.reset();
  ::unlink(path.c_str());
}

// Many threads reading at once, as a blocking node allows: each waits for
// a reply, none is refused.
TEST_F(DeviceNode, ManyBlockingReadsWaitTogether) {
  ASSERT_TRUE(start());
  const int fd = open_node(0);
  ASSERT_GE(fd, 0);
  constexpr int kReaders = 8;
  qtest::Watchdog dog(5000, "reads waiting on the node");
  std::vector<int> got(kReaders, -1), err(kReaders, 0);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.emplace_back([&, i] {
      uint8_t b = 0;
      if (::read(fd, &b, 1) == 1)
        got[static_cast<size_t>(i)] = b;
      else
        err[static_cast<size_t>(i)] = errno;
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < kReaders; ++i) ASSERT_EQ(3, ::write(fd, kDleEot1, 3));
  for (auto& t : readers) t.join();
  for (int i = 0; i < kReaders; ++i) {
    EXPECT_EQ(kOnlineClosed, got[static_cast<size_t>(i)])
        << "reader " << i << ": " << std::strerror(err[static_cast<size_t>(i)]);
  }
  ::close(fd);
}

// --fault no-read: writes are held back (EAGAIN without blocking, no POLLOUT),
// and a writer blocked on the node can still be killed.
TEST_F(DeviceNode, NoReadHoldsWritesAndTheWriterCanBeKilled) {
  ASSERT_TRUE(start({"--fault", "no-read"}));
  const int fd = open_node(O_NONBLOCK);
  ASSERT_GE(fd, 0);
  pollfd p{fd, POLLOUT, 0};
  EXPECT_EQ(0, ::poll(&p, 1, 300));
  EXPECT_EQ(-1, ::write(fd, "x", 1));
  EXPECT_EQ(EAGAIN, errno);
  ::close(fd);
  const pid_t child = ::fork();
  if (child == 0) {
    const int blocking = open_node(0);
    (void)!::write(blocking, "held", 4);
    ::_exit(0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(0, ::waitpid(child, &status, WNOHANG)) << "the write was not held";
  ::kill(child, SIGKILL);
  const auto t0 = steady_clock::now();
  while (::waitpid(child, &status, WNOHANG) == 0 && ms_since(t0) < 2000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(WIFSIGNALED(status)) << "the writer could not be killed";
  EXPECT_LT(ms_since(t0), 1000);
}

// The library on a printer node that is no terminal.
TEST_F(DeviceNode, TheLibraryPrintsAndReadsTheStatus) {
  ASSERT_TRUE(start());
  ASSERT_EQ(1, AbrePortaSerial(path_.c_str(), 0));
  EXPECT_EQ(24, Le_Status());
  EXPECT_EQ(2, Le_Status_Gaveta());
  EXPECT_EQ(1, ImprimeTexto("over the device node\n", 0, 0, 0, 0));
  EXPECT_EQ(1, AcionaGuilhotina());
  FechaPortaSerial();
  vptest::JobFiles job;
  ASSERT_TRUE(printer_->next_job(&job));
  EXPECT_NE(std::string::npos, vptest::read_file(job.txt).find("TEXT \"over the device node\""));
}

TEST_F(DeviceNode, TheLibrarysWritesTimeOutWhenThePrinterReadsNothing) {
  ASSERT_TRUE(start({"--fault", "no-read"}));
  ASSERT_EQ(1, AbrePortaSerial(path_.c_str(), 0));
  const auto t0 = steady_clock::now();
  EXPECT_EQ(0, ImprimeTexto("never read\n", 0, 0, 0, 0));
  EXPECT_LT(ms_since(t0), 1000 + 100 + 1500);
  FechaPortaSerial();
}

// A printer that answers with empty packets: end of file is no reply.
TEST_F(DeviceNode, EndOfFileIsNoReplyForTheLibrary) {
  ASSERT_TRUE(start({"--fault", "no-answer"}));
  ASSERT_EQ(1, AbrePortaSerial(path_.c_str(), 0));
  const auto t0 = steady_clock::now();
  EXPECT_EQ(1, Le_Status());
  EXPECT_EQ(0, Le_Status_Gaveta());
  EXPECT_LT(ms_since(t0), 2 * (2000 + 500));
  FechaPortaSerial();
}

}  // namespace
