// The virtual printer's parser and renderer: a stream fed in random chunks
// must give the same commands, and the same page, as the stream fed whole.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "parser.h"
#include "renderer.h"

namespace {

// Runs the bytes after a three-byte chunk seed through parse twice, once whole and once in pieces,
// and draws both command lists with render. A mismatch reaches check, whose abort is what the
// fuzzer records as a crash. Each pass gets a new parser and renderer; only the font is shared.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "vp_stream: %s\n", what);
    std::abort();
  }
}

std::vector<qvp::Command> parse(const uint8_t* data, size_t size, uint32_t chunk_seed) {
  qvp::Parser parser;
  std::vector<qvp::Command> out;
  auto sink = [&](qvp::Command& c) { out.push_back(c); };
  size_t at = 0;
  uint32_t x = chunk_seed | 1;
  while (at < size) {
    size_t len = size - at;
    if (chunk_seed != 0) {
      // Xorshift would stay at zero forever, hence the | 1 above. Lengths run from 1 to 64, so
      // each round advances, and the last is clipped to what remains.
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      len = std::min<size_t>(len, 1 + x % 64);
    }
    parser.feed(data + at, len, sink);
    at += len;
    check(parser.held() <= qvp::Parser::kMaxPayload + qvp::Parser::kMaxTextRun * 2 + 4096,
          "parser holds more than its bound");
  }
  parser.finish(sink);
  return out;
}

qvp::Bitmap render(const std::vector<qvp::Command>& commands) {
  static qvp::Font font;
  qvp::RenderOptions options;
  qvp::Renderer renderer(options, font);
  std::vector<std::string> notes;
  for (const qvp::Command& c : commands) renderer.apply(c, notes);
  renderer.finish_line();
  return renderer.page();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > 8192) return 0;
  // Bit 24 keeps the seed nonzero even for a 00 00 00 prefix, because parse takes 0 to mean one
  // single feed.
  const uint32_t seed = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                        static_cast<uint32_t>(data[2]) << 16 | 1u << 24;
  data += 3;
  size -= 3;
  const std::vector<qvp::Command> whole = parse(data, size, 0);
  const std::vector<qvp::Command> chunked = parse(data, size, seed);
  check(whole == chunked, "chunked stream parsed differently");
  const qvp::Bitmap a = render(whole);
  const qvp::Bitmap b = render(chunked);
  check(a.width == b.width && a.height == b.height && a.dots == b.dots,
        "chunked stream rendered differently");
  return 0;
}
