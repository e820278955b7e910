// The connection exports and the transport each frame takes.
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "descriptors.h"
#include "fixtures.h"
#include "null_device.h"

namespace qtest {
namespace {

constexpr int kSocketAlreadyOpen = kEarlierBuild ? 9 : 0;
constexpr int kSocketClosed = kEarlierBuild ? 3 : 1;
constexpr int kSocketNotOpen = kEarlierBuild ? 6 : 0;

const Bytes kCut = hex(kEarlierBuild ? "1B 69" : "1D 56 00");

// --- Serial line settings ----------------------------------------------------

struct LineCase {
  int profile;
  speed_t speed;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << "profile " << c.profile; }

class SerialLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(SerialLine, RawEightNoneOneWithoutFlowControl) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), GetParam().profile));
  termios t{};
  ASSERT_TRUE(printer.line_settings(&t));
  EXPECT_EQ(GetParam().speed, cfgetospeed(&t));
  EXPECT_EQ(GetParam().speed, cfgetispeed(&t));
  EXPECT_EQ(CS8, t.c_cflag & CSIZE);
  EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_EQ(tcflag_t{CLOCAL | CREAD}, t.c_cflag & (CLOCAL | CREAD));
  EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_EQ(0u, t.c_oflag & OPOST);
  EXPECT_EQ(0u, t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
  EXPECT_EQ(1, FechaPortaSerial());
}

// The earlier build runs every profile at 115200 bit/s.
const LineCase kLineCases[] = {
    {0, B115200},  {1, B115200}, {2, B115200}, {3, kEarlierBuild ? B115200 : B9600},
    {-1, B115200}, {7, B115200},
};
std::string LineName(const ::testing::TestParamInfo<LineCase>& p) {
  return p.param.profile < 0 ? "minus_" + std::to_string(-p.param.profile)
                             : std::to_string(p.param.profile);
}
INSTANTIATE_TEST_SUITE_P(Profiles, SerialLine, ::testing::ValuesIn(kLineCases), LineName);

// --- Opening and closing the serial port -----------------------------------

TEST(SerialPort, MissingDeviceFailsAndKeepsTheProfile) {
  PtyPrinter printer;
  EXPECT_EQ(0, AbrePortaSerial("/dev/quillmar-no-such-port", 3));
  EXPECT_EQ(0, FechaPortaSerial());
  // The profile was stored all the same: profile 3 asks with DLE EOT 1.
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 3));
  printer.answer(hex("10 04 01"), hex("12"));
  EXPECT_EQ(32, Le_Status());
}

TEST(SerialPort, NullNameIsRefused) { EXPECT_EQ(0, AbrePortaSerial(nullptr, 0)); }

TEST(SerialPort, DeviceThatIsNoTerminalIsHeldAsItIs) {
  const int before = static_cast<int>(open_descriptors());
  EXPECT_EQ(1, AbrePortaSerial(null_device_path().c_str(), 0));
  EXPECT_EQ(before + 1, static_cast<int>(open_descriptors()));
  EXPECT_EQ(1, FechaPortaSerial());
  EXPECT_EQ(before, static_cast<int>(open_descriptors()));
}

TEST(SerialPort, CloseWithNothingOpenFails) { EXPECT_EQ(0, FechaPortaSerial()); }

TEST(SerialPort, ReopeningReleasesThePortHeldBefore) {
  PtyPrinter first, second;
  ASSERT_EQ(1, AbrePortaSerial(first.path().c_str(), 0));
  const size_t held = open_descriptors();
  ASSERT_EQ(1, AbrePortaSerial(second.path().c_str(), 0));
  EXPECT_EQ(held, open_descriptors());
  EXPECT_EQ(kSentSerial, AcionaGuilhotina());
  EXPECT_EQ(to_hex(kCut), to_hex(second.take(kCut.size())));
  EXPECT_TRUE(first.take().empty());
}

// A second process cannot take a port this one holds, even as root.
TEST(SerialPort, SecondProcessIsRefused) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  EXPECT_EXIT(_exit(AbrePortaSerial(printer.path().c_str(), 0) == 0 ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(SerialPort, NoDescriptorLeaksOverManyCycles) {
  PtyPrinter printer;
  // The first failure a thread records may make the thread library set up
  // per-thread storage once (mingw-w64 emulates thread_local with handles of
  // its own): counted before, not as a leak.
  ASSERT_EQ(0, AbrePortaSerial("/dev/quillmar-no-such-port", 0));
  const size_t before = open_descriptors();
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), i % 4));
    ASSERT_EQ(1, FechaPortaSerial());
    ASSERT_EQ(0, AbrePortaSerial("/dev/quillmar-no-such-port", 0));
  }
  EXPECT_EQ(before, open_descriptors());
}

