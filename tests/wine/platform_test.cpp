// The Windows platform layer itself, against the real peers: serial lines
// at any speed and with flow control (the settings Wine makes of the DCB, as
// the pseudo-terminal reports them), capture files and nodes opened by path,
// TCP connections to names and IPv6 addresses, the peer's close seen without
// a wait, and the failure record kept per thread.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fake_printer.h"
#include "platform/failure.h"
#include "platform/platform.h"
#include "quillmar.h"
#include "watchdog.h"

namespace qtest {
namespace {

namespace pf = quillmar::platform;
using std::chrono::steady_clock;

// Calls the platform layer directly and checks each outcome against an independent witness: the
// fake printer at the far end, the bytes on disk or the clock. The usual path is open or connect,
// move some bytes, compare what arrived, then close the handle. A call that fails leaves its
// explanation in a record kept for the calling thread, and the tests compare that text straight
// after the failing call, before a later one can replace it. Handles are plain values that nothing
// closes by itself, so the tests close them by hand.
std::string reason() { return pf::failure_text(); }

// What a TCP connection receives, up to n bytes, as text.
std::string receive_all(pf::Handle h, size_t n, int timeout_ms) {
  std::string out;
  uint8_t buf[256];
  // The count is checked between receives and each chunk is appended whole, so the result can be
  // longer than n, and surplus bytes show up in a comparison. The timeout applies to each receive,
  // not to the total. A close, a timeout or an error ends the loop with whatever came before it.
  while (out.size() < n) {
    size_t got = 0;
    if (pf::tcp_receive(h, buf, sizeof buf, &got, timeout_ms) != pf::ReadResult::kData) break;
    out.append(reinterpret_cast<const char*>(buf), got);
  }
  return out;
}

// The length comes from the string, so a zero byte inside the text is sent like the others.
bool send_text(pf::Handle h, const std::string& text) {
  return pf::tcp_send_all(h, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1000);
}

// --- Serial lines -------------------------------------------------------------

struct LineCase {
  const char* name;
  unsigned baud;
  pf::Flow flow;
  speed_t speed;  // the Linux speed constant Wine sets
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SerialLineSettings : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLineSettings, SpeedAndFlowReachTheLine) {
  PtyPrinter printer;
  const pf::Handle h = pf::serial_open(printer.path().c_str());
  ASSERT_NE(pf::kNoHandle, h) << reason();
  ASSERT_TRUE(pf::serial_configure_line(h, GetParam().baud, GetParam().flow)) << reason();
  // Read from the printer's side of the pseudo-terminal, so the checks see what reached the line
  // and not what the platform layer believes it set.
  termios t{};
  ASSERT_TRUE(printer.line_settings(&t));
  EXPECT_EQ(GetParam().speed, cfgetospeed(&t));
  EXPECT_EQ(GetParam().speed, cfgetispeed(&t));
  // Eight data bits, no parity and one stop bit: CSTOPB set would mean two.
  EXPECT_EQ(CS8, t.c_cflag & CSIZE);
  EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB));
  EXPECT_EQ(GetParam().flow == pf::Flow::kRtsCts ? CRTSCTS : 0u, t.c_cflag & CRTSCTS);
  // The mask is wider than the expected value so that leftovers count as failures. For
  // b57600_xonxoff both IXON and IXOFF must be set and IXANY clear; for b38400_rtscts all three
  // must be clear.
  EXPECT_EQ(GetParam().flow == pf::Flow::kXonXoff ? tcflag_t{IXON | IXOFF} : 0u,
            t.c_iflag & (IXON | IXOFF | IXANY));
  // The line has to be raw. With ICANON on, a reply without a newline would be held back from the
  // reader, and with ECHO on it would be sent back to the printer.
  EXPECT_EQ(0u, t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));

  // The line still carries a frame both ways at the new settings.
  const uint8_t frame[] = {0x1B, 0x40, 'o', 'k'};
  size_t written = 0;
  EXPECT_TRUE(pf::serial_write_all(h, frame, sizeof frame, 1000, &written)) << reason();
  EXPECT_EQ(hex("1B 40 6F 6B"), printer.take(4));
  EXPECT_TRUE(pf::serial_close(h));
}

