// The virtual printer's corpus (tests/virtual-printer/corpus): every stream
// parsed, rendered and written as a PNG, the time beside the time its
// paper takes to come out of a printer at 250 mm/s. Registered with the
// other benchmarks when the program starts.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap.h"
#include "font.h"
#include "job_files.h"
#include "parser.h"
#include "renderer.h"

namespace {

// Loads the `.bin` streams once, then times whole passes over them: parser to renderer to page
// bitmap to PNG file. The last pass's row and byte totals become counters, which the results table
// in bench_main.cpp sets against the measured time.
constexpr double kPaperMmPerSecond = 250;
// 203 dots per inch, about 7.99 per mm: 800 rows make 100.1 mm of paper, or 400 ms at 250 mm/s.
constexpr double kDotsPerMm = 203 / 25.4;

std::vector<std::vector<uint8_t>> corpus_streams() {
  std::vector<std::string> names;
  // With `ec`, a directory that can't be opened yields an empty list instead of an exception, and
  // the benchmark is skipped.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QVP_CORPUS_DIR, ec)) {
    if (e.path().extension() == ".bin") names.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting makes each run take the streams in the same order.
  std::sort(names.begin(), names.end());
  std::vector<std::vector<uint8_t>> streams;
  for (const auto& n : names) {
    std::ifstream in(n, std::ios::binary);
    streams.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return streams;
}

void corpus_to_png(benchmark::State& st) {
  const auto streams = corpus_streams();
  if (streams.empty()) {
    st.SkipWithError("no corpus in " QVP_CORPUS_DIR);
    return;
  }
  qvp::Font font;
  const std::string dir = "/tmp/quillmar-bench-corpus-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  JobFiles pages;
  if (!pages.ok()) {
    st.SkipWithError("no directory for the pictures");
    return;
  }
  long rows = 0;
  double png_bytes = 0;
  for (auto _ : st) {
    // Reset on each pass, so the counters describe one pass however many iterations run.
    rows = 0;
    png_bytes = 0;
    for (const auto& s : streams) {
      // A logos directory of its own, as a fresh printer has.
      qvp::RenderOptions o;
      o.logos_dir = dir;
      qvp::Renderer renderer(o, font);
      qvp::Parser parser;
      std::vector<std::string> notes;
      auto sink = [&](qvp::Command& c) {
        renderer.apply(c, notes);
        renderer.take_replies();
      };
      parser.feed(s, sink);
      // Must precede `take_page()`: commands emitted here still go through the sink to the
      // renderer.
      parser.finish(sink);
      renderer.finish_line();
      const qvp::Bitmap page = renderer.take_page();
      rows += page.height;
      const std::string png = pages.next(st);
      if (!qvp::write_png(png, page)) st.SkipWithError("PNG not written");
      struct stat info {};
      ::stat(png.c_str(), &info);
      png_bytes += static_cast<double>(info.st_size);
    }
  }
  std::filesystem::remove_all(dir);
  st.counters["streams"] = static_cast<double>(streams.size());
  st.counters["paper_mm"] = static_cast<double>(rows) / kDotsPerMm;
  // The table looks for `paper_ms`, then reads `paper_mm` and `png_bytes` with `at()`, which
  // throws if either is missing, so set all three together.
  st.counters["paper_ms"] = static_cast<double>(rows) / kDotsPerMm / kPaperMmPerSecond * 1000;
  st.counters["png_bytes"] = png_bytes;
}

// Initialising this constant registers the benchmark before `main` runs; the 0 is unused.
const int registered = [] {
  benchmark::RegisterBenchmark("virtual printer/the corpus, every stream to PNG", corpus_to_png)
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