// --- TCP ---------------------------------------------------------------------

TEST(Socket, ConnectsToPort9100AndCloses) {
  TcpPrinter printer;
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 0));
  EXPECT_EQ(kSentTcp, Abre_Gaveta());
  EXPECT_EQ("1B 70 00 3C 78", to_hex(printer.take(5)));
  EXPECT_EQ(kSocketClosed, FechaSocket());
  EXPECT_EQ(kSocketNotOpen, FechaSocket());
}

TEST(Socket, SecondOpenIsRefusedAndTheFirstCarriesOn) {
  TcpPrinter printer, other;
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 0));
  EXPECT_EQ(kSocketAlreadyOpen, AbreSocket(other.address().c_str(), 2));
  EXPECT_EQ(1u, printer.connections());
  EXPECT_EQ(0u, other.connections());
  // ... and its profile was stored: profile 2 asks with ESC v 1.
  if (!kEarlierBuild) {
    printer.answer(hex("1B 76 01"), hex("04"));
    EXPECT_EQ(9, Le_Status());
    EXPECT_EQ("1B 76 01", to_hex(printer.take(3)));
  }
  EXPECT_EQ(kSentTcp, AcionaGuilhotina());
  EXPECT_EQ(to_hex(kCut), to_hex(printer.take(kCut.size())));
}

struct BadAddress {
  const char* name;
  const char* text;
};
void PrintTo(const BadAddress& c, std::ostream* os) { *os << c.name; }

class SocketAddress : public ::testing::TestWithParam<BadAddress> {};

TEST_P(SocketAddress, IsRefusedAndFramesTakeTheSerialPath) {
  PtyPrinter serial;
  ASSERT_EQ(1, AbrePortaSerial(serial.path().c_str(), 0));
  EXPECT_EQ(0, AbreSocket(GetParam().text, 0));
  EXPECT_EQ(kSocketNotOpen, FechaSocket());
  EXPECT_EQ(kSentSerial, AcionaGuilhotina());
  EXPECT_EQ(to_hex(kCut), to_hex(serial.take(kCut.size())));
}

const BadAddress kBadAddresses[] = {
    {"null", nullptr},
    {"empty", ""},
    {"host_name", "localhost"},
    {"short", "127.0.0"},
    {"out_of_range", "300.1.1.1"},
    {"trailing", "127.0.0.1 "},
};
INSTANTIATE_TEST_SUITE_P(Texts, SocketAddress, ::testing::ValuesIn(kBadAddresses), CaseName);

TEST(Socket, RefusedConnectionFailsAndNothingLeaks) {
  TcpPrinter::Options nothing;
  nothing.listen = false;
  TcpPrinter printer(nothing);
  ASSERT_EQ(0, AbreSocket(printer.address().c_str(), 0));  // per-thread storage, as above
  const size_t before = open_descriptors();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(0, AbreSocket(printer.address().c_str(), 0));
  EXPECT_EQ(before, open_descriptors());
  EXPECT_EQ(0, AcionaGuilhotina());  // nothing open: serial path, no port
}

TEST(Socket, NoDescriptorLeaksOverManyCycles) {
  TcpPrinter printer;
  const size_t before = open_descriptors();
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 0));
    ASSERT_EQ(kSentTcp, Abre_Gaveta());
    ASSERT_EQ(kSocketClosed, FechaSocket());
    // Let the printer see the close before the next connect: a fast
    // reconnect may reuse the port of a connection it has not closed yet,
    // and the kernel then retries the handshake a second later.
    printer.sync();
  }
  EXPECT_EQ(300u, printer.connections());
  EXPECT_EQ(before, open_descriptors());
}

// A dropped connection: the failed frame reports 0, later frames fail at
// once, FechaSocket closes, and a new connection works.
TEST(Socket, FailedSendShutsTheConnectionUntilReopened) {
  TcpPrinter printer;
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 0));
  printer.reset_connections();
  // The first send after a reset may still be taken by the kernel; keep
  // sending until the library notices (a handful of frames at most).
  int failed_at = -1;
  for (int i = 0; i < 200 && failed_at < 0; ++i) {
    if (Abre_Gaveta() == 0) failed_at = i;
    usleep(2000);
  }
  ASSERT_GE(failed_at, 0) << "the reset was never noticed";
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(0, AcionaGuilhotina());
  EXPECT_EQ(0, ImprimeAutoTeste());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
  const size_t open = open_descriptors();
  EXPECT_EQ(kSocketClosed, FechaSocket());
  EXPECT_EQ(open - 1, open_descriptors());
  EXPECT_EQ(kSocketNotOpen, FechaSocket());
  printer.take();
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 0));
  EXPECT_EQ(kSentTcp, AcionaGuilhotina());
  EXPECT_EQ(to_hex(kCut), to_hex(printer.take(kCut.size())));
}