const LineCase kLineCases[] = {
    {"b19200_none", 19200, pf::Flow::kNone, B19200},
    {"b38400_rtscts", 38400, pf::Flow::kRtsCts, B38400},
    {"b57600_xonxoff", 57600, pf::Flow::kXonXoff, B57600},
    {"b230400_rtscts", 230400, pf::Flow::kRtsCts, B230400},
    {"b9600_xonxoff", 9600, pf::Flow::kXonXoff, B9600},
};
// The names become part of the test names, so they must be unique and keep to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Speeds, SerialLineSettings, ::testing::ValuesIn(kLineCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Shares only its name with the fixture above: it is a plain TEST without a parameter, and the
// parameterised runs are listed under Speeds/SerialLineSettings.
TEST(SerialLineSettings, NoLineAndNoSpeedAreRefused) {
  // NUL opens like a port but has no line behind it, so the refusal has to come from the
  // configuring step.
  const pf::Handle nul = pf::serial_open("NUL");
  ASSERT_NE(pf::kNoHandle, nul) << reason();
  EXPECT_FALSE(pf::serial_configure_line(nul, 19200, pf::Flow::kNone)) << "NUL took line settings";
  EXPECT_TRUE(pf::serial_close(nul));

  PtyPrinter printer;
  const pf::Handle h = pf::serial_open(printer.path().c_str());
  ASSERT_NE(pf::kNoHandle, h) << reason();
  // The handle is a working line here, which leaves the speed of 0 as the cause of the refusal.
  EXPECT_FALSE(pf::serial_configure_line(h, 0, pf::Flow::kNone));
  EXPECT_EQ("no such serial speed (0 bit/s)", reason());
  EXPECT_TRUE(pf::serial_close(h));
}

// --- Capture files and nodes ----------------------------------------------------

// A fresh path in the prefix's temporary directory, removed at the end.
class CaptureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    char name[MAX_PATH];
    ASSERT_NE(0u, GetTempFileNameA(dir, "qm", 0, name));  // creates it
    path_ = name;
    // Only the unique name is wanted. With the file gone, the first file_open of a test has to
    // create it.
    DeleteFileA(path_.c_str());
  }
  void TearDown() override { DeleteFileA(path_.c_str()); }

  // Opens the file afresh on each call, also while a test still holds its handle. Binary mode
  // keeps the C runtime from turning CR LF into LF or stopping at a 0x1A byte. A file that cannot
  // be opened reads as empty.
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // True only if the call succeeds and also reports the full length, so a short write counts as a
  // failure.
  static bool write(pf::Handle h, const std::string& text) {
    size_t written = 0;
    return pf::serial_write_all(h, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 1000,
                                &written) &&
           written == text.size();
  }

  std::string path_;
};

TEST_F(CaptureFile, CreatedThenAppendedToByEverySession) {
  // The first pass finds no file and creates it, the second finds six bytes and must add after
  // them. Truncating would leave "second;" alone.
  for (const char* session : {"first;", "second;"}) {
    const pf::Handle h = pf::file_open(path_.c_str());
    ASSERT_NE(pf::kNoHandle, h) << path_ << ": " << reason();
    EXPECT_FALSE(pf::serial_is_line(h));
    EXPECT_TRUE(write(h, session));
    EXPECT_TRUE(pf::serial_close(h));
  }
  EXPECT_EQ("first;second;", contents());
}

// A status query reads the file's end, at once, never its own bytes.
TEST_F(CaptureFile, ReadsFindTheEndAtOnce) {
  { std::ofstream(path_, std::ios::binary) << "\x10\x04\x01"; }
  const pf::Handle h = pf::file_open(path_.c_str());
  ASSERT_NE(pf::kNoHandle, h) << reason();
  uint8_t buf[16];
  // A value the call cannot leave by accident: the later check for 0 proves that got was written
  // even though nothing was read.
  size_t got = 99;
  const auto t0 = steady_clock::now();
  // Three bytes are in the file, yet the read reports the end, so reading starts behind them. The
  // 2000 ms allowance must go unused, which the 500 ms bound below checks.
  EXPECT_EQ(pf::ReadResult::kClosed, pf::serial_read(h, buf, sizeof buf, &got, 2000));
  EXPECT_LT(ms_since(t0), 500);
  EXPECT_EQ(0u, got);
  EXPECT_TRUE(write(h, "more"));
  EXPECT_TRUE(pf::serial_close(h));
  // The letter m ends the \x01 escape. A hex digit in that place would be taken into the escape
  // and change the byte.
  EXPECT_EQ(std::string("\x10\x04\x01more"), contents());
}

