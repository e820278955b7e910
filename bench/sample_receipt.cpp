#include "sample_receipt.h"

#include <cstring>

#include "frames.h"

namespace fr = quillmar::frames;

namespace {

const char* const kItems[] = {
    "001 7891000100103 ARROZ TIPO 1 5KG    1 UN  22,90",
    "002 7891000055120 FEIJAO CARIOCA 1KG  2 UN  15,80",
    "003 7891000315507 OLEO DE SOJA 900ML  1 UN   7,49",
    "004 7891000244104 CAFE TORRADO 500G   1 UN  18,90",
    "005 7891000100202 ACUCAR REFINADO 1KG 3 UN  14,07",
};
const char kQr[] =
    "https://www.sefaz.example/nfce/qrcode?p=35200000000000000000650010000000011000000019|2|1|1|"
    "0A1B2C3D4E5F";

// Visits each frame: its buffer and its length.
template <typename Visit>
size_t each_frame(Visit visit) {
  static fr::TextBuffer text;
  static fr::SymbolBuffer symbol;
  uint8_t logo[9], cut[3], drawer[5];
  uint8_t bar[fr::kBarcodeFrameCapacity];
  uint8_t h1[fr::kCode128HalfFrameSize], h2[fr::kCode128HalfFrameSize];
  size_t total = 0;
  auto v = [&](const uint8_t* b, size_t n) {
    total += n;
    visit(b, n);
  };
  v(logo, fr::stored_logo(logo, 1, 1, 0));
  v(text, fr::formatted_text(text, "MERCADO QUILLMAR LTDA", 1, 0, 56, 0));
  v(text, fr::text(text, "CNPJ 00.000.000/0001-00  IE 000.000.000.000", 1, 1, 0, 0));
  v(text, fr::text(text, "DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR", 1, 1, 0, 1));
  for (const char* item : kItems) v(text, fr::text(text, item, 0, 1, 0, 0));
  v(text, fr::text_lf(text, "TOTAL R$                          79,16", 0, 0, 0, 1, 2));
  v(bar, fr::barcode(bar, 1, 2, 1, 1, 1, "789123456789"));
  char pairs[] = "35,20,00,00,00,00,00,00,00,00,65,00,10,00,00,00,01,10,00,00,00,19";
  const size_t half = fr::code128_halves(h1, h2, pairs, 1, 1, 2);
  v(h1, half);
  v(h2, half);
  v(symbol, fr::qr_method2(symbol, 1, 2, 4, 1, kQr));
  v(drawer, fr::drawer_pulse(drawer));
  v(cut, fr::cut(cut));
  return total;
}

}  // namespace

std::vector<std::vector<uint8_t>> sample_receipt_frames() {
  std::vector<std::vector<uint8_t>> frames;
  each_frame([&](const uint8_t* b, size_t n) { frames.emplace_back(b, b + n); });
  return frames;
}

size_t build_sample_receipt() {
  return each_frame([](const uint8_t* b, size_t n) {
    (void)b;
    (void)n;
  });
}