// --- Which transport a frame takes -------------------------------------------

TEST(Transport, SerialPortOpenedDuringTcpGetsNothingUntilFechaSocket) {
  PtyPrinter serial;
  TcpPrinter tcp;
  ASSERT_EQ(kSocketOpened, AbreSocket(tcp.address().c_str(), 0));
  ASSERT_EQ(1, AbrePortaSerial(serial.path().c_str(), 0));
  EXPECT_EQ(kSentTcp, AcionaGuilhotina());
  EXPECT_EQ(to_hex(kCut), to_hex(tcp.take(kCut.size())));
  EXPECT_TRUE(serial.take().empty());
  EXPECT_EQ(kSocketClosed, FechaSocket());
  EXPECT_EQ(kSentSerial, AcionaGuilhotina());
  EXPECT_EQ(to_hex(kCut), to_hex(serial.take(kCut.size())));
  EXPECT_TRUE(tcp.take().empty());
}

TEST(Transport, TcpOpenedOverSerialTakesOverAndGivesBack) {
  PtyPrinter serial;
  TcpPrinter tcp;
  ASSERT_EQ(1, AbrePortaSerial(serial.path().c_str(), 0));
  ASSERT_EQ(kSocketOpened, AbreSocket(tcp.address().c_str(), 0));
  EXPECT_EQ(kSentTcp, ImprimeAutoTeste());
  EXPECT_EQ("1B 40 12 54", to_hex(tcp.take(4)));
  EXPECT_TRUE(serial.take().empty());
  EXPECT_EQ(kSocketClosed, FechaSocket());
  EXPECT_EQ(kSentSerial, ImprimeAutoTeste());
  EXPECT_EQ("1B 40 12 54", to_hex(serial.take(4)));
}

TEST(Transport, NothingOpenAfterClosingBoth) {
  PtyPrinter serial;
  ASSERT_EQ(1, AbrePortaSerial(serial.path().c_str(), 0));
  ASSERT_EQ(1, FechaPortaSerial());
  EXPECT_EQ(0, ImprimeAutoTeste());
  EXPECT_TRUE(serial.take().empty());
}

// --- The process survives what used to end it -------------------------------

// With no descriptor left, the socket cannot be made: the call fails with
// the message and the process goes on.
TEST(Survival, DescriptorLimitExhausted) {
  TcpPrinter printer;
  PtyPrinter serial;
  const std::string address = printer.address();
  const std::string path = serial.path();
  EXPECT_EXIT(
      {
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &lim);
        lim.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &lim);
        while (dup(0) >= 0) {
        }
        const int tcp = AbreSocket(address.c_str(), 0);
        const int port = AbrePortaSerial(path.c_str(), 0);
        _exit(tcp == 0 && port == 0 && AcionaGuilhotina() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "socket\\(\\) failed\n");
}

// The printer resets the connection: no SIGPIPE, only failed frames.
TEST(Survival, PeerResetRaisesNoSignal) {
  TcpPrinter::Options reset;
  reset.reset_after = 3;
  TcpPrinter printer(reset);
  ASSERT_EQ(kSocketOpened, AbreSocket(printer.address().c_str(), 0));
  int zeros = 0;
  for (int i = 0; i < 50; ++i) {
    zeros += AcionaGuilhotina() == 0;
    usleep(1000);
  }
  EXPECT_GT(zeros, 0);
}

// A printer that stops reading: once the line's buffers are full, a write
// gives up after its deadline (1000 + n ms) and reports 0.
TEST(Survival, PrinterThatNeverReadsTimesTheWriteOut) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  printer.set_reading(false);
  const std::string text(1000, 'x');
  int result = 1;
  long long longest_ms = 0;
  for (int i = 0; i < 2000 && result != 0; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    result = ImprimeTexto(text.c_str(), 0, 0, 0, 0);
    longest_ms = std::max<long long>(
        longest_ms,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count());
  }
  EXPECT_EQ(0, result) << "the line never filled up";
  // The deadline of an 1018-byte frame is 2018 ms; allow for a loaded machine.
  EXPECT_GE(longest_ms, 2000);
  EXPECT_LE(longest_ms, 2018 + 500);
  printer.set_reading(true);
  printer.take();
}

}  // namespace
}  // namespace qtest
