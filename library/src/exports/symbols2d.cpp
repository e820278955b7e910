// Two-dimensional symbols: QR codes through GS ( k (method 1) or through the
// GS Z / ESC Z pair (method 2), and PDF417 and DataMatrix through GS Z / ESC Z.
// The data goes out unchecked: the printer judges it against the symbol's
// capacity.
#include "core/escpos.h"
#include "exports/argument_tables.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar::frames {

static_assert(kQrMethod1Max == QUILLMAR_MAX_QRCODE_M1 && kSymbolMax == QUILLMAR_MAX_SIMBOLO_M2);

using namespace escpos;

namespace {

// ESC @, ESC a j, GS Z t, ESC Z p1 p2 p3, nL nH, the data. Nothing follows the
// data, not even a line feed.
size_t symbol(SymbolBuffer& out, int32_t position, uint8_t type, uint8_t p1, uint8_t p2, uint8_t p3,
              const char* text) {
  size_t n;
  if (!measure(text, kSymbolMax, &n)) return 0;
  static_assert(kSymbolMax ==
                room_for_data<kSymbolFrameCapacity,
                              decltype(head_of(kInitialize, command::justify(0),
                                               command::symbol(0, 0, 0, 0, 0)))::size>());
  return put_frame(out,
                   head_of(kInitialize, command::justify(kJustification(position)),
                           command::symbol(type, p1, p2, p3, n)),
                   text, n);
}

// After the print command two zero bytes, then the line feed: the printer
// takes them as no command.
constexpr auto kQrMethod1Tail = command::join(command::qr_print(), uint8_t{0}, uint8_t{0}, LF);

}  // namespace

size_t qr_method1(uint8_t (&out)[kQrMethod1FrameCapacity], int32_t position, int32_t model,
                  int32_t size, int32_t level, const char* text) {
  size_t n;
  if (!measure(text, kQrMethod1Max, &n)) return 0;
  static_assert(
      kQrMethod1Max ==
      room_for_data<kQrMethod1FrameCapacity,
                    decltype(head_of(kInitialize, command::justify(0), command::qr_model(0),
                                     command::qr_module_size(0), command::qr_error_level(0),
                                     command::qr_store(0)))::size,
                    kQrMethod1Tail.size>());
  return put_frame(out,
                   head_of(kInitialize, command::justify(kJustification(position)),
                           command::qr_model(kQrMethod1.model(model)),
                           command::qr_module_size(kQrMethod1.size(size)),
                           command::qr_error_level(kQrMethod1.level(level)), command::qr_store(n)),
                   text, n, kQrMethod1Tail);
}

size_t qr_method2(SymbolBuffer& out, int32_t position, int32_t model, int32_t size, int32_t level,
                  const char* text) {
  // ESC Z takes model, level, size.
  return symbol(out, position, kSymbolQr, kQrMethod2.model(model), kQrMethod2.level(level),
                kQrMethod2.size(size), text);
}

size_t pdf417(SymbolBuffer& out, int32_t position, int32_t columns, int32_t ratio, int32_t level,
              const char* text) {
  // ESC Z takes columns, level, ratio: the level before the ratio.
  return symbol(out, position, kSymbolPdf417, kPdf417Columns(columns), kPdf417Level(level),
                kPdf417Ratio(ratio), text);
}

size_t datamatrix(SymbolBuffer& out, int32_t position, int32_t height, int32_t width, int32_t size,
                  const char* text) {
  return symbol(out, position, kSymbolDataMatrix, kDataMatrixHeight(height),
                kDataMatrixWidth(width), kSymbolModuleSize(size), text);
}

}  // namespace quillmar::frames

using namespace quillmar;

namespace {

int print_qr_method1(const char* name, int position, int model, int size, int level,
                     const char* text) {
  return print_frame<uint8_t[frames::kQrMethod1FrameCapacity]>(
      name, [=](auto& buf) { return frames::qr_method1(buf, position, model, size, level, text); },
      position, model, size, level, trace::Text{text, frames::kQrMethod1Max});
}

}  // namespace

extern "C" {

#if QUILLMAR_EARLIER_BUILD
// The earlier build's only QR command: the method 1 frame under another name.
int ImprimeCodigoQRCODE(int posicao, int modelo, int tamanho, int nivel, const char* texto) {
  return print_qr_method1("ImprimeCodigoQRCODE", posicao, modelo, tamanho, nivel, texto);
}
#else
int ImprimeQRCODE_M1(int posicao, int modelo, int tamanho, int nivel, const char* texto) {
  return print_qr_method1("ImprimeQRCODE_M1", posicao, modelo, tamanho, nivel, texto);
}

int ImprimeQRCODE_M2(int posicao, int modelo, int tamanho, int nivel, const char* texto) {
  return print_frame<frames::SymbolBuffer>(
      "ImprimeQRCODE_M2",
      [=](auto& buf) { return frames::qr_method2(buf, posicao, modelo, tamanho, nivel, texto); },
      posicao, modelo, tamanho, nivel, trace::Text{texto, frames::kSymbolMax});
}

int ImprimePDF417_M2(int posicao, int colunas, int relacao, int nivel, const char* texto) {
  return print_frame<frames::SymbolBuffer>(
      "ImprimePDF417_M2",
      [=](auto& buf) { return frames::pdf417(buf, posicao, colunas, relacao, nivel, texto); },
      posicao, colunas, relacao, nivel, trace::Text{texto, frames::kSymbolMax});
}

int ImprimeDataMatrix_M2(int posicao, int altura, int largura, int tamanho, const char* texto) {
  return print_frame<frames::SymbolBuffer>(
      "ImprimeDataMatrix_M2",
      [=](auto& buf) { return frames::datamatrix(buf, posicao, altura, largura, tamanho, texto); },
      posicao, altura, largura, tamanho, trace::Text{texto, frames::kSymbolMax});
}
#endif

}  // extern "C"
