// A confirmed job against the virtual printer in each of its states
// (--state): the job reaches it every time, but only an online printer
// confirms it; the others give QM_ENOTREADY with the state in words.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quillmar_printer.h"
#include "virtual_printer.h"

namespace qtest {
namespace {

struct StateCase {
  const char* name;
  const char* state;  // --state
  int result;
  const char* words;  // in the reason
};
const StateCase kStates[] = {
    {"online", "online", QM_OK, ""},
    {"offline", "offline", QM_ENOTREADY, "cannot print it: offline"},
    {"cover_open", "cover-open", QM_ENOTREADY, "cannot print it: offline: cover open"},
    {"paper_out", "paper-out", QM_ENOTREADY, "cannot print it: offline: paper out"},
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class ConfirmOnTheVirtualPrinter : public ::testing::TestWithParam<StateCase> {};

TEST_P(ConfirmOnTheVirtualPrinter, OnlyAPrinterThatCanPrintConfirms) {
  std::string ip;
  auto vp = start_tcp({"--state", GetParam().state}, &ip);
  ASSERT_NE(nullptr, vp) << "the virtual printer did not start";
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + ip).c_str(), nullptr)) << qm_error(nullptr);
  ASSERT_EQ(QM_OK, qm_begin(p));
  EXPECT_EQ(QM_OK, qm_text(p, "confirmed?\n"));
  EXPECT_EQ(QM_OK, qm_cut(p, 0));
  EXPECT_EQ(GetParam().result, qm_end(p, 1)) << qm_error(p);
  const std::string reason = qm_error(p);
  EXPECT_NE(std::string::npos, reason.find(GetParam().words)) << reason;
  qm_close(p);
}

INSTANTIATE_TEST_SUITE_P(States, ConfirmOnTheVirtualPrinter, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace qtest
