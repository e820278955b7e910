// Fixtures of the printer object's tests: a qm_printer opened on a real peer
// of each kind of target, and what that peer received.
//
//   memory     memory: (the bytes collected, status from reply=)
//   tcp        tcp:127.x.y.z, a TcpPrinter on its own address, port 9100
//   tcp_name   tcp:localhost:PORT, a TcpPrinter on 127.0.0.1 at a port the
//              system picked: a name looked up, a port other than 9100
//   serial     serial:/dev/pts/N, a PtyPrinter
//   file       file:PATH, a capture file created by qm_open (no replies)
//
// A family's table runs over every kind through one fixture:
//   class Texts : public PrinterTable<Family> {};
//   TEST_P(Texts, ...) { Open(Case().options); Case().calls(printer()); ... Received(n) ... }
//   INSTANTIATE_TEST_SUITE_P(All, Texts, OnEveryKind(kTexts), KindCaseName);
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "bytes.h"
#include "case_name.h"
#include "fake_printer.h"
#include "quillmar_printer.h"

namespace qmtest {

using qtest::Bytes;
using qtest::concat;
using qtest::hex;
using qtest::text_bytes;
using qtest::to_hex;
using qtest::operator+;
using std::chrono::milliseconds;

enum class Kind { kMemory, kTcp, kTcpName, kSerial, kFile };

inline constexpr Kind kEveryKind[] = {Kind::kMemory, Kind::kTcp, Kind::kTcpName, Kind::kSerial,
                                      Kind::kFile};
// The kinds whose printer answers a status request.
inline constexpr Kind kAnsweringKinds[] = {Kind::kMemory, Kind::kTcp, Kind::kTcpName,
                                           Kind::kSerial};

inline std::string KindName(Kind k) {
  switch (k) {
    case Kind::kMemory: return "memory";
    case Kind::kTcp: return "tcp";
    case Kind::kTcpName: return "tcp_name";
    case Kind::kSerial: return "serial";
    case Kind::kFile: return "file";
  }
  return "?";
}
inline void PrintTo(Kind k, std::ostream* os) { *os << KindName(k); }

// What a printer answers: DLE EOT 1, 2 and 4, and ESC v (profile 2). The
// memory printer reads ESC v's answer from the DLE EOT 4 byte (bits 5 and 6
// set: 0C, paper out; else 00), so a case for it keeps the two consistent.
struct Replies {
  uint8_t eot1 = 0x16, eot2 = 0x12, eot4 = 0x12;
  uint8_t paper = 0x00;
};

inline bool regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The far side of one printer target.
class Peer {
 public:
  explicit Peer(Kind kind) : kind_(kind) {
    switch (kind) {
      case Kind::kMemory: target_ = "memory:"; break;
      case Kind::kTcp: {
        auto tcp = std::make_unique<qtest::TcpPrinter>();
        target_ = "tcp:" + tcp->address();  // the default port, 9100
        fake_ = std::move(tcp);
        break;
      }
      case Kind::kTcpName: {
        qtest::TcpPrinter::Options o;
        o.ip = "127.0.0.1";
        o.port = 0;
        auto tcp = std::make_unique<qtest::TcpPrinter>(o);
        target_ = "tcp:localhost:" + std::to_string(tcp->port());
        fake_ = std::move(tcp);
        break;
      }
      case Kind::kSerial: {
        auto pty = std::make_unique<qtest::PtyPrinter>();
        target_ = "serial:" + pty->path();
        fake_ = std::move(pty);
        break;
      }
      case Kind::kFile: {
        char dir[] = "/tmp/qm-capture-XXXXXX";
        if (::mkdtemp(dir) != nullptr) dir_ = dir;
        file_ = dir_ + "/capture.bin";  // made by qm_open
        target_ = "file:" + file_;
        break;
      }
    }
  }
  ~Peer() {
    if (!file_.empty()) {
      ::unlink(file_.c_str());
      ::rmdir(dir_.c_str());
    }
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  Kind kind() const { return kind_; }
  const std::string& target() const { return target_; }
  const std::string& file() const { return file_; }
  // The fake printer of a tcp, tcp_name or serial peer; null otherwise.
  qtest::FakePrinter* fake() { return fake_.get(); }

  // Makes the printer answer status requests with `r`; for memory: the
  // option to open it with ("" for the others).
  std::string answer(const Replies& r) {
    if (kind_ == Kind::kMemory) {
      char option[40];
      std::snprintf(option, sizeof option, "reply=%02X %02X %02X", r.eot1, r.eot2, r.eot4);
      return option;
    }
    if (fake_) {
      fake_->answer(hex("10 04 01"), {r.eot1});
      fake_->answer(hex("10 04 02"), {r.eot2});
      fake_->answer(hex("10 04 04"), {r.eot4});
      fake_->answer(hex("1B 76 01"), {r.paper});
    }
    return "";
  }

  // What the printer received since the last call; a peer across a line
  // waits up to `timeout` until at least n bytes are there.
  Bytes received(qm_printer* p, size_t n, milliseconds timeout = milliseconds(5000)) {
    if (kind_ == Kind::kMemory) {
      size_t count = 0;
      const unsigned char* bytes = qm_memory(p, &count);
      Bytes out(bytes, bytes + count);
      qm_memory_clear(p);
      return out;
    }
    if (kind_ == Kind::kFile) {
      const std::string all = read_all(file_);
      Bytes out(all.begin() + static_cast<long>(std::min(offset_, all.size())), all.end());
      offset_ = all.size();
      return out;
    }
    return fake_->take(n, timeout);
  }

 private:
  Kind kind_;
  std::unique_ptr<qtest::FakePrinter> fake_;
  std::string target_, dir_, file_;
  size_t offset_ = 0;
};

// A test whose parameter is a Kind, or a (Kind, case) pair.
template <typename Param>
class OnPrinterBase : public ::testing::TestWithParam<Param> {
 protected:
  void TearDown() override {
    if (p_ != nullptr) qm_close(p_);
    p_ = nullptr;
    peer_.reset();
  }
  Kind kind() const {
    if constexpr (std::is_same_v<Param, Kind>) {
      return this->GetParam();
    } else {
      return std::get<0>(this->GetParam());
    }
  }
  Peer& peer() {
    if (!peer_) peer_ = std::make_unique<Peer>(kind());
    return *peer_;
  }
  // Opens the printer on this test's peer with `options` and, when given,
  // the status replies it is to answer with.
  void Open(const std::string& options = "", const Replies* replies = nullptr) {
    std::string all = options;
    if (replies != nullptr) {
      const std::string extra = peer().answer(*replies);
      if (!extra.empty()) all += (all.empty() ? "" : ",") + extra;
    }
    ASSERT_EQ(QM_OK, qm_open(&p_, peer().target().c_str(), all.c_str()))
        << peer().target() << " " << all << ": " << qm_error(nullptr);
    ASSERT_NE(nullptr, p_);
  }
  qm_printer* printer() { return p_; }
  // Closes the printer before the test ends (the peer stays).
  void Close() {
    qm_close(p_);
    p_ = nullptr;
  }
  Bytes Received(size_t n, milliseconds timeout = milliseconds(5000)) {
    return peer().received(p_, n, timeout);
  }
  std::string Error() const { return qm_error(p_); }

