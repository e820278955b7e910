// The fault table: printers and systems that misbehave, one row each, every
// call under a watchdog so that a regression fails instead of hanging. A row
// names the fault, how it is provoked, the call, the longest the call may
// block (its deadline; the watchdog adds kSlackMs) and the expected result,
// and prints the figures it measured.
//
// This header holds what every row uses; each fault_rows_*.cpp file adds the
// rows of one theme to the table through its add_*_rows function, and
// fault_table.cpp gathers them and runs each row as one test.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fault_row.h"

namespace qtest {

// The frame the rows that fill a line send, again and again.
inline const std::string kLongText(8000, 'W');

// Interrupts the calling thread with SIGUSR1 every millisecond (no
// SA_RESTART, so every blocking system call sees EINTR), counting the signals
// delivered in g_signals.
inline std::atomic<int> g_signals{0};
class SignalStorm {
 public:
  SignalStorm();
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;
  ~SignalStorm();

 private:
  pthread_t target_;
  struct sigaction old_ {};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Fills a printer that stopped reading: long frames until one is refused.
// Returns the number of frames accepted before that.
int fill_until_refused(Figures& fig, int limit);

// Runs `body` in a child process (a fresh library state and namespace) and
// returns its exit status; the parent kills it at the limit.
int in_child(int limit_ms, const std::function<int()>& body);

// The exit status of a child that found the system unable to provoke its fault.
constexpr int kSkip = 77;

using FaultRow = CallRow;

// Each theme's rows, appended to the table.
void add_connecting_rows(std::vector<FaultRow>& rows);
void add_not_reading_rows(std::vector<FaultRow>& rows);
void add_status_rows(std::vector<FaultRow>& rows);
void add_reset_and_close_rows(std::vector<FaultRow>& rows);
void add_process_rows(std::vector<FaultRow>& rows);

}  // namespace qtest
