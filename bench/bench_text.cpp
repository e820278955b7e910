// qm_text's cost: UTF-8 turned into the printer's bytes (code tables chosen,
// runs drawn) per character, beside the time a printer takes to print it.
#include "bench_text.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/profiles.h"
#include "core/text_encoding.h"

namespace {

// A printer at 250 mm/s, 203 dpi, lines 30 dots apart: about 15 ms a
// line of 576 dots, font A's 48 characters of 12 dots.
constexpr double kLineNs = 30.0 / (203 / 25.4) / 250 * 1e9;
constexpr double kLineDots = 576;
constexpr double kCellDots = 12;

size_t characters(const std::string& utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The paper width the bytes take: printed characters' cells and the bit
// images' columns.
double dots_wide(const std::vector<uint8_t>& b) {
  double dots = 0;
  for (size_t i = 0; i < b.size();) {
    if (b[i] == 0x1B && i + 4 < b.size() && b[i + 1] == '*') {
      const size_t n = b[i + 3] | (b[i + 4] << 8);
      dots += static_cast<double>(n);
      i += 5 + 3 * n;
    } else if (b[i] == 0x1B || b[i] == 0x1C) {
      i += b[i + 1] == 't' || b[i + 1] == 'C' ? 3 : 2;
    } else {
      dots += b[i] == '\n' ? 0 : kCellDots;
      ++i;
    }
  }
  return dots;
}

void register_text(const char* what, std::string line) {
  std::string text;
  while (characters(text) < 1000) text += line + "\n";
  benchmark::RegisterBenchmark((std::string("qm_text/") + what).c_str(),
                               [text](benchmark::State& st) {
                                 const quillmar::Profile& profile = quillmar::profile(1);
                                 std::vector<uint8_t> out;
                                 out.reserve(text.size() * 64);
                                 for (auto _ : st) {
                                   out.clear();
                                   quillmar::TextState state;
                                   quillmar::encode_text(profile, state, text, out, nullptr);
                                   benchmark::DoNotOptimize(out.data());
                                 }
                                 const double chars = static_cast<double>(characters(text));
                                 const double print_ns = dots_wide(out) / kLineDots * kLineNs;
                                 st.counters["chars"] = chars;
                                 st.counters["print_ns_per_char"] = print_ns / chars;
                               });
}

}  // namespace

void register_text_benchmarks() {
  register_text("Latin", "Açúcar refinado 1 kg ......... R$ 4,99 à vista");
  register_text("Cyrillic", "Сахар-песок 1 кг ........ 89,90 руб. Спасибо!");
  register_text("mixed", "Łukasz Żółkiewski, São Paulo — Москва, Αθήνα, İstanbul");
  register_text("drawn", "שלום עולם · مرحبا بالعالم · สวัสดีครับ");
}
