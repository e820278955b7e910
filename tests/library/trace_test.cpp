// QUILLMAR_TRACE: one line per call, with the arguments, the bytes sent in
// hex, the reply, the result and the reason of a failure in words.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "null_device.h"

namespace qtest {
namespace {

// A file that cannot be opened gives an empty vector, so a trace that was never written shows up
// as a wrong line count in the caller.
std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Runs a fixed series of calls, failing and succeeding, with the trace going to a file, then
// compares that file line by line. The expected list follows the order of the calls, so a call
// added here needs its entry at the same place.
TEST(Trace, SessionWithFailuresWritesOneLinePerCallWithItsReason) {
  const std::string path = "/tmp/quillmar-trace-" + std::to_string(::getpid());
  ::unlink(path.c_str());
  ::setenv("QUILLMAR_TRACE", path.c_str(), 1);

  PtyPrinter held, printer;
  // flock locks belong to the open file description, so this second open of the same terminal
  // conflicts with the library's own, even within one process. That is why the expected reason
  // speaks of another process. The descriptor stays open until the calls are done.
  const int holder = ::open(held.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));
  EXPECT_EQ(0, AbrePortaSerial(held.path().c_str(), 0));
  ASSERT_EQ(1, AbrePortaSerial(printer.path().c_str(), 0));
  EXPECT_EQ(kSentSerial, ImprimeTexto("Hello\n", 1, 0, 0, 1));
  EXPECT_EQ(0, ImprimeTexto(std::string(9000, 'x').c_str(), 0, 0, 0, 0));
  printer.answer(hex("10 04 01"), hex("16"));
  EXPECT_EQ(24, Le_Status());
  EXPECT_EQ(1, FechaPortaSerial());
  const std::string nobody = unused_loopback_address();
  EXPECT_EQ(0, AbreSocket(nobody.c_str(), 0));
  // 98 entries of "65," are one more than the 97 the command takes.
  std::string list;
  for (int i = 0; i < 98; ++i) list += "65,";
  EXPECT_EQ(0, ComandoTx(list.data()));
  // The serial port was closed above and the socket never connected, so there is no printer left
  // to cut on.
  EXPECT_EQ(0, AcionaGuilhotina());
  ::close(holder);
  ::unsetenv("QUILLMAR_TRACE");

  const std::vector<std::string> lines = lines_of(path);
  // Each inner list holds fragments of one line, since long arguments and byte runs are not
  // compared in full. The 24 bytes of the first text are 17 of preamble and modes, 6 of "Hello\n"
  // and 1 closing LF.
  const std::vector<std::vector<std::string>> expected = {
      {"quillmar: AbrePortaSerial(\"" + held.path() + "\", 0) -> 0: " + held.path() +
       ": held by another process"},
      {"quillmar: AbrePortaSerial(\"" + printer.path() + "\", 0) -> 1"},
      {"quillmar: ImprimeTexto(\"Hello\\n\", 1, 0, 0, 1) sent 24: 1b 40 1b 61 01",
       "48 65 6c 6c 6f 0a 0a -> " + std::to_string(kSentSerial)},
      {"quillmar: ImprimeTexto(\"xxxx",
       "\"... (9000 bytes), 0, 0, 0, 0) -> 0: text of 9000 bytes refused: at most 8174"},
      {"quillmar: Le_Status() sent 3: 10 04 01 reply 16 -> 24"},
      {"quillmar: FechaPortaSerial() -> 1"},
      {"quillmar: AbreSocket(\"" + nobody + "\", 0) -> 0: connect " + nobody +
       ": Connection refused"},
      {"quillmar: ComandoTx(\"65,65,", ") -> 0: list of 98 numbers refused: at most 97"},
      {"quillmar: AcionaGuilhotina() -> 0: nothing open"},
  };
  // Must stop the test here: the loop below indexes expected by the line number.
  ASSERT_EQ(expected.size(), lines.size()) << ::testing::PrintToString(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    for (const std::string& part : expected[i]) {
      EXPECT_NE(std::string::npos, lines[i].find(part))
          << "line " << i << ": " << lines[i] << "\nlacks: " << part;
    }
  }
  ::unlink(path.c_str());
}

// A trace file that cannot be opened says why in its own words, not in the
// words of a failure before it (a refused connection), and a symbolic link
// is refused, not followed: the file it points at stays as it was.
struct UnopenableTrace {
  const char* name;
  const char* why;  // in the line on standard error
};
// These are the system's words for EISDIR and for ELOOP, the error open gives for a final symbolic
// link under O_NOFOLLOW.
const UnopenableTrace kUnopenableTraces[] = {
    {"directory", "Is a directory"},
    {"symlink", "Too many levels of symbolic links"},
};
class TraceOpenFailure : public ::testing::TestWithParam<UnopenableTrace> {};

TEST_P(TraceOpenFailure, SaysItsOwnReasonAndFollowsNoLink) {
  // mkdtemp writes the chosen name over the Xs, so this has to be a writable array.
  char dir[] = "/tmp/qm-trace-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(dir));
  const std::string kept = std::string(dir) + "/kept", link = std::string(dir) + "/link";
  { std::ofstream(kept) << "kept\n"; }
  ASSERT_EQ(0, ::symlink(kept.c_str(), link.c_str()));
  // The case's name picks the path traced to: the directory itself, or the link inside it.
  const bool directory = std::string(GetParam().name) == "directory";
  ::setenv("QUILLMAR_TRACE", directory ? dir : link.c_str(), 1);
  const std::string nobody = unused_loopback_address();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(0, AbreSocket(nobody.c_str(), 0));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("QUILLMAR_TRACE");
  EXPECT_NE(std::string::npos, err.find(std::string("cannot be opened: ") + GetParam().why)) << err;
  // The refused connection may appear only as the result of the call, checked next, and not as the
  // reason the trace failed to open.
  EXPECT_EQ(std::string::npos, err.find("cannot be opened: Connection refused")) << err;
  EXPECT_NE(std::string::npos, err.find(": Connection refused")) << "the call's own line: " << err;
  std::ifstream in(kept);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ("kept\n", content.str()) << "the trace went through the link";
  ::unlink(link.c_str());
  ::unlink(kept.c_str());
  ::rmdir(dir);
}
INSTANTIATE_TEST_SUITE_P(Both, TraceOpenFailure, ::testing::ValuesIn(kUnopenableTraces), CaseName);

TEST(Trace, OneMeansStandardError) {
  ::setenv("QUILLMAR_TRACE", "1", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(1, AbrePortaSerial(null_device_path().c_str(), 0));
  EXPECT_EQ(kSentSerial, AcionaGuilhotina());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::unsetenv("QUILLMAR_TRACE");
  // Closed after the capture ends and the variable is unset, so this call adds no line to the
  // exact text compared below.
  FechaPortaSerial();
  // The cut command differs by build, two bytes or three, and the count in the expected line
  // changes with it.
  const std::string cut = kEarlierBuild ? "1b 69" : "1d 56 00";
  EXPECT_EQ("quillmar: AbrePortaSerial(\"" + null_device_path() +
                "\", 0) -> 1\nquillmar: AcionaGuilhotina() sent " +
                std::to_string(kEarlierBuild ? 2 : 3) + ": " + cut + " -> 1\n",
            err);
}

}  // namespace
}  // namespace qtest
