// Fixtures shared by the library tests: the library connected to a fake
// printer over each transport, and the results that differ between builds.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "fake_printer.h"
#include "quillmar.h"

namespace qtest {

inline constexpr bool kEarlierBuild = QUILLMAR_EARLIER_BUILD != 0;

// What a transmitting export returns when its frame left over each
// transport: the earlier build tells the transport apart (1 serial, 2 TCP).
inline constexpr int kSentSerial = 1;
inline constexpr int kSentTcp = kEarlierBuild ? 2 : 1;

// The library on the serial path, connected to a pseudo-terminal printer.
class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<PtyPrinter>();
    ASSERT_EQ(1, AbrePortaSerial(printer_->path().c_str(), 0));
  }
  void TearDown() override { FechaPortaSerial(); }
  PtyPrinter& printer() { return *printer_; }

 private:
  std::unique_ptr<PtyPrinter> printer_;
};

// The library over TCP, connected to a loopback printer.
class TcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<TcpPrinter>();
    ASSERT_EQ(kEarlierBuild ? 7 : 1, AbreSocket(printer_->address().c_str(), 0));
  }
  void TearDown() override { FechaSocket(); }
  TcpPrinter& printer() { return *printer_; }

 private:
  std::unique_ptr<TcpPrinter> printer_;
};

}  // namespace qtest
