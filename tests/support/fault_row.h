// What the two fault tables (the library's and the virtual printer's) share:
// the deadlines and slack (deadlines.h), the figures a row measured, and the
// row printed as a line of a Markdown table and recorded as a property.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "deadlines.h"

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

}  // namespace qtest
