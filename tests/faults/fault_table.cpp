// The fault table's shared machinery, the table gathered from every theme,
// and the one test that runs a row and prints it.
#include "fault_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "case_name.h"
#include "quillmar.h"
#include "watchdog.h"

namespace qtest {

using std::chrono::steady_clock;

// The handler is installed before the thread starts, since SIGUSR1's default action would end the
// process.
SignalStorm::SignalStorm() : target_(::pthread_self()) {
  struct sigaction sa {};
  sa.sa_handler = [](int) { g_signals.fetch_add(1, std::memory_order_relaxed); };
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(SIGUSR1, &sa, &old_);
  thread_ = std::thread([this] {
    while (!stop_.load()) {
      ::pthread_kill(target_, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
}

SignalStorm::~SignalStorm() {
  // The sender is stopped and joined before the old action returns; a signal sent after that could
  // meet the default action and kill the process.
  stop_ = true;
  thread_.join();
  ::sigaction(SIGUSR1, &old_, nullptr);
}

// A refusal on the fourth call returns 3, the frames accepted before it; -1 means all `limit`
// frames were accepted.
int fill_until_refused(Figures& fig, int limit) {
  for (int i = 0; i < limit; ++i) {
    const Timed t = timed(fig, write_ms(kLongText.size() + 18), "ImprimeTexto into a full peer",
                          [] { return ImprimeTexto(kLongText.c_str(), 0, 0, 0, 0); });
    if (t.result == 0) return i;
  }
  return -1;
}

int in_child(int limit_ms, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _Exit skips the atexit handlers and static destructors the child inherited from the test
  // process.
  if (pid == 0) std::_Exit(body());
  const auto t0 = steady_clock::now();
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (ms_since(t0) > limit_ms) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "child blocked for more than " << limit_ms << " ms";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Only the low 8 bits of the body's result survive, so 256 reads as 0; a child ended by a signal
  // gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Built on the first call, so the table does not depend on the order of static initialization
// across files.
const std::vector<FaultRow>& rows() {
  static const std::vector<FaultRow> table = [] {
    std::vector<FaultRow> table_rows;
    add_connecting_rows(table_rows);
    add_not_reading_rows(table_rows);
    add_status_rows(table_rows);
    add_process_rows(table_rows);
    add_reset_and_close_rows(table_rows);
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
  // A fatal assertion inside the row returns only from the row, so its figures are still reported.
  row.run(fig);
  report_call_row(row, fig);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultTable, ::testing::ValuesIn(rows()), CaseName);

}  // namespace
}  // namespace qtest
