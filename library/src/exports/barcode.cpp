// Linear barcodes, in the two forms of GS k: NUL-terminated data (symbologies
// 0 to 6) and length-prefixed data (65 to 74). The data goes out unchecked:
// the printer judges it against its symbology.
#include <cstdio>

#include "core/escpos.h"
#include "exports/argument_tables.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar::frames {

// Ties the builder's text limit to the one callers compile against in the public header; changing
// either alone stops the build.
static_assert(kBarcodeMax == QUILLMAR_MAX_CODIGO_BARRAS);
static_assert(kBarcodeCMax == QUILLMAR_MAX_CODIGO_BARRAS_C);

using namespace escpos;

namespace {

// The data ends in NUL, then the line feed.
constexpr auto kNulLineFeed = command::join(uint8_t{0}, LF);
// The length-prefixed form carries its own count, so a NUL here would reach the printer as a stray
// byte after the data.
constexpr auto kLineFeed = command::join(LF);

// Both forms open with ESC @, ESC a j, GS w w, GS h h, GS H r, then GS k.
constexpr size_t kHead = decltype(head_of(kInitialize, command::justify(0), command::bar_width(0),
                                          command::bar_height(0), command::hri_position(0)))::size;
// Only the sizes of these commands matter, so the zero arguments are placeholders. Fixed bytes are
// 14 of settings, 3 of GS k m and 2 of tail, 19 in all; the rest of the buffer is text.
static_assert(
    kBarcodeMax ==
    room_for_data<kBarcodeFrameCapacity, kHead + size_of<decltype(command::barcode_terminated(0))>,
                  kNulLineFeed.size>());
// Also 19 fixed bytes: the count adds one to the head and the missing NUL takes one from the tail.
// The count is a single byte, so this limit must not pass 255.
static_assert(
    kBarcodeCMax ==
    room_for_data<kBarcodeCFrameCapacity, kHead + size_of<decltype(command::barcode_counted(0, 0))>,
                  kLineFeed.size>());

}  // namespace

// Returns the frame's length, or 0 when measure refuses the text, which send_frame then reports as
// not sent. Numeric arguments never refuse a frame, because the tables give a default: width 0
// becomes 3, height 7 becomes 80 dots, symbology 9 becomes 6.
size_t barcode(uint8_t (&out)[kBarcodeFrameCapacity], int32_t position, int32_t symbology,
               int32_t height, int32_t width, int32_t hri, const char* text) {
  size_t n;
  if (!measure(text, kBarcodeMax, &n)) return 0;
  return put_frame(
      out,
      head_of(kInitialize, command::justify(kJustification(position)),
              command::bar_width(kModuleWidth(width)), command::bar_height(kBarHeight(height)),
              command::hri_position(kHriPosition(hri)),
              command::barcode_terminated(kSymbologyNulTerminated(symbology))),
      text, n, kNulLineFeed);
}

// Same settings as barcode, but symbology goes through the other table: selector 2 gives 67, or 68
// in the earlier build, and 9 gives 74. The count sent is the text's length alone, without the
// closing line feed.
size_t barcode_c(uint8_t (&out)[kBarcodeCFrameCapacity], int32_t position, int32_t symbology,
                 int32_t height, int32_t width, int32_t hri, const char* text) {
  size_t n;
  if (!measure(text, kBarcodeCMax, &n)) return 0;
  return put_frame(
      out,
      head_of(
          kInitialize, command::justify(kJustification(position)),
          command::bar_width(kModuleWidth(width)), command::bar_height(kBarHeight(height)),
          command::hri_position(kHriPosition(hri)),
          command::barcode_counted(kSymbologyLengthPrefixed(symbology), static_cast<uint8_t>(n))),
      text, n, kLineFeed);
}

}  // namespace quillmar::frames

using namespace quillmar;

extern "C" {

int ImprimeCodigoBarras(int posicao, int tipo, int altura, int largura, int leitura,
                        const char* texto) {
  return print_frame<uint8_t[frames::kBarcodeFrameCapacity]>(
      "ImprimeCodigoBarras",
      [=](auto& buf) {
        return frames::barcode(buf, posicao, tipo, altura, largura, leitura, texto);
      },
      posicao, tipo, altura, largura, leitura, trace::Text{texto, frames::kBarcodeMax});
}

int ImprimeCodigoBarras_C(int posicao, int tipo, int altura, int largura, int leitura,
                          const char* texto) {
  // Built by hand rather than through print_frame because the length line has to come between
  // building the frame and sending it.
  return exported(
      "ImprimeCodigoBarras_C",
      [=] {
        uint8_t buf[frames::kBarcodeCFrameCapacity];
        const size_t n = frames::barcode_c(buf, posicao, tipo, altura, largura, leitura, texto);
        // Taking off the 19 fixed bytes recovers the text's length: 12 digits make a 31-byte frame
        // and print 12. A refused frame has n 0 and would print -19, hence the test.
        if (build::kBarcodeCPrintsLength && n != 0) {
          char line[40];
          std::snprintf(line, sizeof line, "Tamanho strlen a: %d\n", static_cast<int>(n - 19));
          platform::write_output(line);
        }
        // A refused frame is passed on too: send_frame traces the refusal and returns kNotSent.
        return transport_result(send_frame(buf, n));
      },
      posicao, tipo, altura, largura, leitura, trace::Text{texto, frames::kBarcodeCMax});
}

}  // extern "C"
