// Ports that are no serial line: device nodes such as /dev/null (and a
// printer's /dev/usb/lp0) and capture files are used as they are, a FIFO is
// refused; and a frame cut short on a serial line stops the frames after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures.h"
#include "null_device.h"

namespace qtest {
namespace {

using std::chrono::steady_clock;

const Bytes kCut = hex(kEarlierBuild ? "1B 69" : "1D 56 00");

int64_t ms_since(steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - t0).count();
}

size_t open_descriptors() {
  size_t n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return n;
}

bool ends_with(const Bytes& b, const Bytes& end) {
  return b.size() >= end.size() &&
         std::equal(end.begin(), end.end(), b.end() - static_cast<std::ptrdiff_t>(end.size()));
}

std::string temp_path(const char* stem) {
  return std::string("/tmp/quillmar-") + stem + "-" + std::to_string(::getpid());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// End of file is no reply, at once, not a wait to the reply deadline.
TEST(DeviceNode, DevNullTakesEveryFrameAndAnswersNoReplyAtOnce) {
  ASSERT_EQ(1, AbrePortaSerial(null_device_path().c_str(), 0));
  EXPECT_EQ(kSentSerial, ImprimeTexto("hello\n", 1, 0, 0, 0));
  EXPECT_EQ(kSentSerial, AcionaGuilhotina());
  const auto t0 = steady_clock::now();
  EXPECT_EQ(1, Le_Status());
  EXPECT_EQ(0, Le_Status_Gaveta());
  EXPECT_LT(ms_since(t0), 1000) << "the reply deadline is 2000 ms";
  EXPECT_EQ(1, FechaPortaSerial());
}

// A capture file grows: a session adds its frames after what was there,
// and its status requests find no reply at once.
TEST(DeviceNode, RegularFileIsAppendedTo) {
  const std::string path = temp_path("capture");
  { std::ofstream(path) << "earlier session\n"; }
  ASSERT_EQ(1, AbrePortaSerial(path.c_str(), 0));
  EXPECT_EQ(kSentSerial, AcionaGuilhotina());
  const auto t0 = steady_clock::now();
  EXPECT_EQ(1, Le_Status());
  EXPECT_LT(ms_since(t0), 1000);
  EXPECT_EQ(1, FechaPortaSerial());
  ASSERT_EQ(1, AbrePortaSerial(path.c_str(), 0));
  EXPECT_EQ(kSentSerial, Abre_Gaveta());
  EXPECT_EQ(1, FechaPortaSerial());
  EXPECT_EQ("earlier session\n" + as_text(kCut) + as_text(hex("10 04 01")) +
                as_text(hex("1B 70 00 3C 78")),
            read_file(path));
  ::unlink(path.c_str());
}

// A FIFO hands the library its own request back as the reply.
TEST(DeviceNode, FifoIsRefusedAndNothingIsHeld) {
  const std::string path = temp_path("fifo");
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  const size_t before = open_descriptors();
  EXPECT_EQ(0, AbrePortaSerial(path.c_str(), 0));
  EXPECT_EQ(before, open_descriptors());
  EXPECT_EQ(1, Le_Status());
  EXPECT_EQ(0, FechaPortaSerial());
  ::unlink(path.c_str());
}

// The printer stops reading in the middle of a frame: the write times out
// with part of the frame out, and the printer would take the next frames as
// that command's data. Every later frame fails at once until the port is
// opened again; then a frame of which nothing goes out fails alone.
TEST(PartialFrame, CutShortStopsEveryLaterFrameUntilTheNextOpen) {
  PtyPrinter printer;
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  printer.set_reading(false);
  const std::string text(1000, 'x');
  constexpr size_t kFrame = 1018;
  size_t whole = 0;
  while (whole < 200 && ImprimeTexto(text.c_str(), 0, 0, 0, 0) == kSentSerial) ++whole;
  ASSERT_LT(whole, 200u) << "the line never filled up";

  auto t0 = steady_clock::now();
  EXPECT_EQ(0, AcionaGuilhotina());
  EXPECT_EQ(0, ImprimeTexto("next\n", 0, 0, 0, 0));
  EXPECT_EQ(1, Le_Status());
  EXPECT_LT(ms_since(t0), 500) << "later frames fail at once";

  // Opened again, the line still full. A pseudo-terminal can still take a
  // few small writes into buffers it keeps free, so the peer fills what room
  // is left first: nothing of the next frame goes out, it waits its deadline,
  // and it fails alone.
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  const uint8_t kFill = 0x79;
  const size_t filled = printer.fill_line(kFill);
  t0 = steady_clock::now();
  EXPECT_EQ(0, AcionaGuilhotina());
  EXPECT_GE(ms_since(t0), 900) << "a frame of which nothing went out waits its deadline";

  printer.set_reading(true);
  EXPECT_EQ(kSentSerial, AcionaGuilhotina());
  const size_t before_cut = whole * kFrame + filled;
  Bytes got = printer.take(before_cut + 1 + kCut.size());
  const auto until = steady_clock::now() + std::chrono::seconds(3);
  while (!ends_with(got, kCut) && steady_clock::now() < until) {
    got = got + printer.take(1, milliseconds(100));
  }
  ASSERT_TRUE(ends_with(got, kCut)) << "the cut after the reopening never arrived";
  ASSERT_GT(got.size(), before_cut + kCut.size()) << "no frame was cut short";
  const size_t cut_short = got.size() - before_cut - kCut.size();
  EXPECT_LT(cut_short, kFrame);
  const auto at = [&](size_t offset) { return got.begin() + static_cast<std::ptrdiff_t>(offset); };
  EXPECT_EQ(to_hex(Bytes(got.begin(), at(cut_short))),
            to_hex(Bytes(at(whole * kFrame), at(whole * kFrame + cut_short))))
      << "the frame cut short is the start of a text frame";
  EXPECT_EQ(to_hex(Bytes(filled, kFill)),
            to_hex(Bytes(at(whole * kFrame + cut_short), at(got.size() - kCut.size()))))
      << "only the peer's filling and the cut followed the frame cut short";
  EXPECT_EQ(1, FechaPortaSerial());
}

}  // namespace
}  // namespace qtest
