// Opening printers: bad targets and options refused with their names in the
// reason, targets that cannot be opened, a device held by another opener,
// IPv6, serial speeds and flow control, models and profiles, every call on
// NULL refused without a crash, and a printer whose connection broke.
#include <unistd.h>

#include <termios.h>

#include <cstring>
#include <string>
#include <thread>

#include "loopback.h"
#include "printer_fixture.h"

namespace qmtest {
namespace {

// One row is one qm_open call that has to fail. target and options may be null and are handed over
// as they stand, so null and empty strings are separate cases; code must match exactly, while word
// need only occur somewhere in the reason.
struct BadOpen {
  const char* name;
  const char* target;
  const char* options;
  int code;
  const char* word;  // what the reason names
};
// GoogleTest finds this overload by argument type and prints the row's name in a failure instead
// of the struct's raw bytes.
void PrintTo(const BadOpen& c, std::ostream* os) { *os << c.name; }

// The QM_EINVAL rows are faults in the text of the target or the options; the four QM_EOPEN rows
// at the end are well formed but name something that cannot be opened. Several serial rows pair a
// bad option with a device that is missing, so their QM_EINVAL also fixes the order: options are
// judged before the device is tried.
const BadOpen kBadOpens[] = {
    {"no_target", nullptr, nullptr, QM_EINVAL, "no target"},
    {"empty_target", "", nullptr, QM_EINVAL, "give tcp:HOST"},
    {"unknown_kind", "usb:/dev/lp0", nullptr, QM_EINVAL, "usb:/dev/lp0"},
    {"tcp_no_host", "tcp:", nullptr, QM_EINVAL, "no host"},
    {"tcp_port_only", "tcp::9100", nullptr, QM_EINVAL, "no host"},
    {"tcp_port_zero", "tcp:127.0.0.1:0", nullptr, QM_EINVAL, "port"},
    {"tcp_port_too_big", "tcp:127.0.0.1:65536", nullptr, QM_EINVAL, "port"},
    {"tcp_port_a_word", "tcp:127.0.0.1:http", nullptr, QM_EINVAL, "port"},
    {"tcp_port_empty", "tcp:127.0.0.1:", nullptr, QM_EINVAL, "port"},
    {"ipv6_unclosed", "tcp:[::1", nullptr, QM_EINVAL, "]"},
    {"ipv6_junk_after", "tcp:[::1]9100", nullptr, QM_EINVAL, "[IPv6]:PORT"},
    {"ipv6_empty", "tcp:[]:9100", nullptr, QM_EINVAL, "no host"},
    {"serial_no_path", "serial:", nullptr, QM_EINVAL, "no path"},
    {"file_no_path", "file:", nullptr, QM_EINVAL, "no path"},
    {"unknown_option", "memory:", "colour=red", QM_EINVAL, "colour"},
    {"unknown_model", "memory:", "model=XX1", QM_EINVAL, "model=XX1"},
    {"profile_past_3", "memory:", "profile=4", QM_EINVAL, "profile"},
    {"profile_negative", "memory:", "profile=-1", QM_EINVAL, "profile"},
    {"paper_width", "memory:", "paper=70", QM_EINVAL, "paper"},
    {"baud_too_low", "serial:/dev/quillmar-missing", "baud=5", QM_EINVAL, "baud"},
    {"baud_not_a_number", "serial:/dev/quillmar-missing", "baud=fast", QM_EINVAL, "baud"},
    {"baud_over_tcp", "tcp:127.0.0.1:9", "baud=9600", QM_EINVAL, "baud"},
    {"flow_unknown", "serial:/dev/quillmar-missing", "flow=dtr", QM_EINVAL, "flow"},
    {"flow_on_a_file", "file:/tmp/x", "flow=rtscts", QM_EINVAL, "flow"},
    {"timeout_zero", "memory:", "timeout=0", QM_EINVAL, "timeout"},
    {"timeout_a_word", "memory:", "timeout=soon", QM_EINVAL, "timeout"},
    {"reply_not_hex", "memory:", "reply=zz", QM_EINVAL, "reply"},
    {"reply_too_long", "memory:", "reply=16 12 12 12", QM_EINVAL, "reply"},
    {"text_mode", "memory:", "text=fancy", QM_EINVAL, "text"},
    {"model_and_profile", "memory:", "model=RQ50,profile=1", QM_EINVAL, "model= or profile="},
    {"option_twice", "memory:", "paper=80,paper=58", QM_EINVAL, "paper given twice"},
    {"option_without_name", "memory:", "=5", QM_EINVAL, "no name"},
    {"serial_missing", "serial:/dev/quillmar-missing", nullptr, QM_EOPEN, "/dev/quillmar-missing"},
    {"file_in_no_directory", "file:/quillmar-no-such-dir/capture", nullptr, QM_EOPEN,
     "/quillmar-no-such-dir/capture"},
    {"file_a_directory", "file:/tmp", nullptr, QM_EOPEN, "/tmp"},
    // An unplugged printer's node is never made a regular file in its place.
    {"file_missing_under_dev", "file:/dev/quillmar-unplugged-lp", nullptr, QM_EOPEN,
     "nothing is created under /dev"},
};

class BadOpens : public ::testing::TestWithParam<BadOpen> {};

TEST_P(BadOpens, AreRefusedWithTheirNameInTheReason) {
  const BadOpen& c = GetParam();
  // The pointer starts out holding its own address, because from a null start the check below
  // would pass even if a failed qm_open left it untouched.
  qm_printer* p = reinterpret_cast<qm_printer*>(&p);  // overwritten with NULL
  EXPECT_EQ(c.code, qm_open(&p, c.target, c.options));
  EXPECT_EQ(nullptr, p);
  // A failed open leaves no printer to ask, so the reason is read through the null handle.
  EXPECT_TRUE(Says(qm_error(nullptr), c.word));
  // rfind with position 0 can match only at the start, which makes this a prefix test. The null
  // check comes first because building a std::string from a null pointer is undefined, and the
  // table has such a row.
  if (c.target != nullptr && std::string(c.target).rfind("file:/dev/", 0) == 0) {
    // Adding 5 skips "file:", so "file:/dev/quillmar-unplugged-lp" is looked up as
    // "/dev/quillmar-unplugged-lp". A nonzero result from access means the refused open left
    // nothing at that path.
    EXPECT_NE(0, ::access(c.target + 5, F_OK)) << "created " << c.target + 5;
  }
}

INSTANTIATE_TEST_SUITE_P(All, BadOpens, ::testing::ValuesIn(kBadOpens), qtest::CaseName);

TEST(Open, ReasonOfTheLastFailureOnThisThread) {
  qm_printer* p = nullptr;
  // A null out pointer is an error of its own, reported even though the target is good.
  EXPECT_EQ(QM_EINVAL, qm_open(nullptr, "memory:", nullptr));
  EXPECT_TRUE(Says(qm_error(nullptr), "out is NULL"));
  EXPECT_EQ(QM_EINVAL, qm_open(&p, "memory:", "bogus=1"));
  std::string other;
  // The new thread has had no failure, so it must see an empty reason although this thread has
  // one. Joining at once ends the write to other before it is read.
  std::thread([&] { other = qm_error(nullptr); }).join();
  EXPECT_EQ("", other) << "another thread's reason";
  EXPECT_TRUE(Says(qm_error(nullptr), "bogus"));
  // Empty options count as none, and a successful open clears the reason that "bogus=1" left on
  // this thread.
  ASSERT_EQ(QM_OK, qm_open(&p, "memory:", ""));
  EXPECT_EQ("", std::string(qm_error(nullptr)));
  EXPECT_EQ("", std::string(qm_error(p)));
  qm_close(p);
}

TEST(Open, NothingListeningIsAnOpenFailureNamingTheAddress) {
  const std::string address = qtest::unused_loopback_address();
  qm_printer* p = nullptr;
  EXPECT_EQ(QM_EOPEN, qm_open(&p, ("tcp:" + address).c_str(), nullptr));
  // The target gives no port, so the reason has to show the default that was filled in, not just
  // repeat the target.
  EXPECT_TRUE(Says(qm_error(nullptr), address + ":9100"));
  EXPECT_TRUE(Says(qm_error(nullptr), "refused"));
  EXPECT_EQ(QM_EOPEN, qm_open(&p, ("tcp:" + address + ":9101").c_str(), nullptr));
  EXPECT_TRUE(Says(qm_error(nullptr), address + ":9101"));
}

// A device is for one opener at a time, also within one process.
TEST(Open, ADeviceHeldByAnotherOpenerIsBusy) {
  qtest::PtyPrinter pty;
  qm_printer *a = nullptr, *b = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&a, ("serial:" + pty.path()).c_str(), nullptr)) << qm_error(nullptr);
  EXPECT_EQ(QM_EBUSY, qm_open(&b, ("serial:" + pty.path()).c_str(), nullptr));
  EXPECT_TRUE(Says(qm_error(nullptr), pty.path()));
  EXPECT_TRUE(Says(qm_error(nullptr), "held"));
  qm_close(a);
  // Opening through b succeeds only if qm_close gave up the hold that a had; the refused attempt
  // before it must not have left one either.
  ASSERT_EQ(QM_OK, qm_open(&b, ("serial:" + pty.path()).c_str(), nullptr)) << "not let go";
  qm_close(b);