// One holder at a time; other readers still see the bytes while it holds.
TEST_F(CaptureFile, SecondHolderIsRefusedReadersAreNot) {
  const pf::Handle h = pf::file_open(path_.c_str());
  ASSERT_NE(pf::kNoHandle, h) << reason();
  EXPECT_TRUE(write(h, "held"));
  // The holder is this same process, so the exclusion works between handles and not just between
  // processes, whatever the wording of the reason.
  EXPECT_EQ(pf::kNoHandle, pf::file_open(path_.c_str()));
  EXPECT_EQ("held by another process", reason());
  EXPECT_EQ("held", contents());
  EXPECT_TRUE(pf::serial_close(h));
  const pf::Handle again = pf::file_open(path_.c_str());
  EXPECT_NE(pf::kNoHandle, again) << "the lock outlived its handle: " << reason();
  if (again != pf::kNoHandle) pf::serial_close(again);
}

TEST_F(CaptureFile, DirectoriesAndMissingFoldersAreRefusedWithTheReason) {
  char dir[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
  EXPECT_EQ(pf::kNoHandle, pf::file_open(dir));
  EXPECT_EQ("a directory, refused", reason());
  // path_ itself was deleted in SetUp, so no folder along this path exists below the temporary
  // directory.
  const std::string missing = path_ + "\\no\\such\\folder.bin";
  EXPECT_EQ(pf::kNoHandle, pf::file_open(missing.c_str()));
  // The system's words (Windows and Wine word them differently).
  EXPECT_EQ(std::string::npos, reason().find("directory")) << reason();
  // Rules out the placeholder text: the failed open must have recorded something of its own.
  EXPECT_NE("no reason recorded", reason());
}

// NUL takes every byte; asked, it has nothing to say.
TEST(FileNode, NulTakesBytesAndEndsAtOnce) {
  const pf::Handle h = pf::file_open("NUL");
  ASSERT_NE(pf::kNoHandle, h) << reason();
  const uint8_t bytes[] = {0x1B, 0x40, 0x00, 0x0A};
  size_t written = 0;
  EXPECT_TRUE(pf::serial_write_all(h, bytes, sizeof bytes, 1000, &written)) << reason();
  EXPECT_EQ(sizeof bytes, written);
  uint8_t buf[4];
  size_t got = 0;
  EXPECT_EQ(pf::ReadResult::kClosed, pf::serial_read(h, buf, sizeof buf, &got, 2000));
  const pf::Handle second = pf::file_open("NUL");
  EXPECT_NE(pf::kNoHandle, second) << "a node is no capture file: nothing to hold";
  if (second != pf::kNoHandle) pf::serial_close(second);
  EXPECT_TRUE(pf::serial_close(h));
}

// --- A named pipe as the port ----------------------------------------------------

// A pipe server of the test's own, as a virtual machine's serial port is one:
// a small buffer, read and answered when the test says so. Its own side is
// synchronous and only ever asked for what is there, so it never waits.
class PipePrinter {
 public:
  PipePrinter() {
    static int count = 0;
    char name[96];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\quillmar-test-%lu-%lu-%d",
                  static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long>(::GetTickCount()), ++count);
    path_ = name;
    server_ = ::CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE, 1,
                                 kBuffer, kBuffer, 0, nullptr);
  }
  ~PipePrinter() { close(); }
  PipePrinter(const PipePrinter&) = delete;
  PipePrinter& operator=(const PipePrinter&) = delete;

  static constexpr DWORD kBuffer = 4096;
  bool ok() const { return server_ != INVALID_HANDLE_VALUE; }
  const std::string& path() const { return path_; }
  // What has arrived, up to n bytes, within ms.
  std::string take(size_t n, int ms) {
    std::string out;
    const auto t0 = steady_clock::now();
    while (out.size() < n && ms_since(t0) < ms) {
      DWORD ready = 0;
      if (!::PeekNamedPipe(server_, nullptr, 0, nullptr, &ready, nullptr)) break;
      if (ready == 0) {
        ::Sleep(5);
        continue;
      }
      char buf[4096];
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>({sizeof buf, n - out.size(), ready}));
      if (!::ReadFile(server_, buf, want, &got, nullptr)) break;
      out.append(buf, got);
    }
    return out;
  }
  bool give(const std::string& bytes) {
    DWORD wrote = 0;
    return ::WriteFile(server_, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) &&
           wrote == bytes.size();
  }
  void close() {
    if (server_ != INVALID_HANDLE_VALUE) ::CloseHandle(server_);
    server_ = INVALID_HANDLE_VALUE;
  }

 private:
  std::string path_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
};

