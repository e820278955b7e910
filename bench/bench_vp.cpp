#include "bench_vp.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bitmap.h"
#include "parser.h"
#include "renderer.h"
#include "sample_receipt.h"

namespace {

std::vector<uint8_t> receipt_stream() {
  std::vector<uint8_t> s;
  for (const auto& f : sample_receipt_frames()) s.insert(s.end(), f.begin(), f.end());
  return s;
}

}  // namespace

void register_vp_benchmarks() {
  benchmark::RegisterBenchmark("virtual printer/parse the sample receipt", [](benchmark::State& st) {
    const std::vector<uint8_t> stream = receipt_stream();
    qvp::Parser parser;
    size_t commands = 0;
    auto sink = [&](qvp::Command&) { ++commands; };
    for (auto _ : st) {
      parser.feed(stream, sink);
      parser.flush_text(sink);
    }
    benchmark::DoNotOptimize(commands);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(stream.size()));
  });
  benchmark::RegisterBenchmark("virtual printer/render the sample receipt to PNG", [](benchmark::State& st) {
    const std::vector<qvp::Command> commands = qvp::parse_all(receipt_stream());
    qvp::Font font;
    const std::string path = "/tmp/quillmar-bench-" + std::to_string(getpid()) + ".png";
    for (auto _ : st) {
      qvp::Renderer renderer(qvp::RenderOptions{}, font);
      std::vector<std::string> notes;
      for (const qvp::Command& c : commands) renderer.apply(c, notes);
      renderer.finish_line();
      if (!qvp::write_png(path, renderer.page())) st.SkipWithError("PNG not written");
    }
    ::unlink(path.c_str());
  })->Unit(benchmark::kMillisecond);
}