  // The same rule is checked on a capture file, where nothing but the opener's own hold can make
  // the second open fail.
  Peer file(Kind::kFile);
  ASSERT_EQ(QM_OK, qm_open(&a, file.target().c_str(), nullptr)) << qm_error(nullptr);
  EXPECT_EQ(QM_EBUSY, qm_open(&b, file.target().c_str(), nullptr));
  EXPECT_TRUE(Says(qm_error(nullptr), "held"));
  qm_close(a);
}

// A capture file is created, then appended to by each printer opened on it.
TEST(Open, ACaptureFileIsCreatedThenAppendedTo) {
  Peer file(Kind::kFile);
  // Peer makes only the directory. If the file were already there, the check after qm_open would
  // not show who created it.
  EXPECT_FALSE(regular_file(file.file()));
  // The first pass creates the file and the second finds it there. Truncating on open would leave
  // "two" instead of "one two".
  for (const char* text : {"one ", "two"}) {
    qm_printer* p = nullptr;
    ASSERT_EQ(QM_OK, qm_open(&p, file.target().c_str(), nullptr)) << qm_error(nullptr);
    EXPECT_TRUE(regular_file(file.file()));
    EXPECT_EQ(QM_OK, qm_raw(p, text, std::strlen(text)));
    qm_close(p);
  }
  EXPECT_EQ("one two", read_all(file.file()));
}