// Silence on the pipe is no reply within the read's deadline, not a wait for
// the server; what the server sends is read, and the port's bytes reach it.
TEST(NamedPipe, ReadsEndAtTheirDeadlineAndBytesGoBothWays) {
  Watchdog dog(20000, "reads on a named pipe");
  PipePrinter printer;
  ASSERT_TRUE(printer.ok());
  const pf::Handle h = pf::serial_open(printer.path().c_str());
  ASSERT_NE(pf::kNoHandle, h) << reason();
  EXPECT_FALSE(pf::serial_is_line(h));
  uint8_t buf[16];
  size_t got = 0;
  for (const int ms : {300, 2000}) {
    const auto t0 = steady_clock::now();
    EXPECT_EQ(pf::ReadResult::kTimeout, pf::serial_read(h, buf, sizeof buf, &got, ms));
    EXPECT_GE(ms_since(t0), ms - 50);
    EXPECT_LT(ms_since(t0), ms + 1500) << "the read outlived its deadline";
    EXPECT_EQ("timed out after " + std::to_string(ms) + " ms", reason());
  }
  const uint8_t frame[] = {0x10, 0x04, 0x01};
  size_t written = 0;
  EXPECT_TRUE(pf::serial_write_all(h, frame, sizeof frame, 1000, &written)) << reason();
  EXPECT_EQ(sizeof frame, written);
  EXPECT_EQ(std::string("\x10\x04\x01"), printer.take(3, 2000));
  ASSERT_TRUE(printer.give("\x16"));
  EXPECT_EQ(pf::ReadResult::kData, pf::serial_read(h, buf, sizeof buf, &got, 2000)) << reason();
  EXPECT_EQ(1u, got);
  EXPECT_EQ(0x16, buf[0]);
  // The server's close is the end, at once.
  printer.close();
  const auto t0 = steady_clock::now();
  EXPECT_EQ(pf::ReadResult::kClosed, pf::serial_read(h, buf, sizeof buf, &got, 2000));
  EXPECT_LT(ms_since(t0), 1000);
  EXPECT_FALSE(pf::serial_write_all(h, frame, sizeof frame, 1000, &written));
  EXPECT_TRUE(pf::serial_close(h));
}

// A write to a pipe nobody reads ends at its deadline, saying how much of it
// the pipe took.
TEST(NamedPipe, AFullPipeTimesOutWithWhatWentOut) {
  Watchdog dog(20000, "a write to a full named pipe");
  PipePrinter printer;
  ASSERT_TRUE(printer.ok());
  const pf::Handle h = pf::serial_open(printer.path().c_str());
  ASSERT_NE(pf::kNoHandle, h) << reason();
  const std::string big(1 << 20, 'x');
  size_t written = 0;
  const auto t0 = steady_clock::now();
  EXPECT_FALSE(pf::serial_write_all(h, reinterpret_cast<const uint8_t*>(big.data()), big.size(),
                                    500, &written));
  EXPECT_LT(ms_since(t0), 500 + 1500) << "the write outlived its deadline";
  EXPECT_EQ("timed out after 500 ms", reason());
  EXPECT_LT(written, big.size());
  // What it says went out is what the server finds (no more).
  EXPECT_EQ(written, printer.take(big.size(), 1000).size());
  EXPECT_TRUE(pf::serial_close(h));
}

// The 28 calls on a pipe: no status reply is 1 within the reply deadline, and
// a frame the pipe cannot take fails within the write deadline; a second
// holder of the pipe is refused.
TEST(NamedPipe, TheCallsKeepTheirDeadlines) {
  Watchdog dog(60000, "the 28 calls on a named pipe");
  PipePrinter printer;
  ASSERT_TRUE(printer.ok());
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  const pf::Handle second = pf::serial_open(printer.path().c_str());
  EXPECT_EQ(pf::kNoHandle, second) << "the pipe's one instance is taken";
  if (second != pf::kNoHandle) pf::serial_close(second);
  EXPECT_EQ("held by another process", reason());
  auto t0 = steady_clock::now();
  EXPECT_EQ(1, Le_Status());
  EXPECT_LT(ms_since(t0), 2000 + 1500) << "Le_Status outlived the reply deadline";
  EXPECT_EQ(0, Le_Status_Gaveta());
  // Frames of about 4 KB (each written within 1000 + n ms) into the pipe's
  // 4 KB buffer, which nobody empties.
  const std::string text(4000, 'x');
  int sent = 1;
  for (int i = 0; i < 64 && sent == 1; ++i) {
    t0 = steady_clock::now();
    sent = ImprimeTexto(text.c_str(), 0, 0, 0, 0);
    EXPECT_LT(ms_since(t0), 1000 + 4100 + 1500) << "ImprimeTexto outlived the write deadline";
  }
  EXPECT_EQ(0, sent) << "64 frames of 4 KB went into a pipe nobody reads";
  EXPECT_EQ(1, FechaPortaSerial());
}

