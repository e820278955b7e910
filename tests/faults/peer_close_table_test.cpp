// The peer's close, seen: the virtual printer closes the connection (its
// idle limit), accepts and closes at once (--fault refuse), or resets it
// after 10 bytes (--fault reset-after 10), and the next write fails with the
// reason instead of being handed to the system and lost. One row per case,
// each printing its figures. The exports' rows run against both builds;
// the qm_ rows (a picture inside a confirmed job) against the current one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "fault_row.h"
#include "quillmar.h"
#include "virtual_printer.h"
#include "watchdog.h"
#if !QUILLMAR_EARLIER_BUILD
#include "quillmar_printer.h"
#endif

namespace qtest {
namespace {

using std::chrono::steady_clock;

constexpr bool kEarlier = QUILLMAR_EARLIER_BUILD != 0;
constexpr int kSocketOpened = kEarlier ? 7 : 1;
constexpr int kSentTcp = kEarlier ? 2 : 1;
// The virtual printer's idle limit, and how long a row lets the connection
// stay idle: past the limit with room to spare on a loaded machine.
constexpr int kIdleLimitS = 2;
constexpr int kIdleMs = 4000;

// The trace of the whole process, one file, set before any library call.
std::string trace_path() {
  static const std::string path =
      "/tmp/quillmar-peer-close-" + std::to_string(::getpid()) + ".trace";
  return path;
}
class TraceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::unlink(trace_path().c_str());
    ::setenv("QUILLMAR_TRACE", trace_path().c_str(), 1);
  }
  void TearDown() override { ::unlink(trace_path().c_str()); }
};
const auto* const g_trace = ::testing::AddGlobalTestEnvironment(new TraceEnvironment);

// The trace's lines past the first `skip`.
std::vector<std::string> trace_lines(size_t skip) {
  std::vector<std::string> lines = read_lines(trace_path());
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(skip, lines.size())));
  return lines;
}

// The last trace line of a call to `name`.
std::string last_trace_of(const std::vector<std::string>& lines, const std::string& name) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->find("quillmar: " + name + "(") != std::string::npos) return *it;
  }
  return "";
}

std::unique_ptr<VirtualPrinter> start(std::vector<std::string> args, std::string* ip) {
  auto vp = start_tcp(std::move(args), ip);
  EXPECT_NE(nullptr, vp) << "the virtual printer did not start";
  return vp;
}

// --- The exports ------------------------------------------------------------------

// One frame, then the idle limit passes: the next frame fails (0), and the
// trace says why.
void exports_idle_close(Figures& fig) {
  std::string ip;
  auto vp = start({"--idle-timeout", std::to_string(kIdleLimitS)}, &ip);
  if (!vp) return;
  ASSERT_EQ(kSocketOpened, AbreSocket(ip.c_str(), 0));
  const auto t0 = steady_clock::now();
  EXPECT_EQ(kSentTcp, timed(fig, write_ms(30), "ImprimeTexto before the idle limit", [] {
                        return ImprimeTexto("before the idle limit\n", 0, 0, 0, 0);
                      }).result);
  std::string txt;
  const std::string job = vp->next_job(kIdleMs + 4000, &txt);
  EXPECT_NE(std::string::npos, txt.find("TEXT \"before the idle limit\"")) << job << "\n" << txt;
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::max<int64_t>(0, kIdleMs - ms_since(t0))));
  const size_t mark = read_lines(trace_path()).size();
  fig.note("idle ms before the second frame", ms_since(t0));
  const Timed after = timed(fig, write_ms(30), "ImprimeTexto after the idle limit",
                            [] { return ImprimeTexto("after the idle limit\n", 0, 0, 0, 0); });
  EXPECT_EQ(0, after.result) << "a frame written after the printer's close reported sent";
  const std::string line = last_trace_of(trace_lines(mark), "ImprimeTexto");
  EXPECT_NE(std::string::npos, line.find("-> 0: ")) << line;
  EXPECT_NE(std::string::npos, line.find("closed the connection")) << line;
  EXPECT_EQ("", vp->next_job(1500)) << "the frame after the close was printed";
  EXPECT_EQ(0, ImprimeTexto("and after that\n", 0, 0, 0, 0));
  FechaSocket();
  if (job.find("ended by") != std::string::npos) {
    fig.notes.push_back("first job " + job.substr(job.find("ended by")));
  }
  fig.note("second frame result", after.result);
  fig.notes.push_back("trace: " + line.substr(line.find("-> ")));
}

