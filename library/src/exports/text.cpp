// Text printing: plain, with a line feed count, upside-down, reverse, and in
// one of the print modes of ESC !.
#include "core/escpos.h"
#include "exports/argument_tables.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar::frames {

static_assert(kTextMax == QUILLMAR_MAX_TEXTO && kTextReverseMax == QUILLMAR_MAX_TEXTO);
static_assert(kTextLfMax == QUILLMAR_MAX_TEXTO_LF && kText180Max == QUILLMAR_MAX_TEXTO_180);
static_assert(kFormattedTextMax == QUILLMAR_MAX_TX_FORMATADO);

using namespace escpos;

namespace {

constexpr auto kLineFeed = command::join(LF);

// Every text frame opens with the same eleven bytes: initialise,
// justification, line spacing, code page 1252; each builder writes them out
// part by part (see Head), followed by the modes of its command.

// The text measured against the room its frame leaves between head and tail
// (the call's published maximum, checked at compile time), then the frame:
// the text scanned once for its end and copied once.
template <size_t Max, typename Tail, typename... Parts>
[[gnu::always_inline]] inline size_t text_frame(TextBuffer& out, const char* text, const Tail& tail,
                                                const Parts&... head) {
  static_assert(Max == room_for_data<kTextFrameCapacity, head_size<Parts...>, Tail::size>());
  size_t n;
  if (!measure(text, Max, &n)) return 0;
  return put_frame(out, head_of(head...), text, n, tail);
}

}  // namespace

size_t text(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
            int32_t bold) {
  return text_frame<kTextMax>(out, text, kLineFeed, kInitialize,
                              command::justify(kJustification(position)),
                              command::line_spacing(kLineSpacing(spacing)), kSelectCodePage1252,
                              command::emphasis(flag(bold)), command::font(flag(font)));
}

size_t text_lf(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
               int32_t bold, int32_t lines) {
  // ESC d prints the line itself, so no LF: the low byte of the count only.
  return text_frame<kTextLfMax>(out, text, command::print_and_feed(static_cast<uint8_t>(lines)),
                                kInitialize, command::justify(kJustification(position)),
                                command::line_spacing(kLineSpacing(spacing)), kSelectCodePage1252,
                                command::emphasis(flag(bold)), command::font(flag(font)));
}

size_t text_180(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
                int32_t bold) {
  return text_frame<kText180Max>(
      out, text, kLineFeed, kInitialize, command::justify(kJustification(position)),
      command::line_spacing(kLineSpacing(spacing)), kSelectCodePage1252,
      command::emphasis(flag(bold)), command::font(flag(font)), command::upside_down(1));
}

size_t text_reverse(TextBuffer& out, const char* text, int32_t position, int32_t font,
                    int32_t spacing) {
  return text_frame<kTextReverseMax>(
      out, text, kLineFeed, kInitialize, command::justify(kJustification(position)),
      command::line_spacing(kLineSpacing(spacing)), kSelectCodePage1252, command::font(flag(font)),
      command::reverse(1));
}

size_t formatted_text(TextBuffer& out, const char* text, int32_t position, int32_t spacing,
                      int32_t format, int32_t font) {
  // ESC ! sets every character mode at once, so no ESC E and no ESC M (the
  // earlier build sends ESC M after it).
  if constexpr (build::kFormattedTextSendsFont) {
    return text_frame<kFormattedTextMax>(
        out, text, kLineFeed, kInitialize, command::justify(kJustification(position)),
        command::line_spacing(kLineSpacing(spacing)), kSelectCodePage1252,
        command::print_modes(kPrintMode(format)), command::font(flag(font)));
  } else {
    (void)font;
    return text_frame<kFormattedTextMax>(
        out, text, kLineFeed, kInitialize, command::justify(kJustification(position)),
        command::line_spacing(kLineSpacing(spacing)), kSelectCodePage1252,
        command::print_modes(kPrintMode(format)));
  }
}

}  // namespace quillmar::frames

using namespace quillmar;

extern "C" {

int ImprimeTexto(const char* texto, int posicao, int fonte, int espaco, int negrito) {
  return print_frame<frames::TextBuffer>(
      "ImprimeTexto",
      [=](auto& buf) { return frames::text(buf, texto, posicao, fonte, espaco, negrito); },
      trace::Text{texto, frames::kTextMax}, posicao, fonte, espaco, negrito);
}

#if !QUILLMAR_EARLIER_BUILD
int ImprimeTextoLF(const char* texto, int posicao, int fonte, int espaco, int negrito, int linhas) {
  return print_frame<frames::TextBuffer>(
      "ImprimeTextoLF",
      [=](auto& buf) {
        return frames::text_lf(buf, texto, posicao, fonte, espaco, negrito, linhas);
      },
      trace::Text{texto, frames::kTextLfMax}, posicao, fonte, espaco, negrito, linhas);
}

int ImprimeTexto180(const char* texto, int posicao, int fonte, int espaco, int negrito) {
  return print_frame<frames::TextBuffer>(
      "ImprimeTexto180",
      [=](auto& buf) { return frames::text_180(buf, texto, posicao, fonte, espaco, negrito); },
      trace::Text{texto, frames::kText180Max}, posicao, fonte, espaco, negrito);
}

int ImprimeTextoInvertido(const char* texto, int posicao, int fonte, int espaco) {
  return print_frame<frames::TextBuffer>(
      "ImprimeTextoInvertido",
      [=](auto& buf) { return frames::text_reverse(buf, texto, posicao, fonte, espaco); },
      trace::Text{texto, frames::kTextReverseMax}, posicao, fonte, espaco);
}

int ImprimeTxFormatado(const char* texto, int posicao, int espaco, int formato) {
  return print_frame<frames::TextBuffer>(
      "ImprimeTxFormatado",
      [=](auto& buf) { return frames::formatted_text(buf, texto, posicao, espaco, formato, 0); },
      trace::Text{texto, frames::kFormattedTextMax}, posicao, espaco, formato);
}
#else
int ImprimeTxFormatado(const char* texto, int posicao, int fonte, int espaco, int formato) {
  return print_frame<frames::TextBuffer>(
      "ImprimeTxFormatado",
      [=](auto& buf) {
        return frames::formatted_text(buf, texto, posicao, espaco, formato, fonte);
      },
      trace::Text{texto, frames::kFormattedTextMax}, posicao, fonte, espaco, formato);
}
#endif

}  // extern "C"
