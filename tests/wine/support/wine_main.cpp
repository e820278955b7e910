// main() of the test programs that run under Wine. A test that shows
// something Wine cannot show is skipped with the reason, and reported as
// skipped, never as passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// One test to leave out: its full "Suite.Name", as the filter matches it, and the reason printed
// beside it.
struct Skip {
  const char* test;
  const char* reason;
};

const Skip kSkips[] = {
    {"SerialPort.SecondProcessIsRefused",
     "Wine does not enforce CreateFileA's exclusive use (share mode 0) of a COM port, so a "
     "second opener is not refused there; only real Windows can show it"},
    {"Survival.DescriptorLimitExhausted",
     "Windows has no descriptor limit (RLIMIT_NOFILE) to exhaust, so socket() cannot be made "
     "to fail this way under Wine"},
};

// Matches the whole name. A '*' first tries to stand for nothing, then takes one character of the
// name and stays in force, so "S*t" matches "Slot" after the star has taken "lo".
bool glob(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') return glob(pattern + 1, name) || (*name != '\0' && glob(pattern, name + 1));
  return *name != '\0' && (*pattern == '?' || *pattern == *name) && glob(pattern + 1, name + 1);
}

// For the last pattern `end` is npos, and the huge count makes substr take the rest of the string.
bool any_matches(const std::string& patterns, const char* name) {
  size_t start = 0;
  for (;;) {
    const size_t end = patterns.find(':', start);
    if (glob(patterns.substr(start, end - start).c_str(), name)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// gtest's filter: positive patterns, then '-' and negative ones.
bool selected(const std::string& filter, const char* name) {
  // An empty positive part selects everything, so "-A.*" means all but A's tests.
  const size_t dash = filter.find('-');
  const std::string positive = filter.substr(0, dash);
  if (!any_matches(positive.empty() ? "*" : positive, name)) return false;
  return dash == std::string::npos || !any_matches(filter.substr(dash + 1), name);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string filter = GTEST_FLAG_GET(filter);
  std::string excluded;
  for (const Skip& s : kSkips) {
    if (!selected(filter, s.test)) continue;
    // A listing still names these tests, so nothing is reported or excluded.
    if (GTEST_FLAG_GET(list_tests)) continue;
    std::printf("[  SKIPPED ] %s: %s\n", s.test, s.reason);
    excluded += std::string(excluded.empty() ? "" : ":") + s.test;
  }
  if (!excluded.empty()) {
    // "A.*" becomes "A.*-X.y", while "A.*-A.b" already has its dash and becomes "A.*-A.b:X.y".
    GTEST_FLAG_SET(filter, filter + (filter.find('-') == std::string::npos ? "-" : ":") + excluded);
  }
  std::fflush(stdout);
  return RUN_ALL_TESTS();
}