// `args` make the printer close (refuse) or reset (reset-after) the
// connection; after a pause the connection is idle, and every frame from
// then on fails with the reason.
void exports_peer_gone(Figures& fig, const std::vector<std::string>& args) {
  std::string ip;
  auto vp = start(args, &ip);
  if (!vp) return;
  ASSERT_EQ(kSocketOpened, AbreSocket(ip.c_str(), 0));
  // A frame right after the connect goes to the system before the printer's
  // close or reset can be seen; it is the figure, not the check.
  const int first = ImprimeTexto("the first frame, right after the connect\n", 0, 0, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const size_t mark = read_lines(trace_path()).size();
  const Timed t = timed(fig, write_ms(30), "ImprimeTexto after the printer's close",
                        [] { return ImprimeTexto("after the close\n", 0, 0, 0, 0); });
  EXPECT_EQ(0, t.result);
  const std::string line = last_trace_of(trace_lines(mark), "ImprimeTexto");
  // The words are the system's: the close itself, or the reset that a frame
  // written into the closed connection brought back. When the first frame
  // already saw the close (the first write after a connect looks for it),
  // this one says the connection failed earlier.
  EXPECT_TRUE(line.find("closed the connection") != std::string::npos ||
              line.find("reset by peer") != std::string::npos ||
              line.find("Broken pipe") != std::string::npos ||
              (first == 0 && line.find("the connection failed earlier") != std::string::npos))
      << line;
  EXPECT_EQ(0, AcionaGuilhotina()) << "a later frame reported sent";
  EXPECT_EQ(1, Le_Status()) << "a status from a closed connection";
  FechaSocket();
  fig.note("first frame result", first);
  fig.notes.push_back("trace: " + line.substr(std::min(line.size(), line.find("-> "))));
}

#if !QUILLMAR_EARLIER_BUILD
// --- The printer object -------------------------------------------------------------

const std::vector<unsigned char>& grey_picture() {
  static const std::vector<unsigned char> g = [] {
    std::vector<unsigned char> v(576 * 400);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>((i * 7) % 256);
    return v;
  }();
  return g;
}

void qm_idle_close(Figures& fig) {
  std::string ip;
  auto vp = start({"--idle-timeout", std::to_string(kIdleLimitS)}, &ip);
  if (!vp) return;
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + ip).c_str(), nullptr)) << qm_error(nullptr);
  const auto t0 = steady_clock::now();
  EXPECT_EQ(QM_OK, qm_text(p, "before the idle limit\n"));
  std::string txt;
  vp->next_job(kIdleMs + 4000, &txt);
  EXPECT_NE(std::string::npos, txt.find("TEXT \"before the idle limit\"")) << txt;
  std::this_thread::sleep_for(
      std::chrono::milliseconds(std::max<int64_t>(0, kIdleMs - ms_since(t0))));
  fig.note("idle ms before the second call", ms_since(t0));
  const Timed after = timed(fig, write_ms(30), "qm_text after the idle limit",
                            [&] { return qm_text(p, "after the idle limit\n"); });
  const std::string reason = qm_error(p);
  EXPECT_TRUE(after.result == QM_ECLOSED || after.result == QM_ENOTOPEN) << after.result;
  EXPECT_NE(std::string::npos, reason.find("tcp:" + ip)) << reason;
  EXPECT_NE(std::string::npos, reason.find("closed the connection")) << reason;
  // The same fault, the same code, in every later call.
  EXPECT_EQ(after.result, qm_cut(p, 0));
  EXPECT_NE(std::string::npos, std::string(qm_error(p)).find("open it again")) << qm_error(p);
  EXPECT_EQ("", vp->next_job(1500)) << "the text after the close was printed";
  qm_close(p);
  fig.note("result", after.result);
  fig.notes.push_back("reason: " + reason);
}

