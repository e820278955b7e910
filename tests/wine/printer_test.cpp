// The printer object (quillmar_printer.h) through Quillmar.dll under Wine,
// against the real peers: TCP printers on their own loopback addresses and
// on 127.0.0.1 and ::1 reached by name and by IPv6 address, pseudo-terminals
// served as COM ports, capture files and NUL, and memory:. Each test checks
// the bytes the peer received. Wine's timing is not real Windows timing:
// the bounds here are Wine's, with slack.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "descriptors.h"
#include "fake_printer.h"
#include "quillmar.h"
#include "quillmar_printer.h"
#include "watchdog.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

// A printer that is closed whatever the test's outcome.
struct Closer {
  void operator()(qm_printer* p) const { qm_close(p); }
};
using Printer = std::unique_ptr<qm_printer, Closer>;

Printer open_printer(const std::string& target, const char* options = nullptr) {
  qm_printer* p = nullptr;
  const int r = qm_open(&p, target.c_str(), options);
  EXPECT_EQ(QM_OK, r) << target << ": " << qm_error(nullptr);
  return Printer(p);
}

std::string why(const Printer& p) { return qm_error(p.get()); }

Bytes memory_bytes(qm_printer* p) {
  size_t n = 0;
  const unsigned char* b = qm_memory(p, &n);
  return b == nullptr ? Bytes{} : Bytes(b, b + n);
}

bool contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// A short receipt: styles, UTF-8 text, a raw command with a 0 byte, a QR
// code and a partial cut. Every call must succeed.
void print_receipt(qm_printer* p, int number) {
  const std::string line = "Café Nação nº " + std::to_string(number) + "\n";
  ASSERT_EQ(QM_OK, qm_style(p, "align=center,bold=1")) << qm_error(p);
  ASSERT_EQ(QM_OK, qm_text(p, line.c_str())) << qm_error(p);
  ASSERT_EQ(QM_OK, qm_style(p, "align=left,bold=0")) << qm_error(p);
  const uint8_t feed_none[] = {0x1B, 0x4A, 0x00};  // ESC J 0
  ASSERT_EQ(QM_OK, qm_raw(p, feed_none, sizeof feed_none)) << qm_error(p);
  ASSERT_EQ(QM_OK, qm_qr(p, "https://example.com", 19, "size=4")) << qm_error(p);
  ASSERT_EQ(QM_OK, qm_cut(p, 1)) << qm_error(p);
}

// The bytes of print_receipt on a fresh printer, then of a second receipt
// on the same printer (the code table is selected once per printer), as a
// memory: printer collects them.
struct ReceiptBytes {
  Bytes first, second;
};
ReceiptBytes receipt_bytes(int number) {
  Printer m = open_printer("memory:");
  print_receipt(m.get(), number);
  ReceiptBytes r;
  r.first = memory_bytes(m.get());
  print_receipt(m.get(), number);
  const Bytes all = memory_bytes(m.get());
  r.second.assign(all.begin() + static_cast<std::ptrdiff_t>(r.first.size()), all.end());
  return r;
}

std::string temp_path(const char* prefix) {
  char dir[MAX_PATH], name[MAX_PATH];
  if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, prefix, 0, name) == 0) return "";
  DeleteFileA(name);  // GetTempFileNameA made it; file: creates it again
  return name;
}

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Bytes kAskStatus1 = {0x10, 0x04, 0x01};

// --- Every kind of target gets the receipt ---------------------------------------

enum class Kind { kTcpAddress, kTcpAddressPort, kTcpName, kTcpIpv6, kSerial, kFile, kMemory };

