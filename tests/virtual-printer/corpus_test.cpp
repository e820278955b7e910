// The corpus (tests/virtual-printer/corpus): streams the npm peers make and
// streams written from the command reference, each rendered and compared
// dot for dot with the picture beside it, its transcript line for line;
// none may hold a command the parser does not know. QVP_CORPUS_UPDATE=1
// writes the pictures and transcripts instead (corpus/make).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitmap.h"
#include "font.h"
#include "harness.h"
#include "parser.h"
#include "renderer.h"

namespace {

namespace fs = std::filesystem;
using qtest::Bytes;

const std::string kCorpus = VP_CORPUS_DIR;

struct Rendered {
  qvp::Bitmap page;
  std::vector<std::string> transcript;  // each command, its notes after it ("  ! ...")
  int unknown = 0;
  std::vector<uint8_t> replies;
};

// Feeds the stream in chunks of `chunk` bytes, as a connection brings it.
Rendered render(const Bytes& stream, const std::string& logos, size_t chunk) {
  static qvp::Font font;
  qvp::RenderOptions o;
  o.logos_dir = logos;
  qvp::Renderer r(o, font);
  qvp::Parser parser;
  Rendered out;
  auto sink = [&](qvp::Command& c) {
    if (c.op == qvp::Op::Unknown) ++out.unknown;
    out.transcript.push_back(qvp::describe(c));
    std::vector<std::string> notes;
    r.apply(c, notes);
    for (const auto& n : notes) out.transcript.push_back("  ! " + n);
    const auto reply = r.take_replies();
    out.replies.insert(out.replies.end(), reply.begin(), reply.end());
  };
  for (size_t i = 0; i < stream.size(); i += chunk) {
    parser.feed(stream.data() + i, std::min(chunk, stream.size() - i), sink);
  }
  parser.finish(sink);
  r.finish_line();
  out.page = r.take_page();
  return out;
}

std::vector<std::string> streams() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kCorpus)) {
    if (e.path().extension() == ".bin") names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes read_bytes(const std::string& path) {
  const std::string s = qtest::read_file(path);
  return Bytes(s.begin(), s.end());
}

// The first dot that differs, or "".
std::string first_difference(const qvp::Bitmap& want, const qvp::Bitmap& got) {
  if (want.width != got.width || want.height != got.height) {
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) +
           ", expected " + std::to_string(want.width) + " x " + std::to_string(want.height);
  }
  size_t differ = 0;
  std::string first;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (want.at(x, y) != got.at(x, y) && differ++ == 0) {
        first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return differ ? std::to_string(differ) + " dots differ, " + first : "";
}

TEST(Corpus, EveryStreamRendersAsItsPicture) {
  const auto names = streams();
  ASSERT_GE(names.size(), 20u) << "the corpus is missing from " << kCorpus;
  ASSERT_TRUE(qvp::Font().loaded()) << "the pictures are drawn with " << qvp::Font::default_path();
  const bool update = std::getenv("QVP_CORPUS_UPDATE") != nullptr;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const Bytes stream = read_bytes(kCorpus + "/" + name + ".bin");
    const Rendered got = render(stream, vptest::temp_dir(), stream.size());
    EXPECT_EQ(0, got.unknown) << "a command the parser does not know";
    const std::string png = kCorpus + "/" + name + ".png", txt = kCorpus + "/" + name + ".txt";
    if (update) {
      std::string error;
      ASSERT_TRUE(qvp::write_png(png, got.page, &error)) << error;
      std::ofstream t(txt, std::ios::trunc);
      for (const auto& l : got.transcript) t << l << '\n';
      continue;
    }
    qvp::Bitmap want;
    ASSERT_TRUE(qvp::read_png(png, &want, 4096, qvp::Renderer::kMaxPageRows)) << png;
    EXPECT_EQ("", first_difference(want, got.page));
    EXPECT_EQ(qtest::read_lines(txt), got.transcript);
    vptest::keep_picture(png, "corpus-" + name);
  }
}

// Decodes each band of ink (rows between blank gaps of 4 rows or more) on
// its own: the decoder reads one stacked linear symbol at a time.
std::vector<std::string> decode_each_band(const qvp::Bitmap& page, const std::string& format) {
  std::vector<std::string> out;
  const auto blank = [&](int y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.at(x, y)) return false;
    }
    return true;
  };
  int y = 0;
  while (y < page.height) {
    while (y < page.height && blank(y)) ++y;
    const int top = y;
    int gap = 0;
    while (y < page.height && gap < 4) gap = blank(y++) ? gap + 1 : 0;
    if (y <= top) break;
    // The band with a quiet zone of white around it.
    const int margin = 16, h = y - top;
    qvp::Bitmap band(page.width + 2 * margin, h + 2 * margin);
    for (int r = 0; r < h; ++r) {
      for (int x = 0; x < page.width; ++x) band.set(x + margin, r + margin, page.at(x, top + r));
    }
    for (auto& v :
         vptest::decode_luminance(qvp::to_luminance(band), band.width, band.height, format)) {
      out.push_back(v);
    }
  }
  return out;
}