TEST(Open, Ipv6WithAndWithoutAPort) {
  qtest::TcpPrinter::Options o;
  o.ip = "::1";
  // Port 0 lets the system pick a free port; the one it picked is read back through port() for the
  // target.
  o.port = 0;
  std::unique_ptr<qtest::TcpPrinter> six;
  // A machine without IPv6 loopback makes the constructor throw. That skips the test instead of
  // failing it, and the skip returns from the test, so six is set in everything that follows.
  try {
    six = std::make_unique<qtest::TcpPrinter>(o);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "no IPv6 loopback: " << e.what();
  }
  qm_printer* p = nullptr;
  // The brackets keep the colons of the address apart from the one before the port.
  const std::string target = "tcp:[::1]:" + std::to_string(six->port());
  ASSERT_EQ(QM_OK, qm_open(&p, target.c_str(), nullptr)) << qm_error(nullptr);
  EXPECT_EQ(QM_OK, qm_text(p, "six\n"));
  EXPECT_EQ("73 69 78 0A", to_hex(six->take(4)));
  qm_close(p);
  // Without a port: 9100, where nothing of this test listens. Refused as an
  // address that does not answer, not as a bad target.
  const int r = qm_open(&p, "tcp:[::1]", "timeout=2000");
  // Some other program on the machine may be listening on port 9100. An open that succeeds is
  // therefore accepted and only closed again.
  if (r == QM_OK) {
    qm_close(p);
  } else {
    EXPECT_EQ(QM_EOPEN, r) << qm_error(nullptr);
    EXPECT_TRUE(Says(qm_error(nullptr), "[::1]:9100"));
  }
}

