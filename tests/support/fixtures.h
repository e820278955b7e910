// Fixtures of the library tests: the library connected to a fake printer over
// the serial path (a pseudo-terminal) or TCP (a loopback listener), and the
// results that differ between the two builds.
//
// A family's table runs over both transports through one fixture:
//   class TextTable : public TransportTableTest<TextCase> {};
//   TEST_P(TextTable, SendsExactFrame) {
//     EXPECT_EQ(sent(), Case().call());
//     EXPECT_EQ(..., to_hex(printer().take(n)));
//   }
//   INSTANTIATE_TEST_SUITE_P(All, TextTable, OnBothTransports(kTextCases), CaseName);
// and a single test over both with TransportTest and OnBothTransports().
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "case_name.h"
#include "fake_printer.h"
#include "quillmar.h"

namespace qtest {

inline constexpr bool kEarlierBuild = QUILLMAR_EARLIER_BUILD != 0;

// What a transmitting export returns when its frame left over each
// transport: the earlier build tells the transport apart (1 serial, 2 TCP).
inline constexpr int kSentSerial = 1;
inline constexpr int kSentTcp = kEarlierBuild ? 2 : 1;
// What AbreSocket returns on success.
inline constexpr int kSocketOpened = kEarlierBuild ? 7 : 1;

inline constexpr Transport kTransports[] = {Transport::kSerial, Transport::kTcp};

inline int SentOver(Transport t) { return t == Transport::kSerial ? kSentSerial : kSentTcp; }

// The settings every barcode frame starts with: ESC @, ESC a j, GS w w,
// GS h h, GS H hri.
inline Bytes BarcodeSettings(uint8_t j, uint8_t w, uint8_t h, uint8_t hri) {
  return concat(
      {hex("1B 40 1B 61"), {j}, hex("1D 77"), {w}, hex("1D 68"), {h}, hex("1D 48"), {hri}});
}

// The library connected to a fake printer over one transport, closed again
// when it goes.
class Connection {
 public:
  // Opens the connection with `profile`; check opened() afterwards.
  Connection(Transport transport, int profile = 0) : transport_(transport) {
    if (transport == Transport::kSerial) {
      auto pty = std::make_unique<PtyPrinter>();
      opened_ = AbrePortaSerial(pty->path().c_str(), profile) == 1;
      printer_ = std::move(pty);
    } else {
      auto tcp = std::make_unique<TcpPrinter>();
      opened_ = AbreSocket(tcp->address().c_str(), profile) == kSocketOpened;
      printer_ = std::move(tcp);
    }
  }
  ~Connection() {
    if (transport_ == Transport::kSerial) {
      FechaPortaSerial();
    } else {
      FechaSocket();
    }
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool opened() const { return opened_; }
  Transport transport() const { return transport_; }
  FakePrinter& printer() { return *printer_; }
  // What a printing export returns when its frame left.
  int sent() const { return SentOver(transport_); }

 private:
  Transport transport_;
  std::unique_ptr<FakePrinter> printer_;
  bool opened_ = false;
};

// A test whose parameter is a transport, or a (transport, case) pair: the
// library is connected over that transport (profile 0) before the test body.
// A fixture that needs another profile or must skip first overrides SetUp and
// calls Connect itself.
template <typename Param>
class OverTransport : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override { Connect(0); }
  void TearDown() override { connection_.reset(); }

  void Connect(int profile) {
    connection_ = std::make_unique<Connection>(transport(), profile);
    ASSERT_TRUE(connection_->opened()) << "the library did not open " << TransportName(transport());
  }
  Transport transport() const {
    if constexpr (std::is_same_v<Param, Transport>) {
      return this->GetParam();
    } else {
      return std::get<0>(this->GetParam());
    }
  }
  FakePrinter& printer() { return connection_->printer(); }
  int sent() const { return SentOver(transport()); }

 private:
  std::unique_ptr<Connection> connection_;
};

// One test over both transports.
using TransportTest = OverTransport<Transport>;

// A table of cases over both transports; Case() is this test's case.
template <typename CaseT>
class TransportTableTest : public OverTransport<std::tuple<Transport, CaseT>> {
 protected:
  const CaseT& Case() const { return std::get<1>(this->GetParam()); }
};

inline auto OnBothTransports() { return ::testing::ValuesIn(kTransports); }

template <typename Cases>
auto OnBothTransports(const Cases& cases) {
  return ::testing::Combine(::testing::ValuesIn(kTransports), ::testing::ValuesIn(cases));
}

// The library on one transport only, for what only that transport has.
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

class TcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    printer_ = std::make_unique<TcpPrinter>();
    ASSERT_EQ(kSocketOpened, AbreSocket(printer_->address().c_str(), 0));
  }
  void TearDown() override { FechaSocket(); }
  TcpPrinter& printer() { return *printer_; }

 private:
  std::unique_ptr<TcpPrinter> printer_;
};

}  // namespace qtest