// The symbols of the corpus pictures read back as the peers meant them.
TEST(Corpus, PeerSymbolsReadBack) {
  struct Case {
    const char* stream;
    const char* format;
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"peer-encoder-barcodes", "EAN-8", {"96385074"}},
      // UPC-A reads as EAN-13 with a leading zero.
      {"peer-encoder-barcodes", "EAN-13", {"5901234123457", "0012345678905"}},
      {"peer-encoder-barcodes", "UPC-E", {"01234565"}},
      {"peer-encoder-barcodes", "ITF", {"12345678"}},
      {"peer-encoder-barcodes", "Code93", {"CODE93"}},
      {"peer-thermal-barcodes", "EAN-8", {"96385074"}},
      {"peer-thermal-barcodes", "Code128", {"Code128 thermal"}},
      {"peer-thermal-barcodes", "QRCode", {"https://quillmar.example/thermal"}},
      {"peer-encoder-qr-pdf417", "QRCode", {"QR level H", "https://quillmar.example/receipt/1"}},
      {"peer-encoder-qr-pdf417", "PDF417", {"PDF417 from the encoder"}},
  };
  for (const auto& c : cases) {
    qvp::Bitmap page;
    ASSERT_TRUE(qvp::read_png(kCorpus + "/" + c.stream + ".png", &page, 4096, 16384));
    auto got = decode_each_band(page, c.format);
    auto want = c.values;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got) << c.stream << ", " << c.format;
  }
}

// Byte by byte, or in chunks that split every command somewhere: the same page.
TEST(Corpus, ChunkingChangesNoDot) {
  for (const char* name : {"page-coupon", "graphics-buffer", "families-skipped"}) {
    SCOPED_TRACE(name);
    const Bytes stream = read_bytes(kCorpus + "/" + name + ".bin");
    const Rendered whole = render(stream, vptest::temp_dir(), stream.size());
    for (size_t chunk : {size_t{1}, size_t{7}}) {
      const Rendered split = render(stream, vptest::temp_dir(), chunk);
      EXPECT_EQ("", first_difference(whole.page, split.page)) << chunk << "-byte chunks";
      EXPECT_EQ(whole.transcript, split.transcript);
    }
  }
}

// Nothing of a skipped command prints: the only text is each line's label.
TEST(Corpus, SkippedFamiliesLeaveOnlyTheirLabels) {
  const Rendered r =
      render(read_bytes(kCorpus + "/families-skipped.bin"), vptest::temp_dir(), 1 << 20);
  int texts = 0, skipped = 0;
  for (const auto& l : r.transcript) {
    if (l.rfind("TEXT ", 0) == 0) {
      ++texts;
      EXPECT_TRUE(l.size() > 7 && l[6] >= '1' && l[6] <= '9') << l;
    }
    if (l.find(", not drawn") != std::string::npos) ++skipped;
  }
  EXPECT_EQ(22, texts);
  EXPECT_EQ(20, skipped);  // all but the real-time commands and GS D, which act
}

// The stream a client sends over TCP prints as the corpus picture says.
TEST(Corpus, ThePageModeCouponPrintsThroughTheProgram) {
  std::string address;
  auto printer = vptest::start_tcp({}, &address);
  ASSERT_TRUE(printer);
  qtest::Client client(address);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(read_bytes(kCorpus + "/page-coupon.bin")));
  vptest::JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  qvp::Bitmap want, got;
  ASSERT_TRUE(qvp::read_png(kCorpus + "/page-coupon.png", &want, 4096, 16384));
  ASSERT_TRUE(qvp::read_png(job.png, &got, 4096, 16384));
  EXPECT_EQ("", first_difference(want, got));
  EXPECT_EQ(std::vector<std::string>{"COUPON-2026-0042"}, vptest::decode(job.png, "QRCode"));
}

// The program answers the graphics memory queries on the same connection,
// and keeps NV graphics in --logos DIR.
TEST(Corpus, GraphicsQueriesAreAnsweredByTheProgram) {
  const std::string logos = vptest::temp_dir();
  std::string address;
  auto printer = vptest::start_tcp({"--logos", logos}, &address);
  ASSERT_TRUE(printer);
  qtest::Client client(address);
  ASSERT_TRUE(client.connected());
  // Define L1 (8 x 1 dots), then ask for the key code list.
  const Bytes define = {0x1D, '(', 'L', 12, 0, 48, 67, 48, 'L', '1', 1, 8, 0, 1, 0, 49, 0xAA};
  const Bytes list = {0x1D, '(', 'L', 4, 0, 48, 64, 'K', 'C'};
  Bytes both = define;
  both.insert(both.end(), list.begin(), list.end());
  ASSERT_TRUE(client.send(both));
  Bytes reply;
  while (reply.size() < 6) {
    Bytes more;
    if (client.recv_bytes(&more, 6 - reply.size(), 3000) <= 0) break;
    reply.insert(reply.end(), more.begin(), more.end());
  }
  EXPECT_EQ((Bytes{0x37, 0x72, 0x40, 'L', '1', 0}), reply);
  EXPECT_TRUE(fs::exists(logos + "/nv-4C31.png"));
  fs::remove_all(logos);
}

// A cut in page mode is ignored, as printers ignore it: the job goes on to
// FF and ends at the cut after it.
TEST(Corpus, ACutInPageModeEndsNoJob) {
  std::string address;
  auto printer = vptest::start_tcp({}, &address);
  ASSERT_TRUE(printer);
  qtest::Client client(address);
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send({0x1B, 'L', 0x1B, 'W', 0,    0,    0,   0, 64,   2,    100, 0,
                           'P',  'A', 'G',  'E', 0x0A, 0x1D, 'V', 0, 0x0C, 0x1D, 'V', 0}));
  vptest::JobFiles job;
  ASSERT_TRUE(printer->next_job(&job));
  const auto lines = vptest::read_lines(job.txt);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "  ! cut ignored in page mode"));
  EXPECT_EQ("FF", lines[lines.size() - 2]);
  qvp::Bitmap page;
  ASSERT_TRUE(qvp::read_png(job.png, &page, 4096, 16384));
  EXPECT_EQ(100, page.height);
}

}  // namespace
