// The test bench's sample receipt, printed through the library to the
// virtual printer: its QR code reads back as the consultation URL, its
// Code 128 as the access key, and its transcript holds every text line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "font.h"
#include "harness.h"
#include "quillmar.h"
#include "sample_documents.h"

namespace {

std::vector<std::string> text_lines_of(const std::string& block) {
  std::vector<std::string> out;
  std::stringstream ss(block);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty()) continue;  // a bare line feed: no text command
    std::string t = "TEXT \"";
    for (unsigned char b : line) {
      if (b == '"' || b == '\\') t += '\\';
      qvp::append_utf8(t, qvp::decode_byte(16, b));
    }
    out.push_back(t + "\"");
  }
  return out;
}

void check_receipt(const std::string& model, const std::string& picture) {
  std::string address;
  auto printer = vptest::start_tcp({}, &address);
  ASSERT_TRUE(printer);
  ASSERT_EQ(1, AbreSocket(address.c_str(), 0));
  std::string pairs = samples::kAccessKeyPairs;
  samples::print_receipt(model, pairs.data());
  vptest::JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  FechaSocket();
  if (!picture.empty()) vptest::keep_picture(job.png, picture);
  EXPECT_EQ(std::vector<std::string>{samples::kConsultationUrl}, vptest::decode(job.png, "QRCode"));
  auto keys = vptest::decode(job.png, "Code128");
  std::string key;
  if (model == "RQ50") {  // two symbols of 22 digits, top one first in the key
    ASSERT_EQ(2u, keys.size());
    const std::string digits = samples::kAccessKeyDigits;
    EXPECT_TRUE((keys[0] + keys[1] == digits) || (keys[1] + keys[0] == digits));
  } else {
    EXPECT_EQ(std::vector<std::string>{samples::kAccessKeyDigits}, keys);
  }
  const auto lines = vptest::read_lines(job.txt);
  for (int b = 1; b <= 3; ++b) {
    for (const auto& expected : text_lines_of(samples::receipt_block(b))) {
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), expected)) << expected;
    }
  }
}

TEST(Receipt, RendersWithItsSymbolsAndEveryLine) { check_receipt("RQ41-H", "receipt"); }
TEST(Receipt, TwoDimensionalCommandModel) { check_receipt("RQ12-F", ""); }
TEST(Receipt, TwoSymbolCode128Model) { check_receipt("RQ50", ""); }

}  // namespace
