// Code 128 in code set C from 22 pairs of digits, given as a raw command
// list ("10,11,...,31"): one symbol of 22 pairs, or two of 11.
#include "core/escpos.h"
#include "core/number_list.h"
#include "exports/argument_tables.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar::frames {

using namespace escpos;

namespace {

// GS w w, GS h h, GS H 0, GS k 73 k, then the code set: no human-readable
// digits.
template <size_t N>
constexpr auto code128_settings(uint8_t width, uint8_t height, const uint8_t (&code_set)[N],
                                size_t pairs) {
  return command::join(
      command::bar_width(width), command::bar_height(height), command::hri_position(0),
      command::barcode_counted(kCode128, static_cast<uint8_t>(N + pairs)), code_set);
}

// ESC @, ESC a j, then the settings.
template <size_t N>
constexpr auto code128_head(int32_t position, uint8_t width, int32_t height,
                            const uint8_t (&code_set)[N], size_t pairs) {
  return command::join(kInitialize, command::justify(kJustification(position)),
                       code128_settings(width, kBarHeight(height), code_set, pairs));
}

constexpr uint8_t kFixedWidth = 2;  // ImprimeCode128C has no width argument
constexpr size_t kHalf = kCode128Pairs / 2;
constexpr auto kTail = command::join(kCRLF);

}  // namespace

#if QUILLMAR_EARLIER_BUILD
size_t code128c(uint8_t (&out)[kCode128FrameSize], char* pairs) {
  uint8_t parsed[kListParseArea];
  if (!read_byte_list(pairs, parsed)) return 0;
  const auto head = command::join(
      kInitialize, code128_settings(kFixedWidth, kBarHeight(1), kCode128SetC, kCode128Pairs));
  return put_frame(out, head_of(head), parsed, kCode128Pairs, kTail);
}
#else
size_t code128c(uint8_t (&out)[kCode128FrameSize], char* pairs, int32_t position, int32_t height) {
  uint8_t parsed[kListParseArea];
  if (!read_byte_list(pairs, parsed)) return 0;
  const auto head = code128_head(position, kFixedWidth, height, kCode128SetC, kCode128Pairs);
  static_assert(size_of<decltype(head)> + kCode128Pairs + size_of<decltype(kTail)> ==
                kCode128FrameSize);
  return put_frame(out, head_of(head), parsed, kCode128Pairs, kTail);
}
#endif

size_t code128_halves(uint8_t (&first)[kCode128HalfFrameSize],
                      uint8_t (&second)[kCode128HalfFrameSize], char* pairs, int32_t position,
                      int32_t height, int32_t width) {
  uint8_t parsed[kListParseArea];
  if (!read_byte_list(pairs, parsed)) return 0;
  // Each symbol starts in code set B and switches to C at once.
  const auto head = code128_head(position, kModuleWidth(width), height, kCode128SetBThenC, kHalf);
  static_assert(size_of<decltype(head)> + kHalf + size_of<decltype(kTail)> ==
                kCode128HalfFrameSize);
  // Both the same length: the one returned.
  put_frame(first, head_of(head), parsed, kHalf, kTail);
  return put_frame(second, head_of(head), parsed + kHalf, kHalf, kTail);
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