// The serial line takes any speed the system has and the flow control asked
// for; a model sets its profile's speed.
struct LineCase {
  const char* name;
  const char* options;
  speed_t speed;
  // These are the exact values expected after masking, not just bits that must be on: 0 demands
  // that the flow control is off.
  tcflag_t cflag_set, iflag_set;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// Without baud= the speed comes from the profile: 115200 for profile 0, 9600 for profile 3. RQ12-F
// gives 9600 because its profile on a serial line is 3. The baud_over_the_profile row shows that
// an explicit baud= wins over the profile's speed.
const LineCase kLines[] = {
    {"profile_0_115200", "", B115200, 0, 0},
    {"model_rq12f_9600", "model=RQ12-F", B9600, 0, 0},
    {"profile_3_9600", "profile=3", B9600, 0, 0},
    {"baud_57600", "baud=57600", B57600, 0, 0},
    {"baud_over_the_profile", "profile=3,baud=19200", B19200, 0, 0},
    {"rtscts", "flow=rtscts", B115200, CRTSCTS, 0},
    {"xonxoff", "baud=38400,flow=xonxoff", B38400, 0, IXON | IXOFF},
};

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, AreSetAsAsked) {
  const LineCase& c = GetParam();
  qtest::PtyPrinter pty;
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, ("serial:" + pty.path()).c_str(), c.options)) << qm_error(nullptr);
  termios t{};
  // The settings are read while the printer is still open, so they are the ones its bytes travel
  // under.
  ASSERT_TRUE(pty.line_settings(&t));
  EXPECT_EQ(c.speed, cfgetospeed(&t));
  EXPECT_EQ(c.speed, cfgetispeed(&t));
  // The character size is a field of several bits, so it is cut out with CSIZE and compared whole;
  // testing the CS8 bits alone would not read it as one value.
  EXPECT_EQ(CS8, t.c_cflag & CSIZE);
  EXPECT_EQ(c.cflag_set, t.c_cflag & CRTSCTS);
  EXPECT_EQ(c.iflag_set, t.c_iflag & (IXON | IXOFF));
  // A real command follows, to show that the line still carries data under these settings. It ends
  // in a 00 byte, which has to arrive like any other.
  EXPECT_EQ(QM_OK, qm_cut(p, 0));
  EXPECT_EQ("1D 56 41 00", to_hex(pty.take(4)));
  qm_close(p);
}

INSTANTIATE_TEST_SUITE_P(All, Lines, ::testing::ValuesIn(kLines), qtest::CaseName);

TEST(Open, ModelsAndPaper) {
  // A model's profile depends on the kind of line too: RQ12-F is 3 on serial but 1 on tcp.
  EXPECT_EQ(3, qm_model_profile("RQ12-F", "serial"));
  EXPECT_EQ(1, qm_model_profile("RQ12-F", "tcp"));
  EXPECT_EQ(2, qm_model_profile("RQ41-H", "tcp"));
  EXPECT_EQ(-1, qm_model_profile("XX1", "tcp"));
  EXPECT_EQ(-1, qm_model_profile(nullptr, "tcp"));
  int named = 0;
  // The list of names has no count; it ends at the first null. Each name listed must also be known
  // to qm_model_profile.
  for (int i = 0; qm_model_name(i) != nullptr; ++i) {
    EXPECT_NE(-1, qm_model_profile(qm_model_name(i), "serial")) << qm_model_name(i);
    ++named;
  }
  // Without this an empty list would pass, since the loop would check nothing.
  EXPECT_GT(named, 0);
  EXPECT_EQ(nullptr, qm_model_name(-1));

  qm_printer* p = nullptr;
  int dots = 0, a = 0, b = 0;
  ASSERT_EQ(QM_OK, qm_open(&p, "memory:", nullptr));
  EXPECT_EQ(QM_OK, qm_paper(p, &dots, &a, &b));
  EXPECT_EQ(576, dots);
  // The expected values fit whole-number division of the dots: 576 / 12 = 48 and 576 / 9 = 64.
  // With paper=58, 384 / 12 = 32 and 384 / 9 = 42.67, which is cut to 42.
  EXPECT_EQ(48, a);
  EXPECT_EQ(64, b);
  // Each output may be left out, even all three at once.
  EXPECT_EQ(QM_OK, qm_paper(p, nullptr, nullptr, nullptr));
  qm_close(p);
  ASSERT_EQ(QM_OK, qm_open(&p, "memory:", "paper=58"));
  EXPECT_EQ(QM_OK, qm_paper(p, &dots, &a, &b));
  EXPECT_EQ(384, dots);
  EXPECT_EQ(32, a);
  EXPECT_EQ(42, b);
  qm_close(p);
}