// --- TCP by name ---------------------------------------------------------------

TEST(TcpConnectHost, NamesAndAddressesOfEachFamilyReachTheirPrinter) {
  // Both listen on a fixed loopback address, so the cases ask each for its port, while the fixed
  // printer has its own address and uses kPrinterPort.
  HostPrinter v4(4), v6(6);
  TcpPrinter fixed;
  struct Case {
    std::string host;
    int port;
    FakePrinter* printer;
  } cases[] = {
      {"localhost", v4.port(), &v4},
      {"127.0.0.1", v4.port(), &v4},
      {"::1", v6.port(), &v6},
      {fixed.address(), kPrinterPort, &fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " port " + std::to_string(c.port));
    Watchdog dog(4000, "tcp_connect_host");
    const pf::ConnectResult r =
        pf::tcp_connect_host(c.host.c_str(), static_cast<uint16_t>(c.port), 3000);
    ASSERT_NE(pf::kNoHandle, r.handle) << reason();
    EXPECT_FALSE(r.socket_failed);
    // The host is part of the message, so bytes that reached the wrong printer, or came from
    // another case, would not match. For "::1" that makes 2 + 3 = 5 bytes to take.
    EXPECT_TRUE(send_text(r.handle, "\x1B@" + c.host)) << reason();
    EXPECT_EQ(text_bytes("\x1B@" + c.host), c.printer->take(2 + c.host.size()));
    c.printer->answer(text_bytes("ask"), text_bytes("told"));
    EXPECT_TRUE(send_text(r.handle, "ask"));
    EXPECT_EQ("told", receive_all(r.handle, 4, 2000));
    // Takes the request out of the printer's record. v4 serves two cases, and the second would
    // otherwise find "ask" ahead of its own bytes.
    EXPECT_EQ(text_bytes("ask"), c.printer->take(3));
    c.printer->clear_answers();
    pf::tcp_close(r.handle);
  }
}

