// The library's own messages ("socket() failed", "recv() failed", and the
// earlier build's lines on standard output) must never end the process nor
// reach the printer: standard error and output a broken pipe, or descriptors
// 1 and 2 closed at start so that the next socket would take their numbers.
// Each case runs in a child process, whose standard descriptors it changes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "fixtures.h"

namespace qtest {
namespace {

// Runs `body` in a child; its exit code, or 128 + the signal that ended it.
int in_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) _exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Every call that writes a message: a receive that fails (the printer resets
// the connection after the status request), the earlier build's Code 128
// line, and a socket that cannot be made (no descriptor left).
int calls_that_write_messages(const std::string& address) {
  if (AbreSocket(address.c_str(), 3) == 0) return 10;
  char pairs[] = "10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31";
  if (ImprimeCode128_C(pairs, 0, 50, 2) == 0) return 11;
  if (Le_Status() != 1) return 12;
  FechaSocket();
  rlimit limit{64, 64};
  ::setrlimit(RLIMIT_NOFILE, &limit);
  while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
  }
  if (AbreSocket(address.c_str(), 3) != 0) return 13;
  return 0;
}

TcpPrinter::Options resets_after_the_request() {
  TcpPrinter::Options o;
  o.reset_after = 35 + 35 + 3;  // the two Code 128 symbols and the request
  return o;
}

TEST(Diagnostics, BrokenPipeOnStandardErrorAndOutputIsNoSigpipe) {
  TcpPrinter printer(resets_after_the_request());
  const int code = in_child([&] {
    ::signal(SIGPIPE, SIG_DFL);
    int p[2];
    if (::pipe(p) != 0) return 20;
    ::close(p[0]);
    ::dup2(p[1], STDOUT_FILENO);
    ::dup2(p[1], STDERR_FILENO);
    return calls_that_write_messages(printer.address());
  });
  EXPECT_EQ(0, code) << (code == 128 + SIGPIPE ? "killed by SIGPIPE" : "a call failed");
}

TEST(Diagnostics, ClosedStandardDescriptorsNeverBecomeThePrinter) {
  TcpPrinter printer(resets_after_the_request());
  const int code = in_child([&] {
    ::close(STDOUT_FILENO);
    ::close(STDERR_FILENO);
    if (AbreSocket(printer.address().c_str(), 3) == 0) return 30;
    const bool still_closed =
        ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && ::fcntl(STDERR_FILENO, F_GETFD) == -1;
    FechaSocket();
    if (!still_closed) return 31;
    return calls_that_write_messages(printer.address());
  });
  EXPECT_EQ(0, code);
  printer.sync();
  const Bytes got = printer.take();
  const std::string text(got.begin(), got.end());
  EXPECT_EQ(std::string::npos, text.find("failed")) << "a message reached the printer";
  EXPECT_EQ(std::string::npos, text.find("Parte")) << "a message reached the printer";
}

}  // namespace
}  // namespace qtest