// The ranges qm_option_range gives are the ones qm_open takes: each end
// opens, one past it is refused naming the key.
TEST(OptionRange, GivesTheNumbersQmOpenTakes) {
  for (const char* key : {"profile", "timeout", "baud"}) {
    long lo = 0, hi = 0;
    ASSERT_EQ(QM_OK, qm_option_range(key, &lo, &hi)) << key;
    // A strict range keeps the ends apart, so the four values tried below are distinct.
    ASSERT_LT(lo, hi) << key;
    if (std::string(key) == "baud") {
      EXPECT_EQ(1200, lo);
      EXPECT_EQ(921600, hi);
      continue;  // a serial: option, checked on the line
    }
    // Both ends must open and both neighbours must be refused. For profile the upper end is 3, so
    // profile=3 opens and profile=4 does not.
    for (const long v : {lo, hi, lo - 1, hi + 1}) {
      qm_printer* p = nullptr;
      const std::string o = std::string(key) + "=" + std::to_string(v);
      const int r = qm_open(&p, "memory:", o.c_str());
      EXPECT_EQ(v >= lo && v <= hi ? QM_OK : QM_EINVAL, r) << o;
      if (r != QM_OK) {
        EXPECT_NE(nullptr, std::strstr(qm_error(nullptr), key)) << o;
      }
      // This runs after a refusal as well: p is then null, and qm_close accepts null.
      qm_close(p);
    }
  }
  // paper is a real option, but it takes set words and not a range of integers, so it is refused
  // here just as a null key is.
  EXPECT_EQ(QM_EINVAL, qm_option_range("paper", nullptr, nullptr));
  EXPECT_EQ(QM_EINVAL, qm_option_range(nullptr, nullptr, nullptr));
}

TEST(ToPrinterText, ConvertsAsTextDoesAndCountsAsSnprintf) {
  char out[8];
  // The text is 5 characters in 8 bytes of UTF-8 and comes out as one byte per character. E9 and
  // 80 are é and € in Windows-1252.
  EXPECT_EQ(5, qm_to_printer_text("Café€", out, sizeof out));
  EXPECT_EQ(std::string("Caf\xE9\x80"), out);
  // Room for 4 holds three characters and the closing NUL, yet the result is the full length, 9,
  // so a caller can tell that the text was cut. Ω has no byte in the printer's set and becomes a
  // question mark.
  EXPECT_EQ(9, qm_to_printer_text("Ωabcdefgh", out, 4));
  EXPECT_EQ(std::string("?ab"), out);
  // FF is never valid in UTF-8 and still counts as one character, giving 3. The literal is split
  // because a b right after \xFF would be read as another hex digit. A null buffer of size 0 asks
  // for the length alone.
  EXPECT_EQ(3, qm_to_printer_text("a\xFF"
                                  "b",
                                  nullptr, 0));
  EXPECT_EQ(QM_EINVAL, qm_to_printer_text(nullptr, out, sizeof out));
  // A null buffer is allowed only with size 0; claiming 4 bytes of room there is refused.
  EXPECT_EQ(QM_EINVAL, qm_to_printer_text("x", nullptr, 4));
}