TEST(TcpConnectHost, FailuresSayWhy) {
  struct Case {
    const char* what;
    std::string host;
    std::string reason_starts;
  } cases[] = {
      {"a name that does not resolve", "no-such-printer.invalid", "cannot resolve the name ("},
      {"nothing listening", unused_loopback_address(), ""},
      {"no host", "", "no host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watchdog dog(15000, c.what);
    const pf::ConnectResult r = pf::tcp_connect_host(c.host.c_str(), kPrinterPort, 3000);
    EXPECT_EQ(pf::kNoHandle, r.handle);
    EXPECT_FALSE(r.socket_failed);
    // Compares only the opening words: "no host name" is matched against the first 12 characters.
    // An empty prefix matches any reason, so the case with nothing listening rests on the two
    // checks that follow.
    EXPECT_EQ(c.reason_starts, reason().substr(0, c.reason_starts.size())) << reason();
    EXPECT_NE("no reason recorded", reason());
    // A refusal or a failed lookup must be reported as such and not as a wait that ran out.
    EXPECT_EQ(std::string::npos, reason().find("timed out")) << reason();
    std::printf("  %s: %s\n", c.what, reason().c_str());
  }
}

TEST(TcpConnectHost, AHandshakeThatNeverCompletesTimesOutOnTime) {
  StalledAddress stalled;
  Watchdog dog(3000, "tcp_connect_host to a stalled listener");
  const auto t0 = steady_clock::now();
  const pf::ConnectResult r = pf::tcp_connect_host(stalled.address().c_str(), kPrinterPort, 400);
  const int64_t ms = ms_since(t0);
  EXPECT_EQ(pf::kNoHandle, r.handle);
  EXPECT_FALSE(r.socket_failed);
  EXPECT_EQ("timed out after 400 ms", reason());
  // The lower bound shows that the call really waited, with 50 ms of slack below the 400 asked
  // for. The upper one leaves room for a loaded machine.
  EXPECT_GE(ms, 350);
  EXPECT_LT(ms, 2000);
}

// --- The peer's close, seen without a wait ----------------------------------------

class PeerClosed : public ::testing::Test {
 protected:
  // Polls tcp_peer_closed until it says yes, for up to 3 s (the FIN or RST
  // is on its way when the peer has done its part).
  static bool closed_soon(pf::Handle h) {
    // The first yes ends the loop, so the reason read right afterwards belongs to that look.
    for (int i = 0; i < 300; ++i) {
      if (pf::tcp_peer_closed(h)) return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }
};

TEST_F(PeerClosed, AnOpenConnectionIsNoCloseAndTheLookTakesNothing) {
  TcpPrinter printer;
  const pf::ConnectResult r = pf::tcp_connect_host(printer.address().c_str(), kPrinterPort, 3000);
  ASSERT_NE(pf::kNoHandle, r.handle) << reason();
  const auto t0 = steady_clock::now();
  EXPECT_FALSE(pf::tcp_peer_closed(r.handle));
  EXPECT_LT(ms_since(t0), 200) << "the look waited";
  printer.send(hex("12 34"));
  // Gives the two bytes time to arrive. Without the pause the next look might find nothing waiting
  // and prove nothing about pending input.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(pf::tcp_peer_closed(r.handle)) << "input waiting was taken for a close";
  EXPECT_EQ(std::string("\x12\x34"), receive_all(r.handle, 2, 2000)) << "the look took a byte";
  pf::tcp_close(r.handle);
}

TEST_F(PeerClosed, TheClosingAndTheResettingPeerAreSeen) {
  TcpPrinter::Options closing;
  closing.close_on_accept = true;
  TcpPrinter closer(closing);
  const pf::ConnectResult c = pf::tcp_connect_host(closer.address().c_str(), kPrinterPort, 3000);
  ASSERT_NE(pf::kNoHandle, c.handle) << reason();
  // The printer has to get its turn to accept and close before the polling starts.
  closer.sync();
  EXPECT_TRUE(closed_soon(c.handle));
  EXPECT_EQ("the printer closed the connection", reason());
  pf::tcp_close(c.handle);

  TcpPrinter resetter;
  const pf::ConnectResult r = pf::tcp_connect_host(resetter.address().c_str(), kPrinterPort, 3000);
  ASSERT_NE(pf::kNoHandle, r.handle) << reason();
  // Makes sure the printer has a connection to reset before it is told to do so.
  EXPECT_EQ(1u, resetter.connections());
  resetter.reset_connections();
  // Where the reset of an idle connection reaches it only in answer to its
  // next segment (gVisor's network stack), a byte sent provokes it.
  (void)send_text(r.handle, "x");
  EXPECT_TRUE(closed_soon(r.handle));
  // Unlike the orderly close above, no fixed wording is expected here, only that there is a
  // reason.
  EXPECT_FALSE(reason().empty());
  std::printf("  after a reset: %s\n", reason().c_str());
  pf::tcp_close(r.handle);
}

// --- The failure record ----------------------------------------------------------

// Each thread reads its own last failure, whatever the others record
// meanwhile (thread_local under mingw-w64's posix thread model).
TEST(FailureRecord, EachThreadKeepsItsOwn) {
  // Each thread writes only its own slot and the main thread reads them after the joins, so no
  // lock is needed.
  std::string seen[4];
  std::thread threads[4];
  for (int i = 0; i < 4; ++i) {
    // The index is captured by value, since the loop variable moves on while the threads run.
    threads[i] = std::thread([i, &seen] {
      for (int round = 0; round < 200; ++round) {
        if (i % 2 == 0) {
          pf::timed_out(100 + i);
        } else {
          pf::refused(i == 1 ? "one" : "three");
        }
        // Offers the other threads a turn between recording and reading, when a record shared by
        // all would be overwritten.
        std::this_thread::yield();
        seen[i] = pf::failure_text();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Even threads record 100 plus their index, so threads 0 and 2 give 100 and 102. A mixed-up
  // record shows which thread it came from.
  EXPECT_EQ("timed out after 100 ms", seen[0]);
  EXPECT_EQ("one", seen[1]);
  EXPECT_EQ("timed out after 102 ms", seen[2]);
  EXPECT_EQ("three", seen[3]);
  // The main thread has a record too, and can still write and read it after the others have ended.
  pf::refused("main");
  EXPECT_EQ("main", reason());
}

}  // namespace
}  // namespace qtest