 private:
  std::unique_ptr<Peer> peer_;
  qm_printer* p_ = nullptr;
};

using OnPrinter = OnPrinterBase<Kind>;

template <typename CaseT>
class PrinterTable : public OnPrinterBase<std::tuple<Kind, CaseT>> {
 protected:
  const CaseT& Case() const { return std::get<1>(this->GetParam()); }
};

inline auto OnEveryKind() { return ::testing::ValuesIn(kEveryKind); }
template <typename Cases>
auto OnEveryKind(const Cases& cases) {
  return ::testing::Combine(::testing::ValuesIn(kEveryKind), ::testing::ValuesIn(cases));
}
inline auto OnAnsweringKinds() { return ::testing::ValuesIn(kAnsweringKinds); }
template <typename Cases>
auto OnAnsweringKinds(const Cases& cases) {
  return ::testing::Combine(::testing::ValuesIn(kAnsweringKinds), ::testing::ValuesIn(cases));
}

// "tcp_name_bold" for (tcp_name, a case named bold); "serial" for a Kind.
struct KindCaseNamer {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    if constexpr (std::is_same_v<Param, Kind>) {
      return KindName(info.param);
    } else {
      return KindName(std::get<0>(info.param)) + "_" +
             qtest::NameOf(std::get<1>(info.param), info.index);
    }
  }
};
inline constexpr KindCaseNamer KindCaseName{};

// The reason contains `word`.
inline ::testing::AssertionResult Says(const std::string& reason, const std::string& word) {
  if (reason.find(word) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the reason \"" << reason << "\" lacks \"" << word << "\"";
}

}  // namespace qmtest
