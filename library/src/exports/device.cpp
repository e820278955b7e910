// Device control: cut, drawer pulse, self-test, stored logo.
#include "core/escpos.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar::frames {

using namespace escpos;

// The buffer fits the longer command, GS V 0; ESC i fills two of its three bytes, so the returned
// length decides what is sent. No ESC @ goes ahead, so the cut does not reset the printer's modes.
size_t cut(uint8_t (&out)[3]) {
  if constexpr (build::kPartialCut) {
    return put_frame(out, head_of(kPartialCut));
  } else {
    return put_frame(out, head_of(kFullCut));
  }
}

size_t drawer_pulse(uint8_t (&out)[5]) { return put_frame(out, head_of(command::drawer_pulse(0))); }

// Two bytes of ESC @ and two of DC2 T fill the buffer exactly.
size_t self_test(uint8_t (&out)[4]) { return put_frame(out, head_of(kInitialize, kSelfTest)); }

// Nine bytes: 2 for ESC @, 3 for the justification, 4 for FS p n m. No argument is refused; each
// cast keeps the low byte, so number 257 goes out as 1 and -1 as 255.
size_t stored_logo(uint8_t (&out)[9], int32_t number, int32_t position, int32_t mode) {
  // The justification goes out unmapped: the printer reads 0, 1, 2.
  return put_frame(out, head_of(kInitialize, command::justify(static_cast<uint8_t>(position)),
                                command::print_stored_image(static_cast<uint8_t>(number),
                                                            static_cast<uint8_t>(mode))));
}

}  // namespace quillmar::frames

using namespace quillmar;

extern "C" {

int AcionaGuilhotina(void) {
  return print_frame<uint8_t[3]>("AcionaGuilhotina", [=](auto& buf) { return frames::cut(buf); });
}

int Abre_Gaveta(void) {
  return print_frame<uint8_t[5]>("Abre_Gaveta",
                                 [=](auto& buf) { return frames::drawer_pulse(buf); });
}

int ImprimeAutoTeste(void) {
  return print_frame<uint8_t[4]>("ImprimeAutoTeste",
                                 [=](auto& buf) { return frames::self_test(buf); });
}

int ImprimeLogoNV(int numero, int posicao, int modo) {
  // The arguments after the lambda are the caller's full ints; narrowing to bytes happens only
  // inside the builder.
  return print_frame<uint8_t[9]>(
      "ImprimeLogoNV", [=](auto& buf) { return frames::stored_logo(buf, numero, posicao, modo); },
      numero, posicao, modo);
}

}  // extern "C"