// The far side of one target: what it received, and whether it answers.
class Peer {
 public:
  explicit Peer(Kind kind) : kind_(kind) {
    switch (kind) {
      case Kind::kTcpAddress:
      case Kind::kTcpAddressPort: {
        auto tcp = std::make_unique<TcpPrinter>();
        target_ = "tcp:" + tcp->address() + (kind == Kind::kTcpAddressPort ? ":9100" : "");
        printer_ = std::move(tcp);
        break;
      }
      case Kind::kTcpName:
      case Kind::kTcpIpv6: {
        const bool v6 = kind == Kind::kTcpIpv6;
        auto host = std::make_unique<HostPrinter>(v6 ? 6 : 4);
        target_ = std::string(v6 ? "tcp:[::1]:" : "tcp:localhost:") + std::to_string(host->port());
        printer_ = std::move(host);
        break;
      }
      case Kind::kSerial: {
        auto pty = std::make_unique<PtyPrinter>();
        target_ = "serial:" + pty->path();
        printer_ = std::move(pty);
        break;
      }
      case Kind::kFile:
        path_ = temp_path("qmp");
        target_ = "file:" + path_;
        break;
      case Kind::kMemory: target_ = "memory:"; break;
    }
  }
  ~Peer() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  const std::string& target() const { return target_; }
  // A capture file has nothing to say; the memory printer answers from its
  // reply= option (online by default).
  bool answers() const { return kind_ != Kind::kFile; }
  void answer_status() {
    if (printer_) printer_->answer(kAskStatus1, hex("16"));
  }
  // What reached the printer since the last look (n bytes expected).
  Bytes received(qm_printer* p, size_t n) {
    if (printer_) return printer_->take(n);
    Bytes all = kind_ == Kind::kFile ? file_bytes(path_) : memory_bytes(p);
    Bytes fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

 private:
  Kind kind_;
  std::string target_;
  std::string path_;
  std::unique_ptr<FakePrinter> printer_;
  size_t seen_ = 0;
};

struct KindCase {
  const char* name;
  Kind kind;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class EveryTarget : public ::testing::TestWithParam<KindCase> {};

// The receipt call by call, then as one job confirmed by the printer's
// answer to DLE EOT 1: the same bytes either way, the job's followed by the
// status request.
TEST_P(EveryTarget, GetsTheReceiptCallByCallAndAsOneConfirmedJob) {
  Peer peer(GetParam().kind);
  Watchdog dog(20000, peer.target());
  Printer p = open_printer(peer.target());
  ASSERT_NE(nullptr, p) << qm_error(nullptr);
  const ReceiptBytes expected = receipt_bytes(1);
  EXPECT_TRUE(
      contains(expected.first, hex("1B 74 10 43 61 66 E9 20 4E 61 E7 E3 6F 20 6E BA 20 31 0A")))
      << "no Windows-1252 text in " << to_hex(expected.first);
  EXPECT_TRUE(contains(expected.first, hex("1B 4A 00"))) << "the 0 byte was lost";
  EXPECT_EQ(hex("1D 56 42 00"), Bytes(expected.first.end() - 4, expected.first.end()))
      << "no partial cut";

  print_receipt(p.get(), 1);
  EXPECT_EQ(expected.first, peer.received(p.get(), expected.first.size()));

  peer.answer_status();
  ASSERT_EQ(QM_OK, qm_begin(p.get())) << why(p);
  print_receipt(p.get(), 1);
  const int ended = qm_end(p.get(), 1);
  if (peer.answers()) {
    EXPECT_EQ(QM_OK, ended) << why(p);
  } else {
    EXPECT_EQ(QM_ENOREPLY, ended) << why(p);
    EXPECT_NE(std::string::npos, why(p).find("not confirmed")) << why(p);
  }
  EXPECT_EQ(expected.second + kAskStatus1, peer.received(p.get(), expected.second.size() + 3));
}

const KindCase kKinds[] = {
    {"tcp_address", Kind::kTcpAddress}, {"tcp_address_port", Kind::kTcpAddressPort},
    {"tcp_localhost", Kind::kTcpName},  {"tcp_ipv6", Kind::kTcpIpv6},
    {"serial_com", Kind::kSerial},      {"file", Kind::kFile},
    {"memory", Kind::kMemory},
};
INSTANTIATE_TEST_SUITE_P(Kinds, EveryTarget, ::testing::ValuesIn(kKinds),
                         [](const auto& c) { return std::string(c.param.name); });

// A capture file grows: every printer opened on it adds to its end.
TEST(FileTarget, EachOpeningAppendsAndASecondHolderIsBusy) {
  const std::string path = temp_path("qmf");
  {
    Printer first = open_printer("file:" + path);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(QM_OK, qm_raw(first.get(), "one\n", 4));
    qm_printer* second = nullptr;
    EXPECT_EQ(QM_EBUSY, qm_open(&second, ("file:" + path).c_str(), nullptr));
    EXPECT_EQ(nullptr, second);
    EXPECT_NE(std::string::npos, std::string(qm_error(nullptr)).find("held by another process"))
        << qm_error(nullptr);
  }
  {
    Printer again = open_printer("file:" + path);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(QM_OK, qm_raw(again.get(), "two\n", 4));
  }
  EXPECT_EQ(text_bytes("one\ntwo\n"), file_bytes(path));
  DeleteFileA(path.c_str());
  Printer nul = open_printer("file:NUL");
  ASSERT_NE(nullptr, nul);
  EXPECT_EQ(QM_OK, qm_text(nul.get(), "to nowhere\n"));
}

// --- Serial settings, status -------------------------------------------------------

TEST(SerialTarget, SpeedAndFlowControlReachTheLine) {
  PtyPrinter printer;
  Printer p = open_printer("serial:" + printer.path(), "baud=38400,flow=rtscts");
  ASSERT_NE(nullptr, p);
  termios t{};
  ASSERT_TRUE(printer.line_settings(&t));
  EXPECT_EQ(B38400, cfgetospeed(&t));
  EXPECT_EQ(CRTSCTS, t.c_cflag & CRTSCTS);
  EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF));
  EXPECT_EQ(QM_OK, qm_raw(p.get(), "x", 1));
  EXPECT_EQ(text_bytes("x"), printer.take(1));
}

