/*
 * Feeds printer byte streams through the virtual printer's parser and renderer, to time them, to
 * compare the pictures of several senders, or to run a fixed load under callgrind. The streams are
 * built from the sample receipt's frames, lengthened by repeating its item lines, or read from
 * files. A parser and a renderer are made for each job and drive one another through a sink: the
 * parser hands over commands, the renderer draws them, and the page is taken once both are
 * finished. The font is passed in from outside, so that its glyphs outlive a single job.
 */
#include "bench_vp.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
// Chooses which body of profile_vp is built, so the benchmarks still build on a machine without
// valgrind's headers.
#define QVP_BENCH_CALLGRIND 1
#else
#define QVP_BENCH_CALLGRIND 0
#endif

#include "bitmap.h"
#include "job_files.h"
#include "parser.h"
#include "renderer.h"
#include "sample_receipt.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A thermal printer's paper speed, and the dots of a millimetre at 203 dpi.
constexpr double kPaperMmPerSecond = 250;
// About 7.99 dots, so a 190 mm receipt needs 1519 rows.
constexpr double kDotsPerMm = 203 / 25.4;

// Parses and renders a stream, as the program does for a job.
qvp::Bitmap render(const Bytes& stream, qvp::Font& font) {
  // Both are new for each stream, so no style or half-read command passes from one job to the
  // next; only the font is shared.
  qvp::Renderer renderer(qvp::RenderOptions{}, font);
  qvp::Parser parser;
  std::vector<std::string> notes;
  auto sink = [&](qvp::Command& c) { renderer.apply(c, notes); };
  parser.feed(stream, sink);
  // The end of the stream is told to the parser first, with the sink, so that commands still held
  // reach the renderer before its last line is closed and the page taken.
  parser.finish(sink);
  renderer.finish_line();
  return renderer.take_page();
}

// The sample receipt's frames, with `extra` more item lines (its own items
// over again) after its last item.
Bytes receipt_stream(int extra = 0) {
  // The item frames seen so far, kept whole so that they can be sent again. The first frame after
  // them that is no item triggers the extra lines: with five items and extra = 7 the receipt gets
  // items 1 to 5, then 1 to 5, 1 and 2 again, and then its total.
  std::vector<Bytes> items;
  Bytes s;
  for (const auto& f : sample_receipt_frames()) {
    const bool item = std::string(f.begin(), f.end()).find(" UN ") != std::string::npos;
    if (item) {
      items.push_back(f);
    } else if (!items.empty()) {
      for (int i = 0; i < extra; ++i) {
        const Bytes& more = items[static_cast<size_t>(i) % items.size()];
        s.insert(s.end(), more.begin(), more.end());
      }
      // Later frames are no items either; without this each would insert the extra lines again.
      extra = 0;
    }
    s.insert(s.end(), f.begin(), f.end());
  }
  return s;
}

// The sample receipt made `mm` long (to the next line) with more items.
Bytes receipt_of_length(double mm) {
  qvp::Font font;
  // Adds one item at a time and renders the whole receipt for each try, which is slow but happens
  // at registration, outside the timed loops. The bound ends the search at 1001 extra items, even
  // if the length was not reached.
  for (int extra = 0;; ++extra) {
    Bytes s = receipt_stream(extra);
    if (render(s, font).height >= mm * kDotsPerMm || extra > 1000) return s;
  }
}

