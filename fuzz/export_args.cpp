// Every printing export's argument space: random integers in and out of
// range and random texts, short, longest and too long. The pure builder must
// give the frame length of its command (or 0 for a refused input), and the
// export, connected to a loopback peer, must send exactly that frame, or
// nothing and 0 for a refused input.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exports/frames.h"
#include "loopback.h"
#include "quillmar.h"

namespace {

namespace fr = quillmar::frames;

void check(bool ok, const char* what, int which) {
  if (!ok) {
    std::fprintf(stderr, "export_args: %s (command %d)\n", what, which);
    std::abort();
  }
}

// The library connected over TCP to a peer in this process, on a loopback
// address of its own at port 9100.
struct Peer {
  int fd = -1;
  Peer() {
    fd = qtest::accept_one_on_loopback(
        [](const std::string& ip) { return AbreSocket(ip.c_str(), 0) == 1; }, 200);
    if (fd < 0) {
      std::fprintf(stderr, "export_args: no loopback peer\n");
      std::abort();
    }
  }
  // Everything sent so far; loopback delivers during the send, but allow the
  // stack a moment when fewer bytes than expected are there.
  std::vector<uint8_t> take(size_t expected) {
    std::vector<uint8_t> got;
    uint8_t buf[16384];
    for (int waits = 0;;) {
      const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r > 0) {
        got.insert(got.end(), buf, buf + r);
        continue;
      }
      if (got.size() >= expected || waits++ >= 20) return got;
      pollfd p{fd, POLLIN, 0};
      (void)::poll(&p, 1, 5);
    }
  }
};

struct Reader {
  const uint8_t* p;
  size_t n;
  int32_t i32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      v = (v << 8) | (n > 0 ? (--n, *p++) : 0u);
    }
    return static_cast<int32_t>(v);
  }
  uint8_t u8() { return n > 0 ? (--n, *p++) : uint8_t{0}; }
};

constexpr int kCommands = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Peer peer;
  Reader in{data, size};
  const int which = in.u8() % kCommands;
  const uint8_t shape = in.u8();
  int32_t a[5];
  for (int32_t& v : a) v = in.i32();
  // The text: the remaining bytes up to a NUL, or (shape bit 0) repeated to a
  // chosen length near the limits; shape bit 1 passes a null pointer.
  std::string text(reinterpret_cast<const char*>(in.p),
                   strnlen(reinterpret_cast<const char*>(in.p), in.n));
  if ((shape & 1) && !text.empty()) {
    const size_t want = static_cast<uint16_t>(a[4]) % 8300;
    std::string grown;
    while (grown.size() < want) grown += text;
    grown.resize(want);
    text = grown;
  }
  const char* t = (shape & 2) ? nullptr : text.c_str();
  const size_t n = text.size();

  static uint8_t frame[8192];
  size_t built = 0, expected = 0;
  int result = 0;
  auto fits = [&](size_t max, size_t fixed) { return t != nullptr && n <= max ? n + fixed : 0; };
  switch (which) {
    case 0:
      built = fr::text(*reinterpret_cast<fr::TextBuffer*>(frame), t, a[0], a[1], a[2], a[3]);
      expected = fits(fr::kTextMax, 18);
      result = ImprimeTexto(t, a[0], a[1], a[2], a[3]);
      break;
    case 1:
      built =
          fr::text_lf(*reinterpret_cast<fr::TextBuffer*>(frame), t, a[0], a[1], a[2], a[3], a[4]);
      expected = fits(fr::kTextLfMax, 20);
      result = ImprimeTextoLF(t, a[0], a[1], a[2], a[3], a[4]);
      break;
    case 2:
      built = fr::text_180(*reinterpret_cast<fr::TextBuffer*>(frame), t, a[0], a[1], a[2], a[3]);
      expected = fits(fr::kText180Max, 21);
      result = ImprimeTexto180(t, a[0], a[1], a[2], a[3]);
      break;
    case 3:
      built = fr::text_reverse(*reinterpret_cast<fr::TextBuffer*>(frame), t, a[0], a[1], a[2]);
      expected = fits(fr::kTextReverseMax, 18);
      result = ImprimeTextoInvertido(t, a[0], a[1], a[2]);
      break;
    case 4:
      built = fr::formatted_text(*reinterpret_cast<fr::TextBuffer*>(frame), t, a[0], a[1], a[2], 0);
      expected = fits(fr::kFormattedTextMax, 15);
      result = ImprimeTxFormatado(t, a[0], a[1], a[2]);
      break;
    case 5:
      built = fr::barcode(*reinterpret_cast<uint8_t(*)[fr::kBarcodeFrameCapacity]>(frame), a[0],
                          a[1], a[2], a[3], a[4], t);
      expected = fits(fr::kBarcodeMax, 19);
      result = ImprimeCodigoBarras(a[0], a[1], a[2], a[3], a[4], t);
      break;
    case 6:
      built = fr::barcode_c(*reinterpret_cast<uint8_t(*)[fr::kBarcodeCFrameCapacity]>(frame), a[0],
                            a[1], a[2], a[3], a[4], t);
      expected = fits(fr::kBarcodeCMax, 19);
      result = ImprimeCodigoBarras_C(a[0], a[1], a[2], a[3], a[4], t);
      break;
    case 7:
      built = fr::qr_method1(*reinterpret_cast<uint8_t(*)[fr::kQrMethod1FrameCapacity]>(frame),
                             a[0], a[1], a[2], a[3], t);
      expected = fits(fr::kQrMethod1Max, 49);
      result = ImprimeQRCODE_M1(a[0], a[1], a[2], a[3], t);
      break;
    case 8:
      built =
          fr::qr_method2(*reinterpret_cast<fr::SymbolBuffer*>(frame), a[0], a[1], a[2], a[3], t);
      expected = fits(fr::kSymbolMax, 15);
      result = ImprimeQRCODE_M2(a[0], a[1], a[2], a[3], t);
      break;
    case 9:
      built = fr::pdf417(*reinterpret_cast<fr::SymbolBuffer*>(frame), a[0], a[1], a[2], a[3], t);
      expected = fits(fr::kSymbolMax, 15);
      result = ImprimePDF417_M2(a[0], a[1], a[2], a[3], t);
      break;
    case 10:
      built =
          fr::datamatrix(*reinterpret_cast<fr::SymbolBuffer*>(frame), a[0], a[1], a[2], a[3], t);
      expected = fits(fr::kSymbolMax, 15);
      result = ImprimeDataMatrix_M2(a[0], a[1], a[2], a[3], t);
      break;
    default:
      built = fr::stored_logo(*reinterpret_cast<uint8_t(*)[9]>(frame), a[0], a[1], a[2]);
      expected = 9;
      check(frame[4] == static_cast<uint8_t>(a[1]) && frame[7] == static_cast<uint8_t>(a[0]) &&
                frame[8] == static_cast<uint8_t>(a[2]),
            "stored logo arguments", which);
      result = ImprimeLogoNV(a[0], a[1], a[2]);
      break;
  }
  check(built == expected, "frame length", which);
  if (built > 0)
    check(frame[0] == 0x1B && frame[1] == 0x40, "frame does not begin with ESC @", which);
  check(result == (expected > 0 ? 1 : 0), "export result", which);
  const std::vector<uint8_t> sent = peer.take(expected);
  check(sent.size() == expected, "bytes on the wire", which);
  check(expected == 0 || std::memcmp(sent.data(), frame, expected) == 0,
        "wire differs from the builder", which);
  return 0;
}