struct StatusCase {
  const char* name;
  bool serial;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
class Status : public ::testing::TestWithParam<StatusCase> {};

// DLE EOT 1, 2 and 4 answered: every field from its bit, the raw bytes kept.
// Silent: no reply, with the reason, never a made-up state.
TEST_P(Status, FieldsFromTheRepliesAndSilenceIsNoReply) {
  std::unique_ptr<FakePrinter> printer;
  std::string target;
  if (GetParam().serial) {
    auto pty = std::make_unique<PtyPrinter>();
    target = "serial:" + pty->path();
    printer = std::move(pty);
  } else {
    auto tcp = std::make_unique<TcpPrinter>();
    target = "tcp:" + tcp->address();
    printer = std::move(tcp);
  }
  Printer p = open_printer(target, "timeout=400");
  ASSERT_NE(nullptr, p);
  printer->answer(hex("10 04 01"), hex("12"));  // online, drawer open (bit 2 low)
  printer->answer(hex("10 04 02"), hex("36"));  // cover open, paper out
  printer->answer(hex("10 04 04"), hex("1E"));  // paper near its end
  qm_state s{};
  ASSERT_EQ(QM_OK, qm_status(p.get(), &s)) << why(p);
  EXPECT_EQ(1, s.online);
  EXPECT_EQ(1, s.drawer_open);
  EXPECT_EQ(1, s.cover_open);
  EXPECT_EQ(1, s.paper_out);
  EXPECT_EQ(1, s.paper_near_end);
  EXPECT_EQ(0, s.error);
  ASSERT_EQ(3, s.raw_count);
  EXPECT_EQ(hex("12 36 1E"), Bytes(s.raw, s.raw + 3));
  EXPECT_EQ(hex("10 04 01 10 04 02 10 04 04"), printer->take(9));

  printer->clear_answers();
  Watchdog dog(3000, "qm_status on a silent printer");
  EXPECT_EQ(QM_ENOREPLY, qm_status(p.get(), &s));
  EXPECT_NE(std::string::npos, why(p).find(target)) << why(p);
  EXPECT_NE(std::string::npos, why(p).find("no reply")) << why(p);
}
INSTANTIATE_TEST_SUITE_P(Both, Status,
                         ::testing::Values(StatusCase{"tcp", false}, StatusCase{"serial", true}),
                         [](const auto& c) { return std::string(c.param.name); });

// --- Failures, with reasons ----------------------------------------------------------

// The device list names the COM ports Windows names (Wine's: those its
// mount manager made at its start, for the /dev/ttyS*, ttyUSB* and ttyACM*
// present then; the ports the peer server maps later are not among them),
// by what qm_open takes, in order. The machine's own ports are not opened
// (check=0).
TEST(DeviceList, GivesTheComPortsWindowsNamesInOrder) {
  const int n = qm_list_devices(nullptr, 0, "check=0");
  ASSERT_GE(n, 0) << qm_error(nullptr);
  EXPECT_EQ(0, qm_list_devices(nullptr, 0, "kind=node,check=0"));
  EXPECT_EQ(QM_EINVAL, qm_list_devices(nullptr, 0, "kind=usb"));
  EXPECT_STREQ("option kind=usb: give one of all, node, serial", qm_error(nullptr));
  EXPECT_EQ(QM_EOPEN, qm_list_devices(nullptr, 0, "network=100"));
  EXPECT_STREQ("DNS-SD browsing is not built for Windows", qm_error(nullptr));
  if (n == 0) GTEST_SKIP() << "Wine names no COM port here (no /dev/ttyS* at its start)";
  std::vector<qm_device> list(static_cast<size_t>(n));
  ASSERT_EQ(n, qm_list_devices(list.data(), n, "check=0"));
  int last = 0;
  for (const qm_device& d : list) {
    EXPECT_STREQ("serial", d.kind);
    EXPECT_EQ("serial:" + std::string(d.path), std::string(d.target));
    EXPECT_EQ("Serial port " + std::string(d.path), std::string(d.description));
    EXPECT_EQ(0, std::strncmp(d.path, "COM", 3)) << d.path;
    const int number = std::atoi(d.path + 3);
    EXPECT_GT(number, last) << d.path << " out of order";
    last = number;
    EXPECT_EQ(-1, d.can_open);
    EXPECT_STREQ("", d.usb_target);
  }
}

TEST(OpenFailures, SayWhyWithTheTargetInTheReason) {
  TcpPrinter::Options nothing;
  nothing.listen = false;
  TcpPrinter refusing(nothing);
  StalledAddress stalled;
  char dir[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
  struct Case {
    const char* what;
    std::string target;
    const char* options;
    int code;
    std::string mentions;
  } cases[] = {
      {"refused", "tcp:" + refusing.address(), nullptr, QM_EOPEN, refusing.address() + ":9100"},
      {"no such name", "tcp:no-such-printer.invalid", nullptr, QM_EOPEN, "cannot resolve"},
      {"stalled", "tcp:" + stalled.address(), "timeout=300", QM_ETIMEDOUT, "timed out after 300"},
      {"no such port", "serial:\\\\.\\COM250", nullptr, QM_EOPEN, "\\\\.\\COM250"},
      {"a directory", std::string("file:") + dir, nullptr, QM_EOPEN, "a directory, refused"},
      {"bad option", "memory:", "baud=9600", QM_EINVAL, "baud"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watchdog dog(10000, c.what);
    qm_printer* p = reinterpret_cast<qm_printer*>(1);
    EXPECT_EQ(c.code, qm_open(&p, c.target.c_str(), c.options)) << qm_error(nullptr);
    EXPECT_EQ(nullptr, p);
    EXPECT_NE(std::string::npos, std::string(qm_error(nullptr)).find(c.mentions))
        << qm_error(nullptr);
  }
}

// The DLL draws no symbols: on a database model without the commands the
// symbols that would be drawn are refused as unsupported, with the reason,
// and nothing is sent.
TEST(DrawnSymbols, AreRefusedWithTheReason) {
  struct Case {
    const char* what;
    int (*call)(qm_printer*);
  } const cases[] = {
      {"barcode", [](qm_printer* p) { return qm_barcode(p, "ean13", "4006381333931", nullptr); }},
      {"pdf417", [](qm_printer* p) { return qm_pdf417(p, "ABC", 3, nullptr); }},
      {"datamatrix", [](qm_printer* p) { return qm_datamatrix(p, "ABC", 3, nullptr); }},
      {"qr", [](qm_printer* p) { return qm_qr(p, "ABC", 3, nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Printer p = open_printer("memory:", "model=NT-5890K");
    ASSERT_TRUE(p);
    EXPECT_EQ(QM_ENOSUPPORT, c.call(p.get()));
    EXPECT_NE(std::string::npos, std::string(qm_error(p.get())).find("cannot draw"))
        << qm_error(p.get());
    size_t n = 1;
    qm_memory(p.get(), &n);
    EXPECT_EQ(0u, n);
  }
}

// The printer closed its side while the connection was idle: the next
// write fails as closed, with the reason, and sends nothing more.
TEST(PeerClose, AnIdleConnectionThePrinterClosedFailsTheNextWrite) {
  TcpPrinter::Options closing;
  closing.close_on_accept = true;
  TcpPrinter printer(closing);
  Printer p = open_printer("tcp:" + printer.address());
  ASSERT_NE(nullptr, p);
  printer.sync();
  std::this_thread::sleep_for(milliseconds(300));  // idle past the check's threshold
  EXPECT_EQ(QM_ECLOSED, qm_text(p.get(), "lost?\n")) << why(p);
  EXPECT_NE(std::string::npos, why(p).find("closed the connection")) << why(p);
  EXPECT_NE(QM_OK, qm_text(p.get(), "again\n"));
}

// The same through the 28 calls: the frame after the idle close fails (0)
// instead of being taken by the system and lost.
TEST(PeerClose, AnIdleConnectionThePrinterClosedFailsTheNextExportCall) {
  TcpPrinter::Options closing;
  closing.close_on_accept = true;
  TcpPrinter printer(closing);
  ASSERT_EQ(1, AbreSocket(printer.address().c_str(), 0));
  printer.sync();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(0, ImprimeTexto("lost?\n", 0, 0, 0, 0));
  EXPECT_EQ(1, FechaSocket());
}

// A printer that resets the connection part-way through a picture: the job
// is not confirmed, and the reason says so.
TEST(PeerClose, AResetMidPictureFailsTheConfirmedJob) {
  TcpPrinter::Options resetting;
  resetting.reset_after = 100;
  TcpPrinter printer(resetting);
  Printer p = open_printer("tcp:" + printer.address(), "timeout=1000");
  ASSERT_NE(nullptr, p);
  std::vector<unsigned char> gray(576 * 240);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<unsigned char>(i * 7);
  Watchdog dog(10000, "a picture into a resetting printer");
  ASSERT_EQ(QM_OK, qm_begin(p.get()));
  EXPECT_EQ(QM_OK, qm_image(p.get(), gray.data(), 576, 240, 576, nullptr)) << why(p);
  const int ended = qm_end(p.get(), 1);
  EXPECT_NE(QM_OK, ended);
  EXPECT_TRUE(ended == QM_ECLOSED || ended == QM_EIO || ended == QM_ENOREPLY)
      << ended << ": " << why(p);
  EXPECT_FALSE(why(p).empty());
  std::printf("  reset mid-picture: %d, %s\n", ended, why(p).c_str());
}

// --- Threads -------------------------------------------------------------------------

// Four printers, each driven from a thread of its own (two TCP, a COM port,
// a capture file), while a fifth thread waits on a printer that never
// answers: every stream arrives whole and in order, and none of the four
// waited for the silent one.
TEST(Threads, FourPrintersFromFourThreadsWhileAFifthWaits) {
  constexpr int kJobs = 30;
  TcpPrinter tcp_a, tcp_b, silent;
  PtyPrinter pty;
  const std::string path = temp_path("qmt");
  const std::string targets[4] = {"tcp:" + tcp_a.address(), "tcp:" + tcp_b.address(),
                                  "serial:" + pty.path(), "file:" + path};
  FakePrinter* peers[4] = {&tcp_a, &tcp_b, &pty, nullptr};
  Watchdog dog(60000, "four printers and a silent one");

  std::atomic<bool> silent_returned{false};
  std::thread waiter([&] {
    Printer s = open_printer("tcp:" + silent.address(), "timeout=5000");
    qm_state state{};
    EXPECT_EQ(QM_ENOREPLY, qm_status(s.get(), &state));
    silent_returned = true;
  });
  std::this_thread::sleep_for(milliseconds(200));  // the waiter is inside qm_status

  Bytes expected[4];
  std::atomic<int> finished_before_silent{0};
  const auto t0 = steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      Printer p = open_printer(targets[w]);
      ASSERT_NE(nullptr, p);
      for (int job = 0; job < kJobs; ++job) {
        const std::string line =
            "printer " + std::to_string(w) + " job " + std::to_string(job) + " ação\n";
        ASSERT_EQ(QM_OK, qm_begin(p.get()));
        ASSERT_EQ(QM_OK, qm_text(p.get(), line.c_str())) << qm_error(p.get());
        ASSERT_EQ(QM_OK, qm_cut(p.get(), 0));
        ASSERT_EQ(QM_OK, qm_end(p.get(), 0)) << qm_error(p.get());
      }
      if (!silent_returned) ++finished_before_silent;
    });
  }
  for (int w = 0; w < 4; ++w) {
    Printer m = open_printer("memory:");
    for (int job = 0; job < kJobs; ++job) {
      const std::string line =
          "printer " + std::to_string(w) + " job " + std::to_string(job) + " ação\n";
      qm_text(m.get(), line.c_str());
      qm_cut(m.get(), 0);
    }
    expected[w] = memory_bytes(m.get());
  }
  for (std::thread& t : workers) t.join();
  std::printf("  four printers, %d jobs each: %lld ms\n", kJobs,
              static_cast<long long>(ms_since(t0)));
  EXPECT_EQ(4, finished_before_silent.load()) << "a printer waited for the silent one";
  for (int w = 0; w < 3; ++w) {
    EXPECT_EQ(expected[w], peers[w]->take(expected[w].size())) << targets[w];
  }
  EXPECT_EQ(expected[3], file_bytes(path)) << targets[3];
  waiter.join();
  DeleteFileA(path.c_str());
}

// qm_error(NULL) is the calling thread's own: threads whose opens fail for
// different reasons each read theirs.
TEST(Threads, EachThreadReadsItsOwnOpenFailure) {
  const std::string targets[3] = {"serial:\\\\.\\COM251", "tcp:no-such-printer.invalid",
                                  "nowhere:"};
  const std::string mentions[3] = {"COM251", "cannot resolve", "nowhere:"};
  std::string seen[3];
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        qm_printer* p = nullptr;
        EXPECT_NE(QM_OK, qm_open(&p, targets[i].c_str(), nullptr));
        std::this_thread::yield();
        seen[i] = qm_error(nullptr);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 3; ++i) EXPECT_NE(std::string::npos, seen[i].find(mentions[i])) << seen[i];
}

// Threads the DLL did not make (a host program's, by CreateThread) that
// fail an open and end leave nothing behind: the per-thread record of the
// C runtime's thread support is released with each thread.
TEST(Threads, ForeignThreadsLeaveNoHandlesBehind) {
  auto fail_once = [](void*) -> DWORD {
    qm_printer* p = nullptr;
    (void)qm_open(&p, "serial:\\\\.\\COM252", nullptr);
    return qm_error(nullptr)[0] != '\0' ? 0 : 1;
  };
  auto run_threads = [&](int n) {
    for (int i = 0; i < n; ++i) {
      HANDLE t = CreateThread(nullptr, 0, fail_once, nullptr, 0, nullptr);
      ASSERT_NE(nullptr, t);
      ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(t, 10000));
      DWORD code = 1;
      GetExitCodeThread(t, &code);
      EXPECT_EQ(0u, code) << "no reason on the thread";
      CloseHandle(t);
    }
  };
  run_threads(2);  // the process's one-time set-up
  const size_t before = open_descriptors();
  run_threads(100);
  EXPECT_EQ(before, open_descriptors());
}

}  // namespace
}  // namespace qtest