// Time to render `stream` to a PNG file, beside the time the paper takes
// to come out of a printer.
void register_render(const std::string& what, Bytes stream) {
  // The lambda holds its own copy of the stream, because the benchmark runs after this function
  // has returned.
  benchmark::RegisterBenchmark(("virtual printer/render " + what + " to PNG").c_str(),
                               [stream](benchmark::State& st) {
                                 qvp::Font font;
                                 // Lives as long as the run: its destructor removes the directory,
                                 // so the last file's size has to be read inside this lambda.
                                 JobFiles files;
                                 // Without a directory the names would start at the root, as
                                 // /0001.png.
                                 if (!files.ok()) {
                                   st.SkipWithError("no directory for the pictures");
                                   return;
                                 }
                                 int rows = 0;
                                 for (auto _ : st) {
                                   // The font stays outside the loop, so glyphs already drawn are
                                   // not paid for in each iteration.
                                   const qvp::Bitmap page = render(stream, font);
                                   rows = page.height;
                                   if (!qvp::write_png(files.next(st), page))
                                     st.SkipWithError("PNG not written");
                                 }
                                 struct stat s {};
                                 ::stat(files.last().c_str(), &s);
                                 // For 1519 rows: 1519 / 7.99 is about 190 mm, and at 250 mm/s
                                 // about 760 ms of printing.
                                 st.counters["paper_mm"] = rows / kDotsPerMm;
                                 st.counters["paper_ms"] =
                                     rows / kDotsPerMm / kPaperMmPerSecond * 1000;
                                 st.counters["png_bytes"] = static_cast<double>(s.st_size);
                               })
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

// Needs at least one argument, since the first side is the reference. An argument without '='
// returns 2 and an empty stream 1, both at once, before the comparison.
int same_picture(int n, char** named_files) {
  qvp::Font font;
  struct Side {
    std::string name, file;
    qvp::Bitmap page;
  };
  std::vector<Side> sides;
  for (int i = 0; i < n; ++i) {
    const std::string arg = named_files[i];
    // Splits at the first '=', so the file's path may contain more of them.
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "--same-picture: give NAME=FILE, not %s\n", arg.c_str());
      return 2;
    }
    Side side{arg.substr(0, eq), arg.substr(eq + 1), {}};
    std::ifstream in(side.file, std::ios::binary);
    const Bytes stream{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A file that cannot be opened also reads as empty and ends here.
    if (stream.empty()) {
      std::printf("%s: nothing received\n", side.name.c_str());
      return 1;
    }
    side.page = render(stream, font);
    qvp::write_png(side.file + ".png", side.page);
    sides.push_back(std::move(side));
  }
  // All the pictures side by side, for a look at what differs.
  int all_w = 0, all_h = 0;
  for (const Side& s : sides) {
    // Each picture takes 16 dots more than its width: 6 blank, a bar of 4, 6 blank. After one of
    // 576 dots the bar starts at 582 and the next picture at 592.
    all_w += s.page.width + 16;
    all_h = std::max(all_h, s.page.height);
  }
  qvp::Bitmap all(all_w, std::max(1, all_h));
  int at = 0;
  for (const Side& s : sides) {
    all.blit(s.page, at, 0);
    all.fill(at + s.page.width + 6, 0, 4, all.height);
    at += s.page.width + 16;
  }
  const std::string& f0 = sides.front().file;
  // Beside the first file: out/a.bin gives out/sides.png. With no slash rfind gives npos, npos + 1
  // is 0, and the picture goes to the current directory.
  qvp::write_png(f0.substr(0, f0.rfind('/') + 1) + "sides.png", all);
  bool same = true;
  const Side& first = sides.front();
  for (const Side& s : sides) {
    std::string verdict = "the same picture as " + first.name;
    // Sizes come first: the row search below uses the same positions in both pictures, which needs
    // equal widths.
    if (s.page.width != first.page.width || s.page.height != first.page.height) {
      verdict = "a picture of " + std::to_string(s.page.width) + " x " +
                std::to_string(s.page.height) + " dots, not " + std::to_string(first.page.width) +
                " x " + std::to_string(first.page.height);
    } else if (s.page.dots != first.page.dots) {
      int row = 0;
      while (row < s.page.height &&
             std::equal(s.page.dots.begin() + static_cast<long>(s.page.index(0, row)),
                        s.page.dots.begin() + static_cast<long>(s.page.index(0, row + 1)),
                        first.page.dots.begin() + static_cast<long>(first.page.index(0, row)))) {
        ++row;
      }
      verdict = "a picture that differs from row " + std::to_string(row);
    }
    // The verdict's opening words decide the result, so a change of wording above must keep "the
    // same" for equal pictures alone.
    const bool ok = verdict.rfind("the same", 0) == 0;
    same = same && ok;
    std::printf("%s: %s (%d x %d dots)\n", s.name.c_str(), verdict.c_str(), s.page.width,
                s.page.height);
  }
  return same ? 0 : 1;
}

bool profile_vp(int jobs) {
#if QVP_BENCH_CALLGRIND
  // The jobs: the sample receipt, the 190 mm receipt and each corpus stream.
  std::vector<Bytes> streams = {receipt_stream(), receipt_of_length(190)};
  std::vector<std::string> names;
  // With an error code a missing corpus directory gives no entries instead of an exception; the
  // two receipts are then profiled alone.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(QVP_CORPUS_DIR, ec)) {
    if (e.path().extension() == ".bin") names.push_back(e.path().string());
  }
  // Directory order is unspecified; sorting keeps the jobs in the same order from run to run.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    std::ifstream in(n, std::ios::binary);
    streams.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  char dir_template[] = "/tmp/quillmar-profile-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (dir == nullptr) return false;
  const std::string png = std::string(dir) + "/page.png";
  qvp::Font font;
  bool ok = true;
  // One round first, not counted: the font's glyphs rendered once, as in a
  // program that has printed before.
  for (int i = -1; i < jobs; ++i) {
    for (const Bytes& s : streams) {
      // The macro flips the collection state and does not set it, so callgrind has to be started
      // with collection off, and each toggle here needs its partner after the job.
      if (i >= 0) CALLGRIND_TOGGLE_COLLECT;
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
      parser.finish(sink);
      renderer.finish_line();
      // The write stands before `&& ok`, so one failed page does not stop the later ones from
      // being written and counted.
      ok = qvp::write_png(png, renderer.take_page()) && ok;
      if (i >= 0) CALLGRIND_TOGGLE_COLLECT;
    }
  }
  std::filesystem::remove_all(dir, ec);
  std::printf("%d jobs\n", jobs * static_cast<int>(streams.size()));
  return ok;
#else
  (void)jobs;
  std::fprintf(stderr, "built without valgrind/callgrind.h: no profile\n");
  return false;
#endif
}

void register_vp_benchmarks() {
  benchmark::RegisterBenchmark("virtual printer/parse the sample receipt",
                               [](benchmark::State& st) {
                                 const Bytes stream = receipt_stream();
                                 qvp::Parser parser;
                                 size_t commands = 0;
                                 auto sink = [&](qvp::Command&) { ++commands; };
                                 for (auto _ : st) {
                                   parser.feed(stream, sink);
                                   parser.flush_text(sink);
                                 }
                                 // Keeps the count in use, so that the compiler cannot drop the
                                 // work behind it.
                                 benchmark::DoNotOptimize(commands);
                                 st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) *
                                                      static_cast<int64_t>(stream.size()));
                               });
  register_render("the sample receipt", receipt_stream());
  register_render("a 190 mm receipt", receipt_of_length(190));
}