// A picture inside a confirmed job: the job cannot be confirmed by a printer
// that closed or reset the connection.
void qm_picture_job(Figures& fig, const std::vector<std::string>& args) {
  std::string ip;
  auto vp = start(args, &ip);
  if (!vp) return;
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + ip).c_str(), nullptr)) << qm_error(nullptr);
  ASSERT_EQ(QM_OK, qm_begin(p));
  EXPECT_EQ(QM_OK, qm_text(p, "a picture follows\n"));
  EXPECT_EQ(QM_OK, qm_image(p, grey_picture().data(), 576, 400, 576, nullptr)) << qm_error(p);
  EXPECT_EQ(QM_OK, qm_cut(p, 1));
  const Timed end =
      timed(fig, write_ms(30000) + kReplyMs, "qm_end(p, 1)", [&] { return qm_end(p, 1); });
  const std::string reason = qm_error(p);
  EXPECT_NE(QM_OK, end.result) << "a job confirmed by a printer that was gone";
  EXPECT_TRUE(end.result == QM_ECLOSED || end.result == QM_ENOREPLY || end.result == QM_EIO ||
              end.result == QM_ENOTOPEN)
      << end.result << ": " << reason;
  EXPECT_NE(std::string::npos, reason.find("tcp:" + ip)) << reason;
  qm_close(p);
  fig.note("qm_end result", end.result);
  fig.notes.push_back("reason: " + reason);
}
// A reset after 20 bytes of a 45-byte confirmed job: qm_end says the job
// went to the system unconfirmed and that the printer reset the connection,
// and every later call gives the same code with the same words.
void qm_reset_one_code(Figures& fig) {
  std::string ip;
  auto vp = start({"--fault", "reset-after", "20"}, &ip);
  if (!vp) return;
  qm_printer* p = nullptr;
  ASSERT_EQ(QM_OK, qm_open(&p, ("tcp:" + ip).c_str(), nullptr)) << qm_error(nullptr);
  ASSERT_EQ(QM_OK, qm_begin(p));
  EXPECT_EQ(QM_OK, qm_text(p, "forty-one bytes of text in one job, here\n"));
  EXPECT_EQ(QM_OK, qm_cut(p, 0));
  const Timed end =
      timed(fig, write_ms(45) + kReplyMs, "qm_end(p, 1)", [&] { return qm_end(p, 1); });
  const std::string end_reason = qm_error(p);
  EXPECT_EQ(QM_ECLOSED, end.result) << end_reason;
  EXPECT_NE(std::string::npos, end_reason.find("job of 45 bytes written")) << end_reason;
  EXPECT_NE(std::string::npos, end_reason.find("not known")) << end_reason;
  qm_state st{};
  const Timed status = timed(fig, kReplyMs, "qm_status", [&] { return qm_status(p, &st); });
  const std::string status_reason = qm_error(p);
  EXPECT_EQ(QM_ECLOSED, status.result) << status_reason;
  EXPECT_NE(std::string::npos, status_reason.find("open it again")) << status_reason;
  EXPECT_EQ(QM_ECLOSED, qm_text(p, "after the reset\n")) << qm_error(p);
  EXPECT_EQ(status_reason, std::string(qm_error(p))) << "the same fault in other words";
  qm_close(p);
  fig.note("qm_end result", end.result);
  fig.note("qm_status result", status.result);
  fig.notes.push_back("qm_end: " + end_reason);
  fig.notes.push_back("later calls: " + status_reason);
}
#endif

using Row = CallRow;

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
    {"IdleCloseExports", "the printer's idle limit", "--idle-timeout 2, 4 s idle",
     "ImprimeTexto, idle, ImprimeTexto", write_ms(30), "0 and the trace's reason; nothing printed",
     exports_idle_close},
    {"RefuseExports", "the printer closes each connection at once", "--fault refuse",
     "AbreSocket, ImprimeTexto, 300 ms, ImprimeTexto", write_ms(30),
     "0 and the trace's reason, then 0 for every frame",
     [](Figures& fig) {
       exports_peer_gone(fig, {"--fault", "refuse"});
     }},
    {"ResetAfterExports", "the printer resets the connection", "--fault reset-after 10",
     "AbreSocket, ImprimeTexto, 300 ms, ImprimeTexto", write_ms(30),
     "0 and the trace's reason, then 0 for every frame",
     [](Figures& fig) {
       exports_peer_gone(fig, {"--fault", "reset-after", "10"});
     }},
#if !QUILLMAR_EARLIER_BUILD
    {"IdleCloseQm", "the printer's idle limit", "--idle-timeout 2, 4 s idle",
     "qm_text, idle, qm_text", write_ms(30), "QM_ECLOSED with the reason, then again",
     qm_idle_close},
    {"ResetAfterQmOneCode", "the printer resets the connection within a confirmed job",
     "--fault reset-after 20", "qm_begin, 45 bytes, qm_end(p, 1), qm_status, qm_text",
     write_ms(45) + kReplyMs, "QM_ECLOSED in every call, the job said unconfirmed",
     qm_reset_one_code},
    {"RefuseQmPictureJob", "the printer closes each connection at once", "--fault refuse",
     "qm_begin, qm_image 576 x 400, qm_end(p, 1)", write_ms(30000) + kReplyMs,
     "a failure with the reason, never a confirmed job",
     [](Figures& fig) {
       qm_picture_job(fig, {"--fault", "refuse"});
     }},
    {"ResetAfterQmPictureJob", "the printer resets the connection mid-picture",
     "--fault reset-after 10", "qm_begin, qm_image 576 x 400, qm_end(p, 1)",
     write_ms(30000) + kReplyMs, "a failure with the reason, never a confirmed job",
     [](Figures& fig) {
       qm_picture_job(fig, {"--fault", "reset-after", "10"});
     }},
#endif
  };
  return table;
}

class PeerCloseTable : public ::testing::TestWithParam<Row> {};

TEST_P(PeerCloseTable, SeenAndReported) {
  const Row& row = GetParam();
  FechaSocket();
  Figures fig;
  row.run(fig);
  report_call_row(row, fig);
}

INSTANTIATE_TEST_SUITE_P(Rows, PeerCloseTable, ::testing::ValuesIn(rows()), CaseName);

}  // namespace
}  // namespace qtest
