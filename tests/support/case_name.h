// The name of a parameterised test case, for INSTANTIATE_TEST_SUITE_P: the
// case's `name` (or `id`) member, or else its index, prefixed with its
// transport when the parameter is a (Transport, case) pair. One template for
// every table:
//   INSTANTIATE_TEST_SUITE_P(All, MyTable, ::testing::ValuesIn(kCases), CaseName);
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>

namespace qtest {

enum class Transport { kSerial, kTcp };

inline std::string TransportName(Transport t) { return t == Transport::kSerial ? "serial" : "tcp"; }
inline void PrintTo(Transport t, std::ostream* os) { *os << TransportName(t); }

// A case without a name is named by its place in the table.
template <typename Case>
std::string NameOf(const Case& c, size_t index) {
  if constexpr (std::is_same_v<Case, Transport>) {
    return TransportName(c);
  } else if constexpr (requires { c.name; }) {
    return std::string(c.name);
  } else if constexpr (requires { c.id; }) {
    return std::string(c.id);
  } else {
    return std::to_string(index);
  }
}

template <typename Case>
std::string NameOf(const std::tuple<Transport, Case>& p, size_t index) {
  return TransportName(std::get<0>(p)) + "_" + NameOf(std::get<1>(p), index);
}

struct CaseNamer {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return NameOf(info.param, info.index);
  }
};
inline constexpr CaseNamer CaseName{};

}  // namespace qtest
