// Text printing: plain, with a line feed count, upside-down, reverse, and in
// one of the print modes of ESC !.
#include "core/escpos.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "quillmar.h"
#include "exports/session.h"
#include "exports/argument_tables.h"

namespace quillmar::frames {

static_assert(kTextMax == QUILLMAR_MAX_TEXTO && kTextReverseMax == QUILLMAR_MAX_TEXTO);
static_assert(kTextLfMax == QUILLMAR_MAX_TEXTO_LF && kText180Max == QUILLMAR_MAX_TEXTO_180);
static_assert(kFormattedTextMax == QUILLMAR_MAX_TX_FORMATADO);

using namespace escpos;

namespace {

// The eleven bytes that open every text frame: initialise, justification,
// line spacing, code page 1252, put in at once. Returns the frame to append
// the modes to.
inline Frame& preamble(Frame& f, int32_t position, int32_t spacing) {
  return f.put(command::join(kInitialize, command::justify(kJustification(position)),
                             command::line_spacing(kLineSpacing(spacing)), kSelectCodePage1252));
}

// Emphasis then font, as ImprimeTexto, ImprimeTextoLF and ImprimeTexto180
// send them, the six bytes at once.
Frame& emphasis_and_font(Frame& f, int32_t bold, int32_t font) {
  return f.put(command::join(command::emphasis(flag(bold)), command::font(flag(font))));
}

}  // namespace

size_t text(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
            int32_t bold) {
  size_t n;
  if (!measure(text, kTextMax, &n)) return 0;
  Frame f(out);
  emphasis_and_font(preamble(f, position, spacing), bold, font);
  f.put(text, n).put(LF);
  return built(f);
}

size_t text_lf(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
               int32_t bold, int32_t lines) {
  size_t n;
  if (!measure(text, kTextLfMax, &n)) return 0;
  Frame f(out);
  emphasis_and_font(preamble(f, position, spacing), bold, font);
  // ESC d prints the line itself, so no LF: the low byte of the count only.
  f.put(text, n).put(command::print_and_feed(static_cast<uint8_t>(lines)));
  return built(f);
}

size_t text_180(TextBuffer& out, const char* text, int32_t position, int32_t font, int32_t spacing,
                int32_t bold) {
  size_t n;
  if (!measure(text, kText180Max, &n)) return 0;
  Frame f(out);
  emphasis_and_font(preamble(f, position, spacing), bold, font).put(command::upside_down(1));
  f.put(text, n).put(LF);
  return built(f);
}

size_t text_reverse(TextBuffer& out, const char* text, int32_t position, int32_t font,
                    int32_t spacing) {
  size_t n;
  if (!measure(text, kTextReverseMax, &n)) return 0;
  Frame f(out);
  preamble(f, position, spacing).put(command::font(flag(font))).put(command::reverse(1));
  f.put(text, n).put(LF);
  return built(f);
}

size_t formatted_text(TextBuffer& out, const char* text, int32_t position, int32_t spacing,
                      int32_t format, int32_t font) {
  size_t n;
  if (!measure(text, kFormattedTextMax, &n)) return 0;
  Frame f(out);
  // ESC ! sets every character mode at once, so no ESC E and no ESC M.
  preamble(f, position, spacing).put(command::print_modes(kPrintMode(format)));
  if constexpr (build::kFormattedTextSendsFont) {
    f.put(command::font(flag(font)));
  } else {
    (void)font;
  }
  f.put(text, n).put(LF);
  return built(f);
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
