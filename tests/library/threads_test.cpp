// Several threads at once: print calls and status queries from four threads
// against one printer. Every result must be right (each status reply answers
// its own query), and the printer must receive whole frames, none of them
// interleaved, each thread's in its order.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"

namespace qtest {
namespace {

constexpr int kCalls = 150;
constexpr int kPrintThreads = 2;

struct Transport {
  const char* name;
  bool tcp;
};
void PrintTo(const Transport& t, std::ostream* os) { *os << t.name; }

class Threads : public ::testing::TestWithParam<Transport> {};

std::string line_text(int thread, int i) {
  return "thread " + std::to_string(thread) + " line " + std::to_string(i) + "\n";
}

TEST_P(Threads, EveryAnswerIsItsOwnAndNoFrameInterleaves) {
  const bool tcp = GetParam().tcp;
  std::unique_ptr<FakePrinter> printer;
  int sent = kSentSerial;
  if (tcp) {
    auto p = std::make_unique<TcpPrinter>();
    // Profile 3 asks over TCP in both builds.
    ASSERT_EQ(kEarlierBuild ? 7 : 1, AbreSocket(p->address().c_str(), 3));
    printer = std::move(p);
    sent = kSentTcp;
  } else {
    auto p = std::make_unique<PtyPrinter>();
    ASSERT_EQ(1, AbrePortaSerial(p->path().c_str(), 0));
    printer = std::move(p);
  }
  printer->answer(hex("10 04 01"), hex("12"));  // drawer open: 32
  printer->answer(hex("1D 72 02"), hex("00"));  // drawer open: 1
  // The earlier build asks for the drawer over the serial port only.
  const bool drawer = !(kEarlierBuild && tcp);

  // One frame alone first, to learn the bytes around a text.
  ASSERT_EQ(sent, ImprimeTexto("A\n", 0, 0, 0, 0));
  const Bytes one = printer->take(20);
  const Bytes a = text_bytes("A\n");
  const auto at = std::search(one.begin(), one.end(), a.begin(), a.end());
  ASSERT_NE(one.end(), at);
  const Bytes prefix(one.begin(), at), suffix(at + 2, one.end());

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kPrintThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        if (ImprimeTexto(line_text(t, i).c_str(), 0, 0, 0, 0) != sent) ++wrong;
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < kCalls; ++i) {
      if (Le_Status() != 32) ++wrong;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kCalls && drawer; ++i) {
      if (Le_Status_Gaveta() != 1) ++wrong;
    }
  });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, wrong.load()) << "calls with a wrong result";

  // The stream: requests and text frames, each whole, each thread's in order.
  const size_t texts = kPrintThreads * kCalls;
  const size_t requests = kCalls * (drawer ? 2 : 1);
  const Bytes rt = hex("10 04 01"), dr = hex("1D 72 02");
  size_t expected_size = requests * 3 + texts * (prefix.size() + suffix.size());
  for (int t = 0; t < kPrintThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) expected_size += line_text(t, i).size();
  }
  const Bytes got = printer->take(expected_size, std::chrono::milliseconds(10000));
  ASSERT_EQ(expected_size, got.size());
  std::vector<int> next(kPrintThreads, 0);
  size_t seen_requests = 0;
  for (auto p = got.begin(); p != got.end();) {
    if (std::equal(rt.begin(), rt.end(), p) || std::equal(dr.begin(), dr.end(), p)) {
      p += 3;
      ++seen_requests;
      continue;
    }
    ASSERT_TRUE(std::equal(prefix.begin(), prefix.end(), p))
        << "no frame starts at byte " << (p - got.begin());
    p += static_cast<long>(prefix.size());
    const auto lf = std::find(p, got.end(), '\n');
    ASSERT_NE(got.end(), lf);
    const std::string line(p, lf + 1);
    int t = -1, i = -1;
    ASSERT_EQ(2, std::sscanf(line.c_str(), "thread %d line %d", &t, &i)) << line;
    ASSERT_TRUE(t >= 0 && t < kPrintThreads);
    EXPECT_EQ(next[static_cast<size_t>(t)]++, i) << "thread " << t << " out of order";
    p = lf + 1;
    ASSERT_TRUE(std::equal(suffix.begin(), suffix.end(), p)) << "frame of " << line << " cut";
    p += static_cast<long>(suffix.size());
  }
  EXPECT_EQ(requests, seen_requests);
  FechaSocket();
  FechaPortaSerial();
}

INSTANTIATE_TEST_SUITE_P(Both, Threads,
                         ::testing::Values(Transport{"serial", false}, Transport{"tcp", true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qtest
