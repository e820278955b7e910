// Raw command lists, the list and byte helpers, and the version text.
#include <cstring>

#include "core/escpos.h"
#include "core/number_list.h"
#include "exports/frame_buffer.h"
#include "exports/frames.h"
#include "exports/session.h"
#include "quillmar.h"

namespace quillmar::frames {

static_assert(kMaxListPieces == QUILLMAR_MAX_NUMEROS);

size_t raw_command(uint8_t (&out)[kRawFrameCapacity], char* list) {
  uint8_t parsed[kListParseArea];
  if (!read_byte_list(list, parsed)) return 0;
  // The payload ends at the first zero byte: a 0 (or 256, or a piece with no
  // number) ends the command.
  const size_t payload = bounded_length(reinterpret_cast<const char*>(parsed), kMaxListPieces);
  static_assert(room_for_data<kRawFrameCapacity, sizeof escpos::kInitialize, 1>() ==
                kMaxListPieces);
  return put_frame(out, head_of(escpos::kInitialize), parsed, payload, command::join(escpos::LF));
}

}  // namespace quillmar::frames

using namespace quillmar;

namespace {
// The build's version, from the project version (quillmar_version.h).
constexpr char kVersion[] = QUILLMAR_VERSION_STRING;
static_assert(sizeof kVersion == sizeof session.version_text);
}  // namespace

extern "C" {

int ComandoTx(char* comando) {
  return exported(
      "ComandoTx",
      [=] {
        if constexpr (build::kRawCommandSendsNothing) {
          // The earlier build sends nothing for its list; it reports the
          // transport a frame would take, and 0 where a frame could not have
          // left (nothing open, a dropped connection) or the list is refused.
          if (comando == nullptr || count_pieces(comando) > kMaxListPieces) {
            trace::refused();
            return 0;
          }
          return transport_result(transport());
        }
        uint8_t buf[frames::kRawFrameCapacity];
        return sent_result(send_frame(buf, frames::raw_command(buf, comando)));
      },
      trace::List{comando});
}

int separa(char* lista, int* valores) {
  return exported(
      "separa",
      [=] {
        if (lista == nullptr || valores == nullptr) return 0;
        return static_cast<int>(split_list(lista, [&](size_t i, bool has_value, int32_t value) {
          if (has_value) valores[i] = value;
        }));
      },
      trace::List{lista}, valores);
}

unsigned char* concat(unsigned char* destino, const unsigned char* primeiro,
                      uint64_t tamanho_primeiro, const unsigned char* segundo,
                      uint64_t tamanho_segundo) {
  return exported(
      "concat",
      [=] {
        const bool missing = destino == nullptr || (primeiro == nullptr && tamanho_primeiro != 0) ||
                             (segundo == nullptr && tamanho_segundo != 0);
        if (missing) return destino;
        unsigned char* out = destino;
        for (uint64_t i = 0; i < tamanho_primeiro; ++i) *out++ = primeiro[i];
        for (uint64_t i = 0; i < tamanho_segundo; ++i) *out++ = segundo[i];
        return destino;
      },
      trace::Bytes{primeiro, tamanho_primeiro}, trace::Bytes{segundo, tamanho_segundo});
}

int strlen1(const char* texto) {
  return exported(
      "strlen1", [=] { return texto == nullptr ? 0 : static_cast<int>(std::strlen(texto)); },
      texto);
}

#if !QUILLMAR_EARLIER_BUILD
const char* Le_VersaoDLL(void) {
  return exported("Le_VersaoDLL", [] {
    // Rewritten on every call, so a caller that scribbled on it gets it back.
    std::memcpy(session.version_text, kVersion, sizeof kVersion);
    return static_cast<const char*>(session.version_text);
  });
}
#endif

}  // extern "C"
