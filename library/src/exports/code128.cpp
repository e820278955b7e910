// Code 128 in code set C from 22 pairs of digits, given as a raw command
// list ("10,11,...,31"): one symbol of 22 pairs, or two of 11.
#include "core/escpos.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "core/number_list.h"
#include "quillmar.h"
#include "exports/session.h"
#include "exports/argument_tables.h"

namespace quillmar::frames {

using namespace escpos;

namespace {

// GS w w, GS h h, GS H 0, GS k 73 k: no human-readable digits.
Frame& code128_settings(Frame& f, uint8_t width, uint8_t height, uint8_t data_bytes) {
  f.put(command::bar_width(width)).put(command::bar_height(height));
  f.put(command::hri_position(0));
  return f.put(command::barcode_counted(kCode128, data_bytes));
}

// ESC @, ESC a j, then the settings.
Frame& code128_head(Frame& f, int32_t position, uint8_t width, int32_t height, uint8_t data_bytes) {
  f.put(kInitialize).put(command::justify(kJustification(position)));
  return code128_settings(f, width, kBarHeight(height), data_bytes);
}

constexpr uint8_t kFixedWidth = 2;  // ImprimeCode128C has no width argument
constexpr size_t kHalf = kCode128Pairs / 2;

}  // namespace

#if QUILLMAR_EARLIER_BUILD
size_t code128c(uint8_t (&out)[kCode128FrameSize], char* pairs) {
  uint8_t parsed[kListParseArea];
  if (!read_byte_list(pairs, parsed)) return 0;
  Frame f(out);
  f.put(kInitialize);
  code128_settings(f, kFixedWidth, kBarHeight(1), sizeof kCode128SetC + kCode128Pairs);
  f.put(kCode128SetC).put(parsed, kCode128Pairs).put(kCRLF);
  return built(f);
}
#else
size_t code128c(uint8_t (&out)[kCode128FrameSize], char* pairs, int32_t position, int32_t height) {
  uint8_t parsed[kListParseArea];
  if (!read_byte_list(pairs, parsed)) return 0;
  Frame f(out);
  code128_head(f, position, kFixedWidth, height, sizeof kCode128SetC + kCode128Pairs);
  f.put(kCode128SetC).put(parsed, kCode128Pairs).put(kCRLF);
  return built(f);
}
#endif

size_t code128_halves(uint8_t (&first)[kCode128HalfFrameSize],
                      uint8_t (&second)[kCode128HalfFrameSize], char* pairs, int32_t position,
                      int32_t height, int32_t width) {
  uint8_t parsed[kListParseArea];
  if (!read_byte_list(pairs, parsed)) return 0;
  const uint8_t module_width = kModuleWidth(width);
  // Each symbol starts in code set B and switches to C at once.
  constexpr uint8_t kDataBytes = sizeof kCode128SetBThenC + kHalf;
  Frame a(first);
  code128_head(a, position, module_width, height, kDataBytes);
  a.put(kCode128SetBThenC).put(parsed, kHalf).put(kCRLF);
  Frame b(second);
  code128_head(b, position, module_width, height, kDataBytes);
  b.put(kCode128SetBThenC).put(parsed + kHalf, kHalf).put(kCRLF);
  return a.ok() && b.ok() ? a.size() : 0;
}

}  // namespace quillmar::frames

using namespace quillmar;

extern "C" {

#if QUILLMAR_EARLIER_BUILD
int ImprimeCode128C(char* pares) {
  return exported(
      "ImprimeCode128C",
      [=] {
        uint8_t buf[frames::kCode128FrameSize];
        return transport_result(send_frame(buf, frames::code128c(buf, pares)));
      },
      trace::List{pares});
}
#else
int ImprimeCode128C(char* pares, int posicao, int altura) {
  return exported(
      "ImprimeCode128C",
      [=] {
        uint8_t buf[frames::kCode128FrameSize];
        return transport_result(send_frame(buf, frames::code128c(buf, pares, posicao, altura)));
      },
      trace::List{pares}, posicao, altura);
}
#endif

int ImprimeCode128_C(char* pares, int posicao, int altura, int largura) {
  return exported(
      "ImprimeCode128_C",
      [=] {
        uint8_t first[frames::kCode128HalfFrameSize];
        uint8_t second[frames::kCode128HalfFrameSize];
        const size_t n = frames::code128_halves(first, second, pares, posicao, altura, largura);
        if (build::kCode128HalvesPrintPart && n != 0) platform::write_output("Parte 1:\n");
        // The second symbol is tried even when the first failed; the call
        // reports success only when both left whole.
        const Sent a = send_frame(first, n);
        const Sent b = send_frame(second, n);
        return transport_result(a == kNotSent ? kNotSent : b);
      },
      trace::List{pares}, posicao, altura, largura);
}

}  // extern "C"