// Every call on NULL is refused; none crashes.
TEST(NullPrinter, EveryCallIsRefused) {
  // The arguments here are otherwise usable, so QM_ENOTOPEN can be put down to the null printer
  // and not to a bad picture.
  const unsigned char px[1] = {0};
  const qm_picture pic = {px, 1, 1, 1};
  qm_state s{};
  int dots = 0;
  EXPECT_EQ(QM_ENOTOPEN, qm_text(nullptr, "x"));
  EXPECT_EQ(QM_ENOTOPEN, qm_raw(nullptr, "x", 1));
  EXPECT_EQ(QM_ENOTOPEN, qm_cut(nullptr, 0));
  EXPECT_EQ(QM_ENOTOPEN, qm_feed(nullptr, 1));
  EXPECT_EQ(QM_ENOTOPEN, qm_style(nullptr, "bold=1"));
  EXPECT_EQ(QM_ENOTOPEN, qm_image(nullptr, px, 1, 1, 1, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_store_logos(nullptr, &pic, 1, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_logo(nullptr, 1, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_self_test(nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_barcode(nullptr, "ean8", "9638507", nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_qr(nullptr, "x", 1, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_barcode_data(nullptr, "code128", "{B1", 3, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_pdf417(nullptr, "x", 1, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_datamatrix(nullptr, "x", 1, nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_drawer(nullptr, 0));
  EXPECT_EQ(QM_ENOTOPEN, qm_begin(nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_end(nullptr, 1));
  EXPECT_EQ(QM_ENOTOPEN, qm_abort(nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_status(nullptr, &s));
  EXPECT_EQ(QM_ENOTOPEN, qm_memory_clear(nullptr));
  EXPECT_EQ(QM_ENOTOPEN, qm_paper(nullptr, &dots, nullptr, nullptr));
  // Starting at 99 shows that qm_memory itself writes the 0 when it has nothing to give.
  size_t n = 99;
  EXPECT_EQ(nullptr, qm_memory(nullptr, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(nullptr, qm_memory(nullptr, nullptr));
  qm_close(nullptr);
  // Callers may print the reason without a check, as it is a string even when there is no printer.
  EXPECT_NE(nullptr, qm_error(nullptr));
}

// Only the memory printer collects.
TEST(Memory, OtherTargetsCollectNothing) {
  Peer file(Kind::kFile);
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, file.target().c_str(), nullptr));
  EXPECT_EQ(QM_OK, qm_cut(p, 0));
  size_t n = 99;
  EXPECT_EQ(nullptr, qm_memory(p, &n));
  EXPECT_EQ(0u, n);
  // Clearing succeeds on an open printer that collects nothing; only a null printer is refused.
  EXPECT_EQ(QM_OK, qm_memory_clear(p));
  qm_close(p);
}

// A printer whose connection broke refuses every later call with the
// code and words of the fault, until it is closed and opened again.
class Broken : public OnPrinter {};

TEST_P(Broken, ConnectionRefusesLaterCallsWithTheReason) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(QM_OK, qm_text(printer(), "first\n"));
  // Waiting for the 6 bytes of "first\n" shows that the connection worked and that nothing is
  // still under way when it is cut.
  ASSERT_EQ(6u, Received(6).size());
  // fake() returns the base class, so the kind decides the cast. The suite runs only on the two
  // tcp kinds and serial, which makes TcpPrinter right for the other branch; a memory or file peer
  // has no fake printer at all.
  if (kind() == Kind::kSerial) {
    static_cast<qtest::PtyPrinter*>(peer().fake())->close_far_side();
  } else {
    static_cast<qtest::TcpPrinter*>(peer().fake())->reset_connections();
  }
  // The connection has been idle past the check before the next write.
  std::this_thread::sleep_for(milliseconds(300));
  const int r = qm_text(printer(), "lost\n");
  EXPECT_NE(QM_OK, r) << "a write after the printer's close reported sent";
  EXPECT_TRUE(Says(Error(), peer().target())) << "the reason names the target";
  // Only the tcp kinds are held to QM_ECLOSED. For serial any failure code will do, and whichever
  // came first is the one later calls must repeat.
  if (kind() != Kind::kSerial) {
    EXPECT_EQ(QM_ECLOSED, r) << Error();
  }
  // One fault, one code: every later call gives the first one's.
  const std::string first = Error();
  EXPECT_EQ(r, qm_cut(printer(), 0));
  EXPECT_TRUE(Says(Error(), "open it again"));
  // Only what follows the first colon and space of the earlier reason is compared, so the words in
  // front may differ from call to call.
  EXPECT_TRUE(Says(Error(), first.substr(first.find(": ") + 2))) << "other words for one fault";
  EXPECT_EQ(r, qm_begin(printer()));
  qm_state st{};
  EXPECT_EQ(r, qm_status(printer(), &st));
}

INSTANTIATE_TEST_SUITE_P(All, Broken, ::testing::Values(Kind::kTcp, Kind::kTcpName, Kind::kSerial),
                         KindCaseName);

}  // namespace
}  // namespace qmtest
