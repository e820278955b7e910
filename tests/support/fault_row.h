// What the fault tables (the library's, its peer-close rows and the virtual
// printer's) share: the deadlines and slack (deadlines.h), the figures a row
// measured, the row printed as a line of a Markdown table and recorded as a
// property, and the library's rows themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "deadlines.h"
#include "watchdog.h"

namespace qtest {

// What a row measured, printed with the row.
struct Figures {
  int64_t longest_ms = 0;  // the longest single block, where a row times its calls
  std::vector<std::string> notes;
  void note(const std::string& name, int64_t value) {
    notes.push_back(name + " " + std::to_string(value));
  }
  // `head`, then every note, separated by "; ".
  std::string text(const std::string& head) const {
    std::ostringstream out;
    out << head;
    for (const std::string& n : notes) out << "; " << n;
    return out.str();
  }
};

// Prints "| cell | cell | ... | figures |" and records the figures with the
// test's result.
inline void report_row(std::initializer_list<std::string> cells, const std::string& figures) {
  std::string line = "|";
  for (const std::string& c : cells) line += " " + c + " |";
  std::printf("%s %s |\n", line.c_str(), figures.c_str());
  ::testing::Test::RecordProperty("figures", figures);
}

struct Timed {
  int result;
  int64_t ms;
};

// Runs one call under a watchdog at deadline + slack, and records its block.
inline Timed timed(Figures& fig, int deadline_ms, const char* what,
                   const std::function<int()>& call) {
  Watchdog dog(deadline_ms + kSlackMs, what);
  const auto t0 = std::chrono::steady_clock::now();
  const int r = call();
  const int64_t ms = ms_since(t0);
  fig.longest_ms = std::max(fig.longest_ms, ms);
  EXPECT_LE(ms, deadline_ms + kSlackMs) << what;
  return {r, ms};
}

// A row of the library's tables: the fault, how it is provoked, the call, the
// longest the call may block (the watchdog adds kSlackMs), the expected
// result, and the row's body.
struct CallRow {
  std::string id;
  const char* fault;
  const char* provoked;
  const char* call;
  int deadline_ms;
  const char* expected;
  std::function<void(Figures&)> run;
};
inline void PrintTo(const CallRow& r, std::ostream* os) { *os << r.id; }

// Prints a library row with its figures, its longest block first.
inline void report_call_row(const CallRow& row, const Figures& fig) {
  report_row(
      {row.fault, row.provoked, row.call, std::to_string(row.deadline_ms) + " ms", row.expected},
      fig.text("longest block " + std::to_string(fig.longest_ms) + " ms"));
}

}  // namespace qtest
